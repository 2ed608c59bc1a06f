#include "wallet/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace orvane::wallet {

Sha256Digest Sha256(std::span<const uint8_t> data) {
  Sha256Digest out{};
  unsigned int len = 0;
  // EVP_Digest cannot fail for SHA-256 short of memory exhaustion; a digest
  // we cannot compute must not pass as a valid checksum.
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr) != 1 ||
      len != out.size()) {
    std::abort();
  }
  return out;
}

Sha256Digest DoubleSha256(std::span<const uint8_t> data) {
  Sha256Digest first = Sha256(data);
  return Sha256(first);
}

}  // namespace orvane::wallet
