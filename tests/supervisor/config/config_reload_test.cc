// Entries are read by process threads while a reload rewrites them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "supervisor/config/config.h"
#include "test_support.h"

namespace orvane::config {
namespace {

// A reader thread keeps reading one EntryPtr while the main thread reloads 200 times, switching
// between two files; each KeyValues snapshot must come wholly from one file's section.
TEST(ConfigReloadTest, ReadersSeeWholeSectionsDuringReloads) {
  testing::TempDir dir;
  const std::string one = "[program:p]\ncommand=one\nstartsecs=1\n[group:g]\nprograms=p\n";
  const std::string two = "[program:p]\ncommand=two\nstartsecs=2\n";
  std::string path = dir.Write("supervisord.conf", one);
  Config config(path);
  ASSERT_TRUE(config.Load().ok());
  EntryPtr entry = config.GetProgram("p");
  ASSERT_NE(entry, nullptr);

  std::atomic<bool> stop{false};
  std::atomic<int> mismatches{0};
  std::thread reader([&] {
    while (!stop.load()) {
      // A copy of the values, so the lookups below do not touch the shared entry.
      std::map<std::string, std::string> kv = entry->KeyValues();
      bool consistent = (kv["command"] == "one" && kv["startsecs"] == "1") ||
                        (kv["command"] == "two" && kv["startsecs"] == "2");
      if (!consistent) ++mismatches;
      (void)entry->GetStringExpression("command");
      (void)entry->Group();
      (void)config.GetPrograms();
    }
  });
  for (int i = 0; i < 200; ++i) {
    // Even i writes two, odd i writes one; the first load already read one.
    dir.Write("supervisord.conf", i % 2 ? one : two);
    ASSERT_TRUE(config.Load().ok());
  }
  stop = true;
  reader.join();
  EXPECT_EQ(mismatches.load(), 0);
  // Reloads rewrite the entry in place, so the program still maps to the same pointer.
  EXPECT_EQ(config.GetProgram("p"), entry);
}

}  // namespace
}  // namespace orvane::config
