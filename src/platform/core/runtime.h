// The asynchronous runtime: a pool of worker threads for fire-and-forget tasks.
//
// Tasks may block (a network wait, a listener), so the pool never lets blocked tasks take
// every worker: when a task is queued and no worker is idle, it starts one more, up to a
// fixed ceiling. Long-lived work that blocks for the whole run gets a thread of its own.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/executor.h"

namespace zanvo::platform {

class Runtime final : public Executor {
 public:
  // The most worker threads the pool grows to; further tasks wait in the queue.
  static constexpr unsigned kMaxWorkers = 64;

  // `threads`: the workers started at once (0: one per core, at least 2); `max_threads`:
  // the ceiling the pool may grow to (0: kMaxWorkers; never below `threads`).
  explicit Runtime(unsigned threads = 0, unsigned max_threads = 0);
  ~Runtime() override;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(std::function<void()> task) override;
  // Runs work that lives as long as the program (a listener) on a thread of its own, so it
  // never holds a worker of the pool.
  void spawn_dedicated(std::function<void()> task) override;

  // The worker threads started so far, and those of them waiting for a task.
  unsigned workers() const;
  unsigned idle_workers() const;

 private:
  void start_worker();  // with mutex_ held
  void work();
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::vector<std::thread> dedicated_;
  unsigned max_workers_ = kMaxWorkers;
  unsigned idle_ = 0;
  bool stopping_ = false;
};

}  // namespace zanvo::platform
