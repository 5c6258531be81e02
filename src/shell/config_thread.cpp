/*
 * Runs a job to completion on a freshly created, named thread with a larger stack, blocking the
 * caller until the job ends.
 */
#include "shell/config_thread.h"

#include <pthread.h>

#include <cstring>
#include <string>

namespace zanvo::shell {
namespace {

void* run_job(void* arg) {
  (void)pthread_setname_np(pthread_self(), kConfigThreadName);
  (*static_cast<std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

base::Result<void> run_on_config_thread(std::function<void()> job) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kConfigThreadStack);
  pthread_t thread;
  // Handing the thread a pointer to the local job is valid because the join below waits before job
  // goes out of scope.
  if (rc == 0) rc = pthread_create(&thread, &attr, &run_job, &job);
  pthread_attr_destroy(&attr);
  // Either a rejected stack size or a failed create ends here, with no thread to join.
  if (rc != 0) {
    return base::error(std::string("unable to create thread with 8MiB stack: ") +
                       std::strerror(rc));
  }
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace zanvo::shell
