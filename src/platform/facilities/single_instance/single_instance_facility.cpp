// The single-instance facility: decides the launch's role while the application is built.
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "platform/core/process_info.h"
#include "platform/core/weak_app.h"
#include "platform/facilities/single_instance/single_instance.h"

namespace zanvo::platform::single_instance {

// --- Facility ---

namespace {

class SingleInstanceFacility : public Facility {
 public:
  SingleInstanceFacility(std::optional<std::string> path, SecondInstanceCallback callback)
      : path_(std::move(path)), callback_(std::move(callback)) {}

  std::string_view name() const override { return "single-instance"; }

  base::Result<void> setup(App& app) override {
    const std::vector<std::string> paths =
        path_ ? std::vector<std::string>{*path_} : socket_paths(app.config().identity.identifier);
    Claim claimed = claim(paths, current_directory(), process_arguments());
    switch (claimed.role) {
      case Claim::Role::kHandedOver:
        // The running copy has everything; this launch ends here, before any window.
        std::fflush(nullptr);
        ::_exit(0);
      case Claim::Role::kListening: {
        listener_ = std::move(claimed.listener);
        // A weak reference: the task must not keep the core (and so its own runtime) alive.
        const WeakApp weak_app(app);
        // It waits for the whole run, so on a thread of its own rather than a worker's.
        app.spawn_dedicated([listener = listener_, callback = callback_, weak_app] {
          listener->serve([&](std::vector<std::string> args, std::string cwd) {
            if (auto handle = weak_app.lock()) {
              if (callback) callback(*handle, std::move(args), std::move(cwd));
            }
          });
        });
        break;
      }
      case Claim::Role::kAlone:
        break;
    }
    return {};
  }

  void exiting(App& app) override {
    (void)app;
    if (!listener_) return;
    listener_->stop();
    listener_->remove_socket_file();
  }

 private:
  std::optional<std::string> path_;
  SecondInstanceCallback callback_;
  std::shared_ptr<Listener> listener_;
};

}  // namespace

std::unique_ptr<Facility> facility_at(std::string path, SecondInstanceCallback on_second_instance) {
  return std::make_unique<SingleInstanceFacility>(std::move(path), std::move(on_second_instance));
}

}  // namespace zanvo::platform::single_instance

namespace zanvo::platform {

std::unique_ptr<Facility> single_instance_facility(SecondInstanceCallback on_second_instance) {
  return std::make_unique<single_instance::SingleInstanceFacility>(std::nullopt,
                                                                   std::move(on_second_instance));
}

}  // namespace zanvo::platform
