// An owned file descriptor: closed when its owner goes, handed on by move only.
#pragma once

namespace zanvo::base {

class UniqueFd {
 public:
  UniqueFd() = default;
  // Takes `fd` over; a negative value holds nothing, so a failed open() can be wrapped as it is.
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it; the caller closes it.
  int release();
  // Closes what is held, if anything, and takes `fd` instead.
  void reset(int fd = -1);
  // Closes now and returns close()'s own result (0, or -1 with errno set), for writers whose
  // data is only safe once close succeeds. Holds nothing afterwards, whatever the result.
  int close();

 private:
  int fd_ = -1;
};

}  // namespace zanvo::base
