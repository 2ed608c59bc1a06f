/*
 * Parses JSON text through nlohmann's SAX interface into a tree of Sink and Container objects that
 * write straight into the caller's typed targets. Parse first repairs invalid UTF-8 and lone
 * surrogate escapes, then runs sax_parse with a Handler. The Handler keeps one Frame per open
 * object or array, asks the top container for a sink for each key or element, and routes each
 * value to that sink. Members a container declines go to SkipSink, which accepts anything. Parse
 * returns the Handler's recorded error, whose type mismatches name a dotted field path.
 */
#include "base/json_decode.h"

#include <cctype>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>

namespace orvane::json {
namespace detail {
namespace {

// Handler refuses to open a container when this many are already open.
constexpr size_t kMaxDepth = 10000;
// DecodeFirst's end-of-input error text; IsEndOfInput compares messages against the same text.
constexpr const char* kEndOfInput = "EOF";

// Swallows a value of any shape: the value of a key no field takes.
class SkipSink : public Sink {
 public:
  std::string_view TypeName() const override { return "any"; }
  bool Bool(bool) override { return true; }
  bool Num(const Number&) override { return true; }
  bool Str(std::string&) override { return true; }
  std::unique_ptr<Container> Object() override;
  std::unique_ptr<Container> Array() override;
};

class SkipContainer : public Container {
 public:
  std::unique_ptr<Sink> Member(const std::string&, std::string*) override {
    return std::make_unique<SkipSink>();
  }
  std::unique_ptr<Sink> Element() override { return std::make_unique<SkipSink>(); }
};

std::unique_ptr<Container> SkipSink::Object() { return std::make_unique<SkipContainer>(); }
std::unique_ptr<Container> SkipSink::Array() { return std::make_unique<SkipContainer>(); }

// Fills a JsonValue object or array. A repeated key resets its slot, so the last occurrence
// replaces the earlier one instead of merging with it.
class ValueContainer : public Container {
 public:
  explicit ValueContainer(JsonValue* t) : t_(t) {}
  std::unique_ptr<Sink> Member(const std::string& key, std::string* name) override {
    *name = key;
    JsonValue& slot = t_->object()[key];
    slot = JsonValue();
    return std::make_unique<ValueSink>(&slot);
  }
  std::unique_ptr<Sink> Element() override {
    // The pointer to back() is used only while this element is read; the next Element call, which
    // may reallocate, comes after it is finished.
    t_->array().emplace_back();
    return std::make_unique<ValueSink>(&t_->array().back());
  }

 private:
  JsonValue* t_;
};

// Drives the sinks from the reader's events, one open container per level.
class Handler {
 public:
  using Json = nlohmann::json;

  explicit Handler(Sink* root) : root_(root) {}
  const Error& error() const { return error_; }

  bool null() {
    return Scalar("null", [](Sink* s) { return s->Null(); });
  }
  bool boolean(bool b) {
    return Scalar("boolean", [b](Sink* s) { return s->Bool(b); });
  }
  bool number_integer(Json::number_integer_t v) {
    Number n;
    n.integer = v;
    return NumberValue(n);
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    Number n;
    n.kind = Number::Kind::kUnsigned;
    n.unsigned_value = v;
    return NumberValue(n);
  }
  // raw keeps the literal text, so "1.50" appears as written in error messages; Text copies it
  // because raw is a view valid only during this callback.
  bool number_float(Json::number_float_t v, const Json::string_t& raw) {
    Number n;
    n.kind = Number::Kind::kFloat;
    n.floating = v;
    n.raw = raw;
    return NumberValue(n);
  }
  bool string(Json::string_t& s) {
    return Scalar("string", [&s](Sink* k) { return k->Str(s); });
  }
  bool binary(Json::binary_t&) { return Fail(Error::Msg("binary values are not JSON")); }
  bool start_object(std::size_t) { return Open(true); }
  bool start_array(std::size_t) { return Open(false); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  // Sets the sink for the value that follows the key. An unknown field gets SkipSink and an empty
  // pending_name, so it adds nothing to error paths.
  bool key(Json::string_t& k) {
    Frame& f = stack_.back();
    f.pending_name.clear();
    f.pending = f.container->Member(k, &f.pending_name);
    if (!f.pending) f.pending = std::make_unique<SkipSink>();
    return true;
  }
  // Turns "[json.exception.parse_error.101] parse error at ..." into "parse error at ...".
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    std::string text = e.what();
    size_t cut = text.find("] ");  // drop the library's "[json.exception...]" tag
    return Fail(Error::Msg(cut == std::string::npos ? text : text.substr(cut + 2)));
  }

 private:
  // name comes from the parent's pending_name when the frame opens; pending owns the sink of the
  // value after the latest key.
  struct Frame {
    std::unique_ptr<Container> container;
    bool object = false;
    std::string name;  // the field this container fills
    std::unique_ptr<Sink> pending;
    std::string pending_name;
  };

  // The root sink takes the top-level value. Arrays get a new element sink per value, which clears
  // pending_name so that elements add no path part. Objects reuse the sink chosen by key.
  Sink* Next() {
    if (stack_.empty()) return root_;
    Frame& f = stack_.back();
    if (!f.object) {
      f.pending_name.clear();
      f.pending = f.container->Element();
      if (!f.pending) f.pending = std::make_unique<SkipSink>();
    }
    return f.pending.get();
  }

  template <typename F>
  bool Scalar(std::string_view what, F&& deliver) {
    Sink* s = Next();
    return deliver(s) || TypeError(what, *s);
  }

  bool NumberValue(const Number& n) {
    Sink* s = Next();
    return s->Num(n) || TypeError("number " + n.Text(), *s);
  }

  bool Open(bool object) {
    Sink* s = Next();
    // Runs after Next, so an array element slot may already exist when depth fails.
    if (stack_.size() >= kMaxDepth) return Fail(Error::Msg("exceeded max depth"));
    std::unique_ptr<Container> c = object ? s->Object() : s->Array();
    // A null container means the kind does not fit, for example an object sent to a string field.
    if (!c) return TypeError(object ? "object" : "array", *s);
    std::string name = stack_.empty() ? std::string() : stack_.back().pending_name;
    stack_.push_back(Frame{std::move(c), object, std::move(name), nullptr, {}});
    return true;
  }

  bool Close() {
    stack_.pop_back();
    return true;
  }

  // For example, decoding {"Type":5} into a record: the root frame has an empty name and
  // pending_name is "Type". The error then reads "cannot decode number 5 into field Type of type
  // string".
  std::string Path() const {
    std::string path;
    auto add = [&path](const std::string& part) {
      if (part.empty()) return;
      if (!path.empty()) path += '.';
      path += part;
    };
    for (const Frame& f : stack_) add(f.name);
    if (!stack_.empty()) add(stack_.back().pending_name);
    return path;
  }

  bool TypeError(std::string_view what, const Sink& s) {
    std::string path = Path();
    std::string where = path.empty() ? "value" : "field " + path;
    return Fail(
        Error::Msg(fmt::format("cannot decode {} into {} of type {}", what, where, s.TypeName())));
  }

  bool Fail(Error e) {
    error_ = std::move(e);
    return false;
  }

  Sink* root_;
  std::vector<Frame> stack_;
  Error error_;
};

bool IsHex4(std::string_view s, size_t i) {
  if (i + 4 > s.size()) return false;
  for (size_t k = i; k < i + 4; ++k)
    if (!std::isxdigit(static_cast<unsigned char>(s[k]))) return false;
  return true;
}

// True when s[i...] is a \u escape of a code unit in [lo, hi].
bool EscapeInRange(std::string_view s, size_t i, unsigned lo, unsigned hi) {
  if (i + 1 >= s.size() || s[i] != '\\' || s[i + 1] != 'u' || !IsHex4(s, i + 2)) return false;
  unsigned v = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    char h = static_cast<char>(std::tolower(static_cast<unsigned char>(s[k])));
    v = v * 16 + static_cast<unsigned>(h <= '9' ? h - '0' : h - 'a' + 10);
  }
  return v >= lo && v <= hi;
}

// The text as a lenient reader sees it: every byte that is not part of valid
// UTF-8 becomes U+FFFD, and so does every \u escape of a lone surrogate.
// Returns `text` itself when nothing needs repair, else the repaired copy
// kept in *storage.
std::string_view Repair(std::string_view text, std::string* storage) {
  bool in_string = false, changed = false;
  size_t copied = 0;
  auto replace = [&](size_t i, size_t len, std::string_view with) {
    storage->append(text.substr(copied, i - copied));
    storage->append(with);
    copied = i + len;
    changed = true;
  };
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // A length of 0 marks a byte that starts no valid sequence; it alone is replaced and the
      // scan moves on by one byte.
      size_t n = Utf8SequenceLength(text, i);
      if (n == 0) replace(i, 1, "\xEF\xBF\xBD");
      i += n == 0 ? 1 : n;
    } else if (c == '"') {
      in_string = !in_string;
      ++i;
    } else if (!in_string || c != '\\') {
      ++i;
    } else if (EscapeInRange(text, i, 0xD800, 0xDBFF) &&
               EscapeInRange(text, i + 6, 0xDC00, 0xDFFF)) {
      i += 12;  // a proper pair
    } else if (EscapeInRange(text, i, 0xD800, 0xDFFF)) {
      replace(i, 6, "\\ufffd");
      i += 6;
    } else {
      // Skipping two characters means an escaped quote never toggles in_string.
      i += 2;  // any other escape, whose second character cannot end the string
    }
  }
  // Without changes, the original view is returned and nothing is copied.
  if (!changed) return text;
  storage->append(text.substr(copied));
  return *storage;
}

bool OnlyWhiteSpace(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::string Number::Text() const {
  switch (kind) {
    case Kind::kInteger:
      return std::to_string(integer);
    case Kind::kUnsigned:
      return std::to_string(unsigned_value);
    case Kind::kFloat:
      return std::string(raw);
  }
  return {};
}

// Integers beyond 2^53 lose precision when converted.
double Number::AsDouble() const {
  switch (kind) {
    case Kind::kInteger:
      return static_cast<double>(integer);
    case Kind::kUnsigned:
      return static_cast<double>(unsigned_value);
    case Kind::kFloat:
      return floating;
  }
  return 0;
}

bool ValueSink::Null() {
  t_->Reset(JsonValue::Kind::kNull);
  return true;
}
bool ValueSink::Bool(bool b) {
  *t_ = JsonValue(b);
  return true;
}
// Every number becomes a double inside a JsonValue.
bool ValueSink::Num(const Number& n) {
  *t_ = JsonValue(n.AsDouble());
  return true;
}
bool ValueSink::Str(std::string& s) {
  *t_ = JsonValue(std::move(s));
  return true;
}

// The target is reset to an empty object before members arrive, so an earlier value is replaced
// entirely.
std::unique_ptr<Container> ValueSink::Object() {
  t_->Reset(JsonValue::Kind::kObject);
  return std::make_unique<ValueContainer>(t_);
}

std::unique_ptr<Container> ValueSink::Array() {
  t_->Reset(JsonValue::Kind::kArray);
  return std::make_unique<ValueContainer>(t_);
}

Error Parse(std::string_view text, Sink& root, bool first_only) {
  // Checked before repair, so text of white space only, or empty text, reports end of input
  // instead of a syntax error.
  if (first_only && OnlyWhiteSpace(text)) return Error::Msg(kEndOfInput);
  std::string repaired;
  text = Repair(text, &repaired);
  Handler handler(&root);
  try {
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &handler,
                                        nlohmann::json::input_format_t::json, !first_only);
    // Fallback message for when the parser stopped without the Handler having recorded a reason.
    if (!ok && handler.error().ok()) return Error::Msg("invalid JSON");
  } catch (const std::exception& e) {
    return Error::Msg(e.what());
  }
  return handler.error();
}

}  // namespace detail

// Matches on the message text alone, so any failed Error whose message is exactly "EOF" counts.
bool IsEndOfInput(const Error& err) { return err.failed() && err.message() == "EOF"; }

}  // namespace orvane::json
