// The platform's facilities that the program registers, in the order it registers them.
// Threads (every maker here): the thread that configures the Builder; a facility runs its own
// set-up, window and exit work on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app.h"

namespace zanvo::platform {

// Single instance: a second launch hands its working directory and arguments to the
// running copy and exits 0; the running copy calls `on_second_instance` on a runtime thread.
using SecondInstanceCallback =
    std::function<void(App& app, std::vector<std::string> args, std::string cwd)>;
// Threads: `on_second_instance` runs on a runtime worker thread.
std::unique_ptr<Facility> single_instance_facility(SecondInstanceCallback on_second_instance);

// Deep links: the launch URLs of the configured schemes and the event "deep-link://new-url".
// Threads: the maker's thread; the event is emitted to listeners on the main thread.
std::unique_ptr<Facility> deep_link_facility();

// Window state: ".window-state.json" in the application's configuration folder.
// Threads: the maker's thread; the state is saved on the main thread.
std::unique_ptr<Facility> window_state_facility();

// Opener, notifications and dialogs: their page scripts and page commands.
// Threads: the maker's thread; their page commands are answered on the main thread.
std::unique_ptr<Facility> opener_facility();
std::unique_ptr<Facility> notification_facility();
std::unique_ptr<Facility> dialog_facility();

// Updater: keeps the "updater" settings; see updater.h.
// Threads: the maker's thread.
std::unique_ptr<Facility> updater_facility();

}  // namespace zanvo::platform
