/*
 * Sequences a window's first loads. The start address is returned once, after both window_shown
 * and rule_ready have happened in either order, and the latest address asked for before
 * start_answered is held and then released by it.
 */
#include "platform/webview/load_order.h"

#include <utility>

namespace zanvo::platform::webview {

std::optional<std::string> LoadOrder::window_shown() {
  shown_ = true;
  return begin_start();
}

std::optional<std::string> LoadOrder::rule_ready() {
  rule_ready_ = true;
  return begin_start();
}

std::optional<std::string> LoadOrder::navigate(std::string url) {
  // Once the start address is answered, addresses pass straight through.
  if (stage_ == Stage::kAnswered) return url;
  queued_ = std::move(url);
  return std::nullopt;
}

std::optional<std::string> LoadOrder::start_answered() {
  if (stage_ != Stage::kLoading) return std::nullopt;
  stage_ = Stage::kAnswered;
  return std::exchange(queued_, std::nullopt);
}

std::optional<std::string> LoadOrder::begin_start() {
  if (stage_ != Stage::kWaiting || !shown_ || !rule_ready_) return std::nullopt;
  stage_ = Stage::kLoading;
  return start_;
}

}  // namespace zanvo::platform::webview
