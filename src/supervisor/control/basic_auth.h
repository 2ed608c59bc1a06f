// httpBasicAuth: wraps a control handler in HTTP basic authentication. With
// an empty user or password every request passes; otherwise the user must
// match exactly and the password either exactly or, for a configured
// "{SHA}<lowercase hex SHA-1>", by its digest. Comparisons take constant
// time. Failures answer 401 with a Basic realm="supervisor" challenge.
// BasicCredentials lets a reload change the credentials of servers already
// running, so connections accepted before the reload are held to the new
// ones at their next request. Safe from many threads.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "supervisor/control/router.h"

namespace orvane::supervisor {

// The user and password a server checks, replaceable while it runs.
class BasicCredentials {
 public:
  BasicCredentials(std::string user, std::string password) { Set(std::move(user), std::move(password)); }
  void Set(std::string user, std::string password) {
    std::lock_guard<std::mutex> lock(mu_);
    user_ = std::move(user);
    password_ = std::move(password);
  }
  std::pair<std::string, std::string> Get() const {
    std::lock_guard<std::mutex> lock(mu_);
    return {user_, password_};
  }

 private:
  mutable std::mutex mu_;
  std::string user_, password_;  // guarded by mu_
};

HttpHandler newHTTPBasicAuth(std::string user, std::string password, HttpHandler handler);
// The same over credentials read at every request.
HttpHandler newHTTPBasicAuth(std::shared_ptr<const BasicCredentials> credentials, HttpHandler handler);

// Whether the supplied credentials pass for the configured ones (both
// configured values non-empty).
bool CheckBasicCredentials(const std::string& user, const std::string& password,
                           const std::string& given_user, const std::string& given_password);

}  // namespace orvane::supervisor
