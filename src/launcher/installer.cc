#include "launcher/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "base/log.h"
#include "base/files.h"
#include "base/path.h"
#include "launcher/download.h"
#include "launcher/shell_command.h"
#include "launcher/unarchive.h"

namespace orvane::launcher {
namespace {

std::mutex& StopFuncMutex() {
  static std::mutex mu;
  return mu;
}
StopServiceFunc& StopFunc() {
  static StopServiceFunc* f = new StopServiceFunc();  // lives for the whole process
  return *f;
}

Error RunShell(const Command& command, const std::string& dir, const std::string& name) {
  for (const auto& argv : command.Cmd) {
    if (argv.empty()) continue;
    Error e = RunProgram(argv, dir, [&name](std::string_view line) {
      applog::WithField("program", name).Error(std::string(line));
    });
    if (e.failed()) return e;
  }
  return Error();
}


// Reads the whole meta file, creating it empty when it does not exist.
Result<std::string> ReadMetaFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return Error::Errno("open " + path, errno);
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return Error::Errno("read " + path, err);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// Writes the meta file through a temporary file and a rename, so a crash
// leaves either the old or the new version, never a partial one.
Error WriteMetaFile(const std::string& path, const std::string& version) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Error::Errno("open " + tmp, errno);
  std::string text = MetaFileText(version);
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return Error::Errno("write " + tmp, err);
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return Error::Errno("write " + tmp, err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return Error::Errno("rename " + tmp, err);
  }
  return Error();
}

}  // namespace

Result<std::string> ServiceDirectory(const std::string& data_dir, const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return Error::Msg("invalid service name \"" + name + "\": it must name a directory inside the data directory");
  return JoinPath(data_dir, name);
}

Error RunCommand(const Command& command, const std::string& dir, const std::string& name) {
  if (command.Type == "shell") return RunShell(command, dir, name);
  if (command.Type == "download") return DownloadFile(command.Src, JoinPath(dir, command.Dest));
  if (command.Type == "unarchive")
    return Unarchive(JoinPath(dir, command.Src), JoinPath(dir, command.Dest));
  return Error::Msg("Unknown command type " + command.Type);
}

Error RunCommands(const std::vector<const std::vector<Command>*>& lists, const std::string& dir,
                  const std::string& name) {
  for (const auto* list : lists)
    for (const Command& c : *list)
      if (Error e = RunCommand(c, dir, name); e.failed()) return e;
  return Error();
}

Error ServiceInstall(const Service& s, const std::string& dir) {
  return RunCommands({&s.PreInstall, &s.Install, &s.PostInstall}, dir, s.Name);
}

Error ServiceUpgrade(const Service& s, const std::string& dir) {
  const auto* upgrade = s.Upgrade.empty() ? &s.Install : &s.Upgrade;
  return RunCommands({&s.PreUpgrade, upgrade, &s.PostUpgrade}, dir, s.Name);
}

Error ServiceUninstall(const Service& s, const std::string& dir) {
  return RunCommands({&s.PreUninstall, &s.Uninstall, &s.PostUninstall}, dir, s.Name);
}

Error ServiceInstallOrUpgrade(const Service& s, const std::string& dir, bool upgrade, bool* changed) {
  *changed = false;
  if (Error e = MakeDirAll(dir); e.failed()) return e;
  std::string meta_path = JoinPath(dir, kMetaFileName);
  auto text = ReadMetaFile(meta_path);
  if (!text.ok()) return text.error();
  ServiceMeta meta;
  Error decode = json::DecodeFirst(*text, &meta);
  auto log = applog::WithField("program", s.Name);
  if (decode.failed()) {
    log.Info("Install:", s.Name);
    if (!json::IsEndOfInput(decode)) log.Error("Decode meta error:", decode);
    (void)StopService(s.Name);
    if (Error e = ServiceInstall(s, dir); e.failed()) return e;
  } else {
    if (meta.Version == s.Version || !upgrade) return Error();
    log.Info("Upgrade:", s.Name);
    auto [stopped, err] = StopService(s.Name);
    if (!stopped) log.Error("Failed to stop service:", err);
    if (Error e = ServiceUpgrade(s, dir); e.failed()) return e;
  }
  if (Error e = WriteMetaFile(meta_path, s.Version); e.failed()) return e;
  *changed = true;
  return Error();
}

void SetStopServiceFunc(StopServiceFunc func) {
  std::lock_guard<std::mutex> lock(StopFuncMutex());
  StopFunc() = std::move(func);
}

std::pair<bool, Error> StopService(const std::string& name) {
  StopServiceFunc f;
  {
    std::lock_guard<std::mutex> lock(StopFuncMutex());
    f = StopFunc();
  }
  if (!f) return {false, Error()};
  return f(name);
}

std::string MetaFileText(const std::string& version) {
  ServiceMeta meta;
  meta.Version = version;
  return json::Encode(meta) + "\n";
}

}  // namespace orvane::launcher
