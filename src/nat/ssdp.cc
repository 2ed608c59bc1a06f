/*
 * Performs one SSDP M-SEARCH: a single datagram to the UPnP multicast group, then a loop that
 * reads answers until an end time and keeps the distinct LOCATION URLs of 200 responses. Location
 * pulls that header out of one answer.
 */
#include "nat/ssdp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvane::nat {
namespace {

constexpr const char* kGroup = "239.255.255.250";
constexpr int kPort = 1900;

// The LOCATION header of an SSDP answer, or "".
std::string Location(const std::string& answer) {
  size_t pos = 0;
  while (pos < answer.size()) {
    size_t eol = answer.find("\r\n", pos);
    if (eol == std::string::npos) eol = answer.size();
    std::string line = answer.substr(pos, eol - pos);
    pos = eol + 2;
    size_t colon = line.find(':');
    // The status line "HTTP/1.1 200 OK" has no colon and is skipped here. Splitting at the first
    // colon keeps the colons of a URL in the value.
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key != "location") continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t") + 1);
    return value;
  }
  return "";
}

}  // namespace

Result<std::vector<std::string>> SsdpSearch(const std::string& target, Clock::time_point deadline,
                                            const Cancel* cancel, std::chrono::milliseconds wait,
                                            std::chrono::milliseconds settle) {
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return Error::Errno("ssdp socket", errno);
  // A multicast TTL of 2 keeps the search within two hops.
  unsigned char ttl = 2;
  ::setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(kPort);
  ::inet_pton(AF_INET, kGroup, &group.sin_addr);
  // MX: 2 asks devices to spread their answers over up to two seconds.
  std::string msg = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nST: " + target +
                    "\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\n\r\n";
  if (::sendto(fd.get(), msg.data(), msg.size(), 0, reinterpret_cast<sockaddr*>(&group),
               sizeof group) < 0)
    return Error::Errno("ssdp search", errno);
  std::vector<std::string> found;
  // For example, with wait 2 s, a first answer at 0.3 s and settle 150 ms, the search ends at 0.45
  // s; the deadline still caps both.
  Clock::time_point end = std::min(deadline, Clock::now() + wait);
  for (;;) {
    WaitResult w = WaitFd(fd.get(), POLLIN, end, cancel);
    // A timeout, cancellation or wait error all just end the loop, so the URLs already found are
    // returned rather than an error.
    if (w != WaitResult::kReady) break;
    char buf[2048];
    ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
    if (n <= 0) continue;
    std::string answer(buf, static_cast<size_t>(n));
    // Only success answers of HTTP/1.1 or HTTP/1.0 count; other replies are ignored.
    if (answer.compare(0, 12, "HTTP/1.1 200") != 0 && answer.compare(0, 12, "HTTP/1.0 200") != 0)
      continue;
    std::string loc = Location(answer);
    if (loc.empty() || std::find(found.begin(), found.end(), loc) != found.end()) continue;
    // Only the first new URL shortens the end time; later answers are still collected until then.
    if (found.empty()) end = std::min(end, Clock::now() + settle);
    found.push_back(loc);
  }
  return found;
}

}  // namespace orvane::nat
