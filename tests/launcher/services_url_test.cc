/*
 * Tests how launcher and services manifest URLs are built. channelURL joins base, kind, trimmed
 * channel and file name; LauncherURL and ServicesURL add defaults for an empty base and channel;
 * their no-argument forms read the process-wide opts and templateEnv.
 */
#include "launcher/services_url.h"

#include <gtest/gtest.h>

#include "base/build_info.h"
#include "launcher/state.h"
#include "launcher/template_data.h"

namespace orvane::launcher {
namespace {

TEST(ServicesUrlTest, ChannelURL) {
  struct Case {
    std::string base, kind, channel, want;
  };
  // An empty base becomes kDefaultBaseURL, a trailing slash in the base is kept (giving "//"), the
  // channel loses surrounding whitespace but keeps inner spaces, trimming also removes the
  // multi-byte characters around "x", and an all-blank channel drops its path segment.
  const std::string def(kDefaultBaseURL);
  for (const Case& c : std::vector<Case>{
           {"", "/launcher/", "", def + "/launcher/f.json"},
           {"https://d.example", "/launcher/", "", "https://d.example/launcher/f.json"},
           {"https://d.example/", "/launcher/", "", "https://d.example//launcher/f.json"},
           {"http://h", "/services/", "beta", "http://h/services/beta/f.json"},
           {"http://h", "/services/", " beta ", "http://h/services/beta/f.json"},
           {"http://h", "/services/", "\tbe ta\n", "http://h/services/be ta/f.json"},
           {"http://h", "/services/", "   ", "http://h/services/f.json"},
           {"http://h", "/services/", "\xC2\xA0x\xE3\x80\x80", "http://h/services/x/f.json"},
       }) {
    EXPECT_EQ(channelURL(c.base, c.kind, c.channel, "f.json"), c.want) << "[" << c.channel << "]";
  }
}

TEST(ServicesUrlTest, LauncherAndServicesURL) {
  // The file name is GOOS-GOARCH.json; an empty services channel becomes "default", while an empty
  // launcher channel adds no segment.
  const std::string file = ManifestFileName();
  EXPECT_EQ(file, std::string(GOOS()) + "-" + GOARCH() + ".json");
  const std::string def(kDefaultBaseURL);
  EXPECT_EQ(LauncherURL("", ""), def + "/launcher/" + file);
  EXPECT_EQ(LauncherURL("http://h", " stable "), "http://h/launcher/stable/" + file);
  EXPECT_EQ(ServicesURL("", ""), def + "/services/default/" + file);
  EXPECT_EQ(ServicesURL("http://h", " beta "), "http://h/services/beta/" + file);
  EXPECT_EQ(ServicesURL("http://h", "  "), "http://h/services/" + file);
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(file, "linux-amd64.json");
#endif
}

TEST(ServicesUrlTest, ProcessWideFormsReadOptsAndTemplateEnv) {
  // The globals are saved and restored because they are shared by the whole process; EXPECT
  // failures do not return early, so the restore below always runs.
  const Opts saved_opts = opts;
  const TemplateEnvironment saved_env = templateEnv;
  opts = Opts{};
  templateEnv.GOOS = "linux";
  templateEnv.GOARCH = "armv7";
  EXPECT_EQ(LauncherURL(), std::string(kDefaultBaseURL) + "/launcher/linux-armv7.json");
  EXPECT_EQ(ServicesURL(), std::string(kDefaultBaseURL) + "/services/default/linux-armv7.json");
  opts.BaseURL = "http://127.0.0.1:1";
  opts.LauncherChannel = "edge";
  opts.ServicesChannel = " beta ";
  EXPECT_EQ(LauncherURL(), "http://127.0.0.1:1/launcher/edge/linux-armv7.json");
  EXPECT_EQ(ServicesURL(), "http://127.0.0.1:1/services/beta/linux-armv7.json");
  opts = saved_opts;
  templateEnv = saved_env;
}

}  // namespace
}  // namespace orvane::launcher
