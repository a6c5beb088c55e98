// The one shape of an outcome across the platform layers (MySQL, Redis, HTTP client, binding):
// ok, not found, or an error with its message; Result<T> adds the value of a success.
// Plain value types; copy freely between threads.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace platform {

inline constexpr const char* kRecordNotFound = "record not found";

class [[nodiscard]] Status {
 public:
  enum class Code { kOk, kNotFound, kError };

  Status() = default;
  static Status NotFound() { return Status(Code::kNotFound, kRecordNotFound); }
  static Status Error(std::string message) { return Status(Code::kError, std::move(message)); }

  bool IsOk() const { return code_ == Code::kOk; }
  bool IsNotFound() const { return code_ == Code::kNotFound; }
  bool IsError() const { return code_ == Code::kError; }
  Code code() const { return code_; }
  // Empty when ok; "record not found" when not found; the failure's text otherwise.
  const std::string& Message() const { return message_; }

 private:
  Status(Code code, std::string message) : code_(code), message_(std::move(message)) {}
  Code code_ = Code::kOk;
  std::string message_;
};

// A value, or the Status that says why there is none.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}          // NOLINT: implicit from a value
  Result(Status status) : status_(std::move(status)) {}  // NOLINT: implicit from a failure

  bool IsOk() const { return value_.has_value(); }
  const Status& status() const { return status_; }
  const std::string& Message() const { return status_.Message(); }
  // Reading the value of a failure is a fault of the caller: it throws, and the request's
  // recovery answers 500, rather than reading an empty optional.
  T& operator*() { return Checked(); }
  const T& operator*() const { return const_cast<Result*>(this)->Checked(); }
  T* operator->() { return &Checked(); }
  const T* operator->() const { return &**this; }

 private:
  T& Checked() {
    if (!value_) throw std::logic_error("value of a failed result read: " + status_.Message());
    return *value_;
  }

  Status status_ = Status::Error("no value");
  std::optional<T> value_;
};

}  // namespace platform
