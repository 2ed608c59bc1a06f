/*
 * Wraps a child's pipe pair: reads go through a 4096-byte buffer refilled by Fill, writes loop in
 * WriteAll, and every wait goes through WaitFor, which polls the wanted descriptor together with
 * the eventfd that Interrupt signals. Because the descriptors are non-blocking, a read or write
 * only waits after EAGAIN, and a signalled eventfd makes that wait fail. ReadLine and ReadExact
 * share begin_ and end_, so bytes left over from one call are served to the next.
 */
#include "supervisor/events/listener_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace orvane::events {
namespace {

// A failing fcntl is ignored, and the descriptor then keeps whatever mode it had.
void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Blocks SIGPIPE on the calling thread for one scope, so a write to a child
// that has gone fails with EPIPE instead of ending the whole process; a
// SIGPIPE raised meanwhile is taken off the thread before the mask returns.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~SigpipeBlock() {
    // The pending SIGPIPE is taken only when SIGPIPE was unblocked before this scope; otherwise it
    // stays pending under the caller's own mask. The zero timeout means sigtimedwait never sleeps.
    if (raised_ && !sigismember(&old_, SIGPIPE)) {
      struct timespec zero = {0, 0};
      while (sigtimedwait(&set_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void Raised() { raised_ = true; }

 private:
  sigset_t set_;
  sigset_t old_;
  bool raised_ = false;
};

}  // namespace

ListenerStream::ListenerStream(int read_fd, int write_fd)
    : read_fd_(read_fd), write_fd_(write_fd), wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (read_fd_ >= 0) SetNonBlocking(read_fd_);
  if (write_fd_ >= 0) SetNonBlocking(write_fd_);
}

// When both ends are the same descriptor, it is closed once.
ListenerStream::~ListenerStream() {
  if (read_fd_ >= 0) close(read_fd_);
  if (write_fd_ >= 0 && write_fd_ != read_fd_) close(write_fd_);
  if (wake_fd_ >= 0) close(wake_fd_);
}

// Nothing reads the eventfd counter back, so it stays nonzero and every later poll of wake_fd_
// reports POLLIN; once interrupted, the stream stays interrupted.
void ListenerStream::Interrupt() {
  uint64_t one = 1;
  ssize_t n = write(wake_fd_, &one, sizeof one);
  (void)n;
}

bool ListenerStream::interrupted() const {
  struct pollfd p = {wake_fd_, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

Error ListenerStream::WaitFor(int fd, short events) {
  struct pollfd fds[2] = {{fd, events, 0}, {wake_fd_, POLLIN, 0}};
  while (true) {
    int r = poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Error::Errno("poll", errno);
    }
    // The wake descriptor is checked first, so an interrupt wins even when fd is also ready.
    // POLLERR or POLLHUP on fd counts as ready and lets the retried read or write report the real
    // error.
    if (fds[1].revents != 0) return Error::Msg("listener stream closed");
    if (fds[0].revents != 0) return Error();
  }
}

Error ListenerStream::Fill() {
  if (read_fd_ < 0) return Error::Msg("read: bad file descriptor");
  // Emptying the buffer first means that on any error it reads as empty.
  begin_ = end_ = 0;
  while (true) {
    ssize_t n = read(read_fd_, buf_, sizeof buf_);
    if (n > 0) {
      end_ = static_cast<size_t>(n);
      return Error();
    }
    if (n == 0) return Error::Msg("EOF");
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return Error::Errno("read", errno);
    // The interrupt is only noticed here, once no data is immediately available.
    if (Error e = WaitFor(read_fd_, POLLIN); e.failed()) return e;
  }
}

Error ListenerStream::ReadLine(std::string* line, size_t keep) {
  line->clear();
  while (true) {
    if (begin_ == end_) {
      if (Error e = Fill(); e.failed()) return e;
    }
    const char* start = buf_ + begin_;
    const char* nl = static_cast<const char*>(memchr(start, '\n', end_ - begin_));
    // Example: buffered "ab\ncd" gives take 3 ("ab\n") and leaves "cd" for the next call; with no
    // line feed all bytes are taken and the loop refills.
    size_t take = nl ? static_cast<size_t>(nl - start) + 1 : end_ - begin_;
    // With keep 2, the line "abc\n" stores "ab" but consumes all 4 bytes; the stored line keeps
    // its line feed only when it fits within keep.
    if (line->size() < keep) line->append(start, std::min(take, keep - line->size()));
    begin_ += take;
    if (nl) return Error();
  }
}

Error ListenerStream::ReadExact(uint64_t n, std::string* out, size_t keep) {
  out->clear();
  // n of 0 returns at once without touching the descriptor.
  while (n > 0) {
    if (begin_ == end_) {
      if (Error e = Fill(); e.failed()) return e;
    }
    size_t take = static_cast<size_t>(std::min<uint64_t>(n, end_ - begin_));
    if (out->size() < keep) out->append(buf_ + begin_, std::min(take, keep - out->size()));
    begin_ += take;
    n -= take;
  }
  return Error();
}

Error ListenerStream::WriteAll(const std::string& data) {
  if (write_fd_ < 0) return Error::Msg("write: bad file descriptor");
  SigpipeBlock block;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(write_fd_, data.data() + done, data.size() - done);
    if (n >= 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    // Marks the block so its destructor consumes the SIGPIPE this write raised; EPIPE is still
    // returned as an error.
    if (errno == EPIPE) block.Raised();
    // On EAGAIN the progress in done is kept, and the loop resumes once the pipe can take more.
    if (errno != EAGAIN) return Error::Errno("write", errno);
    if (Error e = WaitFor(write_fd_, POLLOUT); e.failed()) return e;
  }
  return Error();
}

}  // namespace orvane::events
