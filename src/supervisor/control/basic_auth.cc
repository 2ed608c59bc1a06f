/*
 * Wraps control handlers in HTTP basic authentication. For each request the credentials are read
 * afresh from a shared BasicCredentials, the Authorization header is decoded into a user and
 * password, and both are compared in constant time. A stored password starting with "{SHA}" is
 * matched against the hex SHA-1 of the given one.
 */
#include "supervisor/control/basic_auth.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cctype>

#include "base/log.h"
#include "supervisor/control/base64.h"

namespace orvane::supervisor {
namespace {

// Equal texts, in time that depends only on the lengths.
bool ConstantTimeEquals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // CRYPTO_memcmp scans every byte regardless of where the texts first differ.
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string Sha1Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha1(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// The credentials of an "Authorization: Basic ..." header.
bool ParseBasicAuth(const std::string& header, std::string* user, std::string* password) {
  const std::string prefix = "basic ";
  if (header.size() < prefix.size()) return false;
  // The scheme word matches in any letter case; blanks after it are skipped by the decoder.
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(header[i])) != prefix[i]) return false;
  Result<std::string> decoded = DecodeBase64(header.substr(prefix.size()));
  if (!decoded.ok()) return false;
  // Split at the first colon: "a:b:c" gives user "a" and password "b:c".
  size_t colon = decoded->find(':');
  if (colon == std::string::npos) return false;
  *user = decoded->substr(0, colon);
  *password = decoded->substr(colon + 1);
  return true;
}

}  // namespace

bool CheckBasicCredentials(const std::string& user, const std::string& password,
                           const std::string& given_user, const std::string& given_password) {
  // Both checks always run before their results are combined.
  bool user_ok = ConstantTimeEquals(given_user, user);
  bool password_ok;
  // Only the text after "{SHA}" is compared, against a lowercase digest, so stored uppercase hex
  // digits never match.
  if (password.size() >= 5 && password.compare(0, 5, "{SHA}") == 0) {
    applog::Debug("auth with SHA");
    password_ok = ConstantTimeEquals(Sha1Hex(given_password), password.substr(5));
  } else {
    applog::Debug("Auth with normal password");
    password_ok = ConstantTimeEquals(given_password, password);
  }
  return user_ok && password_ok;
}

HttpHandler newHTTPBasicAuth(std::string user, std::string password, HttpHandler handler) {
  return newHTTPBasicAuth(std::make_shared<BasicCredentials>(std::move(user), std::move(password)),
                          std::move(handler));
}

HttpHandler newHTTPBasicAuth(std::shared_ptr<const BasicCredentials> credentials, HttpHandler handler) {
  auto [user, password] = credentials->Get();
  // Logs the state at wrapping time only; the handler rereads the credentials on each request, so
  // a later Set can turn checking on or off.
  if (!user.empty() && !password.empty()) applog::Debug("require authentication");
  return [credentials = std::move(credentials), handler = std::move(handler)](ServerRequest& req,
                                                                             httplib::Response& res) {
    auto [user, password] = credentials->Get();
    if (user.empty() || password.empty()) {
      applog::Debug("no auth required");
      return handler(req, res);
    }
    std::string given_user, given_password;
    if (ParseBasicAuth(req.http.get_header_value("Authorization"), &given_user, &given_password) &&
        CheckBasicCredentials(user, password, given_user, given_password))
      return handler(req, res);
    // A missing header, bad encoding, wrong user or wrong password all get the same 401 with an
    // empty body.
    res.status = 401;
    res.set_header("WWW-Authenticate", "Basic realm=\"supervisor\"");
    res.body.clear();
  };
}

}  // namespace orvane::supervisor
