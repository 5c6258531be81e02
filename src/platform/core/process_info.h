// What the process knows about its own launch: its arguments and working directory.
#pragma once

#include <string>
#include <vector>

namespace zanvo::platform {

// The process's command-line arguments, the path it was started through first, read from
// /proc/self/cmdline. Empty when that cannot be read.
std::vector<std::string> process_arguments();

// The current working directory, or empty text when it cannot be read.
std::string current_directory();

}  // namespace zanvo::platform
