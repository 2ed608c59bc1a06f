/*
 * Carries out the local half of a port check at socket level and collects the outcome of both
 * halves. Exchange reads the nonce the server sends, answers with 32 fresh random bytes and
 * expects the same bytes back. ReadOnce and WriteAll do each step, waiting through WaitFd so that
 * every wait ends at the shared deadline or when the Cancel fires. Failures of waiting or I/O come
 * back in the reason slot, and a wrong nonce or echo in the error slot. localTCPSide feeds
 * accepted connections to the stream variant, and each side Posts its checkError to a ResultQueue
 * that the caller Takes from.
 */
#include "portchecker/exchange.h"

#include <fmt/format.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace orvane::portchecker {
namespace {

using nat::WaitFd;
using nat::WaitResult;

// Gives two lowercase hex digits per byte, with no separator: bytes 0x0a 0xff give "0aff". It is
// used because the echoed bytes are binary and cannot go into a message as they are.
std::string Hex(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
  return out;
}

// Timeout and cancellation get fixed messages; any other wait result is reported from errno as the
// wait left it.
Error WaitFailure(WaitResult w, const std::string& what) {
  if (w == WaitResult::kTimeout) return Error::Msg(what + ": i/o timeout");
  if (w == WaitResult::kCancelled) return Error::Msg(what + ": use of closed network connection");
  return Error::Errno(what, errno);
}

// One read of up to `max` bytes; `from` receives the sender for datagrams.
Result<std::string> ReadOnce(int fd, size_t max, Clock::time_point deadline, const nat::Cancel* cancel,
                             sockaddr_storage* from, socklen_t* from_len) {
  // Loops only when the socket was reported ready but the non-blocking receive found nothing
  // (EAGAIN) or was interrupted; each turn waits again under the same deadline.
  for (;;) {
    WaitResult w = WaitFd(fd, POLLIN, deadline, cancel);
    if (w != WaitResult::kReady) return WaitFailure(w, "read");
    std::string buf(max, '\0');
    ssize_t n = from ? ::recvfrom(fd, buf.data(), max, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(from), from_len)
                     : ::recv(fd, buf.data(), max, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) return Error::Errno("read", errno);
    // On a stream, zero bytes means the peer closed. A datagram may be empty, so for UDP an empty
    // string is returned, and it then fails the comparison in Exchange.
    if (n == 0 && !from) return Error::Msg("read: EOF");
    buf.resize(static_cast<size_t>(n));
    return buf;
  }
}

Error WriteAll(int fd, const std::string& data, Clock::time_point deadline, const nat::Cancel* cancel,
               const sockaddr_storage* to, socklen_t to_len) {
  size_t off = 0;
  while (off < data.size()) {
    WaitResult w = WaitFd(fd, POLLOUT, deadline, cancel);
    if (w != WaitResult::kReady) return WaitFailure(w, "write");
    // Sends may be partial on a stream, so the loop resumes at off. MSG_NOSIGNAL turns a write to
    // a closed peer into an error return instead of SIGPIPE.
    ssize_t n = to ? ::sendto(fd, data.data() + off, data.size() - off, MSG_DONTWAIT | MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(to), to_len)
                   : ::send(fd, data.data() + off, data.size() - off, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) return Error::Errno("write", errno);
    off += static_cast<size_t>(n);
  }
  return Error();
}

checkError Exchange(int fd, const std::string& nonce, Clock::time_point deadline,
                    const nat::Cancel* cancel, bool datagram) {
  // For datagrams, peer is filled from the first datagram read and the challenge goes back to that
  // sender, since the UDP socket is not connected.
  sockaddr_storage peer{};
  socklen_t peer_len = sizeof peer;
  // Reads at most nonce.size() bytes in one call, which is 44 for a nonce from newNonce; a shorter
  // first read does not match.
  auto got = ReadOnce(fd, nonce.size(), deadline, cancel, datagram ? &peer : nullptr, &peer_len);
  // Wait and I/O failures go in the first slot (reason); a mismatch or a lack of random bytes goes
  // in the second (error).
  if (!got.ok()) return {got.error(), {}};
  if (*got != nonce)
    return {{}, Error::Msg(fmt::format("nonce received ({}) is different from nonce sent ({})", *got, nonce))};
  std::string challenge(32, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(challenge.data()), 32) != 1)
    return {{}, Error::Msg("no random bytes")};
  if (Error e = WriteAll(fd, challenge, deadline, cancel, datagram ? &peer : nullptr, peer_len); e.failed())
    return {e, {}};
  // The echo must arrive as exactly these 32 bytes in a single read.
  auto back = ReadOnce(fd, 32, deadline, cancel, datagram ? &peer : nullptr, &peer_len);
  if (!back.ok()) return {back.error(), {}};
  if (*back != challenge)
    return {{}, Error::Msg(fmt::format("bytes received ({}) is different from bytes sent ({})", Hex(*back),
                                       Hex(challenge)))};
  return {};
}

}  // namespace

void ResultQueue::Post(checkError e) {
  std::lock_guard<std::mutex> lock(mu_);
  items_.push_back(std::move(e));
  cv_.notify_one();
}

checkError ResultQueue::Take() {
  std::unique_lock<std::mutex> lock(mu_);
  // Blocks until a side has posted; the predicate guards against spurious wake-ups.
  cv_.wait(lock, [this] { return !items_.empty(); });
  checkError e = std::move(items_.front());
  items_.pop_front();
  return e;
}

checkError exchangeTCP(int fd, const std::string& nonce, Clock::time_point deadline,
                       const nat::Cancel* cancel) {
  return Exchange(fd, nonce, deadline, cancel, false);
}

checkError exchangeUDP(int fd, const std::string& nonce, Clock::time_point deadline,
                       const nat::Cancel* cancel) {
  return Exchange(fd, nonce, deadline, cancel, true);
}

checkError localTCPSide(int listen_fd, const std::string& what, const std::string& nonce,
                        Clock::time_point deadline, const nat::Cancel* cancel) {
  for (;;) {
    WaitResult w = WaitFd(listen_fd, POLLIN, deadline, cancel);
    if (w != WaitResult::kReady) return {WaitFailure(w, "accept " + what), {}};
    // Accepted sockets are made non-blocking because ReadOnce and WriteAll pair MSG_DONTWAIT with
    // WaitFd. The UniqueFd closes each connection when the loop turns.
    nat::UniqueFd conn(::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!conn) {
      // EAGAIN after readiness, an interrupted call, or a client that gave up before being
      // accepted is not fatal, so waiting resumes.
      if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
      return {Error::Errno("accept " + what, errno), {}};
    }
    // A connection that fails the exchange is dropped; the next may pass.
    if (exchangeTCP(conn.get(), nonce, deadline, cancel).isEmpty()) return {};
  }
}

}  // namespace orvane::portchecker
