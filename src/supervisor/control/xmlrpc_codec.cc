/*
 * Turns XML-RPC documents into XmlRpcValue trees and back. Reading loads the body with pugixml,
 * refuses a DOCTYPE and checks the root element. It then walks params, param, value and the typed
 * element recursively, carrying a depth counter down through arrays and structs. At each step only
 * the expected elements may appear, and any text between them must be blank. Writing appends tags
 * to one growing string and passes every piece of text through EscapeXmlText. Parse failures
 * travel up as Error values carrying a short reason.
 */
#include "supervisor/control/xmlrpc_codec.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <pugixml.hpp>

#include "supervisor/control/base64.h"

namespace orvane::supervisor {
namespace {

// parse_ws_pcdata keeps blank text nodes, so "<string> </string>" reads as one space rather than
// as empty. parse_doctype keeps the DOCTYPE as a node so that LoadRoot can see it and refuse it.
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_doctype;
// Each array or struct level adds one, and ParseValue refuses any depth above 64, which bounds the
// recursion on deeply nested input.
constexpr int kMaxDepth = 64;

bool IsBlank(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool IsText(pugi::xml_node n) {
  return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// The text held directly by `node` (text and CDATA children, in order).
std::string TextOf(pugi::xml_node node) {
  std::string out;
  for (pugi::xml_node c : node.children())
    if (IsText(c)) out += c.value();
  return out;
}

// The element children of `node`. Fails on non-blank text between them.
Error ElementsOf(pugi::xml_node node, std::vector<pugi::xml_node>* out) {
  // Children that are neither elements nor text are passed over, and whitespace-only text is
  // allowed anywhere.
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_element) {
      out->push_back(c);
    } else if (IsText(c) && !IsBlank(c.value())) {
      return Error::Msg(fmt::format("unexpected text in <{}>", node.name()));
    }
  }
  return Error();
}

// The only element child of `node` named `name`.
Result<pugi::xml_node> OnlyChild(pugi::xml_node node, std::string_view name) {
  std::vector<pugi::xml_node> kids;
  if (Error e = ElementsOf(node, &kids); e.failed()) return e;
  // This also fails when other elements sit beside the wanted one, for example a <param> holding
  // two <value>s.
  if (kids.size() != 1 || kids[0].name() != name)
    return Error::Msg(fmt::format("<{}> must hold one <{}>", node.name(), name));
  return kids[0];
}

Result<int64_t> ParseInteger(std::string_view text) {
  std::string_view t = Trim(text);
  // from_chars accepts no leading '+', so one is stripped here. " +42 " reads as 42, while "", "+"
  // and "12a" fail, and so does a number outside int64_t, through the out-of-range error code.
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  int64_t v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || p != t.data() + t.size())
    return Error::Msg(fmt::format("bad integer {:?}", std::string(text)));
  return v;
}

Result<bool> ParseBoolean(std::string_view text) {
  std::string_view t = Trim(text);
  // Only these spellings count, after trimming; "yes" or "2" is an error.
  for (const char* w : {"1", "t", "T", "true", "True", "TRUE"})
    if (t == w) return true;
  for (const char* w : {"0", "f", "F", "false", "False", "FALSE"})
    if (t == w) return false;
  return Error::Msg(fmt::format("bad boolean {:?}", std::string(text)));
}

Result<double> ParseDouble(std::string_view text) {
  std::string_view t = Trim(text);
  // The rules are those of ParseInteger; from_chars in its general format also takes exponents, so
  // "1e3" reads as 1000.
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  double v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || p != t.data() + t.size())
    return Error::Msg(fmt::format("bad double {:?}", std::string(text)));
  return v;
}

Result<XmlRpcValue> ParseValue(pugi::xml_node value, int depth);

Result<XmlRpcValue> ParseArray(pugi::xml_node array, int depth) {
  // An <array> must hold exactly one <data>, and that <data> only <value> elements; an empty
  // <data/> gives an empty array.
  Result<pugi::xml_node> data = OnlyChild(array, "data");
  if (!data.ok()) return data.error();
  std::vector<pugi::xml_node> kids;
  if (Error e = ElementsOf(*data, &kids); e.failed()) return e;
  XmlRpcValue out = XmlRpcValue::Array({});
  for (pugi::xml_node k : kids) {
    if (std::string_view(k.name()) != "value") return Error::Msg("<data> may hold only <value>");
    Result<XmlRpcValue> v = ParseValue(k, depth + 1);
    if (!v.ok()) return v.error();
    out.Append(std::move(*v));
  }
  return out;
}

Error ParseMember(pugi::xml_node member, int depth, XmlRpcValue* out) {
  std::vector<pugi::xml_node> kids;
  if (Error e = ElementsOf(member, &kids); e.failed()) return e;
  // The order is fixed, <name> first and then <value>; the name's text is taken untrimmed and
  // without a depth check, since names hold no values.
  if (kids.size() != 2 || std::string_view(kids[0].name()) != "name" ||
      std::string_view(kids[1].name()) != "value")
    return Error::Msg("<member> must hold <name> and <value>");
  Result<XmlRpcValue> v = ParseValue(kids[1], depth + 1);
  if (!v.ok()) return v.error();
  out->Add(TextOf(kids[0]), std::move(*v));
  return Error();
}

Result<XmlRpcValue> ParseStruct(pugi::xml_node st, int depth) {
  std::vector<pugi::xml_node> kids;
  if (Error e = ElementsOf(st, &kids); e.failed()) return e;
  XmlRpcValue out = XmlRpcValue::Struct();
  for (pugi::xml_node k : kids) {
    if (std::string_view(k.name()) != "member") return Error::Msg("<struct> may hold only <member>");
    if (Error e = ParseMember(k, depth, &out); e.failed()) return e;
  }
  return out;
}

// One typed value: the element inside <value>.
Result<XmlRpcValue> ParseTyped(pugi::xml_node typed, int depth) {
  std::string_view tag = typed.name();
  // Arrays and structs are handled before the no-elements rule because they are the only types
  // that hold elements.
  if (tag == "array") return ParseArray(typed, depth);
  if (tag == "struct") return ParseStruct(typed, depth);
  if (typed.find_child([](pugi::xml_node c) { return c.type() == pugi::node_element; }))
    return Error::Msg(fmt::format("<{}> may not hold elements", tag));
  std::string text = TextOf(typed);
  if (tag == "string") return XmlRpcValue::String(std::move(text));
  // All three tags are read as 64-bit, and only the tag decides between I8 and Int. So
  // "<int>5000000000</int>" is kept, and AppendValue later writes it back as <i8>.
  if (tag == "int" || tag == "i4" || tag == "i8") {
    Result<int64_t> i = ParseInteger(text);
    if (!i.ok()) return i.error();
    return tag == "i8" ? XmlRpcValue::I8(*i) : XmlRpcValue::Int(*i);
  }
  if (tag == "boolean") {
    Result<bool> b = ParseBoolean(text);
    if (!b.ok()) return b.error();
    return XmlRpcValue::Boolean(*b);
  }
  if (tag == "double") {
    Result<double> d = ParseDouble(text);
    if (!d.ok()) return d.error();
    return XmlRpcValue::Double(*d);
  }
  if (tag == "base64") {
    Result<std::string> bytes = DecodeBase64(text);
    if (!bytes.ok()) return bytes.error();
    return XmlRpcValue::Base64(std::move(*bytes));
  }
  // The date text is only trimmed and is not checked against any format.
  if (tag == "dateTime.iso8601") return XmlRpcValue::DateTime(std::string(Trim(text)));
  // A <nil> with non-blank text falls through and is reported as an unknown value type.
  if (tag == "nil" && IsBlank(text)) return XmlRpcValue::Nil();
  return Error::Msg(fmt::format("unknown value type <{}>", tag));
}

Result<XmlRpcValue> ParseValue(pugi::xml_node value, int depth) {
  if (depth > kMaxDepth) return Error::Msg("values nested too deeply");
  // With no element child the value is untyped: its text, blanks included, becomes a string, and
  // an empty <value/> becomes "".
  if (!value.find_child([](pugi::xml_node c) { return c.type() == pugi::node_element; }))
    return XmlRpcValue::String(TextOf(value));  // untyped: a string
  std::vector<pugi::xml_node> kids;
  if (Error e = ElementsOf(value, &kids); e.failed()) return e;
  // find_child has already found one element, so kids[0] exists; ElementsOf has also required any
  // text beside it to be blank.
  if (kids.size() > 1) return Error::Msg("<value> must hold one typed value");
  return ParseTyped(kids[0], depth);
}

Result<std::vector<XmlRpcValue>> ParseParams(pugi::xml_node params) {
  std::vector<XmlRpcValue> out;
  // A missing <params> is a null node and reads as no parameters.
  if (!params) return out;
  std::vector<pugi::xml_node> kids;
  if (Error e = ElementsOf(params, &kids); e.failed()) return e;
  for (pugi::xml_node p : kids) {
    if (std::string_view(p.name()) != "param") return Error::Msg("<params> may hold only <param>");
    Result<pugi::xml_node> value = OnlyChild(p, "value");
    if (!value.ok()) return value.error();
    Result<XmlRpcValue> v = ParseValue(*value, 0);
    if (!v.ok()) return v.error();
    out.push_back(std::move(*v));
  }
  return out;
}

// Loads `body` and returns its root element, which must be named `root`.
Result<pugi::xml_node> LoadRoot(pugi::xml_document* doc, std::string_view body, const char* root) {
  // The body is read as UTF-8 whatever encoding its XML declaration names.
  pugi::xml_parse_result r = doc->load_buffer(body.data(), body.size(), kParseFlags, pugi::encoding_utf8);
  if (!r) return Error::Msg(fmt::format("XML syntax error at offset {}: {}", r.offset, r.description()));
  // Only the document's top-level children are scanned, which is where a DOCTYPE node sits.
  for (pugi::xml_node n : doc->children())
    if (n.type() == pugi::node_doctype) return Error::Msg("XML with a DOCTYPE is not accepted");
  pugi::xml_node el = doc->document_element();
  if (std::string_view(el.name()) != root)
    return Error::Msg(fmt::format("expected <{}>, found <{}>", root, el.name()));
  return el;
}

void AppendValue(std::string* out, const XmlRpcValue& v);

void AppendStruct(std::string* out, const XmlRpcValue& v) {
  *out += "<struct>";
  // Names() and Items() are read in parallel: entry i of each makes member i.
  for (size_t i = 0; i < v.Items().size(); ++i) {
    *out += "<member><name>";
    *out += EscapeXmlText(v.Names()[i]);
    *out += "</name>";
    AppendValue(out, v.Items()[i]);
    *out += "</member>";
  }
  *out += "</struct>";
}

void AppendScalar(std::string* out, const char* tag, std::string_view text) {
  fmt::format_to(std::back_inserter(*out), "<{0}>{1}</{0}>", tag, text);
}

void AppendValue(std::string* out, const XmlRpcValue& v) {
  using T = XmlRpcValue::Type;
  *out += "<value>";
  switch (v.type()) {
    case T::kNil: *out += "<nil/>"; break;
    case T::kBoolean: AppendScalar(out, "boolean", v.AsBool() ? "1" : "0"); break;
    case T::kInt: {
      // Only values in the int32_t range use <int>: 2147483647 is written as
      // <int>2147483647</int>, while 2147483648 is written as <i8>.
      bool fits = v.AsInt() >= std::numeric_limits<int32_t>::min() &&
                  v.AsInt() <= std::numeric_limits<int32_t>::max();
      AppendScalar(out, fits ? "int" : "i8", std::to_string(v.AsInt()));
      break;
    }
    case T::kI8: AppendScalar(out, "i8", std::to_string(v.AsInt())); break;
    // fmt's "{}" writes the shortest text that reads back to the same double, so 0.1 is written as
    // "0.1".
    case T::kDouble: AppendScalar(out, "double", fmt::format("{}", v.AsDouble())); break;
    case T::kString: AppendScalar(out, "string", EscapeXmlText(v.AsString())); break;
    // A Base64 value keeps raw bytes in its string; they are encoded here, not escaped.
    case T::kBase64: AppendScalar(out, "base64", EncodeBase64(v.AsString())); break;
    case T::kDateTime: AppendScalar(out, "dateTime.iso8601", EscapeXmlText(v.AsString())); break;
    case T::kArray:
      *out += "<array><data>";
      for (const XmlRpcValue& item : v.Items()) AppendValue(out, item);
      *out += "</data></array>";
      break;
    case T::kStruct: AppendStruct(out, v); break;
  }
  *out += "</value>";
}

void AppendParams(std::string* out, const std::vector<XmlRpcValue>& params) {
  *out += "<params>";
  for (const XmlRpcValue& p : params) {
    *out += "<param>";
    AppendValue(out, p);
    *out += "</param>";
  }
  *out += "</params>";
}

constexpr const char* kProlog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Decodes one UTF-8 code point at s[i]; returns its length (0 if invalid).
size_t DecodeUtf8(std::string_view s, size_t i, uint32_t* cp) {
  unsigned char c = s[i];
  size_t n;
  uint32_t v;
  if (c < 0x80) { *cp = c; return 1; }
  // Lead bytes C0, C1 and F5 to FF never start a valid sequence, and a bare continuation byte (80
  // to BF) also lands in the final else.
  if (c >= 0xC2 && c <= 0xDF) { n = 2; v = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; v = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; v = c & 0x07; }
  else return 0;
  // A sequence cut off by the end of the input is invalid.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    unsigned char cc = s[i + k];
    if ((cc & 0xC0) != 0x80) return 0;
    v = (v << 6) | (cc & 0x3F);
  }
  // kMin, indexed by length, rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800,
  // so the function returns 0. Surrogates D800 to DFFF and values above 10FFFF are refused as
  // well.
  static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kMin[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

bool XmlAllows(uint32_t cp) {
  // This is the XML 1.0 character set: tab, LF, CR, and everything from 0x20 except the
  // surrogates, FFFE and FFFF.
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000;
}

}  // namespace

std::string EscapeXmlText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    size_t n = DecodeUtf8(s, i, &cp);
    // An invalid byte is replaced and skipped alone, so "A\xFFB" becomes "A", U+FFFD, "B". A valid
    // but disallowed character such as U+0001 is replaced whole.
    if (n == 0 || !XmlAllows(cp)) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      i += n == 0 ? 1 : n;
      continue;
    }
    switch (cp) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // A reader's line-end normalization would turn a raw CR into LF, while this character
      // reference comes through as CR.
      case '\r': out += "&#xD;"; break;
      default: out.append(s.substr(i, n));
    }
    i += n;
  }
  return out;
}

Result<XmlRpcCall> ParseMethodCall(std::string_view body) {
  pugi::xml_document doc;
  Result<pugi::xml_node> root = LoadRoot(&doc, body, "methodCall");
  if (!root.ok()) return root.error();
  pugi::xml_node name = root->child("methodName");
  if (!name) return Error::Msg("methodCall has no methodName");
  XmlRpcCall call;
  // The name is trimmed, so blanks around it in <methodName> do not count; an empty name is kept
  // as "".
  call.method = std::string(Trim(TextOf(name)));
  // A parameter error does not fail the whole parse: it is kept in params_error, and the method
  // name is still returned.
  Result<std::vector<XmlRpcValue>> params = ParseParams(root->child("params"));
  if (params.ok()) {
    call.params = std::move(*params);
  } else {
    call.params_error = params.error();
  }
  return call;
}

Result<XmlRpcResponse> ParseMethodResponse(std::string_view body) {
  pugi::xml_document doc;
  Result<pugi::xml_node> root = LoadRoot(&doc, body, "methodResponse");
  if (!root.ok()) return root.error();
  XmlRpcResponse resp;
  // A <fault> takes precedence, and any <params> next to it are not read.
  if (pugi::xml_node fault = root->child("fault")) {
    Result<pugi::xml_node> value = OnlyChild(fault, "value");
    if (!value.ok()) return value.error();
    Result<XmlRpcValue> v = ParseValue(*value, 0);
    if (!v.ok()) return v.error();
    const XmlRpcValue* code = v->Find("faultCode");
    const XmlRpcValue* text = v->Find("faultString");
    // Both fields must be present with these types; the code is then narrowed to int.
    if (!code || !code->IsInteger() || !text || text->type() != XmlRpcValue::Type::kString)
      return Error::Msg("fault without faultCode and faultString");
    resp.is_fault = true;
    resp.fault_code = static_cast<int>(code->AsInt());
    resp.fault_string = text->AsString();
    return resp;
  }
  Result<std::vector<XmlRpcValue>> params = ParseParams(root->child("params"));
  if (!params.ok()) return params.error();
  resp.params = std::move(*params);
  return resp;
}

std::string EncodeValue(const XmlRpcValue& value) {
  std::string out;
  AppendValue(&out, value);
  return out;
}

std::string EncodeResponse(const std::vector<XmlRpcValue>& params) {
  std::string out = kProlog;
  out += "<methodResponse>";
  AppendParams(&out, params);
  out += "</methodResponse>";
  return out;
}

std::string EncodeFault(int code, std::string_view message) {
  XmlRpcValue fault = XmlRpcValue::Struct();
  fault.Add("faultCode", XmlRpcValue::Int(code));
  fault.Add("faultString", XmlRpcValue::String(std::string(message)));
  std::string out = kProlog;
  out += "<methodResponse><fault>";
  AppendValue(&out, fault);
  out += "</fault></methodResponse>";
  return out;
}

std::string EncodeMethodCall(std::string_view method, const std::vector<XmlRpcValue>& params) {
  std::string out = kProlog;
  out += "<methodCall><methodName>";
  // The method name is escaped like any other text.
  out += EscapeXmlText(method);
  out += "</methodName>";
  AppendParams(&out, params);
  out += "</methodCall>";
  return out;
}

}  // namespace orvane::supervisor
