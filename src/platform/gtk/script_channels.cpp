// The window's script channels, shared by its parts: a helper script of this side in every
// frame's isolated world with its message channel, and reading a channel's string message
// within the channel's bound, on the length the engine holds, before any text is copied.
#include <optional>
#include <string>

#include "platform/glib/gobject_ptr.h"
#include "platform/gtk/gtk_scripts.h"
#include "platform/gtk/window_internal.h"

namespace zanvo::platform::gtk {

std::optional<std::size_t> string_length(JSCValue* value) {
  if (value == nullptr || !jsc_value_is_string(value)) return std::nullopt;
  GObjectPtr<JSCValue> length{jsc_value_object_get_property(value, "length")};
  if (!length || !jsc_value_is_number(length.get())) return std::nullopt;
  const double units = jsc_value_to_double(length.get());
  return units > 0 ? static_cast<std::size_t>(units) : 0;
}

std::optional<std::string> string_message(JSCValue* value, webview::Channel channel,
                                          WebWindow* self) {
  std::optional<std::size_t> length = string_length(value);
  if (!length || !self->admit_message(channel, *length)) return std::nullopt;
  GCharsPtr text{jsc_value_to_string(value)};
  if (!text) return std::nullopt;
  return std::string(text.get());
}

void add_world_helper(WebKitUserContentManager* content, const char* channel, const char* world,
                      std::string_view script, GCallback on_message, WebWindow* self) {
  g_signal_connect(content, (std::string("script-message-received::") + channel).c_str(),
                   on_message, self);
  webkit_user_content_manager_register_script_message_handler_in_world(content, channel, world);
  const std::string source(gtk_script(script));
  UserScriptPtr helper{webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)};
  webkit_user_content_manager_add_script(content, helper.get());
}

}  // namespace zanvo::platform::gtk
