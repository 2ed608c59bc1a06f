// SSDP search (M-SEARCH over UDP multicast) for UPnP devices and services of
// one search target, answered with the URLs of their descriptions.
// Thread-safe (no shared state); each search ends early when cancelled.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/error.h"
#include "nat/cancel.h"

namespace orvane::nat {

// Sends one search for `target` and collects the distinct LOCATION URLs of
// the answers, until `wait` has passed since the search, `settle` has passed
// since the first answer, `deadline` passes or `cancel` fires. A failure to
// send is an error; no answer is an empty list.
Result<std::vector<std::string>> SsdpSearch(const std::string& target, Clock::time_point deadline,
                                            const Cancel* cancel,
                                            std::chrono::milliseconds wait = std::chrono::seconds(2),
                                            std::chrono::milliseconds settle =
                                                std::chrono::milliseconds(150));

}  // namespace orvane::nat
