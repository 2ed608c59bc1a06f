// Writes the archive fixtures the system's tools cannot make, for the
// end-to-end test:
//   fixture_archive snappy IN_FILE OUT_FILE          frame IN_FILE as Snappy
//   fixture_archive rar4|rar5 OUT_FILE NAME=PATH...  a stored RAR archive
#include <cstdio>
#include <string>
#include <vector>

#include "tests/launcher/archive_testutil.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fixture_archive snappy IN OUT | rar4|rar5 OUT NAME=PATH...\n");
    return 2;
  }
  std::string kind = argv[1];
  if (kind == "snappy" && argc == 4) {
    orvane::WriteFile(argv[3], orvane::SnappyFrame(orvane::ReadFile(argv[2]), 4096));
    return 0;
  }
  if (kind == "rar4" || kind == "rar5") {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 3; i < argc; ++i) {
      std::string arg = argv[i];
      size_t eq = arg.find('=');
      if (eq == std::string::npos) {
        files.emplace_back(arg, "");  // a directory ("name/")
        continue;
      }
      files.emplace_back(arg.substr(0, eq), orvane::ReadFile(arg.substr(eq + 1)));
    }
    orvane::WriteFile(argv[2], orvane::StoredRar(kind == "rar4" ? 4 : 5, files));
    return 0;
  }
  std::fprintf(stderr, "fixture_archive: unknown kind %s\n", kind.c_str());
  return 2;
}
