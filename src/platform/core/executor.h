// Where the core runs the tasks the program spawns: the runtime's pool by default; the unit
// tests hand the core one that records the tasks and runs them when the test says so.
#pragma once

#include <functional>

namespace zanvo::platform {

class Executor {
 public:
  virtual ~Executor() = default;
  // Fire-and-forget work; it may block for a while (a network wait).
  virtual void spawn(std::function<void()> task) = 0;
  // Work that blocks for the whole run (a listener), never holding a pooled worker.
  virtual void spawn_dedicated(std::function<void()> task) = 0;
};

}  // namespace zanvo::platform
