// Template engine benchmark: the realistic 50-service manifest in
// bench/tmpl_manifest.tmpl, rendered with the data in
// bench/tmpl_manifest_data.json (parse, render, both, and both plus reading
// the result as JSON). bench/tmpl_vs_go.sh compares it with Go's engine.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/json_decode.h"
#include "base/json_value.h"
#include "tmpl/manifest_funcs.h"
#include "tmpl/template.h"

namespace {

using orvane::tmpl::Value;

// Reads from $ORVANE_SOURCE_DIR/bench when that variable is set, else from the directory of this
// source file's compile-time path. A missing or unreadable file yields an empty string, not an
// error, so the Manifest constructor checks the result.
std::string ReadBenchFile(const char* name) {
  const char* src = std::getenv("ORVANE_SOURCE_DIR");
  std::filesystem::path dir = src ? std::filesystem::path(src) / "bench" : std::filesystem::path(__FILE__).parent_path();
  std::ifstream in(dir / name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Holds the template text, its data converted from JSON, and the manifest function map, shared by
// every benchmark below.
struct Manifest {
  std::string text;
  Value data;
  orvane::tmpl::FuncMap funcs = orvane::tmpl::ManifestFuncs();
  Manifest() : text(ReadBenchFile("tmpl_manifest.tmpl")) {
    orvane::json::JsonValue v;
    // An empty template or undecodable data ends the process with status 1 rather than timing a
    // broken run.
    if (orvane::json::Decode(ReadBenchFile("tmpl_manifest_data.json"), &v).failed() || text.empty()) {
      std::fprintf(stderr, "tmpl_bench: cannot read the manifest files\n");
      std::exit(1);
    }
    data = orvane::tmpl::FromJson(v);
  }
};

// A function-local static, so the files are read and decoded on the first call only and then
// reused.
const Manifest& M() {
  static const Manifest m;
  return m;
}

void BM_TmplParse(benchmark::State& state) {
  for (auto _ : state) {
    // Only parsing is timed here. DoNotOptimize keeps the parsed result so the call cannot be
    // dropped.
    auto t = orvane::tmpl::Parse("manifest", M().text, M().funcs);
    if (!t.ok()) state.SkipWithError(t.error().message().c_str());
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_TmplParse);

void BM_TmplRender(benchmark::State& state) {
  // Parsed once outside the loop so that only Execute is timed. A parse failure skips the
  // benchmark.
  auto t = orvane::tmpl::Parse("manifest", M().text, M().funcs);
  if (!t.ok()) return state.SkipWithError(t.error().message().c_str());
  std::string out;
  for (auto _ : state) {
    // clear() keeps the string's capacity, so later iterations reuse the buffer instead of
    // regrowing it.
    out.clear();
    if (orvane::tmpl::Execute(**t, M().data, &out).failed()) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(out);
  }
  // Reports the size of the last rendered output next to the timing.
  state.counters["output_bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_TmplRender);

void BM_TmplParseRender(benchmark::State& state) {
  for (auto _ : state) {
    auto t = orvane::tmpl::Parse("manifest", M().text, M().funcs);
    // A fresh string each iteration, so the cost of growing the output buffer is part of the
    // timing here.
    std::string out;
    if (!t.ok() || orvane::tmpl::Execute(**t, M().data, &out).failed()) state.SkipWithError("failed");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_TmplParseRender);

// Parse, render and read the rendered manifest as JSON, as a fetch does.
void BM_TmplParseRenderDecode(benchmark::State& state) {
  for (auto _ : state) {
    auto t = orvane::tmpl::Parse("manifest", M().text, M().funcs);
    std::string out;
    if (!t.ok() || orvane::tmpl::Execute(**t, M().data, &out).failed()) state.SkipWithError("failed");
    orvane::json::JsonValue doc;
    // Checks that the render produced valid JSON; the decoding cost is included in the timing.
    if (orvane::json::Decode(out, &doc).failed()) state.SkipWithError("output is not JSON");
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_TmplParseRenderDecode);

}  // namespace

BENCHMARK_MAIN();
