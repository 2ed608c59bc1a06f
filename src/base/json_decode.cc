#include "base/json_decode.h"

#include <exception>
#include <nlohmann/json.hpp>

namespace orvane::json {
namespace detail {
namespace {

constexpr size_t kMaxDepth = 10000;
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
  bool key(Json::string_t& k) {
    Frame& f = stack_.back();
    f.pending_name.clear();
    f.pending = f.container->Member(k, &f.pending_name);
    if (!f.pending) f.pending = std::make_unique<SkipSink>();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    std::string text = e.what();
    size_t cut = text.find("] ");  // drop the library's "[json.exception...]" tag
    return Fail(Error::Msg(cut == std::string::npos ? text : text.substr(cut + 2)));
  }

 private:
  struct Frame {
    std::unique_ptr<Container> container;
    bool object = false;
    std::string name;  // the field this container fills
    std::unique_ptr<Sink> pending;
    std::string pending_name;
  };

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
    if (stack_.size() >= kMaxDepth) return Fail(Error::Msg("exceeded max depth"));
    std::unique_ptr<Container> c = object ? s->Object() : s->Array();
    if (!c) return TypeError(object ? "object" : "array", *s);
    std::string name = stack_.empty() ? std::string() : stack_.back().pending_name;
    stack_.push_back(Frame{std::move(c), object, std::move(name), nullptr, {}});
    return true;
  }

  bool Close() {
    stack_.pop_back();
    return true;
  }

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
bool ValueSink::Num(const Number& n) {
  *t_ = JsonValue(n.AsDouble());
  return true;
}
bool ValueSink::Str(std::string& s) {
  *t_ = JsonValue(std::move(s));
  return true;
}

std::unique_ptr<Container> ValueSink::Object() {
  t_->Reset(JsonValue::Kind::kObject);
  return std::make_unique<ValueContainer>(t_);
}

std::unique_ptr<Container> ValueSink::Array() {
  t_->Reset(JsonValue::Kind::kArray);
  return std::make_unique<ValueContainer>(t_);
}

Error Parse(std::string_view text, Sink& root, bool first_only) {
  if (first_only && OnlyWhiteSpace(text)) return Error::Msg(kEndOfInput);
  Handler handler(&root);
  try {
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &handler,
                                        nlohmann::json::input_format_t::json, !first_only);
    if (!ok && handler.error().ok()) return Error::Msg("invalid JSON");
  } catch (const std::exception& e) {
    return Error::Msg(e.what());
  }
  return handler.error();
}

}  // namespace detail

bool IsEndOfInput(const Error& err) { return err.failed() && err.message() == "EOF"; }

}  // namespace orvane::json
