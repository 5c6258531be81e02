/*
 * Checks that UniqueFd closes exactly the descriptor it holds when it ends, is assigned over, is
 * reset or is closed. Also checks that moving or releasing hands the descriptor on without closing
 * it.
 */
#include "base/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace zanvo::base {
namespace {

// F_GETFD fails on a descriptor that is not open, so openness is tested without reading or
// writing.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe make_pipe() {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  return {fds[0], fds[1]};
}

TEST(UniqueFd, ClosesWhatItHoldsOnceAndOnlyThat) {
  const Pipe p = make_pipe();
  {
    UniqueFd read_end(p.read);
    UniqueFd write_end(p.write);
    EXPECT_TRUE(read_end.valid());
    EXPECT_EQ(read_end.get(), p.read);
    UniqueFd moved(std::move(read_end));
    EXPECT_FALSE(read_end.valid());  // NOLINT: a moved-from descriptor holds nothing
    EXPECT_EQ(moved.get(), p.read);
    // Move assignment closes the descriptor the target held before taking the new one.
    write_end = std::move(moved);  // closes the write end, takes the read end
    EXPECT_FALSE(is_open(p.write));
    EXPECT_TRUE(is_open(p.read));
  }
  // At scope end write_end holds the read end and closes it; the two moved-from objects close
  // nothing.
  EXPECT_FALSE(is_open(p.read));
}

TEST(UniqueFd, ReleaseHandsTheDescriptorOverUnclosed) {
  const Pipe p = make_pipe();
  UniqueFd write_end(p.write);
  int released = -1;
  {
    UniqueFd read_end(p.read);
    released = read_end.release();
    EXPECT_FALSE(read_end.valid());
  }
  EXPECT_EQ(released, p.read);
  EXPECT_TRUE(is_open(released));
  ::close(released);
}

TEST(UniqueFd, ResetAndCloseEndTheHeldDescriptor) {
  const Pipe p = make_pipe();
  UniqueFd fd(p.read);
  fd.reset(p.write);
  EXPECT_FALSE(is_open(p.read));
  EXPECT_EQ(fd.get(), p.write);
  EXPECT_EQ(fd.close(), 0);
  EXPECT_FALSE(fd.valid());
  EXPECT_FALSE(is_open(p.write));
  EXPECT_EQ(fd.close(), 0);  // nothing held: nothing to fail

  UniqueFd failed_open(::open("/nonexistent/zanvo-unique-fd", O_RDONLY | O_CLOEXEC));
  // open returns -1 on failure, and a UniqueFd holding -1 counts as not valid; reset leaves it so.
  EXPECT_FALSE(failed_open.valid());
  failed_open.reset();
  EXPECT_FALSE(failed_open.valid());
}

}  // namespace
}  // namespace zanvo::base
