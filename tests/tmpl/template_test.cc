// Behaviour of the template engine's interface beyond the golden corpus:
// error texts, limits against hostile templates, registered functions,
// named templates and concurrent renders.
#include "tmpl/template.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/json_decode.h"
#include "base/json_value.h"
#include "tmpl/manifest_funcs.h"

namespace orvane::tmpl {
namespace {

// Decodes JSON test data into the engine's Value, adding a test failure when the JSON is bad.
Value Json(std::string_view text) {
  json::JsonValue v;
  EXPECT_TRUE(json::Decode(text, &v).ok()) << text;
  return FromJson(v);
}

// Parses and renders; returns the output or "parse: <msg>" / "exec: <msg>".
std::string Render(std::string_view text, std::string_view data = "{}", const FuncMap& funcs = {},
                const ExecLimits& limits = {}) {
  // The name "manifest" is what the error texts below expect.
  auto t = Parse("manifest", text, funcs);
  if (!t.ok()) return "parse: " + t.error().message();
  std::string out;
  Error err = Execute(**t, Json(data), &out, limits);
  if (err.failed()) return "exec: " + err.message();
  return out;
}

TEST(TemplateErrors, NameLineAndStage) {
  struct {
    const char* text;
    const char* want_prefix;
  } cases[] = {
      {"line1\nline2\n{{nope}}", "parse: template manifest:3: parse error: "},
      {"a\n{{if 1}}\nb", "parse: template manifest:"},
      {"\n\n\n\n{{len 3}}", "exec: template manifest:5: render error: "},
      {"{{define \"svc\"}}\n\n{{index .x 9}}{{end}}{{template \"svc\" .}}", "exec: template svc:3: render error: "},
  };
  for (const auto& c : cases) {
    // Errors carry a template name and a 1-based line. A render error inside a defined template
    // names that template, not manifest. The failure message renders again with empty data.
    EXPECT_TRUE(Render(c.text, R"({"x":[1]})").starts_with(c.want_prefix)) << c.text << " -> " << Render(c.text);
  }
}

TEST(TemplateErrors, LineCountsNewlinesInRawStringsAndComments) {
  EXPECT_TRUE(Render("{{`a\nb\nc`}}{{/*\n\n*/}}{{len 1}}").starts_with("exec: template manifest:5:"))
      << Render("{{`a\nb\nc`}}{{/*\n\n*/}}{{len 1}}");
}

TEST(TemplateLimits, HostileTemplatesEndInErrors) {
  std::string deep_ifs;
  // 5000 unclosed nested ifs and 5000 nested parentheses must both end as parse errors.
  for (int i = 0; i < 5000; ++i) deep_ifs += "{{if 1}}";
  std::string parens = "{{" + std::string(5000, '(') + "1" + std::string(5000, ')') + "}}";
  // A template that calls itself with no end; only a limit can stop it.
  const std::string recursion = R"({{define "r"}}x{{template "r" .}}{{end}}{{template "r" .}})";
  // Every level doubles the output: 2^60 bytes unless stopped.
  std::string fanout = R"({{define "t0"}}ab{{end}})";
  for (int i = 1; i <= 60; ++i) {
    fanout += "{{define \"t" + std::to_string(i) + "\"}}{{template \"t" + std::to_string(i - 1) +
              "\"}}{{template \"t" + std::to_string(i - 1) + "\"}}{{end}}";
  }
  fanout += "{{template \"t60\"}}";
  // The same without output: only the work limit stops it.
  std::string silent = fanout;
  silent.replace(silent.find("ab"), 2, "");
  // Every use of $v0 searches past 5000 later variables.
  std::string vars;
  for (int i = 0; i < 5000; ++i) vars += "{{$v" + std::to_string(i) + " := 1}}";
  for (int i = 0; i < 5000; ++i) vars += "{{$v0}}";
  struct {
    const char* name;
    const std::string& text;
    const char* want;
  } cases[] = {
      {"deep ifs", deep_ifs, "parse: "},
      {"deep parens", parens, "parse: "},
      {"endless recursion", recursion, "exec: "},
      {"exponential output", fanout, "exec: "},
      {"exponential silent calls", silent, "exec: "},
      {"variable flood", vars, "exec: "},
  };
  ExecLimits limits;
  limits.max_output = size_t{64} << 10;
  // size_t{64} << 10 is 65536 bytes of output. Each hostile case must fail in the stage its want
  // names.
  limits.max_steps = 200000;
  for (const auto& c : cases) EXPECT_TRUE(Render(c.text, "{}", {}, limits).starts_with(c.want)) << c.name;
}

TEST(TemplateLimits, TenMegabytesOfTextRender) {
  // 1000 x's, a space, the 6-byte action and a newline make 1008 bytes. Rendered, {{.k}} becomes
  // "v", so each line becomes 1003 bytes.
  const std::string line = std::string(1000, 'x') + " {{.k}}\n";
  std::string text;
  while (text.size() < (size_t{10} << 20)) text += line;
  std::string out = Render(text, R"({"k":"v"})");
  ASSERT_EQ(out.find("exec:"), std::string::npos);
  EXPECT_EQ(out.size(), text.size() / line.size() * 1003);
  // Bytes 995 to 1002 of the first line are its last five x's, the space, "v" and the newline.
  EXPECT_EQ(out.substr(995, 8), "xxxxx v\n");
}

// The deepest render the limits allow: ranges nested through recursive
// template calls up to the depth limit, with the deepest parenthesised
// pipeline the parser allows at the bottom. It must not overflow the stack.
TEST(TemplateLimits, DeepestAllowedRenderFitsTheStack) {
  const std::string parens = std::string(490, '(') + "print 1" + std::string(490, ')');
  const std::string text = R"({{define "r"}}{{range .}}{{template "r" .}}{{else}}{{)" + parens +
                           R"(}}{{end}}{{end}}{{template "r" .}})";
  // 498 nested arrays with an empty innermost one. range descends one level per recursive call,
  // and the empty array takes else, printing 1 exactly once.
  std::string data = std::string(498, '[') + std::string(498, ']');
  EXPECT_EQ(Render(text, data), "1");
  // 520 levels go past the depth limit, so the same template fails instead.
  data = std::string(520, '[') + std::string(520, ']');
  EXPECT_TRUE(Render(text, data).starts_with("exec: "));
}

TEST(TemplateLimits, TenMegabytesOfGarbageIsAParseError) {
  std::string junk;
  // Repeats unbalanced delimiters, quotes and non-text bytes until past 10 MiB; the parser must
  // reject the input rather than hang or crash.
  for (size_t i = 0; junk.size() < (size_t{10} << 20); ++i) junk += "{{ ( ) | $ :} \" ` '}}\x01\xff{{";
  EXPECT_TRUE(Render(junk).starts_with("parse: "));
}

TEST(TemplateLimits, ConfigurableDepthAndOutput) {
  ExecLimits small;
  small.max_depth = 3;
  // max_depth 3 admits three nested ifs, but four nested actions (if, with, range, if) fail.
  EXPECT_EQ(Render("{{if 1}}{{if 1}}{{if 1}}ok{{end}}{{end}}{{end}}", "{}", {}, small), "ok");
  EXPECT_TRUE(Render("{{if 1}}{{with 1}}{{range .l}}{{if 1}}x{{end}}{{end}}{{end}}{{end}}", R"({"l":[1]})", {}, small)
                  .starts_with("exec: "));
  small.max_output = 5;
  // The output limit is inclusive: exactly five bytes pass and a sixth fails.
  EXPECT_EQ(Render("12345", "{}", {}, small), "12345");
  EXPECT_TRUE(Render("123456", "{}", {}, small).starts_with("exec: "));
}

TEST(TemplateFunctions, RegisteredFunctionsAreCheckedAndCalled) {
  FuncMap funcs;
  // join is marked true and takes more arguments than its two listed string types. The lambda
  // joins a[1] onward, with a[0] placed between them.
  funcs["join"] = Function{{ParamType::kString, ParamType::kString}, true, [](std::span<const Value> a) -> Result<Value> {
                             std::string s;
                             for (size_t i = 1; i < a.size(); ++i) s += (i > 1 ? a[0].string() : "") + a[i].string();
                             return Value::String(s);
                           }};
  // The function's error is wrapped as "error calling fail: boom" after the usual name and line
  // prefix.
  funcs["fail"] = Function{{}, false, [](std::span<const Value>) -> Result<Value> { return Error::Msg("boom"); }};
  funcs["twice"] = Function{{ParamType::kInt}, false, [](std::span<const Value> a) -> Result<Value> {
                              return Value::Int(a[0].int_value() * 2);
                            }};
  // Registering len hides the built-in len.
  funcs["len"] = Function{{ParamType::kAny}, false, [](std::span<const Value>) -> Result<Value> {
                            return Value::String("mine");
                          }};
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      {R"({{join "," "a" "b" "c"}})", "a,b,c"},
      {R"({{"z" | join "-" "y"}})", "y-z"},
      {R"({{join "," .s}})", "x"},
      {R"({{join "," .n}})", "exec: "},          // a number where a string is needed
      {R"({{join "," .missing}})", "exec: "},    // no value where a string is needed
      {R"({{join}})", "exec: "},                 // too few arguments
      {R"({{fail}})", "exec: template manifest:1: render error: error calling fail: boom"},
      {R"({{twice 21}})", "42"},
      {R"({{twice 1.5}})", "exec: "},
      {R"({{twice .n}})", "exec: "},             // data numbers are float64
      {R"({{len .s}})", "mine"},                 // a registered function replaces a built-in
      {R"({{printf "%T" (twice 1)}})", "int"},
  };
  // A piped value becomes the last argument, so "z" piped into join "-" "y" gives "y-z". twice
  // accepts 21 but rejects 1.5 and a data number. printf %T shows that a registered function's
  // result keeps its int type.
  for (const auto& c : cases) {
    std::string got = Render(c.text, R"({"s":"x","n":1})", funcs);
    EXPECT_TRUE(got.starts_with(c.want)) << c.text << " -> " << got;
  }
}

TEST(TemplateFunctions, AFunctionNamedBreakTurnsOffTheKeyword) {
  FuncMap funcs;
  funcs["break"] = Function{{}, false, [](std::span<const Value>) -> Result<Value> { return Value::String("fn"); }};
  // With a function named break, {{break}} calls it for each element. Without one it is the loop
  // keyword, so the range stops at once and only "x" remains.
  EXPECT_EQ(Render("{{range .l}}{{break}}{{end}}", R"({"l":[1,2]})", funcs), "fnfn");
  EXPECT_EQ(Render("{{range .l}}{{break}}{{end}}x", R"({"l":[1,2]})"), "x");
}

TEST(TemplateFunctions, ManifestFunctions) {
  FuncMap funcs = ManifestFuncs();
  // hasField gives false for both keys of these JSON objects. splitCount counts words split on
  // runs of spaces, so blank strings give 0.
  EXPECT_EQ(Render(R"({{hasField . "GOOS"}} {{hasField .m "a"}})", R"({"GOOS":"linux","m":{"a":1}})", funcs),
            "false false");
  EXPECT_EQ(Render(R"({{splitCount ""}} {{splitCount "  "}} {{splitCount " a  b c "}})", "{}", funcs), "0 0 3");
}

TEST(TemplateSet, NamedTemplatesAndAppendedOutput) {
  auto t = Parse("main", R"(M{{define "a"}}A{{.}}{{end}}{{block "b" .}}B{{end}})");
  ASSERT_TRUE(t.ok());
  // The list holds the defined template, the block and main, sorted by name.
  EXPECT_EQ((*t)->TemplateNames(), (std::vector<std::string>{"a", "b", "main"}));
  // ExecuteTemplate appends to the string it is given rather than clearing it.
  std::string out = "keep:";
  ASSERT_TRUE(ExecuteTemplate(**t, "a", Value::Number(7), &out).ok());
  EXPECT_EQ(out, "keep:A7");
  // An unknown template name fails.
  EXPECT_TRUE(ExecuteTemplate(**t, "nope", Value(), &out).failed());
  out.clear();
  ASSERT_TRUE(Execute(**t, Value(), &out).ok());
  // Main prints M, then the block's default body; a define writes nothing where it stands.
  EXPECT_EQ(out, "MB");
}

TEST(TemplateSet, ConcurrentRendersOfOneTemplate) {
  // range over an object visits keys in sorted order. %05.1f pads to five characters, so 2.25
  // becomes 002.2 and -3 becomes -03.0.
  auto t = Parse("main", R"({{range $k, $v := .}}{{$k}}={{printf "%05.1f" $v}};{{end}})");
  ASSERT_TRUE(t.ok());
  Value data = Json(R"({"a":1,"b":2.25,"c":-3})");
  std::vector<std::string> outs(4);
  std::vector<std::thread> threads;
  for (auto& o : outs) {
    // Four threads render the same parsed template and data 200 times each, and every result must
    // equal the single-threaded output.
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        o.clear();
        ASSERT_TRUE(Execute(**t, data, &o).ok());
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& o : outs) EXPECT_EQ(o, "a=001.0;b=002.2;c=-03.0;");
}

TEST(TemplateValue, ObjectsKeepSortedKeysAndTheLastDuplicate) {
  // Construction sorts keys and keeps the last value of a repeated key, so "a" comes first and "b"
  // ends as 3.
  Value v = Value::MakeObject(Value::Object{{"b", Value::Number(1)}, {"a", Value::Number(2)}, {"b", Value::Number(3)}});
  ASSERT_EQ(v.object().size(), 2u);
  EXPECT_EQ(v.object()[0].first, "a");
  ASSERT_NE(v.Find("b"), nullptr);
  EXPECT_EQ(v.Find("b")->number(), 3);
  EXPECT_EQ(v.Find("c"), nullptr);
  // Find on a non-object gives null and string() on a default Value gives "", neither failing.
  EXPECT_EQ(Value::Number(1).Find("a"), nullptr);
  EXPECT_EQ(Value().string(), "");
  Value j = Json(R"({"z":[true,null,"s",1.5],"a":{}})");
  EXPECT_EQ(j.Find("z")->array()[3].number(), 1.5);
  EXPECT_EQ(j.Find("z")->array()[1].kind(), Value::Kind::kNull);
  // Objects decoded from JSON are sorted too, so "a" precedes "z".
  EXPECT_EQ(j.object().front().first, "a");
}

}  // namespace
}  // namespace orvane::tmpl
