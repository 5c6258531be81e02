// The order of a window's loads while it opens. The start address is always its first load:
// it waits until the window has shown with its saved state and the content rule that closes
// the platform's local host name is in place. A page asked for before the start address has
// been answered (a link the program was launched with) follows it, so the window ends there.
#pragma once

#include <optional>
#include <string>

namespace zanvo::platform::webview {

class LoadOrder {
 public:
  explicit LoadOrder(std::string start_address) : start_(std::move(start_address)) {}

  // Each step returns the address to load now, if any.
  std::optional<std::string> window_shown();
  std::optional<std::string> rule_ready();
  // The program asks for `url`; only the latest such page waits for the start address.
  std::optional<std::string> navigate(std::string url);
  // The start address's load committed, failed or was refused.
  std::optional<std::string> start_answered();

 private:
  enum class Stage { kWaiting, kLoading, kAnswered };
  std::optional<std::string> begin_start();

  std::string start_;
  Stage stage_ = Stage::kWaiting;
  bool shown_ = false;
  bool rule_ready_ = false;
  std::optional<std::string> queued_;
};

}  // namespace zanvo::platform::webview
