// Error values: the result of every operation that can fail.
//
// An Error is empty on success; otherwise it carries a message text and,
// for errors the control server hands to its clients unchanged, an XML-RPC
// fault code. Result<T> pairs a value with an Error. Both are plain values,
// safe to copy between threads.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace orvane {

class [[nodiscard]] Error {
 public:
  // The empty error: success.
  Error() = default;

  // A failure with a message text.
  static Error Msg(std::string message) { return Error(std::move(message), 0); }
  // A failure that is an XML-RPC fault: code and text go to the client as they are.
  static Error Fault(int code, std::string message) { return Error(std::move(message), code); }
  // A failure built from errno: "<context>: <strerror(err)>".
  static Error Errno(const std::string& context, int err);

  bool ok() const { return !failed_; }
  bool failed() const { return failed_; }
  const std::string& message() const { return message_; }
  // 0 when the error is not an XML-RPC fault.
  int fault_code() const { return fault_code_; }
  bool is_fault() const { return fault_code_ != 0; }
  // The message text, or "<nil>" for success (as logs print an absent error).
  std::string String() const { return failed_ ? message_ : "<nil>"; }

  // "<context>: <message>"; success stays success.
  Error Wrap(const std::string& context) const {
    if (ok()) return *this;
    Error e = *this;
    e.message_ = context + ": " + message_;
    return e;
  }

  friend bool operator==(const Error& a, const Error& b) {
    return a.failed_ == b.failed_ && a.message_ == b.message_ && a.fault_code_ == b.fault_code_;
  }

 private:
  Error(std::string message, int code)
      : failed_(true), message_(std::move(message)), fault_code_(code) {}

  bool failed_ = false;
  std::string message_;
  int fault_code_ = 0;
};

// A value or the error that kept it from being made.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : error_(std::move(error)) { assert(error_.failed()); }  // NOLINT

  bool ok() const { return error_.ok(); }
  const Error& error() const { return error_; }
  T& value() & { assert(ok()); return *value_; }
  const T& value() const& { assert(ok()); return *value_; }
  T&& value() && { assert(ok()); return std::move(*value_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::optional<T> value_;
  Error error_;
};

}  // namespace orvane
