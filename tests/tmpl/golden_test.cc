// Differential tests: every case under tests/tmpl/golden/ was rendered by the
// reference engine (Go's text/template, see regenerate.sh); our engine must
// give the same bytes, or fail in the same stage (parse or render).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json_decode.h"
#include "base/json_value.h"
#include "tmpl/manifest_funcs.h"
#include "tmpl/template.h"

namespace orvane::tmpl {
namespace {

// One corpus entry. group is the JSON file's stem. error, when not empty, names the stage ("parse"
// or "exec") in which the reference failed.
struct GoldenCase {
  std::string group, name, tmpl, data, output, error;
};

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Reads two hex digits per output byte, for outputs stored under output_hex in the JSON.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// ORVANE_SOURCE_DIR locates the corpus; without it the path is relative to the working directory.
std::filesystem::path GoldenDir() {
  const char* src = std::getenv("ORVANE_SOURCE_DIR");
  return std::filesystem::path(src ? src : ".") / "tests" / "tmpl" / "golden";
}

std::vector<GoldenCase> LoadCases() {
  std::vector<GoldenCase> cases;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(GoldenDir())) {
    if (e.path().extension() == ".json") files.push_back(e.path());
  }
  // directory_iterator order is unspecified, so sorting keeps the case order the same on every
  // run.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    json::JsonValue doc;
    Error err = json::Decode(ReadFile(f), &doc);
    // A file that is not valid JSON is reported and skipped, and the other files still load.
    if (err.failed()) {
      ADD_FAILURE() << f << ": " << err.message();
      continue;
    }
    for (const auto& c : doc.array()) {
      const auto& o = c.object();
      auto get = [&](const char* k) {
        auto it = o.find(k);
        // A missing key reads as an empty string, so a case without "error" expects output.
        return it == o.end() ? std::string() : it->second.string();
      };
      GoldenCase g{f.stem().string(), get("name"), get("template"), get("data"), get("output"), get("error")};
      // output_hex, when present, replaces output.
      if (o.count("output_hex")) g.output = FromHex(get("output_hex"));
      cases.push_back(std::move(g));
    }
  }
  return cases;
}

const std::vector<GoldenCase>& Cases() {
  // Loaded once on first use and shared by both tests.
  static const std::vector<GoldenCase> cases = LoadCases();
  return cases;
}

// Renders one case: "parse", "exec" or the output.
std::string Render(const GoldenCase& c, std::string* output) {
  json::JsonValue data;
  Error err = json::Decode(c.data, &data);
  // This text equals neither "parse" nor "exec", so a case with undecodable data always fails.
  if (err.failed()) return "bad data: " + err.message();
  auto t = Parse("main", c.tmpl, ManifestFuncs());
  if (!t.ok()) return "parse";
  if (Execute(**t, FromJson(data), output).failed()) return "exec";
  return "";
}

TEST(TemplateGolden, CorpusIsLarge) {
  // Guards against a missing or truncated corpus, which would let the next test pass with few or
  // no cases.
  EXPECT_GE(Cases().size(), 300u);
  int manifests = 0;
  for (const auto& c : Cases()) manifests += c.group == "manifests";
  EXPECT_GE(manifests, 40);
}

TEST(TemplateGolden, EveryCaseMatchesTheReference) {
  int failures = 0;
  for (const auto& c : Cases()) {
    std::string out;
    std::string stage = Render(c, &out);
    // An error case passes when our engine fails in the same stage, whatever it wrote. An output
    // case needs no failure and byte-identical output.
    bool ok = c.error.empty() ? (stage.empty() && out == c.output) : stage == c.error;
    if (!ok) {
      ++failures;
      ADD_FAILURE() << c.group << "/" << c.name << "\n  template: " << c.tmpl << "\n  data: " << c.data
                    << "\n  want: " << (c.error.empty() ? "output " + ::testing::PrintToString(c.output) : c.error)
                    << "\n  got:  "
                    << (stage.empty() ? "output " + ::testing::PrintToString(out) : stage);
    }
  }
  EXPECT_EQ(failures, 0) << "of " << Cases().size() << " cases";
}

}  // namespace
}  // namespace orvane::tmpl
