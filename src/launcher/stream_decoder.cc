/*
 * Implements the two StreamDecoder kinds over a file descriptor that InputFile owns. BrotliStream
 * feeds 64 KiB reads to the Brotli streaming decoder and hands out each non-empty output buffer.
 * SnappyStream walks the framing format's chunks, checks the stream identifier, decodes data
 * chunks and checks each against its masked CRC-32C. Next returns a view into the decoder's own
 * buffer, so the caller must consume it before calling again; an empty view marks the end.
 */
#include "launcher/stream_decoder.h"

#include <brotli/decode.h>
#include <fcntl.h>
#include <snappy.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace orvane {
namespace {

constexpr size_t kReadSize = 64 * 1024;

// Owns the input file; reads with EINTR retries.
class InputFile {
 public:
  explicit InputFile(int fd) : fd_(fd) {}
  ~InputFile() { ::close(fd_); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Reads up to `n` bytes; 0 at the end of the file.
  Result<size_t> Read(char* buf, size_t n) {
    for (;;) {
      ssize_t got = ::read(fd_, buf, n);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) return Error::Errno("read archive", errno);
    }
  }
  // Reads exactly `n` bytes, or fails; `*eof` is set when not a byte was left.
  Error ReadFull(char* buf, size_t n, bool* eof) {
    size_t done = 0;
    *eof = false;
    while (done < n) {
      auto got = Read(buf + done, n - done);
      if (!got.ok()) return got.error();
      if (*got == 0) {
        // eof is set only when the end comes before any byte; some bytes followed by the end is a
        // truncation, worded for Snappy because only SnappyStream calls ReadFull.
        if (done == 0) *eof = true;
        return done == 0 ? Error() : Error::Msg("snappy: truncated stream");
      }
      done += *got;
    }
    return Error();
  }

 private:
  int fd_;
};

uint32_t Crc32c(std::string_view data) {
  // The CRC-32C lookup table is built once, on first use: one entry per byte value, each from
  // eight shift steps.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0x82F63B78u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

class BrotliStream : public StreamDecoder {
 public:
  explicit BrotliStream(int fd)
      : in_(fd), state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
  ~BrotliStream() override { BrotliDecoderDestroyInstance(state_); }

  Result<std::string_view> Next() override {
    for (;;) {
      if (done_) return std::string_view();
      // A new read happens only once the previous input is used up; a read of 0 sets input_eof_,
      // and the decoder then runs with no input left.
      if (avail_in_ == 0 && !input_eof_) {
        auto got = in_.Read(inbuf_.data(), inbuf_.size());
        if (!got.ok()) return got.error();
        next_in_ = reinterpret_cast<const uint8_t*>(inbuf_.data());
        avail_in_ = *got;
        input_eof_ = *got == 0;
      }
      uint8_t* next_out = reinterpret_cast<uint8_t*>(outbuf_.data());
      size_t avail_out = outbuf_.size();
      BrotliDecoderResult r = BrotliDecoderDecompressStream(state_, &avail_in_, &next_in_,
                                                            &avail_out, &next_out, nullptr);
      size_t produced = outbuf_.size() - avail_out;
      if (r == BROTLI_DECODER_RESULT_ERROR)
        return Error::Msg(std::string("brotli: ") +
                          BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state_)));
      if (r == BROTLI_DECODER_RESULT_SUCCESS) done_ = true;
      // Needing more input after the file has ended means the stream was cut short.
      if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && input_eof_)
        return Error::Msg("brotli: truncated stream");
      // A pass that produced nothing loops again, so no empty view appears before the end; after
      // SUCCESS the last output is still returned, and the next call sees done_.
      if (produced > 0) return std::string_view(outbuf_.data(), produced);
    }
  }

 private:
  InputFile in_;
  BrotliDecoderState* state_;
  std::vector<char> inbuf_ = std::vector<char>(kReadSize);
  std::vector<char> outbuf_ = std::vector<char>(kReadSize);
  const uint8_t* next_in_ = nullptr;
  size_t avail_in_ = 0;
  bool input_eof_ = false;
  bool done_ = false;
};

// The framing format: chunks of a type byte, a 24-bit little-endian length
// and the body. 0xff opens the stream ("sNaPpY"); 0x00 holds compressed and
// 0x01 uncompressed data, each after a masked CRC-32C of the uncompressed
// bytes; 0x02-0x7f are reserved and must not be skipped; 0x80-0xfe are
// skippable.
class SnappyStream : public StreamDecoder {
 public:
  explicit SnappyStream(int fd) : in_(fd) {}

  Result<std::string_view> Next() override {
    for (;;) {
      char head[4];
      bool eof = false;
      if (Error e = in_.ReadFull(head, 4, &eof); e.failed()) return e;
      if (eof) {
        if (!seen_identifier_) return Error::Msg("snappy: empty stream");
        return std::string_view();
      }
      unsigned type = static_cast<unsigned char>(head[0]);
      // The 24-bit length is little-endian: bytes 01 02 00 give 0x000201 = 513.
      size_t len = static_cast<unsigned char>(head[1]) | (static_cast<unsigned char>(head[2]) << 8) |
                   (static_cast<size_t>(static_cast<unsigned char>(head[3])) << 16);
      chunk_.resize(len);
      // For a zero-length chunk ReadFull reports eof with no error, which is accepted; for a
      // longer chunk, eof means no body byte was left.
      if (Error e = in_.ReadFull(chunk_.data(), len, &eof); e.failed() || (eof && len > 0))
        return e.failed() ? e : Error::Msg("snappy: truncated stream");
      // The identifier must come first; a repeated identifier later in the stream is checked again
      // and passed over.
      if (!seen_identifier_ && type != 0xff) return Error::Msg("snappy: missing stream identifier");
      if (type == 0xff) {
        if (chunk_ != "sNaPpY") return Error::Msg("snappy: bad stream identifier");
        seen_identifier_ = true;
        continue;
      }
      if (type >= 0x80) continue;  // skippable, padding included
      if (type > 0x01) return Error::Msg("snappy: reserved unskippable chunk");
      auto data = Decode(type);
      // Errors and non-empty data are returned; an empty data chunk is skipped, so an empty view
      // only ever means the end of the stream.
      if (!data.ok() || !data->empty()) return data;
    }
  }

 private:
  Result<std::string_view> Decode(unsigned type) {
    if (chunk_.size() < 4) return Error::Msg("snappy: short data chunk");
    uint32_t want = static_cast<unsigned char>(chunk_[0]) |
                    (static_cast<unsigned char>(chunk_[1]) << 8) |
                    (static_cast<unsigned char>(chunk_[2]) << 16) |
                    (static_cast<uint32_t>(static_cast<unsigned char>(chunk_[3])) << 24);
    std::string_view body(chunk_.data() + 4, chunk_.size() - 4);
    if (type == 0x01) {
      out_.assign(body);
    } else {
      size_t n = 0;
      // A compressed chunk may claim at most 65536 uncompressed bytes, checked before the resize
      // allocates the space.
      if (!snappy::GetUncompressedLength(body.data(), body.size(), &n) || n > 65536)
        return Error::Msg("snappy: corrupt chunk");
      out_.resize(n);
      if (!snappy::RawUncompress(body.data(), body.size(), out_.data()))
        return Error::Msg("snappy: corrupt chunk");
    }
    // The same limit covers uncompressed chunks, whose body has already been copied.
    if (out_.size() > 65536) return Error::Msg("snappy: chunk too large");
    // The checksum covers the uncompressed bytes, not the chunk body.
    if (MaskedCrc32c(out_) != want) return Error::Msg("snappy: checksum mismatch");
    return std::string_view(out_);
  }

  InputFile in_;
  bool seen_identifier_ = false;
  std::string chunk_;
  std::string out_;
};

}  // namespace

uint32_t MaskedCrc32c(std::string_view data) {
  uint32_t crc = Crc32c(data);
  // Masking rotates the CRC right by 15 bits and adds a fixed constant.
  return ((crc >> 15) | (crc << 17)) + 0xa282ead8u;
}

Result<std::unique_ptr<StreamDecoder>> OpenStreamDecoder(const std::string& path,
                                                         StreamCodec codec) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error::Errno("open " + path, errno);
  // Any codec other than kBrotli gets the Snappy framing decoder; from here the decoder owns fd
  // and closes it when destroyed.
  std::unique_ptr<StreamDecoder> d;
  if (codec == StreamCodec::kBrotli)
    d = std::make_unique<BrotliStream>(fd);
  else
    d = std::make_unique<SnappyStream>(fd);
  return d;
}

}  // namespace orvane
