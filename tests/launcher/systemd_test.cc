/*
 * Tests SystemdUnitFile, SystemdInstall and SystemdUninstall against the recording systemctl
 * script from systemd_testutil, which is first on PATH while the fixture lives. Unit builds the
 * exact expected unit text, so every comparison is byte for byte. Install is expected to stop the
 * service, write the unit, then run daemon-reload, enable and restart, printing one line per step
 * and stopping at the first failing command; uninstall disables and then stops.
 */
#include "launcher/systemd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "systemd_testutil.h"

namespace orvane::launcher {
namespace {

// Only the working directory, the ExecStart command and User differ between units; all other lines
// are fixed.
std::string Unit(const std::string& workdir, const std::string& exec, const std::string& user) {
  return "[Unit]\nDescription=Orvane\nAfter=network-online.target\n\n[Service]\nType=simple\n"
         "Restart=always\nRestartSec=1\nWorkingDirectory=" +
         workdir + "\nExecStart=" + exec + "\nUser=" + user +
         "\nLimitNOFILE=65536\n\n[Install]\nWantedBy=multi-user.target\n";
}

class SystemdTest : public ::testing::Test {
 protected:
  FakeSystemctl systemctl_;
  // ExecStart is expected to name the running test binary, as /proc/self/exe reports it.
  std::string exe_ = ExecutableForTest();
};

TEST_F(SystemdTest, UnitTextByteForByte) {
  struct Case {
    std::string b, c, d, user, workdir, exec;
  };
  // The executable's directory with its trailing slash, expected as WorkingDirectory when no data
  // directory is given: "/x/bin/t" gives "/x/bin/".
  std::string dir = exe_.substr(0, exe_.find_last_of('/') + 1);
  // An empty b, c or d leaves its flag out of ExecStart; the config path is written unquoted even
  // with a space in it, and an empty user stays empty.
  const std::vector<Case> cases = {
      {"", "", "/opt/orvane", "root", "/opt/orvane", exe_ + " -d /opt/orvane"},
      {"ADDR", "conf/my config.json", "/data", "bob", "/data",
       exe_ + " -b ADDR -c conf/my config.json -d /data"},
      {"ADDR", "", "", "root", dir, exe_ + " -b ADDR"},
      {"", "c.json", "", "", dir, exe_ + " -c c.json"},
  };
  for (const Case& c : cases) {
    auto text = SystemdUnitFile(c.b, c.c, c.d, c.user);
    ASSERT_TRUE(text.ok()) << text.error().message();
    EXPECT_EQ(*text, Unit(c.workdir, c.exec, c.user));
  }
}

TEST_F(SystemdTest, InstallStopsWritesReloadsEnablesRestarts) {
  std::string unit_path = systemctl_.dir() + "/orvane.service";
  StdoutCapture out;
  Error err = SystemdInstall("ADDR", "c.json", "/srv/orvane", "root", unit_path);
  std::string printed = out.Finish();
  ASSERT_TRUE(err.ok()) << err.message();
  EXPECT_EQ(systemctl_.Calls(), (std::vector<std::string>{"stop orvane", "daemon-reload",
                                                          "enable orvane", "restart orvane"}));
  EXPECT_EQ(printed,
            "Stopped service...\nWriting systemd unit file...\nEnabling service...\n"
            "Restarting service...\n");
  EXPECT_EQ(ReadAll(unit_path),
            Unit("/srv/orvane", exe_ + " -b ADDR -c c.json -d /srv/orvane", "root"));
}

TEST_F(SystemdTest, InstallGoesOnWhenTheUnitWasNotRunning) {
  // A failing stop is taken as a service that was not running: install goes on and prints no
  // "Stopped service..." line.
  systemctl_.FailOn("stop");
  std::string unit_path = systemctl_.dir() + "/orvane.service";
  StdoutCapture out;
  ASSERT_TRUE(SystemdInstall("", "", "/a/long/data/dir", "root", unit_path).ok());
  EXPECT_EQ(out.Finish(),
            "Writing systemd unit file...\nEnabling service...\nRestarting service...\n");
  // A second install with a shorter directory leaves exactly the new text.
  ASSERT_TRUE(SystemdInstall("", "", "/d", "root", unit_path).ok());
  // The text for "/d" is shorter than the first; exact equality shows the old file was replaced
  // whole, with no leftover tail.
  EXPECT_EQ(ReadAll(unit_path), Unit("/d", exe_ + " -d /d", "root"));
}

TEST_F(SystemdTest, InstallStopsAtTheFirstFailure) {
  struct Case {
    std::string fail;
    std::vector<std::string> calls;
    std::string printed;
  };
  // The unit is written before daemon-reload, so it holds the new text whichever later step fails.
  const std::vector<Case> cases = {
      {"daemon-reload",
       {"stop orvane", "daemon-reload"},
       "Stopped service...\nWriting systemd unit file...\n"},
      {"enable",
       {"stop orvane", "daemon-reload", "enable orvane"},
       "Stopped service...\nWriting systemd unit file...\nEnabling service...\n"},
      {"restart",
       {"stop orvane", "daemon-reload", "enable orvane", "restart orvane"},
       "Stopped service...\nWriting systemd unit file...\nEnabling service...\nRestarting "
       "service...\n"},
  };
  for (const Case& c : cases) {
    FakeSystemctl systemctl;
    systemctl.FailOn(c.fail);
    std::string unit_path = systemctl.dir() + "/orvane.service";
    StdoutCapture out;
    Error err = SystemdInstall("", "", "/d", "root", unit_path);
    EXPECT_EQ(out.Finish(), c.printed) << c.fail;
    // 5 is the exit code the recording script gives for a failing verb.
    EXPECT_EQ(err.message(), "exit status 5") << c.fail;
    EXPECT_EQ(systemctl.Calls(), c.calls) << c.fail;
    EXPECT_EQ(ReadAll(unit_path), Unit("/d", exe_ + " -d /d", "root")) << c.fail;
  }
}

TEST_F(SystemdTest, UnwritableUnitFileEndsInstallBeforeReload) {
  StdoutCapture out;
  Error err =
      SystemdInstall("", "", "/d", "root", systemctl_.dir() + "/no/such/dir/orvane.service");
  out.Finish();
  ASSERT_TRUE(err.failed());
  EXPECT_NE(err.message().find("no such file or directory"), std::string::npos) << err.message();
  // Only stop ran: writing into a missing directory failed, so no reload followed.
  EXPECT_EQ(systemctl_.Calls(), std::vector<std::string>{"stop orvane"});
}

TEST_F(SystemdTest, UninstallDisablesThenStops) {
  StdoutCapture out;
  ASSERT_TRUE(SystemdUninstall().ok());
  EXPECT_EQ(out.Finish(), "Disabling service...\nStopping service...\n");
  EXPECT_EQ(systemctl_.Calls(), (std::vector<std::string>{"disable orvane", "stop orvane"}));
}

TEST_F(SystemdTest, UninstallOfAMissingUnitFailsAtDisable) {
  systemctl_.FailOn("disable");
  StdoutCapture out;
  Error err = SystemdUninstall();
  EXPECT_EQ(out.Finish(), "Disabling service...\n");
  EXPECT_EQ(err.message(), "exit status 5");
  EXPECT_EQ(systemctl_.Calls(), std::vector<std::string>{"disable orvane"});
}

TEST_F(SystemdTest, MissingSystemctlIsAnError) {
  // With PATH naming a directory that does not exist, systemctl cannot be found at all.
  PathOverride path("/nonexistent-dir");
  StdoutCapture out;
  Error err = SystemdUninstall();
  out.Finish();
  EXPECT_NE(err.message().find("executable file not found"), std::string::npos) << err.message();
}

}  // namespace
}  // namespace orvane::launcher
