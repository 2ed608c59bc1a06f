// httpBasicAuth: wraps a control handler in HTTP basic authentication. With
// an empty user or password every request passes; otherwise the user must
// match exactly and the password either exactly or, for a configured
// "{SHA}<lowercase hex SHA-1>", by its digest. Comparisons take constant
// time. Failures answer 401 with a Basic realm="supervisor" challenge.
// The wrapper is immutable once built: safe from many threads.
#pragma once

#include <string>

#include "supervisor/control/router.h"

namespace orvane::supervisor {

HttpHandler newHTTPBasicAuth(std::string user, std::string password, HttpHandler handler);

// Whether the supplied credentials pass for the configured ones (both
// configured values non-empty).
bool CheckBasicCredentials(const std::string& user, const std::string& password,
                           const std::string& given_user, const std::string& given_password);

}  // namespace orvane::supervisor
