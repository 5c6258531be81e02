/*
 * Runs one job through shell::run_on_config_thread and, from inside that job, reads the thread's
 * own pthread stack size and name. It checks that the job finished on a separate thread named
 * zanvo-config, with a stack of at least 8 MiB and under 9 MiB.
 */
#include "shell/config_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <string>
#include <thread>

namespace zanvo::program_test {
namespace {

TEST(ConfigThread, RunsTheJobOnANamedThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  // Sixteen bytes is the pthread name limit, terminator included.
  char name[16] = {};
  std::thread::id job_thread;
  const auto ran = shell::run_on_config_thread([&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    ASSERT_EQ(pthread_attr_getstacksize(&attr, &stack), 0);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(pthread_getname_np(pthread_self(), name, sizeof name), 0);
    job_thread = std::this_thread::get_id();
  });
  ASSERT_TRUE(ran.ok());
  EXPECT_GE(stack, std::size_t{8} * 1024 * 1024);
  EXPECT_LT(stack, std::size_t{9} * 1024 * 1024);
  EXPECT_STREQ(name, "zanvo-config");
  EXPECT_NE(job_thread, std::this_thread::get_id());
  // job_thread keeps its default id unless the job had run by the time run_on_config_thread
  // returned.
  EXPECT_NE(job_thread, std::thread::id()) << "the job ran before the call returned";
}

}  // namespace
}  // namespace zanvo::program_test
