// Which of the web engine's own prompts may show over a window. The engine draws them by
// itself (sign-in for an HTTP challenge, a page's alert, confirm and prompt, file and colour
// choosers, printing), and what it tells about who asked differs for each; a prompt shows
// only when it is known to come from one of the window's own pages, and otherwise it is
// answered as if the user had cancelled it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/page_permissions.h"

namespace zanvo::platform::webview {

// The origins of the pages a window trusts: those whose pages the configuration admits to
// the page commands in that window (for the main window, the first-party applications).
class TrustedOrigins {
 public:
  TrustedOrigins() = default;
  TrustedOrigins(const config::PagePermissions& permissions, std::string_view window_label);

  // `origin` as the web serialises it ("https://crm.example.com", a port only when it is
  // not the scheme's default).
  bool contains(std::string_view origin) const;
  const std::vector<std::string>& list() const { return origins_; }

 private:
  std::vector<std::string> origins_;
};

// The origin of scheme, host and port as the engine gives them (port 0: the default).
// Empty when they do not make an address.
std::string origin_of(std::string_view scheme, std::string_view host, unsigned port);

// An HTTP authentication challenge: the user's proxy asking for its own credentials, or a
// server at `origin`.
struct Challenge {
  bool for_proxy = false;
  std::string origin;
};

// Only the proxy and the window's own origins may ask the user for a password.
bool may_ask_credentials(const Challenge& challenge, const TrustedOrigins& trusted);

// A page's alert, confirm or prompt as the dialog guard of a trusted frame hands it on: the
// engine tells only the text, so the guard seals the text with the window's key and the
// origin of the frame that called.
struct PageDialog {
  std::string origin;
  std::string message;
};

// What the guard puts in place of the message `text` of a call from `origin`.
std::string seal_dialog(std::string_view key, std::string_view origin, std::string_view text);

// The call behind a dialog message: nothing unless it carries `key` and a trusted origin.
std::optional<PageDialog> unseal_dialog(std::string_view message, std::string_view key,
                                        const TrustedOrigins& trusted);

// The frame the user last pressed a key or a pointer button in, by its origin; a chooser or
// a print request that follows is that frame's, since the engine lets only a frame with the
// user's fresh activation open one. A frame that loses the focus takes its activation with it.
// Frames are told apart by an identifier each frame's helper draws for itself.
class Activations {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kLifetime{5};

  void input(std::string frame, std::string origin, Clock::time_point now);
  void focus_lost(std::string_view frame);
  // The origin of the user's last input, while it is fresh and its frame has the focus.
  std::optional<std::string> latest(Clock::time_point now) const;

 private:
  std::string frame_;
  std::string origin_;
  Clock::time_point at_{};
};

// A file chooser or colour chooser may show only for a trusted frame that has the user's
// input now.
bool may_show_picker(const Activations& activations, Activations::Clock::time_point now,
                     const TrustedOrigins& trusted);

// Printing needs no input of the user's, so it cannot follow the input: the dialog guard of a
// trusted frame hands in a pass (the key and its origin, sealed as a dialog with no text) just
// before it calls the engine's print, and the print request that follows uses it up. The
// engine may hold a print back until the document has loaded, so a pass lasts a little while.
class PrintPasses {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kLifetime{30};

  // A pass from the guard's message; a message without the key or a trusted origin gives none.
  void hand_in(std::string_view message, std::string_view key, const TrustedOrigins& trusted,
               Clock::time_point now);
  // True, and the pass is used up, when a fresh one is there.
  bool take(Clock::time_point now);

 private:
  std::optional<Clock::time_point> handed_in_;
};

}  // namespace zanvo::platform::webview
