#include "platform/core/runtime.h"

#include <algorithm>

namespace zanvo::platform {

Runtime::Runtime(unsigned threads, unsigned max_threads) {
  if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency());
  max_workers_ = std::max(threads, max_threads == 0 ? kMaxWorkers : max_threads);
  std::lock_guard lock(mutex_);
  workers_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) start_worker();
}

Runtime::~Runtime() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // The program ends its process without destroying the runtime (a task may be blocked on
  // a listener or a network wait); a runtime that is destroyed waits for its tasks.
  for (auto& worker : workers_) worker.join();
  for (auto& thread : dedicated_) thread.join();
}

void Runtime::start_worker() {
  ++idle_;  // idle from its start, so a task spawned meanwhile does not start another
  workers_.emplace_back([this] { work(); });
}

void Runtime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    // Every idle worker takes one queued task; a task beyond them gets a new worker, so a
    // task never waits behind others that are blocked.
    if (queue_.size() > idle_ && workers_.size() < max_workers_) start_worker();
  }
  wake_.notify_one();
}

void Runtime::spawn_dedicated(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  dedicated_.emplace_back(std::move(task));
}

unsigned Runtime::workers() const {
  std::lock_guard lock(mutex_);
  return static_cast<unsigned>(workers_.size());
}

unsigned Runtime::idle_workers() const {
  std::lock_guard lock(mutex_);
  return static_cast<unsigned>(idle_);
}

void Runtime::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    --idle_;
    lock.unlock();
    task();
    task = nullptr;  // whatever it holds is released outside the lock
    lock.lock();
    ++idle_;
  }
}

}  // namespace zanvo::platform
