// What the parts of a web window share among themselves: each part connects its own signals
// to the toolkit's objects while the widgets are built. Not for use outside the window.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/glib/gobject_ptr.h"
#include "platform/gtk/web_window.h"
#include "platform/webview/script_messages.h"

namespace zanvo::platform::gtk {

// A page script this side made; the content manager keeps a reference of its own.
using UserScriptPtr = std::unique_ptr<WebKitUserScript, ReleaseWith<webkit_user_script_unref>>;

// The window a signal handler was connected for.
inline WebWindow* self_of(gpointer data) { return static_cast<WebWindow*>(data); }

// An address as the navigation bookkeeping keys it (parsed and serialised again).
std::string normalized(std::string_view uri);

// Window operations and events: configure, state, delete and destroy.
void connect_window_events(GtkWidget* window, WebWindow* self);

// Navigation: the policy requests, new-window requests and the main frame's load events.
void connect_navigation(WebKitWebView* view, WebWindow* self);
// The frame helper: its message channel and its script in every frame's isolated world.
void watch_frames(WebKitUserContentManager* content, WebWindow* self);

// The engine's own prompts: the dialog guard and the input helper in every frame, and the
// signals of sign-in requests, script dialogs, choosers and printing.
void guard_engine_prompts(WebKitUserContentManager* content, WebWindow* self);
void connect_engine_prompts(WebKitWebView* view, WebWindow* self);

// Script channels (script_channels.cpp), for every part that has a helper script or a channel.
// The length of a string message as the engine holds it, read without copying its text;
// nothing when it is not a string.
std::optional<std::size_t> string_length(JSCValue* value);
// The text of a script message that is a string, when it fits `channel`'s bound: an over-size
// one is refused on its length, before its text is copied.
std::optional<std::string> string_message(JSCValue* value, webview::Channel channel,
                                          WebWindow* self);
// A helper script of this side (`script`, one of gtk_script's) in every frame's isolated
// `world`, which pages cannot see or reach, and its message `channel` there, whose messages go
// to `on_message` with `self`.
void add_world_helper(WebKitUserContentManager* content, const char* channel, const char* world,
                      std::string_view script, GCallback on_message, WebWindow* self);

// The page-command bridge: its message channel, and its script carrying `key`.
void connect_page_bridge(WebKitUserContentManager* content, WebWindow* self);
std::string bridge_script(std::string_view key);

}  // namespace zanvo::platform::gtk
