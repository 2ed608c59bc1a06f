// ListenerStream: the two pipe ends through which the supervisor talks to an
// event-listener child — a buffered reader of 4096 bytes over the child's
// standard output and a writer to its standard input — with a wake-up that
// ends any blocked read or write at once.
//
// Thread-safety: one thread reads and writes; Interrupt may be called from
// any other thread.
#pragma once

#include <cstddef>
#include <string>

#include "base/error.h"

namespace orvane::events {

class ListenerStream {
 public:
  static constexpr size_t kBufferSize = 4096;

  // Takes ownership of both descriptors (closed by the destructor) and puts
  // them in non-blocking mode.
  ListenerStream(int read_fd, int write_fd);
  ~ListenerStream();
  ListenerStream(const ListenerStream&) = delete;
  ListenerStream& operator=(const ListenerStream&) = delete;

  // Reads up to and including the next line feed. At most `keep` bytes of
  // the line are stored in `line` (the rest is consumed and dropped), so a
  // child cannot grow memory without end. End of input before the line feed
  // is an error ("EOF").
  Error ReadLine(std::string* line, size_t keep);
  // Reads exactly `n` bytes, storing at most `keep` of them in `out`.
  Error ReadExact(uint64_t n, std::string* out, size_t keep);
  // Writes all of `data`.
  Error WriteAll(const std::string& data);
  // Ends every running and later read or write with an error.
  void Interrupt();
  bool interrupted() const;

 private:
  // Refills the buffer; waits until the child writes or Interrupt is called.
  Error Fill();
  // Waits until `fd` is ready for `events` or the stream is interrupted.
  Error WaitFor(int fd, short events);

  int read_fd_;
  int write_fd_;
  int wake_fd_;  // eventfd signalled by Interrupt
  char buf_[kBufferSize];
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace orvane::events
