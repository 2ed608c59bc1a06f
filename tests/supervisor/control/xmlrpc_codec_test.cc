/*
 * These tests exercise the XML-RPC codec. ParseMethodCall separates a document it cannot read,
 * where the result is not ok, from bad parameters, which land in params_error while the method
 * name is still read. EncodeResponse, EncodeFault and ParseMethodResponse are checked by round
 * trip, and EscapeXmlText must swap characters XML cannot carry for U+FFFD. FromParams and
 * ToParams map positional XML-RPC values to records, with defaults for missing trailing fields and
 * wire names on replies.
 */
#include "supervisor/control/xmlrpc_codec.h"

#include <gtest/gtest.h>

#include "supervisor/control/comm_types.h"

namespace orvane::supervisor {
namespace {

// Call wraps the params in a methodCall named "m.x", and each case checks that this name survives.
std::string Call(const std::string& params) {
  return "<?xml version=\"1.0\"?><methodCall><methodName>m.x</methodName><params>" + params +
         "</params></methodCall>";
}

std::string Param(const std::string& value) { return "<param><value>" + value + "</value></param>"; }

// Some rules the cases encode: an untyped value is a string that keeps its whitespace, while <int>
// trims it. CDATA is unwrapped, base64 is decoded ("aGk=" gives "hi"), and dateTime is kept as its
// text.
TEST(XmlRpcCodec, ReadsEveryValueType) {
  struct Case {
    std::string value;
    XmlRpcValue want;
  } cases[] = {
      {"<i4>-7</i4>", XmlRpcValue::Int(-7)},
      {"<int> 42 </int>", XmlRpcValue::Int(42)},
      {"<i8>9000000000</i8>", XmlRpcValue::I8(9000000000)},
      {"<boolean>1</boolean>", XmlRpcValue::Boolean(true)},
      {"<boolean>0</boolean>", XmlRpcValue::Boolean(false)},
      {"<string>   </string>", XmlRpcValue::String("   ")},
      {"  plain &amp; untyped ", XmlRpcValue::String("  plain & untyped ")},
      {"<string><![CDATA[<x>]]></string>", XmlRpcValue::String("<x>")},
      {"<double>1.5</double>", XmlRpcValue::Double(1.5)},
      {"<base64>aGk=</base64>", XmlRpcValue::Base64("hi")},
      {"<dateTime.iso8601>20240101T10:00:00</dateTime.iso8601>", XmlRpcValue::DateTime("20240101T10:00:00")},
      {"<nil/>", XmlRpcValue::Nil()},
      {"<array><data> <value><int>1</int></value> <value>a</value> </data></array>",
       XmlRpcValue::Array({XmlRpcValue::Int(1), XmlRpcValue::String("a")})},
      {"<struct><member><name>k</name><value><boolean>1</boolean></value></member></struct>",
       XmlRpcValue::Struct().Add("k", XmlRpcValue::Boolean(true))},
  };
  for (const Case& c : cases) {
    Result<XmlRpcCall> call = ParseMethodCall(Call(Param(c.value)));
    ASSERT_TRUE(call.ok()) << c.value << ": " << call.error().message();
    ASSERT_TRUE(call->params_error.ok()) << c.value << ": " << call->params_error.message();
    // Every case is sent as exactly one param, so anything but one parsed value is a failure.
    ASSERT_EQ(call->params.size(), 1u) << c.value;
    EXPECT_EQ(call->params[0], c.want) << c.value;
    EXPECT_EQ(call->method, "m.x");
  }
}

TEST(XmlRpcCodec, UnreadableDocumentsAreRefused) {
  // Refused documents: an empty body, an unclosed call, a wrong root, a call without methodName,
  // and a DTD declaring entities.
  const char* bodies[] = {
      "",
      "<methodCall><methodName>x</methodName>",
      "<notACall/>",
      "<methodCall><params/></methodCall>",
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;\">]>"
      "<methodCall><methodName>&lol2;</methodName></methodCall>",
  };
  for (const char* body : bodies) EXPECT_FALSE(ParseMethodCall(body).ok()) << body;
}

// Each body here is a well-formed call with one bad param. The call must still parse, with the
// error kept in params_error.
TEST(XmlRpcCodec, BadParametersAreReportedApartFromTheCall) {
  const char* params[] = {
      "<param><value><int>12x</int></value></param>",
      "<param><value><boolean>yes</boolean></value></param>",
      "<param><value><double>1.2.3</double></value></param>",
      "<param><value><base64>!!</base64></value></param>",
      "<param><value><bogus>1</bogus></value></param>",
      "<param><value><int>1</int><int>2</int></value></param>",
      "<param>text</param>",
      "<param><value><struct><member><name>a</name></member></struct></value></param>",
  };
  for (const char* p : params) {
    Result<XmlRpcCall> call = ParseMethodCall(Call(p));
    ASSERT_TRUE(call.ok()) << p;
    EXPECT_EQ(call->method, "m.x");
    EXPECT_TRUE(call->params_error.failed()) << p;
  }
}

TEST(XmlRpcCodec, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  std::string v;
  // 5000 nested arrays must be rejected as a params error rather than recursed into.
  for (int i = 0; i < 5000; ++i) v += "<value><array><data>";
  for (int i = 0; i < 5000; ++i) v += "</data></array></value>";
  Result<XmlRpcCall> call = ParseMethodCall(Call("<param>" + v + "</param>"));
  ASSERT_TRUE(call.ok());
  EXPECT_TRUE(call->params_error.failed());
}

TEST(XmlRpcCodec, ResponsesRoundTrip) {
  XmlRpcValue st = XmlRpcValue::Struct();
  // 1 << 40 is larger than 32 bits, so it must be written as i8 (1099511627776); offset stays i8
  // even at 5.
  st.Add("name", XmlRpcValue::String("a&b\"<c>\r\n"))
      .Add("offset", XmlRpcValue::I8(5))
      .Add("big", XmlRpcValue::Int(1LL << 40))
      .Add("list", XmlRpcValue::Array({XmlRpcValue::Boolean(false), XmlRpcValue::Double(0.25)}));
  // The base64 value holds a NUL and 0xff byte, which must come back byte for byte.
  std::string body = EncodeResponse({st, XmlRpcValue::Base64(std::string("\0\xff", 2))});
  EXPECT_NE(body.find("<name>offset</name><value><i8>5</i8></value>"), std::string::npos);
  EXPECT_NE(body.find("<i8>1099511627776</i8>"), std::string::npos);
  // '\r' is written as a character reference because XML parsers turn raw CR into LF; '\n' is left
  // as is.
  EXPECT_NE(body.find("a&amp;b&quot;&lt;c&gt;&#xD;\n"), std::string::npos);
  Result<XmlRpcResponse> back = ParseMethodResponse(body);
  ASSERT_TRUE(back.ok()) << back.error().message();
  ASSERT_EQ(back->params.size(), 2u);
  EXPECT_EQ(back->params[0].Find("name")->AsString(), "a&b\"<c>\r\n");
  EXPECT_EQ(back->params[0].Find("big")->AsInt(), 1LL << 40);
  EXPECT_EQ(back->params[1].AsString(), std::string("\0\xff", 2));
}

TEST(XmlRpcCodec, FaultsRoundTrip) {
  Result<XmlRpcResponse> back = ParseMethodResponse(EncodeFault(-32500, "Application Error: x"));
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(back->is_fault);
  EXPECT_EQ(back->fault_code, -32500);
  EXPECT_EQ(back->fault_string, "Application Error: x");
}

TEST(XmlRpcCodec, TextXmlCannotCarryIsReplaced) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\x1b[31mred", "\xEF\xBF\xBD[31mred"},
      {std::string("a\0b", 3), "a\xEF\xBF\xBD" "b"},
      {"\xff\xfe", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong "/"
      {"tab\tnl\n", "tab\tnl\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeXmlText(c.in), c.out);
}

TEST(RecordCodec, ParamsFillFieldsInOrderWithDefaults) {
  StartProcessArgs a;
  // Params fill fields by position: Name, then Wait. A missing Wait defaults to true, and an extra
  // trailing param is ignored.
  ASSERT_TRUE(FromParams({XmlRpcValue::String("web")}, &a).ok());
  EXPECT_EQ(a.Name, "web");
  EXPECT_TRUE(a.Wait);
  StartProcessArgs b;
  ASSERT_TRUE(FromParams({XmlRpcValue::String("web"), XmlRpcValue::String("0"), XmlRpcValue::Int(3)}, &b).ok());
  EXPECT_FALSE(b.Wait);
  StartProcessArgs c;
  // An Int where Name expects a string fails, and the message names the field.
  Error e = FromParams({XmlRpcValue::Int(3)}, &c);
  EXPECT_TRUE(e.failed());
  EXPECT_NE(e.message().find("Name"), std::string::npos) << e.message();
}

TEST(RecordCodec, BooleanWords) {
  const char* yes[] = {"1", "t", "T", "true", "True", "TRUE"};
  const char* no[] = {"0", "f", "F", "false", "False", "FALSE"};
  for (const char* w : yes) {
    // Wait starts false here, so true can only come from parsing the word.
    WaitArgs a{false};
    ASSERT_TRUE(FromParams({XmlRpcValue::String(w)}, &a).ok()) << w;
    EXPECT_TRUE(a.Wait) << w;
  }
  for (const char* w : no) {
    WaitArgs a;
    ASSERT_TRUE(FromParams({XmlRpcValue::String(w)}, &a).ok()) << w;
    EXPECT_FALSE(a.Wait) << w;
  }
  WaitArgs bad;
  // Words outside the listed forms, such as "yes", are refused.
  EXPECT_TRUE(FromParams({XmlRpcValue::String("yes")}, &bad).failed());
}

TEST(RecordCodec, ReplyUsesWireNamesAndWideOffsets) {
  ProcessTailLog tail{"x", 7, true};
  std::vector<XmlRpcValue> p = ToParams(tail);
  ASSERT_EQ(p.size(), 3u);
  // The offset field of ProcessTailLog is encoded as i8.
  EXPECT_EQ(p[1].type(), XmlRpcValue::Type::kI8);
  ProcessInfoReply r;
  r.ProcInfo.Name = "web";
  r.ProcInfo.StdoutLogfile = "/tmp/o";
  std::vector<XmlRpcValue> q = ToParams(r);
  ASSERT_EQ(q.size(), 1u);
  // ProcessInfoReply is flattened to its single ProcInfo struct of 14 members with lower-case wire
  // names, while start stays a plain int.
  EXPECT_EQ(q[0].Names().size(), 14u);
  EXPECT_EQ(q[0].Find("stdout_logfile")->AsString(), "/tmp/o");
  EXPECT_EQ(q[0].Find("start")->type(), XmlRpcValue::Type::kInt);
}

}  // namespace
}  // namespace orvane::supervisor
