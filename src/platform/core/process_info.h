// What the process knows about its own launch: its executable, arguments and working
// directory.
#pragma once

#include <string>
#include <vector>

namespace zanvo::platform {

// The process's command-line arguments, the path it was started through first, read from
// /proc/self/cmdline. Empty when that cannot be read.
std::vector<std::string> process_arguments();

// The executable the process was started from, read once as the process starts and the same
// for the whole run. An update replaces the bundle in place: from then on /proc/self/exe names
// the old, moved file (or ends in " (deleted)"), while this path names the installed bundle's
// executable, which is where a restart, the desktop module and the next update must look.
// Empty when it cannot be read.
const std::string& process_executable();

// The current working directory, or empty text when it cannot be read.
std::string current_directory();

}  // namespace zanvo::platform
