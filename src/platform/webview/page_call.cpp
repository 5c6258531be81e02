/*
 * Parses one bridge message into a PageCall, refusing over-deep nesting, a wrong or absent key,
 * and a non-string command.
 */
#include "platform/webview/page_call.h"

namespace zanvo::platform::webview {

base::Result<PageCall> read_page_call(std::string_view json, std::string_view key) {
  // The arguments sit one level inside the message, and get the whole bound.
  constexpr std::size_t kMessageDepth = kMaxArgumentDepth + 1;
  // Depth is measured on the raw text before parsing, so an over-deep message is refused without
  // building its tree. The +1 covers the message object around the arguments.
  if (base::json_depth(json, kMessageDepth) > kMessageDepth) {
    return base::error("the command's arguments are nested deeper than " +
                       std::to_string(kMaxArgumentDepth) + " levels");
  }
  base::Json message = base::read_json(base::replace_lone_surrogates(json), kMessageDepth);
  if (!message.is_object() || !message.contains("key") || !message["key"].is_string() ||
      message["key"].get<std::string>() != key) {
    return base::error(kNotFromTheBridge);
  }
  if (!message.contains("cmd") || !message["cmd"].is_string()) {
    return base::error("the command must be a string");
  }
  PageCall call;
  call.command = message["cmd"].get<std::string>();
  // The message is local, so its args are moved out rather than copied.
  call.args = message.contains("args") ? std::move(message["args"]) : base::Json::object();
  return call;
}

}  // namespace zanvo::platform::webview
