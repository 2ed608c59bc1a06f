/*
 * Extracts archives with libarchive. Unarchive takes the format from the file name, creates and
 * resolves the destination, and opens a reader limited to that format. ExtractAll then checks each
 * entry and rewrites its path (CheckEntry), writes its header to a disk writer, and streams
 * regular-file data (CopyData). Snappy and Brotli tar files are decoded by a StreamDecoder that
 * libarchive pulls through ReadDecoded, so the decoder must stay alive while the reader is in use.
 */
#include "launcher/unarchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>

#include "base/files.h"
#include "base/path.h"
#include "launcher/stream_decoder.h"

namespace orvane {
namespace {

// Maps a file-name ending to a format; ArchiveFormatByName searches the table in array order.
struct Ending {
  const char* suffix;
  ArchiveFormat format;
};

// Longer endings first so ".tar.gz" is not taken for something shorter.
constexpr Ending kEndings[] = {
    {".tar.gz", ArchiveFormat::kTarGz},   {".tgz", ArchiveFormat::kTarGz},
    {".tar.bz2", ArchiveFormat::kTarBz2}, {".tbz2", ArchiveFormat::kTarBz2},
    {".tar.xz", ArchiveFormat::kTarXz},   {".txz", ArchiveFormat::kTarXz},
    {".tar.lz4", ArchiveFormat::kTarLz4}, {".tlz4", ArchiveFormat::kTarLz4},
    {".tar.sz", ArchiveFormat::kTarSnappy}, {".tsz", ArchiveFormat::kTarSnappy},
    {".tar.zst", ArchiveFormat::kTarZstd}, {".tar.br", ArchiveFormat::kTarBrotli},
    {".tbr", ArchiveFormat::kTarBrotli},  {".tar", ArchiveFormat::kTar},
    {".zip", ArchiveFormat::kZip},        {".rar", ArchiveFormat::kRar},
};

// These are checked only after kEndings, so "x.tar.gz" still matches as a tar archive and "x.gz"
// gets the error for a lone compressed file.
constexpr const char* kCompressedOnly[] = {".gz", ".bz2", ".xz", ".lz4", ".sz", ".zst", ".br"};

bool EndsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

using ArchivePtr = std::unique_ptr<struct archive, int (*)(struct archive*)>;

// Hands a StreamDecoder's output to libarchive.
la_ssize_t ReadDecoded(struct archive* a, void* ctx, const void** buf) {
  auto* d = static_cast<StreamDecoder*>(ctx);
  auto piece = d->Next();
  // ctx is the decoder given to archive_read_open; a failed piece is reported to libarchive as EIO
  // with the decoder's message, and -1 ends the read.
  if (!piece.ok()) {
    archive_set_error(a, EIO, "%s", piece.error().message().c_str());
    return -1;
  }
  *buf = piece->data();
  // libarchive treats a returned size of 0 as the end of the input.
  return static_cast<la_ssize_t>(piece->size());
}

Error ArchiveError(struct archive* a, const std::string& what) {
  const char* msg = archive_error_string(a);
  return Error::Msg(what + ": " + (msg ? msg : "unknown archive error"));
}

// Opens the archive for reading with only the formats its name allows.
Error OpenReader(struct archive* r, ArchiveFormat format, const std::string& path,
                 std::unique_ptr<StreamDecoder>* decoder) {
  // Each case enables only the formats and filters the name allows, so the file is not parsed as
  // some other format.
  switch (format) {
    case ArchiveFormat::kZip:
      archive_read_support_format_zip(r);
      break;
    case ArchiveFormat::kRar:
      archive_read_support_format_rar(r);
      archive_read_support_format_rar5(r);
      break;
    case ArchiveFormat::kTarSnappy:
    case ArchiveFormat::kTarBrotli: {
      archive_read_support_format_tar(r);
      // The StreamDecoder already turns these files into plain tar bytes, so libarchive gets only
      // the pass-through filter.
      archive_read_support_filter_none(r);
      auto d = OpenStreamDecoder(path, format == ArchiveFormat::kTarBrotli ? StreamCodec::kBrotli
                                                                          : StreamCodec::kSnappyFramed);
      if (!d.ok()) return d.error();
      *decoder = std::move(*d);
      if (archive_read_open(r, decoder->get(), nullptr, ReadDecoded, nullptr) != ARCHIVE_OK)
        return ArchiveError(r, "open " + path);
      return Error();
    }
    default:
      archive_read_support_format_tar(r);
      // Plain tar and the gzip, bzip2, xz, LZ4 and Zstandard cases land here; filter_all lets
      // libarchive detect the compression from the data.
      archive_read_support_filter_all(r);
      break;
  }
  if (archive_read_open_filename(r, path.c_str(), 64 * 1024) != ARCHIVE_OK)
    return ArchiveError(r, "open " + path);
  return Error();
}

// Checks where an entry and its link would land, and that nothing is
// overwritten. `dest` is the real (symlink-free) destination.
Error CheckEntry(struct archive_entry* e, const std::string& dest, std::string* target) {
  const char* name = archive_entry_pathname(e);
  if (name == nullptr || *name == '\0') return Error::Msg("archive entry without a name");
  *target = JoinPath(dest, name);
  // The joined path must stay below dest. The only entry that may resolve to dest itself is a
  // directory, and it is accepted without the link and existence checks.
  if (!IsWithin(dest, *target) || *target == dest) {
    if (*target == dest && archive_entry_filetype(e) == AE_IFDIR) return Error();
    return Error::Msg(std::string("illegal file path in archive: ") + name);
  }
  if (const char* hard = archive_entry_hardlink(e)) {
    std::string to = JoinPath(dest, hard);
    if (!IsWithin(dest, to)) return Error::Msg(std::string("illegal link target in archive: ") + hard);
    // The hard-link target is made absolute under dest, matching the pathname that ExtractAll
    // rewrites, so it does not resolve against the working directory.
    archive_entry_set_hardlink(e, to.c_str());
  }
  if (const char* sym = archive_entry_symlink(e)) {
    // A symlink target is resolved from the link's own directory, so a link at a/b pointing to
    // ../x is checked as dest/x. Absolute targets are refused outright.
    std::string parent = std::filesystem::path(*target).parent_path().string();
    if (*sym == '/' || !IsWithin(dest, JoinPath(parent, sym)))
      return Error::Msg(std::string("illegal link target in archive: ") + sym);
  }
  struct stat st;
  // lstat does not follow a symlink, so an existing link counts as an existing file. The only
  // collision allowed is a directory entry meeting an existing directory.
  if (::lstat(target->c_str(), &st) == 0) {
    bool both_dirs = S_ISDIR(st.st_mode) && archive_entry_filetype(e) == AE_IFDIR;
    if (!both_dirs) return Error::Msg("file already exists: " + *target);
  }
  return Error();
}

Error CopyData(struct archive* r, struct archive* w, const std::string& target) {
  for (;;) {
    const void* buf;
    size_t size;
    la_int64_t offset;
    int rc = archive_read_data_block(r, &buf, &size, &offset);
    if (rc == ARCHIVE_EOF) return Error();
    // Results of ARCHIVE_WARN are tolerated; only lower codes stop the copy.
    if (rc < ARCHIVE_WARN) return ArchiveError(r, "read " + target);
    if (archive_write_data_block(w, buf, size, offset) < ARCHIVE_WARN)
      return ArchiveError(w, "write " + target);
  }
}

Error ExtractAll(struct archive* r, const std::string& dest) {
  ArchivePtr w(archive_write_disk_new(), archive_write_free);
  // The writer's own guards refuse ".." components, writing through symlinks and overwriting, on
  // top of CheckEntry. Permissions and times are restored from the archive.
  archive_write_disk_set_options(w.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                              ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                              ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                              ARCHIVE_EXTRACT_NO_OVERWRITE);
  for (;;) {
    struct archive_entry* e;
    int rc = archive_read_next_header(r, &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) return ArchiveError(r, "read archive");
    std::string target;
    if (Error err = CheckEntry(e, dest, &target); err.failed()) return err;
    archive_entry_set_pathname(e, target.c_str());
    if (archive_write_header(w.get(), e) < ARCHIVE_WARN) return ArchiveError(w.get(), "create " + target);
    // Directories of RAR5 archives refuse data reads: copy only real content.
    if (archive_entry_size(e) > 0 && archive_entry_filetype(e) == AE_IFREG)
      if (Error err = CopyData(r, w.get(), target); err.failed()) return err;
    if (archive_write_finish_entry(w.get()) < ARCHIVE_WARN) return ArchiveError(w.get(), "finish " + target);
  }
  // Closing applies deferred directory permissions and times, so a failure here is reported too.
  if (archive_write_close(w.get()) != ARCHIVE_OK) return ArchiveError(w.get(), "close " + dest);
  return Error();
}


}  // namespace

Result<ArchiveFormat> ArchiveFormatByName(const std::string& filename) {
  for (const Ending& e : kEndings)
    if (EndsWith(filename, e.suffix)) return e.format;
  for (const char* c : kCompressedOnly)
    if (EndsWith(filename, c))
      return Error::Msg("not an archive format (a single compressed file): " + filename);
  return Error::Msg("format unrecognized by filename: " + filename);
}

Error Unarchive(const std::string& archive, const std::string& dest) {
  auto format = ArchiveFormatByName(archive);
  if (!format.ok()) return format.error();
  if (Error e = MakeDirAll(dest); e.failed()) return e;
  // Resolve the destination once: writes below it are then checked against
  // symlinks met inside the archive only.
  char real[PATH_MAX];
  if (::realpath(dest.c_str(), real) == nullptr) return Error::Errno("resolve " + dest, errno);
  ArchivePtr r(archive_read_new(), archive_read_free);
  std::unique_ptr<StreamDecoder> decoder;  // outlives the reader's use of it
  if (Error e = OpenReader(r.get(), *format, archive, &decoder); e.failed()) return e;
  Error e = ExtractAll(r.get(), real);
  // decoder is declared after r, so it is destroyed first. Closing here ends libarchive's calls
  // into ReadDecoded while the decoder still exists. The extraction result is returned whatever
  // the close does.
  archive_read_close(r.get());
  return e;
}

}  // namespace orvane
