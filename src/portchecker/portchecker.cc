/*
 * Runs one port check from this host by binding the port locally, then running two sides in
 * parallel threads that share a nonce, a deadline and a ResultQueue. The local side answers the
 * server's challenge on the bound socket, accepting connections for TCP and reading a datagram for
 * UDP. Meanwhile the remote side asks the server over HTTP to reach the port. CheckPort takes up
 * to two outcomes and stops at the first failure. It then fires the Cancel so the local side ends,
 * and both threads are joined before it returns.
 */
#include "portchecker/portchecker.h"

#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "portchecker/exchange.h"

namespace orvane::portchecker {
namespace {

// A socket of `type` bound to `port` on all local addresses (IPv6 with
// IPv4 mapped, or IPv4 alone where there is no IPv6); listening for TCP.
Result<nat::UniqueFd> Open(int type, uint16_t port, const std::string& what) {
  // Tries IPv6 first, with IPV6_V6ONLY turned off so IPv4 peers also reach the socket through
  // mapped addresses. If no IPv6 socket can be created, a plain IPv4 one is used.
  nat::UniqueFd fd(::socket(AF_INET6, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  const bool v6 = static_cast<bool>(fd);
  if (!v6) fd = nat::UniqueFd(::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return Error::Errno(what + ": socket", errno);
  int yes = 1, no = 0;
  if (type == SOCK_STREAM) ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  int rc;
  if (v6) {
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    // The address is left zero-initialised, which is the wildcard address, so the port is bound on
    // every interface.
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0) return Error::Errno(what + ": bind", errno);
  if (type == SOCK_STREAM && ::listen(fd.get(), 16) != 0) return Error::Errno(what + ": listen", errno);
  return fd;
}

std::string Lower(std::string s) {
  // Casts to unsigned char because std::tolower is undefined for negative char values.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::chrono::nanoseconds checkTimeout(const Config& config) {
  // A zero or negative Timeout gives 10 seconds.
  return config.Timeout > std::chrono::nanoseconds(0) ? config.Timeout : std::chrono::seconds(10);
}

std::string newNonce() {
  unsigned char raw[32];
  RAND_bytes(raw, sizeof raw);
  unsigned char text[45];
  // 32 bytes encode to 44 characters (11 groups of 4). EVP_EncodeBlock also writes a terminating
  // NUL, hence 45 bytes of room, and it returns the length without the NUL.
  int n = EVP_EncodeBlock(text, raw, sizeof raw);
  return std::string(reinterpret_cast<char*>(text), static_cast<size_t>(n));
}

CheckPortResult CheckPort(const std::string& protocol, uint16_t port, const std::vector<Config>& configs) {
  if (configs.empty() || configs.front().ServerAddr.empty())
    return {false, {}, Error::Msg("ServerAddr should not be empty")};
  const Config& config = configs.front();
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(checkTimeout(config));
  const std::string nonce = newNonce();
  const std::string proto = Lower(protocol);
  // Checked before binding, so an unknown protocol opens no socket.
  if (proto != "tcp" && proto != "udp") return {false, {}, Error::Msg("unknown protocol: " + proto)};
  const std::string what = "listen " + proto + " :" + std::to_string(port);
  auto sock = Open(proto == "tcp" ? SOCK_STREAM : SOCK_DGRAM, port, what);
  if (!sock.ok()) return {false, sock.error(), {}};

  // results, cancel and out are declared outside the block so that they outlive both threads,
  // which capture them by reference.
  ResultQueue results;
  nat::Cancel cancel;  // ends the local side when we return early
  CheckPortResult out{true, {}, {}};
  {
    std::jthread local([&] {
      results.Post(proto == "tcp"
                       ? localTCPSide(sock->get(), "tcp [::]:" + std::to_string(port), nonce, deadline, &cancel)
                       : exchangeUDP(sock->get(), nonce, deadline, &cancel));
    });
    std::jthread remote([&] { results.Post(remoteSide(config.ServerAddr, proto, port, nonce, deadline)); });
    // Both sides must succeed; a first failure decides the result without waiting for the other
    // side.
    for (int i = 0; i < 2; ++i) {
      checkError e = results.Take();
      if (!e.isEmpty()) {
        out = {false, e.reason, e.error};
        break;
      }
    }
    // Unblocks the local side if it is still waiting. Leaving the block then joins remote first
    // and local second, because jthreads are destroyed in reverse order.
    cancel.Fire();
    // Both sides end here: the local one at the signal, the remote one when
    // the server answers or the time limit passes.
  }
  return out;
}

}  // namespace orvane::portchecker
