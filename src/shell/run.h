// The program's entry: configures the platform and hands control to its event loop.
#pragma once

namespace zanvo::shell {

// Call once, on the main thread. Never returns: the process ends with the loop's exit code,
// or at a fatal start-up failure.
[[noreturn]] void run();

}  // namespace zanvo::shell
