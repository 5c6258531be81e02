// Fuzzes the single-instance hand-over message: decoding arbitrary bytes, encoding texts built
// from the input, and reading a connection within a size cap and a time limit, checking what
// each promises about its result.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/percent_encoding.h"
#include "platform/facilities/single_instance/single_instance.h"

namespace {

using zanvo::base::percent::repair_utf8;
namespace si = zanvo::platform::single_instance;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Well-formed UTF-8 as the encoding standard defines it: shortest forms, no surrogates,
// nothing above U+10FFFF.
bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    const auto b1 = static_cast<unsigned char>(text[i + 1]);
    if (b1 < low || b1 > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if (b < 0x80 || b > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

std::string join(const std::vector<std::string>& pieces) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out.push_back('\0');
    out += pieces[i];
  }
  return out;
}

const std::string_view kSeparator("\0\0", 2);

// Any bytes: the decoder's result and the way back.
void decode_anything(std::string_view input) {
  const si::Handover handover = si::decode(input);
  const std::string repaired = repair_utf8(input);

  check(!handover.args.empty());
  check(is_utf8(handover.cwd));
  for (const auto& arg : handover.args) {
    check(is_utf8(arg));
    check(arg.find('\0') == std::string::npos);
  }
  // The working directory is what comes before the first pair of zero bytes.
  check(handover.cwd.find(kSeparator) == std::string::npos);
  check(handover.cwd.empty() || handover.cwd.back() != '\0');

  if (repaired.find(kSeparator) == std::string::npos) {
    // No separator: nothing usable.
    check(handover.cwd.empty());
    check(handover.args.size() == 1 && handover.args[0].empty());
    return;
  }
  // With the separator the message is rebuilt byte for byte from what was decoded...
  const std::string again = si::encode(handover.cwd, handover.args);
  check(again == repaired);
  // ...and decoding that gives the same parts.
  const si::Handover twice = si::decode(again);
  check(twice.cwd == handover.cwd);
  check(twice.args == handover.args);
  // The arguments are the pieces of the text after the separator.
  check(join(handover.args) ==
        std::string_view(repaired).substr(repaired.find(kSeparator) + kSeparator.size()));
}

// The other direction: a directory and arguments of a launch (no zero bytes in them, as
// neither a path nor a program argument can hold one) come through encode + decode intact,
// with ill-formed UTF-8 repaired.
void encode_launch(std::string_view input) {
  std::vector<std::string> pieces(1);
  for (const char c : input) {
    if (c == '\x01') {
      pieces.emplace_back();
    } else if (c != '\0') {
      pieces.back().push_back(c);
    }
  }
  const std::string cwd = pieces.front();
  const std::vector<std::string> args(pieces.begin() + 1, pieces.end());

  const std::string message = si::encode(cwd, args);
  check(message.find(kSeparator) != std::string::npos);
  const si::Handover handover = si::decode(message);
  check(handover.cwd == repair_utf8(cwd));
  if (args.empty()) {
    check(handover.args.size() == 1 && handover.args[0].empty());
    return;
  }
  check(handover.args.size() == args.size());
  for (std::size_t i = 0; i < args.size(); ++i) check(handover.args[i] == repair_utf8(args[i]));
}

// The running copy's reader of one connection, with bounds taken from the input: the first two
// bytes give the size cap, the third whether the peer keeps its end open. The rest is what the
// peer writes, and must come out whole exactly when it is within the cap and ended.
void read_bounded(std::string_view input) {
  if (input.size() < 3) return;
  si::Bounds bounds;
  bounds.max_message =
      static_cast<unsigned char>(input[0]) * 256u + static_cast<unsigned char>(input[1]);
  const bool held_open = (static_cast<unsigned char>(input[2]) & 1) != 0;
  const std::string_view sent = input.substr(3);
  bounds.time_limit = std::chrono::milliseconds(held_open ? 1 : 5000);

  int ends[2];
  check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
  // The writer runs beside the reader: the message may be larger than the socket's buffer.
  std::thread writer([&] {
    std::string_view rest = sent;
    while (!rest.empty()) {
      const ssize_t written = ::send(ends[1], rest.data(), rest.size(), MSG_NOSIGNAL);
      if (written <= 0) break;  // the reader closed its end past the cap
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    if (!held_open) ::shutdown(ends[1], SHUT_WR);
  });
  si::MessageBuffer message;
  const si::ReadOutcome outcome = si::read_message(ends[0], -1, bounds, message);
  ::shutdown(ends[0], SHUT_RDWR);  // a writer still blocked on a full buffer gives up
  writer.join();
  ::close(ends[0]);
  ::close(ends[1]);

  if (outcome != si::ReadOutcome::kWhole) {
    check(message.view().empty());
    check(outcome == si::ReadOutcome::kTooLarge ||
          (held_open && outcome == si::ReadOutcome::kTimedOut));
    if (outcome == si::ReadOutcome::kTooLarge) check(sent.size() > bounds.max_message);
    return;
  }
  check(!held_open);
  check(sent.size() <= bounds.max_message);
  check(message.view() == sent);
  decode_anything(message.view());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Repairing is idempotent and always gives well-formed text.
  const std::string repaired = repair_utf8(input);
  check(is_utf8(repaired));
  check(repair_utf8(repaired) == repaired);
  if (is_utf8(input)) check(repaired == input);

  decode_anything(input);
  encode_launch(input);
  read_bounded(input);
  return 0;
}
