/*
 * Tests the reflective JSON decoder and encoder. Each DescribeJson overload lists a struct's
 * fields by name and member pointer, chained call by call, and Decode and Encode use these lists
 * to walk nested records, vectors, maps and raw JsonValue members. The tests pin down the
 * decoder's rules: keys match whatever their letter case and the last match wins; null and missing
 * keys leave zero values; unknown keys are skipped; type errors name a dotted field path; integers
 * must be exact and in range; the text must hold exactly one value; and bad Unicode becomes
 * replacement characters. They also cover DecodeFirst, generic maps, the depth limit, and the
 * encoder's escaping and number format.
 */
#include "base/json_decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvane::json {
namespace {

struct Port {
  std::string Protocol;
  int RandomCheck = 0;
  // An unsigned 16-bit field, so decoding checks the range 0 to 65535, as the tests below show
  // with 65535 accepted and 65536 and -1 rejected.
  uint16_t Number = 0;
  bool Local = false;
};
void DescribeJson(Fields<Port>& f) {
  f("Protocol", &Port::Protocol)("RandomCheck", &Port::RandomCheck)("Number", &Port::Number)(
      "Local", &Port::Local);
}

struct Req {
  std::vector<std::string> Dependencies;
  std::vector<Port> Ports;
};
void DescribeJson(Fields<Req>& f) { f("Dependencies", &Req::Dependencies)("Ports", &Req::Ports); }

struct Svc {
  std::string Name;
  double Fraction = 0;
  Req Requirement;
  std::vector<std::vector<std::string>> Cmd;
  std::map<std::string, std::string> Env;
  // Holds any JSON value as it is, so nested content of any shape can round-trip through
  // Serialize.
  JsonValue Extra;
};
void DescribeJson(Fields<Svc>& f) {
  f("Name", &Svc::Name)("Fraction", &Svc::Fraction)("Requirement", &Svc::Requirement)(
      "Cmd", &Svc::Cmd)("Env", &Svc::Env)("Extra", &Svc::Extra);
}

struct Doc {
  std::vector<Svc> Services;
};
void DescribeJson(Fields<Doc>& f) { f("Services", &Doc::Services); }

struct Meta {
  std::string Version;
};
void DescribeJson(Fields<Meta>& f) { f("Version", &Meta::Version); }

// The two texts differ only in the letter case of keys. Decoding both into equal output shows that
// field matching ignores case for every key, including nested ones; map keys such as K stay as
// written.
TEST(JsonDecodeTest, KeysMatchInAnyLetterCase) {
  const char* canonical =
      R"({"Services":[{"Name":"node","Fraction":0.5,"Requirement":{"Dependencies":["a"],)"
      R"("Ports":[{"Protocol":"tcp","RandomCheck":2,"Number":8080,"Local":true}]},)"
      R"("Cmd":[["echo","hi"]],"Env":{"K":"v"},"Extra":{"x":[1,"y",null,false]}}]})";
  const char* lower =
      R"({"services":[{"name":"node","FRACTION":0.5,"requirement":{"dependencies":["a"],)"
      R"("ports":[{"protocol":"tcp","randomcheck":2,"nUmBeR":8080,"local":true}]},)"
      R"("cmd":[["echo","hi"]],"env":{"K":"v"},"extra":{"x":[1,"y",null,false]}}]})";
  Doc a, b;
  ASSERT_TRUE(Decode(canonical, &a).ok());
  ASSERT_TRUE(Decode(lower, &b).ok());
  EXPECT_EQ(Encode(a), Encode(b));
  ASSERT_EQ(b.Services.size(), 1u);
  const Svc& s = b.Services[0];
  EXPECT_EQ(s.Name, "node");
  EXPECT_EQ(s.Fraction, 0.5);
  EXPECT_EQ(s.Requirement.Dependencies, std::vector<std::string>{"a"});
  ASSERT_EQ(s.Requirement.Ports.size(), 1u);
  EXPECT_EQ(s.Requirement.Ports[0].Number, 8080);
  EXPECT_TRUE(s.Requirement.Ports[0].Local);
  EXPECT_EQ(s.Cmd, (std::vector<std::vector<std::string>>{{"echo", "hi"}}));
  EXPECT_EQ(s.Env.at("K"), "v");
  EXPECT_EQ(s.Extra.Serialize(), R"({"x":[1,"y",null,false]})");
}

// Among keys that differ only in case, the last one in the text sets the field, and a later list
// replaces an earlier one whole rather than adding to it.
TEST(JsonDecodeTest, LastMatchingKeyWins) {
  Svc s;
  ASSERT_TRUE(
      Decode(R"({"Name":"a","NAME":"b","name":"c","Cmd":[["x"],["y"]],"cmd":[["z"]]})", &s).ok());
  EXPECT_EQ(s.Name, "c");
  EXPECT_EQ(s.Cmd, (std::vector<std::vector<std::string>>{{"z"}}));
}

// A null clears a vector (Cmd becomes empty) but leaves a string as it was, and a top-level null
// leaves the whole record unchanged.
TEST(JsonDecodeTest, NullAndMissingLeaveZeroValues) {
  Svc s;
  ASSERT_TRUE(Decode(R"({"Name":null,"Requirement":null,"Cmd":null,"Extra":null})", &s).ok());
  EXPECT_EQ(s.Name, "");
  EXPECT_TRUE(s.Cmd.empty());
  EXPECT_TRUE(s.Extra.is_null());
  Svc t;
  ASSERT_TRUE(Decode(R"({"Cmd":[["a"]],"cmd":null,"Name":"kept","name":null})", &t).ok());
  EXPECT_TRUE(t.Cmd.empty());
  EXPECT_EQ(t.Name, "kept");  // null does not touch a string
  Doc d;
  ASSERT_TRUE(Decode("null", &d).ok());
  EXPECT_TRUE(d.Services.empty());
}

// An unknown key is skipped whatever it holds, even when its contents reuse known field names, as
// x does with Services.
TEST(JsonDecodeTest, UnknownKeysOfAnyShapeAreSkipped) {
  Doc d;
  ASSERT_TRUE(Decode(R"({"x":{"Services":[1]},"Services":[{"Name":"a","more":[[{"q":1}]],)"
                     R"("Requirement":{"other":true}}],"y":[{"Name":5}]})",
                     &d)
                  .ok());
  ASSERT_EQ(d.Services.size(), 1u);
  EXPECT_EQ(d.Services[0].Name, "a");
}

// Each case only has to appear somewhere in the message. Integer fields accept only plain integer
// text, so 1.0 and 1e2 fail even though their values are whole, and values outside the target
// type's range fail as well, with the text of the number quoted.
TEST(JsonDecodeTest, WrongTypesAreErrors) {
  struct Case {
    std::string json;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"({"Services":[{"Name":5}]})",
       "cannot decode number 5 into field Services.Name of type string"},
      {R"({"Services":[{"Fraction":"1"}]})", "cannot decode string into field Services.Fraction"},
      {R"({"Services":[{"Requirement":{"Ports":[{"RandomCheck":1.5}]}}]})",
       "cannot decode number 1.5 into field Services.Requirement.Ports.RandomCheck of type "
       "integer"},
      {R"({"Services":[{"Requirement":{"Ports":[{"RandomCheck":1.0}]}}]})", "number 1.0"},
      {R"({"Services":[{"Requirement":{"Ports":[{"RandomCheck":1e2}]}}]})", "number 1e2"},
      {R"({"Services":[{"Requirement":{"Ports":[{"RandomCheck":99999999999}]}}]})",
       "number 99999999999"},
      {R"({"Services":[{"Requirement":{"Ports":[{"RandomCheck":18446744073709551616}]}}]})",
       "number 18446744073709551616"},
      {R"({"Services":[{"Requirement":{"Ports":[{"Number":65536}]}}]})", "number 65536"},
      {R"({"Services":[{"Requirement":{"Ports":[{"Number":-1}]}}]})", "number -1"},
      {R"({"Services":[{"Requirement":{"Ports":[{"Local":"yes"}]}}]})", "of type boolean"},
      {R"({"Services":{"Name":"a"}})", "cannot decode object into field Services of type list"},
      {R"({"Services":[{"Requirement":[]}]})",
       "cannot decode array into field Services.Requirement"},
      {R"({"Services":[{"Cmd":["ls"]}]})",
       "cannot decode string into field Services.Cmd of type list"},
      {R"({"Services":[{"Env":{"K":1}}]})", "cannot decode number 1 into field Services.Env.K"},
      {R"([])", "cannot decode array into value of type object"},
      {R"("x")", "cannot decode string into value"},
  };
  for (const Case& c : cases) {
    Doc d;
    Error err = Decode(c.json, &d);
    ASSERT_TRUE(err.failed()) << c.json;
    EXPECT_NE(err.message().find(c.error), std::string::npos) << c.json << " -> " << err.message();
  }
}

// The extreme values of int32, uint16, int64 and uint64 all decode exactly, so range checks are
// inclusive and large integers never pass through a double.
TEST(JsonDecodeTest, IntegerLimitsAreAccepted) {
  Port p;
  ASSERT_TRUE(Decode(R"({"RandomCheck":-2147483648,"Number":65535})", &p).ok());
  EXPECT_EQ(p.RandomCheck, -2147483648);
  EXPECT_EQ(p.Number, 65535);
  int64_t big = 0;
  ASSERT_TRUE(Decode("9223372036854775807", &big).ok());
  EXPECT_EQ(big, INT64_MAX);
  uint64_t ubig = 0;
  ASSERT_TRUE(Decode("18446744073709551615", &ubig).ok());
  EXPECT_EQ(ubig, UINT64_MAX);
}

// Whitespace around the value is allowed, but empty input, a second value, trailing text, a
// cut-off object, or a number too large for a double are all errors.
TEST(JsonDecodeTest, TextMustHoldExactlyOneValue) {
  struct Case {
    std::string text;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{{" {} \n", true},
                                         {"{}{}", false},
                                         {"{} x", false},
                                         {"", false},
                                         {"   ", false},
                                         {R"({"Version":)", false},
                                         {"{\"Version\":1e400}", false}}) {
    Meta m;
    EXPECT_EQ(Decode(c.text, &m).ok(), c.ok) << c.text;
  }
}

// Invalid UTF-8 bytes and unpaired surrogate escapes each become U+FFFD, while a valid surrogate
// pair is joined into one character. Text written as an escaped backslash followed by ud800 is
// kept as literal text. A key that needed repair no longer matches Version, so the field stays
// empty.
TEST(JsonDecodeTest, InvalidUnicodeBecomesReplacementCharacters) {
  struct Case {
    std::string json, want;
  };
  for (const Case& c : std::vector<Case>{
           {"{\"Version\":\"a\xff"
            "b\"}",
            "a\xEF\xBF\xBD"
            "b"},
           {"{\"Version\":\"\xe2\x82\"}", "\xEF\xBF\xBD\xEF\xBF\xBD"},
           {R"({"Version":"x\ud800y"})",
            "x\xEF\xBF\xBD"
            "y"},
           {R"({"Version":"\udc00\ud83d"})", "\xEF\xBF\xBD\xEF\xBF\xBD"},
           {R"({"Version":"\ud83d\ude00 \\ud800 \u00e9"})", "\xF0\x9F\x98\x80 \\ud800 \xC3\xA9"},
           {"{\"Ver\xffsion\":\"k\"}", ""},  // a repaired key matches no field
       }) {
    Meta m;
    ASSERT_TRUE(Decode(c.json, &m).ok()) << c.json;
    EXPECT_EQ(m.Version, c.want) << c.json;
  }
  Meta m;
  // The repair applies only inside strings; a bad byte after the value is still trailing garbage.
  EXPECT_TRUE(Decode("{\"Version\":1}\xff", &m).failed());  // outside strings still an error
}

// DecodeFirst stops after the first value. Only empty or all-whitespace input counts as end of
// input; a cut-off value or input that is not JSON is a different kind of failure.
TEST(JsonDecodeTest, DecodeFirstIgnoresTheRestAndReportsEndOfInput) {
  Meta m;
  ASSERT_TRUE(DecodeFirst(R"({"version":"1.2"} trailing garbage {)", &m).ok());
  EXPECT_EQ(m.Version, "1.2");
  EXPECT_TRUE(IsEndOfInput(DecodeFirst("", &m)));
  EXPECT_TRUE(IsEndOfInput(DecodeFirst(" \n\t", &m)));
  Error truncated = DecodeFirst(R"({"Version":"1)", &m);
  EXPECT_TRUE(truncated.failed());
  EXPECT_FALSE(IsEndOfInput(truncated));
  EXPECT_FALSE(IsEndOfInput(DecodeFirst("not json", &m)));
}

// A generic map matches keys exactly, so a and A are separate entries, while a repeated a keeps
// its last value. Numbers too large for 64-bit integers are still accepted, stored as doubles.
TEST(JsonDecodeTest, GenericMapKeepsEveryKeyAsWritten) {
  std::map<std::string, JsonValue> m;
  ASSERT_TRUE(Decode(R"({"a":1,"A":true,"a":{"n":[1.5,"s",null]},"big":12345678901234567890,)"
                     R"("neg":-3})",
                     &m)
                  .ok());
  ASSERT_EQ(m.size(), 4u);
  EXPECT_TRUE(m.at("A").bool_value());
  EXPECT_EQ(m.at("a").Serialize(), R"({"n":[1.5,"s",null]})");
  EXPECT_TRUE(m.at("big").is_number());
  EXPECT_DOUBLE_EQ(m.at("big").number(), 12345678901234567890.0);
  EXPECT_EQ(m.at("neg").number(), -3);
  std::map<std::string, JsonValue> empty;
  ASSERT_TRUE(Decode("null", &empty).ok());
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE(Decode("[1]", &empty).failed());
}

// 200000 opening brackets must fail with a depth error instead of overflowing the stack, while 100
// levels of nesting is still within the limit.
TEST(JsonDecodeTest, DeepNestingIsAnErrorNotACrash) {
  JsonValue v;
  std::string deep(200000, '[');
  Error err = Decode(deep, &v);
  ASSERT_TRUE(err.failed());
  EXPECT_NE(err.message().find("exceeded max depth"), std::string::npos);
  std::string ok = std::string(100, '[') + std::string(100, ']');
  EXPECT_TRUE(Decode(ok, &v).ok());
}

TEST(JsonEncodeTest, OneLineWithHtmlCharactersEscaped) {
  EXPECT_EQ(Encode(Meta{"a<b>&c\"\\\n"}), R"({"Version":"a\u003cb\u003e\u0026c\"\\\n"})");
  EXPECT_EQ(Encode(Meta{}), R"({"Version":""})");
  EXPECT_EQ(Encode(Meta{"\x01\xff\xe2\x80\xa8"}), R"({"Version":"\u0001\ufffd\u2028"})");
}

// The expected text shows the encoding rules: an empty vector is written as null, map keys come
// out sorted (B was inserted before A), and fields keep their DescribeJson order. Decoding this
// text and encoding it again gives the same text back.
TEST(JsonEncodeTest, RecordsRoundTrip) {
  Svc s;
  s.Name = "node";
  s.Fraction = 0.25;
  s.Requirement.Ports.push_back({"udp", 3, 9000, true});
  s.Cmd = {{"sh", "-c", "echo <hi>"}};
  s.Env = {{"B", "2"}, {"A", "1"}};
  s.Extra = JsonValue(JsonValue::Object{{"k", JsonValue(JsonValue::Array{1.5, "x"})}});
  std::string text = Encode(s);
  EXPECT_EQ(text, R"({"Name":"node","Fraction":0.25,"Requirement":{"Dependencies":null,"Ports":)"
                  R"([{"Protocol":"udp","RandomCheck":3,"Number":9000,"Local":true}]},)"
                  R"("Cmd":[["sh","-c","echo \u003chi\u003e"]],"Env":{"A":"1","B":"2"},)"
                  R"("Extra":{"k":[1.5,"x"]}})");
  Svc back;
  ASSERT_TRUE(Decode(text, &back).ok());
  EXPECT_EQ(Encode(back), text);
}

// The shortest text that reads back as the same double is used. Negative zero is written as 0, and
// exponent form begins at 1e21 for large values and below 1e-6 for small ones, as 1e20, 1e21,
// 0.000001 and 1e-7 show.
TEST(JsonEncodeTest, NumbersUseShortestForm) {
  struct Case {
    double v;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{{0, "0"},
                                         {1, "1"},
                                         {-2.5, "-2.5"},
                                         {-0.0, "0"},
                                         {0.1, "0.1"},
                                         {1e20, "100000000000000000000"},
                                         {1e21, "1e+21"},
                                         {1e-7, "1e-7"},
                                         {0.000001, "0.000001"},
                                         {123456789.125, "123456789.125"}}) {
    EXPECT_EQ(JsonValue(c.v).Serialize(), c.text);
  }
}

}  // namespace
}  // namespace orvane::json
