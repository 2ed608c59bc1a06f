// The "download" install step: fetch a URL into a file, whatever the
// response status. A transfer that stalls (under 1 KiB/s for 60 seconds) or
// cannot connect within 30 seconds fails, so a dead server cannot hold the
// run loop; a slow but moving download of any size goes on. Thread-safe.
#pragma once

#include <chrono>
#include <string>

#include "base/error.h"

namespace orvane {

struct DownloadLimits {
  long low_speed_bytes = 1024;                  // per second ...
  std::chrono::seconds low_speed_time{60};      // ... for this long, or fail
};

// GETs `url` and writes the body to `path` (created or truncated, mode 0666
// before the umask) once the server has answered; a request that fails
// before that leaves no file.
Error DownloadFile(const std::string& url, const std::string& path,
                   const DownloadLimits& limits = DownloadLimits());

}  // namespace orvane
