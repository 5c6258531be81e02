// Replaces its own executable file the way an update replaces the bundle ("move": moved aside
// and a new file put in its place; "delete": removed), then prints the path the process keeps
// and what /proc/self/exe says by then, one per line.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/core/process_info.h"

namespace {

std::string link_now() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return {};
  path.resize(static_cast<std::size_t>(length));
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  // The file is replaced before the program first asks for its path.
  const std::string self = argv[1];
  const std::string_view mode = argv[2];
  if (mode == "move") {
    if (std::rename(self.c_str(), (self + ".old").c_str()) != 0) return 3;
    std::ofstream(self) << "the new bundle's executable";
  } else if (mode == "delete") {
    if (::unlink(self.c_str()) != 0) return 3;
  } else {
    return 2;
  }
  std::printf("%s\n%s\n", zanvo::platform::process_executable().c_str(), link_now().c_str());
  return 0;
}
