// Archive extraction for the "unarchive" install command.
//
// The format comes from the end of the archive's file name (letter case
// significant): tar plain or compressed with gzip, bzip2, xz, LZ4, framed
// Snappy, Zstandard or Brotli; zip; rar. Entries are extracted in order and
// the first failing one ends the extraction. No entry, link or link target
// may land outside the destination, and no existing file is overwritten.
// Thread-compatible: each call works on its own state.
#pragma once

#include <string>

#include "base/error.h"

namespace orvane {

enum class ArchiveFormat {
  kTar, kTarGz, kTarBz2, kTarXz, kTarLz4, kTarSnappy, kTarZstd, kTarBrotli, kZip, kRar,
};

// The format named by `filename`'s ending, or the error the extraction
// fails with: "format unrecognized by filename: <name>", or, for a single
// compressed file such as "x.gz", that the name is not an archive format.
Result<ArchiveFormat> ArchiveFormatByName(const std::string& filename);

// Extracts `archive` into `dest`, creating `dest` (and missing parents, mode
// 0755) when needed. Meeting an existing file fails with a message holding
// "file already exists: <path>".
Error Unarchive(const std::string& archive, const std::string& dest);

}  // namespace orvane
