// SHA-256 digests (OpenSSL). Pure functions, safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace orvane::wallet {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest Sha256(std::span<const uint8_t> data);
// SHA-256 of the SHA-256 digest of `data`.
Sha256Digest DoubleSha256(std::span<const uint8_t> data);

}  // namespace orvane::wallet
