/*
 * Tests Unarchive, which extracts an archive into a destination directory and picks the format
 * from the file name. SetUp builds src/pkg with a text file, an executable script and a relative
 * symlink, and Make runs an external archiver inside src so the archive lands in root_. Tests
 * cover tar with many compressions, zip, framed snappy, stored rar, format errors by name, refusal
 * to overwrite files, and refusal of entries whose paths or link targets lead outside the
 * destination.
 */
#include "launcher/unarchive.h"

#include <gtest/gtest.h>
#include <snappy.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "launcher/stream_decoder.h"
#include "tests/launcher/archive_testutil.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

class UnarchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/unarchive-test-XXXXXX";
    root_ = mkdtemp(tmpl);
    src_ = root_ + "/src";
    fs::create_directories(src_ + "/pkg/bin");
    WriteFile(src_ + "/pkg/README", "hello\n");
    WriteFile(src_ + "/pkg/bin/run.sh", "#!/bin/sh\necho run\n");
    chmod((src_ + "/pkg/bin/run.sh").c_str(), 0755);
    symlink("bin/run.sh", (src_ + "/pkg/run").c_str());
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs a shell command in the source tree; the archive goes to root_.
  std::string Make(const std::string& name, const std::string& cmd) {
    // The command's output is discarded; only its exit status is checked.
    std::string full = "cd " + src_ + " && { " + cmd + "; } >/dev/null 2>&1";
    EXPECT_EQ(std::system(full.c_str()), 0) << full;
    return root_ + "/" + name;
  }
  void ExpectTree(const std::string& dest) {
    EXPECT_EQ(ReadFile(dest + "/pkg/README"), "hello\n");
    struct stat st;
    ASSERT_EQ(stat((dest + "/pkg/bin/run.sh").c_str(), &st), 0);
    // Only permission bits are compared, so mode 0755 must survive extraction.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
  }

  std::string root_, src_;
};

TEST_F(UnarchiveTest, ExtractsEveryTarVariant) {
  struct Case { std::string name, cmd; };
  const std::string out = "../";
  for (const Case& c : std::vector<Case>{
           {"a.tar", "tar -cf ../a.tar pkg"},
           {"a.tar.gz", "tar -czf ../a.tar.gz pkg"},
           {"a.tgz", "tar -czf ../a.tgz pkg"},
           {"a.tar.bz2", "tar -cjf ../a.tar.bz2 pkg"},
           {"a.tbz2", "tar -cjf ../a.tbz2 pkg"},
           {"a.tar.xz", "tar -cJf ../a.tar.xz pkg"},
           {"a.txz", "tar -cJf ../a.txz pkg"},
           {"a.tar.lz4", "tar -cf - pkg | lz4 -q > ../a.tar.lz4"},
           {"a.tlz4", "tar -cf - pkg | lz4 -q > ../a.tlz4"},
           {"a.tar.zst", "tar -cf - pkg | zstd -q > ../a.tar.zst"},
           {"a.tar.br", "tar -cf - pkg | brotli -c > ../a.tar.br"},
           {"a.tbr", "tar -cf - pkg | brotli -c > ../a.tbr"},
           {"a.zip", "zip -qr ../a.zip pkg"},
       }) {
    std::string archive = Make(c.name, c.cmd);
    std::string dest = root_ + "/out-" + c.name;
    Error e = Unarchive(archive, dest);
    ASSERT_TRUE(e.ok()) << c.name << ": " << e.message();
    ExpectTree(dest);
    // Only tar variants are checked for the link; zip -qr is run without an option that stores
    // links.
    if (c.name != "a.zip") {
      EXPECT_EQ(fs::read_symlink(dest + "/pkg/run").string(), "bin/run.sh") << c.name;
    }
  }
}

TEST_F(UnarchiveTest, ExtractsFramedSnappy) {
  std::string tar = Make("a.tar", "tar -cf ../a.tar pkg");
  for (const char* name : {"a.tar.sz", "a.tsz"}) {
    // The same tar is framed under both accepted suffixes, .tar.sz and .tsz.
    WriteFile(root_ + "/" + name, SnappyFrame(ReadFile(tar), 1000));
    std::string dest = root_ + "/out-" + name;
    Error e = Unarchive(root_ + "/" + name, dest);
    ASSERT_TRUE(e.ok()) << e.message();
    ExpectTree(dest);
  }
}

TEST_F(UnarchiveTest, RefusesCorruptSnappy) {
  std::string tar = Make("a.tar", "tar -cf ../a.tar pkg");
  std::string framed = SnappyFrame(ReadFile(tar), 1000);
  framed[40] ^= 0x55;  // the first chunk no longer matches its CRC
  WriteFile(root_ + "/bad.tar.sz", framed);
  EXPECT_TRUE(Unarchive(root_ + "/bad.tar.sz", root_ + "/out").failed());
  // Dropping the first ten bytes, the size of the snappy framing format's stream identifier chunk,
  // must also make extraction fail.
  WriteFile(root_ + "/noid.tar.sz", framed.substr(10));
  EXPECT_TRUE(Unarchive(root_ + "/noid.tar.sz", root_ + "/out2").failed());
}

TEST_F(UnarchiveTest, ExtractsStoredRar) {
  for (int version : {4, 5}) {
    std::string name = root_ + "/a" + std::to_string(version) + ".rar";
    // One directory entry and one file, written once as rar version 4 and once as version 5.
    WriteFile(name, StoredRar(version, {{"pkg/", ""}, {"pkg/README", "hello\n"}}));
    std::string dest = root_ + "/out-rar" + std::to_string(version);
    Error e = Unarchive(name, dest);
    ASSERT_TRUE(e.ok()) << version << ": " << e.message();
    EXPECT_EQ(ReadFile(dest + "/pkg/README"), "hello\n");
  }
}

// Suffixes match case-sensitively and only at the end; a compression suffix without tar, such as
// .gz, gives "not an archive format".
TEST_F(UnarchiveTest, FormatByName) {
  struct Case { std::string name; std::string error; };
  for (const Case& c : std::vector<Case>{
           {"x.TGZ", "format unrecognized by filename: x.TGZ"},
           {"x.tar.gz.txt", "format unrecognized by filename: x.tar.gz.txt"},
           {"x.gz", "not an archive format"},
           {"x.zst", "not an archive format"},
           {"x.br", "not an archive format"},
       }) {
    auto f = ArchiveFormatByName(c.name);
    ASSERT_FALSE(f.ok()) << c.name;
    EXPECT_NE(f.error().message().find(c.error), std::string::npos) << f.error().message();
  }
  EXPECT_EQ(*ArchiveFormatByName("a.tar.gz"), ArchiveFormat::kTarGz);
  EXPECT_EQ(*ArchiveFormatByName("a.tar"), ArchiveFormat::kTar);
}

// Extraction fails at the existing file and leaves its content as it was.
TEST_F(UnarchiveTest, NeverOverwritesAnExistingFile) {
  std::string archive = Make("a.tar.gz", "tar -czf ../a.tar.gz pkg");
  std::string dest = root_ + "/out";
  fs::create_directories(dest + "/pkg");
  WriteFile(dest + "/pkg/README", "mine\n");
  Error e = Unarchive(archive, dest);
  ASSERT_TRUE(e.failed());
  EXPECT_NE(e.message().find("file already exists: " + dest + "/pkg/README"), std::string::npos)
      << e.message();
  EXPECT_EQ(ReadFile(dest + "/pkg/README"), "mine\n");
}

TEST_F(UnarchiveTest, RefusesEntriesThatEscape) {
  // Each archive is refused, or (where the cleaned path stays inside) at
  // least writes nothing outside the destination.
  struct Case { std::string name; std::vector<TarEntry> entries; bool refused = true; };
  // Type flags follow tar: '0' file, '1' hard link, '2' symlink. through.tar succeeds because
  // s/../escaped cleans to escaped inside the destination; viadir.tar fails because d/x would lead
  // through a link to jail/y.
  for (const Case& c : std::vector<Case>{
           {"slip.tar", {{"../evil", "x", '0', ""}}},
           {"deep.tar", {{"a/../../evil", "x", '0', ""}}},
           {"abslink.tar", {{"passwd", "", '2', "/etc/passwd"}}},
           {"uplink.tar", {{"up", "", '2', "../.."}}},
           {"hard.tar", {{"h", "", '1', "../../etc/passwd"}}},
           {"through.tar", {{"s", "", '2', "."}, {"s/../escaped", "x", '0', ""}}, false},
           {"viadir.tar", {{"d", "", '2', "."}, {"d/x", "", '2', "../y"}, {"d/x/z", "x", '0', ""}}},
       }) {
    WriteFile(root_ + "/" + c.name, MakeTar(c.entries));
    std::string dest = root_ + "/jail/" + c.name;
    Error e = Unarchive(root_ + "/" + c.name, dest);
    EXPECT_EQ(e.failed(), c.refused) << c.name;
    EXPECT_FALSE(fs::exists(root_ + "/jail/evil")) << c.name;
    EXPECT_FALSE(fs::exists(root_ + "/evil")) << c.name;
    EXPECT_FALSE(fs::exists(root_ + "/jail/escaped")) << c.name;
    EXPECT_FALSE(fs::exists(root_ + "/jail/y")) << c.name;
  }
}

TEST_F(UnarchiveTest, ZipSlipIsRefused) {
  fs::create_directories(root_ + "/z/a");
  WriteFile(root_ + "/z/evil", "x");
  // zip keeps the path ../evil as given, so the entry points one level above the destination.
  Make("slip.zip", "cd " + root_ + "/z/a && zip -q ../../slip.zip ../evil");
  Error e = Unarchive(root_ + "/slip.zip", root_ + "/jail/out");
  EXPECT_TRUE(e.failed());
  EXPECT_FALSE(fs::exists(root_ + "/jail/evil"));
}

}  // namespace
}  // namespace orvane
