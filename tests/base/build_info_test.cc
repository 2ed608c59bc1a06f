/*
 * Tests the build-information helpers: how AdjustArch adds an ARM version, and what the running
 * build reports about itself.
 */
#include "base/build_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

TEST(BuildInfoTest, ArmBuildsCarryTheirVersion) {
  struct Case {
    std::string arch, goarm, want;
  };
  // The version suffix is added for arm and arm64 but not for amd64, and an empty version adds
  // nothing.
  for (const Case& c : std::vector<Case>{{"arm", "7", "armv7"},
                                         {"arm", "", "arm"},
                                         {"arm64", "7", "arm64v7"},
                                         {"amd64", "7", "amd64"},
                                         {"386", "", "386"}}) {
    EXPECT_EQ(AdjustArch(c.arch, c.goarm), c.want) << c.arch << "/" << c.goarm;
  }
}

TEST(BuildInfoTest, NamesTheBuildTarget) {
  EXPECT_EQ(GOOS(), "linux");
#if defined(__x86_64__)
  EXPECT_EQ(BuildArch(), "amd64");
#elif defined(__aarch64__)
  EXPECT_EQ(BuildArch(), "arm64");
#endif
  // GOARCH must agree with AdjustArch applied to the build's own architecture and ARM version.
  EXPECT_EQ(GOARCH(), AdjustArch(BuildArch(), BuildGOARM()));
  EXPECT_FALSE(BuildVersion().empty());
}

}  // namespace
}  // namespace orvane
