// Fuzzes the JSON reader: any input must decode or fail without a crash,
// into a record with every kind of field and into a generic value; and what
// decoded must write out as text that reads back to the same writing.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_decode.h"
#include "base/json_value.h"

namespace fuzz {

struct Inner {
  std::string S;
  int64_t I = 0;
  uint16_t P = 0;
  bool B = false;
  double D = 0;
};
void DescribeJson(orvane::json::Fields<Inner>& f) {
  f("S", &Inner::S)("I", &Inner::I)("P", &Inner::P)("B", &Inner::B)("D", &Inner::D);
}

struct Outer {
  std::vector<Inner> List;
  Inner One;
  std::vector<std::vector<std::string>> Cmd;
  std::map<std::string, std::string> Env;
  orvane::json::JsonValue Any;
};
void DescribeJson(orvane::json::Fields<Outer>& f) {
  f("List", &Outer::List)("One", &Outer::One)("Cmd", &Outer::Cmd)("Env", &Outer::Env)("Any",
                                                                                      &Outer::Any);
}

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::Outer record;
  if (orvane::json::Decode(text, &record).ok()) {
    std::string once = orvane::json::Encode(record);
    fuzz::Outer again;
    if (orvane::json::Decode(once, &again).failed()) std::abort();
    if (orvane::json::Encode(again) != once) std::abort();
  }
  orvane::json::JsonValue value;
  if (orvane::json::Decode(text, &value).ok()) {
    orvane::json::JsonValue again;
    if (orvane::json::Decode(value.Serialize(), &again).failed() || !(again == value)) std::abort();
  }
  fuzz::Inner first;
  (void)orvane::json::DecodeFirst(text, &first);
  return 0;
}
