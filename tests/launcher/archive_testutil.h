// Archive fixtures the system's tools cannot make: hand-framed Snappy
// streams, stored RAR4/RAR5 archives and tar files with hostile entries.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace orvane {

void WriteFile(const std::string& path, const std::string& data);
std::string ReadFile(const std::string& path);

// `data` in the Snappy framing format, compressed in chunks of `chunk` bytes.
std::string SnappyFrame(const std::string& data, size_t chunk);

// A tar entry: type '0' file, '1' hard link, '2' symlink, '5' directory.
struct TarEntry {
  std::string name;
  std::string data;
  char type;
  std::string link;
};
std::string MakeTar(const std::vector<TarEntry>& entries);

// A stored (uncompressed) RAR archive of version 4 or 5; a name ending in
// "/" is a directory.
std::string StoredRar(int version, const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace orvane
