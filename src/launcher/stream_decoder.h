// Streaming decompressors for the two tar filters libarchive cannot read:
// Brotli and the Snappy framing format. A StreamDecoder reads its input file
// and hands out decompressed bytes in pieces, which is what libarchive's
// read callback wants. Not thread-safe; one decoder per archive.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane {

class StreamDecoder {
 public:
  virtual ~StreamDecoder() = default;
  // The next piece of decompressed data; empty at the end of the stream.
  // The view stays valid until the next call. A corrupt or truncated stream
  // is an error.
  virtual Result<std::string_view> Next() = 0;
};

enum class StreamCodec { kBrotli, kSnappyFramed };

// Opens `path` for decoding. The file is closed when the decoder goes.
Result<std::unique_ptr<StreamDecoder>> OpenStreamDecoder(const std::string& path, StreamCodec codec);

// The CRC-32C of `data`, masked as the Snappy framing format stores it.
uint32_t MaskedCrc32c(std::string_view data);

}  // namespace orvane
