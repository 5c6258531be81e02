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

// The frame the user last pressed a key or a pointer button in, by its origin. A frame that
// loses the focus takes its activation with it. Frames are told apart by an identifier each
// frame's helper draws for itself.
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

// What a trusted frame's dialog guard hands in, sealed as a dialog (see seal_dialog): a print
// pass just before the engine's print, or a chooser pass just before an input opens its
// chooser in a way no click event shows (showPicker(), a click() on an input in no document).
struct GuardPass {
  enum class Kind { kPrint, kChooser };
  Kind kind;
  std::string origin;
};
inline constexpr std::string_view kPrintPassText = "";
inline constexpr std::string_view kChooserPassText = "chooser";

// The pass behind a guard's message: nothing unless it carries `key`, a trusted origin and
// one of the two texts.
std::optional<GuardPass> read_guard_pass(std::string_view message, std::string_view key,
                                         const TrustedOrigins& trusted);

// Whose element a file or colour chooser is for. The engine's request names no frame, but it
// comes right after the element's activation, in the same turn of the page's script: the
// helper of the frame whose file or colour input was activated (a click on it, the user's
// or a script's) announces that frame's origin first, and so does a trusted frame's guard for
// the ways no click event shows. The chooser is for the latest announcement; the request
// uses it up, and so does the user's next key or button press (which comes before the
// activation it leads to), so a leftover announcement never vouches for a later request.
class ChooserRequests {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kLifetime{2};

  void activated(std::string origin, Clock::time_point now);
  void user_input() { pending_.reset(); }
  void clear() { pending_.reset(); }
  // The origin of the frame whose element asked, when announced within the lifetime; used up.
  std::optional<std::string> take(Clock::time_point now);

 private:
  struct Pending {
    std::string origin;
    Clock::time_point at;
  };
  std::optional<Pending> pending_;
};

// A file chooser or colour chooser shows only for an input element of a trusted frame, while
// a trusted frame has the user's input. The request is used up either way.
bool may_show_picker(const Activations& activations, ChooserRequests& requests,
                     Activations::Clock::time_point now, const TrustedOrigins& trusted);

// Printing needs no input of the user's, and the engine's request names no frame: the dialog
// guard of a trusted frame hands in a print pass just before it calls the engine's print,
// and the print request that follows uses it up. The engine holds a print until the frame
// has no load in flight (a fetch counts), which can take a while, so a pass lasts that long;
// the guard hands in none while its page is being left, when the engine drops the print,
// and a new document voids it.
class PrintPasses {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kLifetime{30};

  // A pass from the guard's message; a message without the key or a trusted origin, or
  // another kind of pass, gives none.
  void hand_in(std::string_view message, std::string_view key, const TrustedOrigins& trusted,
               Clock::time_point now);
  // True, and the pass is used up, when a fresh one is there.
  bool take(Clock::time_point now);
  void clear() { handed_in_.reset(); }

 private:
  std::optional<Clock::time_point> handed_in_;
};

}  // namespace zanvo::platform::webview
