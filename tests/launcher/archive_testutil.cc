/*
 * Builds test inputs for the launcher's archive and stream decoders: a framed Snappy stream, a
 * ustar tar archive, and RAR archives in the version 4 or version 5 block layout with every file
 * stored uncompressed. Small helpers write CRC-32 values, little-endian integers, 7-bit
 * variable-length integers and zero-padded octal fields, and each public builder puts them
 * together into a complete archive string that can be written to disk with WriteFile.
 */
#include "tests/launcher/archive_testutil.h"

#include <snappy.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

#include "launcher/stream_decoder.h"

namespace orvane {
namespace {

// Table-driven reflected CRC-32: all bits are inverted at the start and end, and the table is
// built once, on first use.
uint32_t Crc32(const std::string& data) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Writes the low bytes of v, least significant first, keeping as many bytes as requested; higher
// bits are dropped.
void Le(std::string* out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Writes seven bits per byte, lowest group first, with the top bit set while more groups follow.
// For example, 300 becomes 0xAC then 0x02, and 0 still writes a single byte.
void Vint(std::string* out, uint64_t v) {
  do {
    unsigned char b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    out->push_back(static_cast<char>(b));
  } while (v);
}

// Prefixes the body with the low 16 bits of its CRC-32.
std::string Rar4Block(const std::string& body) {  // body starts at HEAD_TYPE
  std::string out;
  Le(&out, Crc32(body) & 0xFFFF, 2);
  return out + body;
}

std::string Rar4(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out("Rar!\x1a\x07\x00", 7);
  std::string main;
  // The size value 13 equals the block's full length: the 2-byte CRC plus the 11 body bytes
  // written here.
  Le(&main, 0x73, 1); Le(&main, 0, 2); Le(&main, 13, 2); Le(&main, 0, 6);
  out += Rar4Block(main);
  for (auto [name, data] : files) {
    // A trailing slash marks a directory; the slash is removed from the stored name, and the
    // directory gets a different flag and mode.
    bool dir = !name.empty() && name.back() == '/';
    if (dir) name.pop_back();
    std::string h;
    Le(&h, 0x74, 1);
    Le(&h, 0x8000 | (dir ? 0xE0 : 0), 2);
    // 32 is the length of the fixed header fields, including the 2-byte CRC; the name comes after
    // them.
    Le(&h, 32 + name.size(), 2);
    // The packed and unpacked sizes are equal because the data is stored.
    Le(&h, data.size(), 4); Le(&h, data.size(), 4);
    Le(&h, 3, 1);  // Unix
    Le(&h, Crc32(data), 4);
    Le(&h, 0x5A210000, 4);  // a DOS time in 2025
    Le(&h, 20, 1); Le(&h, 0x30, 1);
    Le(&h, name.size(), 2);
    Le(&h, dir ? 040755 : 0100644, 4);
    h += name;
    out += Rar4Block(h) + data;
  }
  std::string end;
  Le(&end, 0x7B, 1); Le(&end, 0x4000, 2); Le(&end, 7, 2);
  return out + Rar4Block(end);
}

// The CRC-32 covers the size integer as well as the body, unlike the RAR4 block, which covers only
// its body.
std::string Rar5Block(const std::string& body) {  // body starts at the type
  std::string sized;
  Vint(&sized, body.size());
  sized += body;
  std::string out;
  Le(&out, Crc32(sized), 4);
  return out + sized;
}

std::string Rar5(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out("Rar!\x1a\x07\x01\x00", 8);
  std::string main;
  Vint(&main, 1); Vint(&main, 0); Vint(&main, 0);
  out += Rar5Block(main);
  for (auto [name, data] : files) {
    bool dir = !name.empty() && name.back() == '/';
    if (dir) name.pop_back();
    std::string h;
    Vint(&h, 2);
    Vint(&h, 0x02);  // a data area follows
    Vint(&h, data.size());
    Vint(&h, dir ? 0x01 : 0x04);  // directory, or data CRC present
    Vint(&h, data.size());
    Vint(&h, dir ? 040755 : 0100644);
    // Only regular files carry a data CRC, which matches the flag chosen above.
    if (!dir) Le(&h, Crc32(data), 4);
    Vint(&h, 0);  // stored
    Vint(&h, 1);  // Unix
    Vint(&h, name.size());
    h += name;
    out += Rar5Block(h) + data;
  }
  std::string end;
  Vint(&end, 5); Vint(&end, 0); Vint(&end, 0);
  return out + Rar5Block(end);
}

// Writes width-1 octal digits padded with zeros, followed by a NUL. For example, width 8 and 0644
// give 0000644.
void Octal(char* field, size_t width, uint64_t v) {
  std::snprintf(field, width, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(v));
}

}  // namespace

void WriteFile(const std::string& path, const std::string& data) {
  // The temporary stream is flushed and closed at the end of the statement.
  std::ofstream(path, std::ios::binary) << data;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// After a fixed leading chunk and a padding chunk that readers must skip, each chunk of the data
// becomes its own frame: a type byte, a 3-byte little-endian length, the masked CRC32C of the
// uncompressed piece, then the payload. Even-numbered pieces are Snappy-compressed and odd ones
// are raw. For example, 10 bytes with chunk 4 gives pieces of 4, 4 and 2 bytes: compressed, raw,
// compressed.
std::string SnappyFrame(const std::string& data, size_t chunk) {
  std::string out("\xff\x06\x00\x00sNaPpY", 10);
  out += std::string("\xfe\x03\x00\x00pad", 7);  // a padding chunk is skipped
  for (size_t i = 0; i < data.size(); i += chunk) {
    std::string piece = data.substr(i, chunk);
    std::string packed;
    snappy::Compress(piece.data(), piece.size(), &packed);
    std::string body;
    Le(&body, MaskedCrc32c(piece), 4);
    bool raw = (i / chunk) % 2 == 1;  // alternate compressed and raw chunks
    body += raw ? piece : packed;
    out.push_back(raw ? 0x01 : 0x00);
    Le(&out, body.size(), 3);
    out += body;
  }
  return out;
}

// Each entry gets a 512-byte ustar header; names and link targets are cut to 99 bytes so a NUL
// always follows.
std::string MakeTar(const std::vector<TarEntry>& entries) {
  std::string out;
  for (const TarEntry& e : entries) {
    char h[512];
    std::memset(h, 0, sizeof h);
    std::strncpy(h, e.name.c_str(), 99);
    Octal(h + 100, 8, e.type == '5' ? 0755 : 0644);
    Octal(h + 108, 8, 0);
    Octal(h + 116, 8, 0);
    // Only regular files ('0') have a size and data; any other type is written with size 0 and no
    // data block.
    Octal(h + 124, 12, e.type == '0' ? e.data.size() : 0);
    Octal(h + 136, 12, 1700000000);
    h[156] = e.type;
    std::strncpy(h + 157, e.link.c_str(), 99);
    std::memcpy(h + 257, "ustar\0" "00", 8);
    // The checksum is the sum of all header bytes with its own field counted as eight spaces, then
    // written as six octal digits and a NUL, which leaves the eighth byte as a space.
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    std::snprintf(h + 148, 8, "%06o", sum);
    out.append(h, 512);
    if (e.type == '0') {
      out += e.data;
      // Pads the data to a 512-byte boundary; data that already fills whole blocks gets no
      // padding.
      out.append((512 - e.data.size() % 512) % 512, '\0');
    }
  }
  // Two zero blocks end the archive.
  out.append(1024, '\0');
  return out;
}

std::string StoredRar(int version, const std::vector<std::pair<std::string, std::string>>& files) {
  // Any version other than 4 produces the RAR5 layout.
  return version == 4 ? Rar4(files) : Rar5(files);
}

}  // namespace orvane
