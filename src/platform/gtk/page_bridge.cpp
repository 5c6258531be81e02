// The page-command bridge: a page's command calls arrive as script messages on the bridge's
// channel, are checked to come through this window's bridge, and are answered later.
#include <cstring>
#include <memory>
#include <string>

#include "base/json.h"
#include "platform/backend/backend_core.h"
#include "platform/glib/gobject_ptr.h"
#include "platform/gtk/gtk_scripts.h"
#include "platform/gtk/window_internal.h"
#include "platform/webview/page_call.h"
#include "platform/webview/page_origin.h"

namespace zanvo::platform::gtk {
namespace {

constexpr const char* kIpcChannel = "zanvoIpc";

using ReplyPtr =
    std::unique_ptr<WebKitScriptMessageReply, ReleaseWith<webkit_script_message_reply_unref>>;

// A page's call waiting for its answer: the reply and the page's script context, given back
// when the answer has been sent or when the answer is dropped unsent (the engine then answers
// the page with undefined itself).
struct PendingReply {
  ReplyPtr reply;
  GObjectPtr<JSCContext> context;

  void send(const base::Result<std::string>& answer) const {
    if (!answer) {
      webkit_script_message_reply_return_error_message(reply.get(), answer.error().c_str());
    } else if (GObjectPtr<JSCValue> encoded{
                   jsc_value_new_from_json(context.get(), answer->c_str())}) {
      webkit_script_message_reply_return_value(reply.get(), encoded.get());
    } else {
      webkit_script_message_reply_return_error_message(reply.get(),
                                                       "the answer could not be encoded");
    }
  }
};

// The length of a string or an array as the engine holds it: its "length", read without a
// copy of anything.
std::size_t length_of(JSCValue* value) {
  GObjectPtr<JSCValue> length{jsc_value_object_get_property(value, "length")};
  if (!length || !jsc_value_is_number(length.get())) return 0;
  const double units = jsc_value_to_double(length.get());
  if (!(units > 0)) return 0;
  return units >= 9.0e15 ? std::size_t{1} << 53 : static_cast<std::size_t>(units);
}

// A lower bound on the bytes of `value` written as JSON, from what the engine holds without
// writing anything out: a string's length (a UTF-16 unit is at least one byte of UTF-8), an
// array's length (each element is at least one byte and a comma), a typed array's length (it
// is written as an object with a member for each element). Anything else counts as its
// smallest form; the elements and members are not walked, which would cost more than the copy.
std::size_t json_bytes_at_least(JSCValue* value) {
  if (value == nullptr || jsc_value_is_undefined(value) || jsc_value_is_function(value)) {
    return 0;  // left out of an object
  }
  if (jsc_value_is_string(value)) return length_of(value) + 2;
  if (jsc_value_is_typed_array(value)) return jsc_value_typed_array_get_length(value) + 2;
  if (jsc_value_is_array(value)) return 2 * length_of(value) + 1;
  return 1;
}

// The same for a whole bridge message: an object of the key, the command and its arguments.
std::size_t message_bytes_at_least(JSCValue* value) {
  if (!jsc_value_is_object(value) || jsc_value_is_array(value) || jsc_value_is_typed_array(value)) {
    return json_bytes_at_least(value);
  }
  std::size_t total = 2;
  for (const char* member : {"key", "cmd", "args"}) {
    GObjectPtr<JSCValue> field{jsc_value_object_get_property(value, member)};
    // "name": and a comma
    if (const std::size_t bytes = json_bytes_at_least(field.get()); bytes > 0) {
      total += std::strlen(member) + 4 + bytes;
    }
  }
  return total;
}

// Whether the message carries this window's key: a string of the key's length first, so a
// long one is never copied.
bool carries_key(JSCValue* value, const std::string& key) {
  if (!jsc_value_is_object(value)) return false;
  GObjectPtr<JSCValue> field{jsc_value_object_get_property(value, "key")};
  if (!field || !jsc_value_is_string(field.get()) || length_of(field.get()) != key.size()) {
    return false;
  }
  GCharsPtr text{jsc_value_to_string(field.get())};
  return text && key == text.get();
}

gboolean on_ipc_message(WebKitUserContentManager* /*manager*/, JSCValue* value,
                        WebKitScriptMessageReply* reply, gpointer data) {
  JSCContext* value_context = jsc_value_get_context(value);
  // Any frame can post to the bridge's channel. What the engine holds already tells a lower
  // bound on the message's size, and whether it carries the key that only the main frame's
  // bridge knows: a message refused on either is never written out, as a frame's message of
  // many MiB would be.
  const std::size_t bound = webview::max_message_length(webview::Channel::kBridge);
  if (const std::size_t at_least = message_bytes_at_least(value);
      at_least > bound && !self_of(data)->admit_message(webview::Channel::kBridge, at_least)) {
    const std::string why =
        "the command's message is larger than " + std::to_string(bound) + " bytes";
    webkit_script_message_reply_return_error_message(reply, why.c_str());
    return TRUE;
  }
  if (!carries_key(value, self_of(data)->channel_key())) {
    webkit_script_message_reply_return_error_message(reply, webview::kNotFromTheBridge);
    return TRUE;
  }
  GCharsPtr text{jsc_value_to_json(value, 0)};
  if (!text) {
    // A value that JSON cannot hold (a cycle) came through the bridge all the same.
    std::string why = "the command's arguments cannot be written as JSON";
    if (JSCException* exception = jsc_context_get_exception(value_context)) {
      if (const char* message = jsc_exception_get_message(exception)) {
        why += std::string(": ") + message;
      }
      jsc_context_clear_exception(value_context);
    }
    webkit_script_message_reply_return_error_message(reply, why.c_str());
    return TRUE;
  }
  // Its exact size is known only once it is written as JSON; a larger one than any command
  // takes is refused before it is read.
  const std::size_t size = std::strlen(text.get());
  if (!self_of(data)->admit_message(webview::Channel::kBridge, size)) {
    const std::string why = "the command's message is larger than " +
                            std::to_string(webview::max_message_length(webview::Channel::kBridge)) +
                            " bytes";
    webkit_script_message_reply_return_error_message(reply, why.c_str());
    return TRUE;
  }
  const std::string json(text.get(), size);
  // The answer may come later (a command that waits on the desktop): the reply and the
  // page's script context are kept until then.
  auto pending = std::make_shared<PendingReply>(
      PendingReply{ReplyPtr{webkit_script_message_reply_ref(reply)},
                   GObjectPtr<JSCContext>{JSC_CONTEXT(g_object_ref(value_context))}});
  self_of(data)->on_page_message(
      json, [pending](base::Result<std::string> answer) { pending->send(answer); });
  return TRUE;
}

}  // namespace

void connect_page_bridge(WebKitUserContentManager* content, WebWindow* self) {
  g_signal_connect(content,
                   (std::string("script-message-with-reply-received::") + kIpcChannel).c_str(),
                   G_CALLBACK(on_ipc_message), self);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kIpcChannel,
                                                                         nullptr);
}

std::string bridge_script(std::string_view key) {
  std::string bridge(gtk_script("bridge"));
  if (std::size_t at = bridge.find("@KEY@"); at != std::string::npos) bridge.replace(at, 5, key);
  return bridge;
}

void WebWindow::on_page_message(const std::string& json, PageAnswer answer) {
  auto call = webview::read_page_call(json, channel_key_);
  if (!call) return answer(base::error_of(call));
  std::string command = std::move(call->command);
  base::Json args = std::move(call->args);

  CallOrigin origin;
  if (web_view_ != nullptr) {
    if (const char* uri = webkit_web_view_get_uri(web_view_)) origin.page_url = uri;
  }
  origin.local = webview::is_local_content(origin.page_url);
  origin.window_label = label();
  origin.webview_label = label();

  core_.invoke_command_async(
      command, args, origin, [answer = std::move(answer)](base::Result<base::Json> result) {
        if (!result) {
          return answer(base::error(result.error().empty() ? "command failed" : result.error()));
        }
        answer(result->dump(-1, ' ', false, base::Json::error_handler_t::replace));
      });
}

}  // namespace zanvo::platform::gtk
