#include "base/url_parser.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>

#include "base/ascii.h"
#include "base/host.h"
#include "base/percent_encoding.h"

namespace zanvo::base {
namespace {

using State = UrlParser::State;
using percent::EncodeSet;

constexpr int kEof = -1;

struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> port;
};
constexpr std::array<SpecialScheme, 6> kSpecialSchemes = {{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
char ascii_lower(int c) { return static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c); }

bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::string_view s) {
  return s.size() >= 2 && is_windows_drive_letter(s.substr(0, 2)) &&
         (s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#');
}

bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// The parts of the base URL the parser reads, as views into the base's serialization.
struct BaseView {
  std::string_view scheme;
  std::string_view username;
  std::string_view password;
  std::optional<std::string_view> host;
  std::optional<std::uint16_t> port;
  std::string_view path;
  bool opaque_path = false;
  std::optional<std::string_view> query;

  explicit BaseView(const Url& url)
      : scheme(url.scheme()),
        username(url.username()),
        password(url.password()),
        host(url.host()),
        port(url.port()),
        path(url.path()),
        opaque_path(url.has_opaque_path()),
        query(url.query()) {}
};

std::optional<std::string> to_optional_string(std::optional<std::string_view> view) {
  if (!view) return std::nullopt;
  return std::string(*view);
}

// The first segment of a serialized (non-opaque) path.
std::string_view first_segment(std::string_view path) {
  if (path.empty()) return {};
  return path.substr(1, path.find('/', 1) - 1);
}

// The URL Standard's state machine over one input. Each state is one member function that
// handles the code point at the pointer and says whether to go on, stop, or fail.
class Machine {
 public:
  enum class Step { kContinue, kReturn, kFailure };

  Machine(std::string_view input, UrlRecord& url, const Url* base,
          std::optional<State> state_override)
      : input_(input),
        url_(url),
        state_override_(state_override),
        special_(is_special_scheme(url.scheme)) {
    if (base) base_.emplace(*base);
    state_ = state_override.value_or(State::kSchemeStart);
  }

  // Returns false on failure.
  bool run() {
    for (;;) {
      const Step step = dispatch();
      if (step == Step::kFailure) return false;
      if (step == Step::kReturn) return true;
      if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) return true;
      ++pointer_;
    }
  }

 private:
  Step dispatch() {
    switch (state_) {
      case State::kSchemeStart:
        return scheme_start_state();
      case State::kScheme:
        return scheme_state();
      case State::kNoScheme:
        return no_scheme_state();
      case State::kSpecialRelativeOrAuthority:
        return special_relative_or_authority_state();
      case State::kPathOrAuthority:
        return path_or_authority_state();
      case State::kRelative:
        return relative_state();
      case State::kRelativeSlash:
        return relative_slash_state();
      case State::kSpecialAuthoritySlashes:
        return special_authority_slashes_state();
      case State::kSpecialAuthorityIgnoreSlashes:
        return special_authority_ignore_slashes_state();
      case State::kAuthority:
        return authority_state();
      case State::kHost:
      case State::kHostname:
        return host_state();
      case State::kPort:
        return port_state();
      case State::kFile:
        return file_state();
      case State::kFileSlash:
        return file_slash_state();
      case State::kFileHost:
        return file_host_state();
      case State::kPathStart:
        return path_start_state();
      case State::kPath:
        return path_state();
      case State::kOpaquePath:
        return opaque_path_state();
      case State::kQuery:
        return query_state();
      case State::kFragment:
        return fragment_state();
    }
    return Step::kFailure;
  }

  // ---- Helpers over the input, the pointer and the URL being built.

  int c() const {
    return pointer_ >= 0 && pointer_ < static_cast<std::ptrdiff_t>(input_.size())
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)])
               : kEof;
  }
  // The input after the current code point.
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next <= input_.size() ? input_.substr(next) : std::string_view{};
  }
  // The input from the current code point on.
  std::string_view from_pointer() const {
    return input_.substr(std::min(static_cast<std::size_t>(pointer_), input_.size()));
  }
  bool special() const { return special_; }
  void set_scheme(std::string_view scheme) {
    url_.scheme = scheme;
    special_ = is_special_scheme(url_.scheme);
  }
  // Takes the run of code points from the pointer on that `ordinary` accepts, and leaves the
  // pointer on the last of them.
  template <typename Pred>
  std::string_view take_run(Pred ordinary) {
    const auto start = static_cast<std::size_t>(pointer_);
    std::size_t end = start;
    while (end < input_.size() && ordinary(static_cast<unsigned char>(input_[end]))) ++end;
    pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
    return input_.substr(start, end - start);
  }
  bool has_override() const { return state_override_.has_value(); }
  bool includes_credentials() const { return !url_.username.empty() || !url_.password.empty(); }
  // "c is /, or the URL is special and c is \".
  bool is_slash(int ch) const { return ch == '/' || (special() && ch == '\\'); }
  Step go(State next) {
    state_ = next;
    return Step::kContinue;
  }
  Step go_back(State next) {
    --pointer_;
    return go(next);
  }

  void append_segment(std::string_view segment) {
    url_.path.push_back('/');
    url_.path.append(segment);
  }
  std::size_t path_size() const {
    return static_cast<std::size_t>(std::count(url_.path.begin(), url_.path.end(), '/'));
  }
  void shorten_path() {
    // 1-2. A file URL keeps a lone normalized Windows drive letter.
    if (url_.scheme == "file" && path_size() == 1 &&
        is_normalized_windows_drive_letter(first_segment(url_.path))) {
      return;
    }
    // 3. Remove the path's last item, if any.
    const std::size_t last = url_.path.rfind('/');
    if (last != std::string::npos) url_.path.resize(last);
  }
  void copy_base_authority() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = to_optional_string(base_->host);
    url_.port = base_->port;
  }

  // ---- The states.

  Step scheme_start_state() {
    // 1. If c is an ASCII alpha, append c, lower-cased, to buffer, and set state to scheme.
    if (is_ascii_alpha(c())) {
      buffer_.push_back(ascii_lower(c()));
      return go(State::kScheme);
    }
    // 2. Otherwise, if state override is not given, go to no scheme state, pointer - 1.
    if (!has_override()) return go_back(State::kNoScheme);
    // 3. Otherwise, return failure.
    return Step::kFailure;
  }

  Step scheme_state() {
    // 1. If c is an ASCII alphanumeric, "+", "-", or ".", append c, lower-cased, to buffer.
    // NOTE: as in the other states below, a run of such code points is taken at once.
    auto is_scheme_code_point = [](int ch) {
      return is_ascii_alpha(ch) || is_ascii_digit(ch) || ch == '+' || ch == '-' || ch == '.';
    };
    if (is_scheme_code_point(c())) {
      for (char ch : take_run(is_scheme_code_point)) buffer_.push_back(ascii_lower(ch));
      return Step::kContinue;
    }
    // 3-4. Anything but ":" starts over without a scheme, or fails under an override.
    if (c() != ':') {
      if (has_override()) return Step::kFailure;
      buffer_.clear();
      pointer_ = -1;
      return go(State::kNoScheme);
    }
    // 2.1. With a state override, a change between special and not, or to "file" with
    //      credentials or a port, or away from "file" with an empty host, is refused.
    if (has_override()) {
      if (special() != is_special_scheme(buffer_)) return Step::kReturn;
      if ((includes_credentials() || url_.port) && buffer_ == "file") return Step::kReturn;
      if (url_.scheme == "file" && url_.host && url_.host->empty()) return Step::kReturn;
    }
    // 2.2. Set url's scheme to buffer.
    set_scheme(buffer_);
    buffer_.clear();
    // 2.3. With a state override, drop a port that is now the default, and return.
    if (has_override()) {
      if (url_.port && url_.port == default_port(url_.scheme)) url_.port.reset();
      return Step::kReturn;
    }
    // 2.5. "file" goes to the file state.
    if (url_.scheme == "file") return go(State::kFile);
    // 2.6. A special URL with a base of the same scheme may be relative.
    if (special() && base_ && base_->scheme == url_.scheme) {
      return go(State::kSpecialRelativeOrAuthority);
    }
    // 2.7. Other special URLs need an authority.
    if (special()) return go(State::kSpecialAuthoritySlashes);
    // 2.8. A non-special URL followed by "/" has a path or an authority.
    if (remaining().starts_with('/')) {
      ++pointer_;
      return go(State::kPathOrAuthority);
    }
    // 2.9. Otherwise the path is opaque.
    url_.opaque_path = true;
    url_.path.clear();
    return go(State::kOpaquePath);
  }

  Step no_scheme_state() {
    // 1. Without a base, or with an opaque-path base and c not "#", fail.
    if (!base_ || (base_->opaque_path && c() != '#')) return Step::kFailure;
    // 2. An opaque-path base with c "#": copy it, with an empty fragment.
    if (base_->opaque_path) {
      set_scheme(base_->scheme);
      url_.path = base_->path;
      url_.opaque_path = true;
      url_.query = to_optional_string(base_->query);
      url_.fragment.emplace();
      return go(State::kFragment);
    }
    // 3-4. Relative to the base, through the file state for a "file" base.
    return go_back(base_->scheme != "file" ? State::kRelative : State::kFile);
  }

  Step special_relative_or_authority_state() {
    // 1. "//" starts an authority.
    if (c() == '/' && remaining().starts_with('/')) {
      ++pointer_;
      return go(State::kSpecialAuthorityIgnoreSlashes);
    }
    // 2. Otherwise the input is relative.
    return go_back(State::kRelative);
  }

  Step path_or_authority_state() {
    // 1. If c is "/", set state to authority state.
    if (c() == '/') return go(State::kAuthority);
    // 2. Otherwise, path state, pointer - 1.
    return go_back(State::kPath);
  }

  Step relative_state() {
    // 2. Set url's scheme to base's scheme.
    set_scheme(base_->scheme);
    // 3-4. A slash (or backslash for special URLs) goes to the relative slash state.
    if (is_slash(c())) return go(State::kRelativeSlash);
    // 5.1. Otherwise copy the base's authority, path and query.
    copy_base_authority();
    url_.path = base_->path;
    url_.query = to_optional_string(base_->query);
    // 5.2-5.3. A "?" or "#" replaces the query or adds a fragment.
    if (c() == '?') {
      url_.query.emplace();
      return go(State::kQuery);
    }
    if (c() == '#') {
      url_.fragment.emplace();
      return go(State::kFragment);
    }
    // 5.4. Anything else is a path relative to the base's directory.
    if (c() != kEof) {
      url_.query.reset();
      shorten_path();
      return go_back(State::kPath);
    }
    return Step::kContinue;
  }

  Step relative_slash_state() {
    // 1. A special URL's second slash or backslash starts the authority.
    if (special() && (c() == '/' || c() == '\\')) return go(State::kSpecialAuthorityIgnoreSlashes);
    // 2. Otherwise, if c is "/", set state to authority state.
    if (c() == '/') return go(State::kAuthority);
    // 3. Otherwise take the base's authority and read a path.
    copy_base_authority();
    return go_back(State::kPath);
  }

  Step special_authority_slashes_state() {
    // 1. "//" is skipped.
    if (c() == '/' && remaining().starts_with('/')) {
      ++pointer_;
      return go(State::kSpecialAuthorityIgnoreSlashes);
    }
    // 2. Otherwise, pointer - 1, and go on ignoring slashes.
    return go_back(State::kSpecialAuthorityIgnoreSlashes);
  }

  Step special_authority_ignore_slashes_state() {
    // 1. The first code point that is neither "/" nor "\" starts the authority.
    if (c() != '/' && c() != '\\') return go_back(State::kAuthority);
    // 2. Otherwise, skip it.
    return Step::kContinue;
  }

  Step authority_state() {
    // 1. An "@" ends the user information, which the buffer holds.
    if (c() == '@') {
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      take_userinfo();
      buffer_.clear();
      return Step::kContinue;
    }
    // 2. The end of the authority: read the buffer again as the host.
    if (c() == kEof || c() == '/' || c() == '?' || c() == '#' || (special() && c() == '\\')) {
      if (at_sign_seen_ && buffer_.empty()) return Step::kFailure;
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      return go(State::kHost);
    }
    // 3. Otherwise, append c to buffer.
    buffer_.append(take_run([this](int ch) {
      return ch != '@' && ch != '/' && ch != '?' && ch != '#' && !(special_ && ch == '\\');
    }));
    return Step::kContinue;
  }

  // The loop of the authority state's step 1.3: the first ":" splits user name and password.
  void take_userinfo() {
    std::string_view rest = buffer_;
    if (!password_token_seen_) {
      const std::size_t colon = rest.find(':');
      percent::encode_append(url_.username, rest.substr(0, colon), EncodeSet::kUserinfo);
      if (colon == std::string_view::npos) return;
      password_token_seen_ = true;
      rest.remove_prefix(colon + 1);
    }
    percent::encode_append(url_.password, rest, EncodeSet::kUserinfo);
  }

  Step host_state() {
    // 1. A file URL's host is set through the file host state.
    if (has_override() && url_.scheme == "file") return go_back(State::kFileHost);
    // 2. A ":" outside brackets ends the host; a port follows.
    if (c() == ':' && !inside_brackets_) {
      if (buffer_.empty()) return Step::kFailure;
      if (state_override_ == State::kHostname) return Step::kFailure;
      return take_host(State::kPort);
    }
    // 3. The end of the authority ends the host.
    if (c() == kEof || c() == '/' || c() == '?' || c() == '#' || (special() && c() == '\\')) {
      --pointer_;
      if (special() && buffer_.empty()) return Step::kFailure;
      if (has_override() && buffer_.empty() && (includes_credentials() || url_.port)) {
        return Step::kReturn;
      }
      const Step step = take_host(State::kPathStart);
      return step == Step::kContinue && has_override() ? Step::kReturn : step;
    }
    // 4. Otherwise track brackets and append c to buffer.
    if (c() == '[') inside_brackets_ = true;
    if (c() == ']') inside_brackets_ = false;
    buffer_.push_back(static_cast<char>(c()));
    if (c() != '[' && c() != ']') {
      ++pointer_;
      buffer_.append(take_run([this](int ch) {
        return ch != ':' && ch != '/' && ch != '?' && ch != '#' && ch != '[' && ch != ']' &&
               !(special_ && ch == '\\');
      }));
    }
    return Step::kContinue;
  }

  // Host-parses the buffer into url's host and moves on to `next`.
  Step take_host(State next) {
    auto parsed = host::parse(buffer_, !special());
    if (!parsed) return Step::kFailure;
    url_.host = std::move(*parsed);
    buffer_.clear();
    return go(next);
  }

  Step port_state() {
    // 1. If c is an ASCII digit, append c to buffer.
    if (is_ascii_digit(c())) {
      buffer_.push_back(static_cast<char>(c()));
      return Step::kContinue;
    }
    // 3. Anything else but the end of the authority fails.
    const bool end = c() == kEof || c() == '/' || c() == '?' || c() == '#' ||
                     (special() && c() == '\\') || has_override();
    if (!end) return Step::kFailure;
    // 2.1. A non-empty buffer is the port, unless it is the scheme's default.
    if (!buffer_.empty()) {
      const std::size_t digits = buffer_.find_first_not_of('0');
      const std::string_view significant = digits == std::string::npos
                                               ? std::string_view{}
                                               : std::string_view(buffer_).substr(digits);
      if (significant.size() > 5) return Step::kFailure;
      unsigned value = 0;
      for (char ch : significant) value = value * 10 + static_cast<unsigned>(ch - '0');
      if (value > 65535) return Step::kFailure;
      url_.port = static_cast<std::uint16_t>(value);
      if (url_.port == default_port(url_.scheme)) url_.port.reset();
      buffer_.clear();
      if (has_override()) return Step::kReturn;
    }
    // 2.2. If state override is given, then return failure.
    if (has_override()) return Step::kFailure;
    // 2.3. Set state to path start state and decrease pointer by 1.
    return go_back(State::kPathStart);
  }

  Step file_state() {
    // 1-2. Set url's scheme to "file" and its host to the empty host.
    set_scheme("file");
    url_.host.emplace();
    // 3. A slash or backslash goes to the file slash state.
    if (c() == '/' || c() == '\\') return go(State::kFileSlash);
    // 5. Without a file base, read a path.
    if (!base_ || base_->scheme != "file") return go_back(State::kPath);
    // 4.1. Copy the base's host, path and query.
    url_.host = to_optional_string(base_->host);
    url_.path = base_->path;
    url_.query = to_optional_string(base_->query);
    // 4.2-4.3. A "?" or "#" replaces the query or adds a fragment.
    if (c() == '?') {
      url_.query.emplace();
      return go(State::kQuery);
    }
    if (c() == '#') {
      url_.fragment.emplace();
      return go(State::kFragment);
    }
    // 4.4. Anything else is a path relative to the base's, or from a new drive letter.
    if (c() != kEof) {
      url_.query.reset();
      if (!starts_with_windows_drive_letter(from_pointer())) {
        shorten_path();
      } else {
        url_.path.clear();
      }
      return go_back(State::kPath);
    }
    return Step::kContinue;
  }

  Step file_slash_state() {
    // 1. A second slash or backslash starts the host.
    if (c() == '/' || c() == '\\') return go(State::kFileHost);
    // 2.1. With a file base, take its host, and its drive letter unless the input has one.
    if (base_ && base_->scheme == "file") {
      url_.host = to_optional_string(base_->host);
      const std::string_view base_first = first_segment(base_->path);
      if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path.empty() &&
          is_normalized_windows_drive_letter(base_first)) {
        append_segment(base_first);
      }
    }
    // 2.2. Set state to path state, and decrease pointer by 1.
    return go_back(State::kPath);
  }

  Step file_host_state() {
    // 2. Otherwise, append c to buffer.
    if (!(c() == kEof || c() == '/' || c() == '\\' || c() == '?' || c() == '#')) {
      buffer_.push_back(static_cast<char>(c()));
      return Step::kContinue;
    }
    --pointer_;
    // 1.1. A drive letter is a path, not a host (the buffer carries over to the path).
    if (!has_override() && is_windows_drive_letter(buffer_)) return go(State::kPath);
    // 1.2. An empty buffer is the empty host.
    if (buffer_.empty()) {
      url_.host.emplace();
      if (has_override()) return Step::kReturn;
      return go(State::kPathStart);
    }
    // 1.3. Otherwise host-parse it; "localhost" becomes the empty host.
    auto parsed = host::parse(buffer_, !special());
    if (!parsed) return Step::kFailure;
    if (*parsed == "localhost") parsed->clear();
    url_.host = std::move(*parsed);
    if (has_override()) return Step::kReturn;
    buffer_.clear();
    return go(State::kPathStart);
  }

  Step path_start_state() {
    // 1. A special URL always has a path; a leading slash or backslash is its first.
    if (special()) {
      state_ = State::kPath;
      if (c() != '/' && c() != '\\') --pointer_;
      return Step::kContinue;
    }
    // 2-3. Without an override, "?" and "#" start the query or the fragment.
    if (!has_override() && c() == '?') {
      url_.query.emplace();
      return go(State::kQuery);
    }
    if (!has_override() && c() == '#') {
      url_.fragment.emplace();
      return go(State::kFragment);
    }
    // 4. Anything else starts the path.
    if (c() != kEof) {
      state_ = State::kPath;
      if (c() != '/') --pointer_;
      return Step::kContinue;
    }
    // 5. An override on a URL without a host leaves an empty path segment.
    if (has_override() && !url_.host) append_segment("");
    return Step::kContinue;
  }

  bool ends_segment(int ch) const {
    return ch == kEof || is_slash(ch) || (!has_override() && (ch == '?' || ch == '#'));
  }

  Step path_state() {
    // 2. A code point inside a segment is percent-encoded into buffer.
    // NOTE: the run up to the end of the segment is encoded at once; the result is the same
    // as one code point at a time, without a call per byte.
    if (!ends_segment(c())) {
      const auto start = static_cast<std::size_t>(pointer_);
      std::size_t end = start;
      while (end < input_.size() && !ends_segment(static_cast<unsigned char>(input_[end]))) ++end;
      percent::encode_append(buffer_, input_.substr(start, end - start), EncodeSet::kPath);
      pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
      return Step::kContinue;
    }
    // 1.2. ".." removes the last segment, keeping a trailing empty one at the end.
    if (is_double_dot_segment(buffer_)) {
      shorten_path();
      if (!is_slash(c())) append_segment("");
    } else if (is_single_dot_segment(buffer_)) {
      // 1.3. "." adds only the trailing empty segment at the end.
      if (!is_slash(c())) append_segment("");
    } else {
      // 1.4. A file URL's first segment that is a drive letter is normalized.
      if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      append_segment(buffer_);
    }
    // 1.5. Set buffer to the empty string.
    buffer_.clear();
    // 1.6-1.7. "?" and "#" start the query or the fragment.
    if (c() == '?') {
      url_.query.emplace();
      return go(State::kQuery);
    }
    if (c() == '#') {
      url_.fragment.emplace();
      return go(State::kFragment);
    }
    return Step::kContinue;
  }

  Step opaque_path_state() {
    // 1-2. "?" and "#" start the query or the fragment.
    if (c() == '?') {
      url_.query.emplace();
      return go(State::kQuery);
    }
    if (c() == '#') {
      url_.fragment.emplace();
      return go(State::kFragment);
    }
    // 3. A space before "?" or "#" is encoded, so that it is not lost as trailing space.
    if (c() == ' ') {
      const std::string_view rest = remaining();
      url_.path.append(rest.starts_with('?') || rest.starts_with('#') ? "%20" : " ");
      return Step::kContinue;
    }
    // 4. Any other code point is encoded with the C0 control percent-encode set.
    if (c() != kEof)
      percent::encode_append(url_.path, input_.substr(pointer_, 1), EncodeSet::kC0Control);
    return Step::kContinue;
  }

  Step query_state() {
    // 2. Up to "#" (without an override) or the end, the text is encoded into the query.
    // NOTE: the buffer of the standard is the run itself, taken at once.
    const auto start = static_cast<std::size_t>(pointer_);
    std::size_t end = has_override() ? input_.size() : input_.find('#', start);
    if (end == std::string_view::npos) end = input_.size();
    if (!url_.query) url_.query.emplace();
    percent::encode_append(*url_.query, input_.substr(start, end - start),
                           special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
    pointer_ = static_cast<std::ptrdiff_t>(end);
    // 2.4. If c is "#", start the fragment.
    if (c() == '#') {
      url_.fragment.emplace();
      return go(State::kFragment);
    }
    return Step::kContinue;
  }

  Step fragment_state() {
    // 1. The rest of the input is encoded into the fragment.
    if (!url_.fragment) url_.fragment.emplace();
    percent::encode_append(*url_.fragment, from_pointer(), EncodeSet::kFragment);
    pointer_ = static_cast<std::ptrdiff_t>(input_.size());
    return Step::kContinue;
  }

  std::string_view input_;
  UrlRecord& url_;
  std::optional<BaseView> base_;
  std::optional<State> state_override_;
  State state_;
  std::ptrdiff_t pointer_ = 0;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  bool special_ = false;
};

// Removes tabs and newlines; returns `input` itself when there are none.
std::string_view without_tabs_and_newlines(std::string_view input, std::string& storage) {
  if (std::none_of(input.begin(), input.end(), is_tab_or_newline)) return input;
  storage.reserve(input.size());
  for (char ch : input) {
    if (!is_tab_or_newline(ch)) storage.push_back(ch);
  }
  return storage;
}

// Makes `input` well-formed UTF-8, as a string from the web platform always is.
std::string_view as_valid_utf8(std::string_view input, std::string& storage) {
  if (percent::is_valid_utf8(input)) return input;
  storage = percent::repair_utf8(input);
  return storage;
}

// The component offsets are 32-bit: a serialization of 4 GiB or more cannot be represented.
bool fits_offsets(const UrlRecord& r) {
  const std::size_t total =
      r.scheme.size() + r.username.size() + r.password.size() + (r.host ? r.host->size() : 0) +
      r.path.size() + (r.query ? r.query->size() : 0) + (r.fragment ? r.fragment->size() : 0) + 32;
  return total < std::numeric_limits<std::uint32_t>::max();
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return std::any_of(kSpecialSchemes.begin(), kSpecialSchemes.end(),
                     [&](const SpecialScheme& s) { return s.name == scheme; });
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  for (const auto& s : kSpecialSchemes) {
    if (s.name == scheme) return s.port;
  }
  return std::nullopt;
}

std::optional<Url> UrlParser::parse(std::string_view input, const Url* base) {
  std::string repaired;
  input = as_valid_utf8(input, repaired);
  // 1. Strip leading and trailing C0 controls and spaces.
  while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  // 2. Remove all ASCII tabs and newlines.
  std::string cleaned;
  input = without_tabs_and_newlines(input, cleaned);
  UrlRecord record;
  if (!Machine(input, record, base, std::nullopt).run()) return std::nullopt;
  if (!fits_offsets(record)) return std::nullopt;
  return from_record(record);
}

void UrlParser::parse_into(Url& url, std::string_view input, State state_override) {
  std::string repaired;
  input = as_valid_utf8(input, repaired);
  std::string cleaned;
  input = without_tabs_and_newlines(input, cleaned);
  UrlRecord record = to_record(url);
  if (state_override == State::kPathStart) record.path.clear();
  if (state_override == State::kQuery) record.query.emplace();
  if (state_override == State::kFragment) record.fragment.emplace();
  // The setters ignore a failure, but keep what the parser set before it (the host setter
  // keeps the host when the port that follows is invalid).
  Machine(input, record, nullptr, state_override).run();
  if (fits_offsets(record)) url = from_record(record);
}

UrlRecord UrlParser::to_record(const Url& url) {
  UrlRecord r;
  r.scheme = url.scheme();
  r.username = url.username();
  r.password = url.password();
  r.host = to_optional_string(url.host());
  r.port = url.port();
  r.path = url.path();
  r.opaque_path = url.has_opaque_path();
  r.query = to_optional_string(url.query());
  r.fragment = to_optional_string(url.fragment());
  return r;
}

Url UrlParser::from_record(const UrlRecord& r) {
  Url url;
  std::string& out = url.href_;
  out.reserve(r.scheme.size() + r.username.size() + r.password.size() +
              (r.host ? r.host->size() : 0) + r.path.size() + (r.query ? r.query->size() : 0) +
              (r.fragment ? r.fragment->size() : 0) + 16);
  auto offset = [&] { return static_cast<std::uint32_t>(out.size()); };
  // 1. The scheme and ":".
  out += r.scheme;
  url.scheme_end_ = offset();
  out.push_back(':');
  // 2. With a host: "//", the credentials, the host and the port.
  url.has_host_ = r.host.has_value();
  if (r.host) {
    out += "//";
    if (!r.username.empty() || !r.password.empty()) {
      out += r.username;
      url.username_end_ = offset();
      if (!r.password.empty()) {
        out.push_back(':');
        out += r.password;
      }
      out.push_back('@');
    } else {
      url.username_end_ = offset();
    }
    url.host_start_ = offset();
    out += *r.host;
    url.host_end_ = offset();
    if (r.port) {
      out.push_back(':');
      out += std::to_string(*r.port);
    }
  } else {
    url.username_end_ = url.host_start_ = url.host_end_ = offset();
  }
  url.port_ = r.port;
  // 3. A path starting with an empty segment and no host would read as a host: "/." first.
  if (!r.host && !r.opaque_path && r.path.size() > 1 && r.path[1] == '/') out += "/.";
  // 4. The path.
  url.opaque_path_ = r.opaque_path;
  url.path_start_ = offset();
  out += r.path;
  // 5-6. The query and the fragment.
  constexpr auto kNone = std::numeric_limits<std::uint32_t>::max();
  url.query_start_ = r.query ? offset() : kNone;
  if (r.query) {
    out.push_back('?');
    out += *r.query;
  }
  url.fragment_start_ = r.fragment ? offset() : kNone;
  if (r.fragment) {
    out.push_back('#');
    out += *r.fragment;
  }
  return url;
}

void UrlParser::set_username(Url& url, std::string_view value) {
  // 1. A URL that cannot have credentials is left alone.
  if (!url.host() || url.host()->empty() || url.scheme() == "file") return;
  UrlRecord r = to_record(url);
  r.username.clear();
  percent::encode_append(r.username, value, EncodeSet::kUserinfo);
  url = from_record(r);
}

void UrlParser::set_password(Url& url, std::string_view value) {
  if (!url.host() || url.host()->empty() || url.scheme() == "file") return;
  UrlRecord r = to_record(url);
  r.password.clear();
  percent::encode_append(r.password, value, EncodeSet::kUserinfo);
  url = from_record(r);
}

void UrlParser::set_port(Url& url, std::string_view value) {
  // 1. A URL that cannot have a port is left alone.
  if (!url.host() || url.host()->empty() || url.scheme() == "file") return;
  // 2. The empty string removes the port.
  if (value.empty()) {
    UrlRecord r = to_record(url);
    r.port.reset();
    url = from_record(r);
    return;
  }
  // 3. Otherwise run the port state.
  parse_into(url, value, State::kPort);
}

}  // namespace zanvo::base
