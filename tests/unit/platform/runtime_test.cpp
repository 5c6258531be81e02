// The runtime's pool: blocked tasks never keep a later task from running.
#include "platform/core/runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zanvo::platform {
namespace {

// A gate that tasks wait at until the test opens it, and a count of tasks that ran.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void ran() {
    std::lock_guard lock(mutex_);
    ++ran_;
    changed_.notify_all();
  }
  // Waits (up to a generous fail-safe) until the condition holds; false when it never did.
  bool until(int waiting, int ran) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return waiting_ >= waiting && ran_ >= ran; });
  }
  int ran_count() {
    std::lock_guard lock(mutex_);
    return ran_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int waiting_ = 0;
  int ran_ = 0;
};

TEST(Runtime, BlockedTasksDoNotStarveALaterOne) {
  struct Case {
    unsigned threads;
    int blocked;
  };
  for (const Case c : {Case{1, 1}, Case{2, 2}, Case{2, 5}, Case{4, 9}}) {
    Gate gate;
    {
      Runtime runtime(c.threads);
      for (int i = 0; i < c.blocked; ++i) runtime.spawn([&] { gate.wait(); });
      ASSERT_TRUE(gate.until(c.blocked, 0)) << c.threads << " threads";
      runtime.spawn([&] { gate.ran(); });
      EXPECT_TRUE(gate.until(c.blocked, 1))
          << c.threads << " threads, " << c.blocked << " blocked: the later task never ran";
      EXPECT_EQ(runtime.workers(), static_cast<unsigned>(c.blocked + 1));
      gate.open();
    }
  }
}

TEST(Runtime, GrowsNoFurtherThanItsCeiling) {
  Gate gate;
  Runtime runtime(1, 3);
  for (int i = 0; i < 3; ++i) runtime.spawn([&] { gate.wait(); });
  ASSERT_TRUE(gate.until(3, 0));
  runtime.spawn([&] { gate.ran(); });
  EXPECT_EQ(runtime.workers(), 3u);
  EXPECT_EQ(gate.ran_count(), 0) << "a fourth worker was started";
  gate.open();  // the queued task runs once a worker is free
  EXPECT_TRUE(gate.until(3, 1));
}

TEST(Runtime, IdleWorkersAreReusedInsteadOfGrowing) {
  Gate gate;
  Runtime runtime(2);
  const unsigned start = runtime.workers();
  for (int round = 0; round < 50; ++round) {
    runtime.spawn([&] { gate.ran(); });
    ASSERT_TRUE(gate.until(0, round + 1));
    // A worker counts as idle again only after its task has returned; the next task is
    // spawned once it is, so a growing pool could only come from the spawn itself.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (runtime.idle_workers() != start) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "a worker never went idle";
      std::this_thread::yield();
    }
  }
  EXPECT_EQ(runtime.workers(), start);
}

TEST(Runtime, DedicatedWorkHoldsNoWorker) {
  Gate gate;
  Runtime runtime(1, 1);
  runtime.spawn_dedicated([&] { gate.wait(); });
  ASSERT_TRUE(gate.until(1, 0));
  runtime.spawn([&] { gate.ran(); });
  EXPECT_TRUE(gate.until(1, 1)) << "the only worker was taken by the dedicated task";
  EXPECT_EQ(runtime.workers(), 1u);
  gate.open();
}

}  // namespace
}  // namespace zanvo::platform
