/*
 * Tests the service installer. ServiceInstallOrUpgrade runs a service's command lists in its
 * directory and records the installed version in zor-service.json. Every step in the fixture is a
 * shell command that appends its name to a trace file, so the file shows which lists ran and in
 * what order. Log output is captured so tests can check messages. The tests cover first install,
 * skipping an unchanged version, upgrade, a failing step, an unreadable meta file, uninstall, and
 * keeping service directories inside the data directory.
 */
#include "launcher/installer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/log.h"
#include "tests/launcher/archive_testutil.h"

namespace orvane::launcher {
namespace {

namespace fs = std::filesystem;

// The two empty strings fill Src and Dest, which sit between Type and the argv lists as in the
// manifest. Each inner vector is one command line.
Command Shell(std::vector<std::vector<std::string>> cmd) { return Command{"shell", "", "", std::move(cmd)}; }
// A step that appends `word` to the file "trace" in the service directory.
Command Trace(const std::string& word) { return Shell({{"sh", "-c", "echo " + word + " >> trace"}}); }

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/installer-test-XXXXXX";
    // mkdtemp fills in the template in place. The service directory is a child of it that is not
    // created here.
    data_ = mkdtemp(tmpl);
    dir_ = data_ + "/svc";
    service_.Name = "svc";
    service_.Version = "1.0";
    service_.PreInstall = {Trace("preinstall")};
    service_.Install = {Trace("install")};
    service_.PostInstall = {Trace("postinstall")};
    service_.PreUpgrade = {Trace("preupgrade")};
    service_.PostUpgrade = {Trace("postupgrade")};
    applog::SetOutput([this](std::string_view l) { log_ += l; }, false);
  }
  void TearDown() override {
    applog::ResetOutput();
    // Removes any stop hook a test installed, so it cannot affect later tests.
    SetStopServiceFunc(nullptr);
    fs::remove_all(data_);
  }
  Error InstallOrUpgrade(bool upgrade, bool* changed) {
    return ServiceInstallOrUpgrade(service_, dir_, upgrade, changed);
  }
  std::string TraceText() { return ReadFile(dir_ + "/trace"); }
  std::string Meta() { return ReadFile(dir_ + "/zor-service.json"); }

  std::string data_, dir_, log_;
  Service service_;
};

TEST_F(InstallerTest, InstallsThenLeavesTheSameVersionAlone) {
  bool changed = false;
  ASSERT_TRUE(InstallOrUpgrade(true, &changed).ok());
  EXPECT_TRUE(changed);
  EXPECT_EQ(TraceText(), "preinstall\ninstall\npostinstall\n");
  EXPECT_EQ(Meta(), "{\"Version\":\"1.0\"}\n");
  EXPECT_NE(log_.find("level=info msg=\"Install:svc\" program=svc"), std::string::npos) << log_;
  // With the meta file already holding 1.0, neither flag value reruns any step, and changed is
  // cleared.
  for (bool upgrade : {true, false}) {
    ASSERT_TRUE(InstallOrUpgrade(upgrade, &changed).ok());
    EXPECT_FALSE(changed);
  }
  EXPECT_EQ(TraceText(), "preinstall\ninstall\npostinstall\n");
}

TEST_F(InstallerTest, UpgradeWithEmptyUpgradeListRunsInstall) {
  bool changed = false;
  // The comma expression creates the directory first and then yields the meta path. The lower-case
  // "version" key still reads as the installed version, 0.9, which differs from 1.0.
  WriteFile((fs::create_directories(dir_), dir_ + "/zor-service.json"), "{\"version\":\"0.9\"}");
  // Without the upgrade flag, an existing older version is left alone and no step runs.
  ASSERT_TRUE(InstallOrUpgrade(false, &changed).ok());
  EXPECT_FALSE(changed);
  EXPECT_FALSE(fs::exists(dir_ + "/trace"));
  // The fixture's Upgrade list is empty, so the Install list runs between PreUpgrade and
  // PostUpgrade.
  ASSERT_TRUE(InstallOrUpgrade(true, &changed).ok());
  EXPECT_TRUE(changed);
  EXPECT_EQ(TraceText(), "preupgrade\ninstall\npostupgrade\n");
  EXPECT_NE(log_.find("msg=\"Upgrade:svc\" program=svc"), std::string::npos) << log_;
  // No supervisor yet: the stop reports nothing and the line says so.
  EXPECT_NE(log_.find("level=error msg=\"Failed to stop service:<nil>\" program=svc"), std::string::npos)
      << log_;
  // The meta file is rewritten with the new version under a capitalised key.
  EXPECT_EQ(Meta(), "{\"Version\":\"1.0\"}\n");
}

TEST_F(InstallerTest, AFailingStepStopsTheListAndKeepsTheMetaFileEmpty) {
  // The failing command's stderr line is logged at error level and its exit status becomes the
  // error. The step after it never runs, changed is cleared, and the meta file reads as empty.
  service_.Install = {Trace("install"), Shell({{}, {"sh", "-c", "echo broken >&2; exit 1"}}), Trace("after")};
  bool changed = true;
  Error e = InstallOrUpgrade(true, &changed);
  EXPECT_EQ(e.message(), "exit status 1");
  EXPECT_FALSE(changed);
  EXPECT_EQ(TraceText(), "preinstall\ninstall\n");
  EXPECT_EQ(Meta(), "");
  EXPECT_NE(log_.find("level=error msg=broken program=svc"), std::string::npos) << log_;
  // Once the list works again, a retry installs normally.
  service_.Install = {Trace("install")};
  ASSERT_TRUE(InstallOrUpgrade(true, &changed).ok());
  EXPECT_TRUE(changed);
}

TEST_F(InstallerTest, JunkMetaFileIsReportedAndReinstalled) {
  fs::create_directories(dir_);
  WriteFile(dir_ + "/zor-service.json", "not json");
  std::string stopped;
  // The hook stands in for stopping the service and records the name it was given. An undecodable
  // meta file is logged and then treated as needing a full install.
  SetStopServiceFunc([&](const std::string& name) {
    stopped = name;
    return std::pair<bool, Error>(true, Error());
  });
  bool changed = false;
  ASSERT_TRUE(InstallOrUpgrade(true, &changed).ok());
  EXPECT_TRUE(changed);
  EXPECT_EQ(stopped, "svc");
  EXPECT_NE(log_.find("msg=\"Decode meta error:"), std::string::npos) << log_;
  EXPECT_EQ(Meta(), "{\"Version\":\"1.0\"}\n");
}

TEST_F(InstallerTest, CommandTypesAndMetaText) {
  // Command types are matched case-sensitively, so "Shell" is unknown.
  EXPECT_EQ(RunCommand(Command{"Shell", "", "", {}}, data_, "svc").message(), "Unknown command type Shell");
  EXPECT_EQ(MetaFileText("<1&2>"), "{\"Version\":\"\\u003c1\\u00262\\u003e\"}\n");
  service_.Uninstall = {Trace("uninstall")};
  service_.PostUninstall = {Trace("postuninstall")};
  fs::create_directories(dir_);
  ASSERT_TRUE(ServiceUninstall(service_, dir_).ok());
  EXPECT_EQ(TraceText(), "uninstall\npostuninstall\n");
}

TEST_F(InstallerTest, ServiceDirectoryStaysInsideTheDataDirectory) {
  // A trailing slash on the data directory is not doubled. Empty names, "." and "..", names
  // containing a slash and absolute paths are all refused.
  EXPECT_EQ(*ServiceDirectory("/data/", "node"), "/data/node");
  for (const char* bad : {"", ".", "..", "a/b", "../x", "/etc"})
    EXPECT_FALSE(ServiceDirectory("/data", bad).ok()) << bad;
}

}  // namespace
}  // namespace orvane::launcher
