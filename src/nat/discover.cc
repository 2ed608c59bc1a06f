// DiscoverGateway: three discoveries race, the first router offered wins.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "nat/cancel.h"
#include "nat/nat.h"
#include "nat/natpmp.h"
#include "nat/upnp.h"

namespace orvane::nat {
namespace {

// The place the discoveries offer into: it keeps the first router and drops
// every later one without waiting.
class FirstRouter {
 public:
  void Offer(std::unique_ptr<NAT> nat) {
    std::lock_guard<std::mutex> lock(mu_);
    if (winner_) return;
    winner_ = std::move(nat);
    cv_.notify_all();
  }
  std::unique_ptr<NAT> WaitUntil(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_until(lock, deadline, [this] { return winner_ != nullptr; });
    return std::move(winner_);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::unique_ptr<NAT> winner_;
};

}  // namespace

Result<std::unique_ptr<NAT>> DiscoverGateway(std::chrono::milliseconds window) {
  const Clock::time_point deadline = Clock::now() + window;
  FirstRouter first;
  Cancel cancel;
  OfferNAT offer = [&first](std::unique_ptr<NAT> nat) { first.Offer(std::move(nat)); };
  std::unique_ptr<NAT> found;
  {
    std::vector<std::jthread> discoveries;
    discoveries.emplace_back([&] { discoverUPnP_IGD(1, deadline, &cancel, offer); });
    discoveries.emplace_back([&] { discoverUPnP_IGD(2, deadline, &cancel, offer); });
    discoveries.emplace_back([&] { discoverNATPMP(deadline, &cancel, offer); });
    found = first.WaitUntil(deadline);
    // The others are abandoned: every wait of theirs ends on the signal,
    // and the threads are joined here.
    cancel.Fire();
  }
  if (!found) return errNoNATFound;
  return found;
}

}  // namespace orvane::nat
