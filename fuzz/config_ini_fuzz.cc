// Fuzzes the supervisor configuration reader: the INI dialect, then a whole
// Config load of the same text (instances, groups, defaults, includes) and
// the getters and ordering over what it produced.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/log.h"
#include "supervisor/config/config.h"
#include "supervisor/config/ini.h"

namespace {

std::string& ScratchFile() {
  static std::string path = [] {
    char tmpl[] = "/tmp/orvane-config-fuzz-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    return std::string(dir ? dir : "/tmp") + "/supervisord.conf";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    orvane::applog::SetOutput([](std::string_view) {}, false);
    return true;
  }();
  (void)quiet;
  std::string text(reinterpret_cast<const char*>(data), size);
  orvane::config::IniDocument doc;
  doc.ReadText(text);
  (void)doc.Serialize();

  std::ofstream(ScratchFile(), std::ios::binary | std::ios::trunc) << text;
  orvane::config::Config config(ScratchFile());
  (void)config.Load();
  for (const orvane::config::EntryPtr& e : config.GetPrograms()) {
    (void)e->GetEnv("environment");
    (void)e->GetStringExpression("command");
    (void)e->GetBytes("stdout_logfile_maxbytes", 0);
  }
  (void)config.ProgramGroup().String();
  (void)config.String();
  return 0;
}
