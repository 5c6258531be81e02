#include "base/diag.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace zanvo::base {

// The line goes out in one write(2), so lines from several threads never interleave. The loop
// only finishes a write that the kernel cut short or that a signal interrupted.
void diag(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 9);
  line += "[Zanvo] ";
  line += text;
  line += '\n';
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere to report a failing standard error
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace zanvo::base
