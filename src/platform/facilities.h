// The platform's facilities that the program registers, in the order it registers them.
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
std::unique_ptr<Facility> single_instance_facility(SecondInstanceCallback on_second_instance);

// Deep links: the launch URLs of the configured schemes and the event "deep-link://new-url".
std::unique_ptr<Facility> deep_link_facility();

// Window state: ".window-state.json" in the application's configuration folder.
std::unique_ptr<Facility> window_state_facility();

// Opener, notifications and dialogs: their page scripts and page commands.
std::unique_ptr<Facility> opener_facility();
std::unique_ptr<Facility> notification_facility();
std::unique_ptr<Facility> dialog_facility();

// Updater: keeps the "updater" settings; see updater.h.
std::unique_ptr<Facility> updater_facility();

}  // namespace zanvo::platform
