// The one shape of an outcome across the platform layers (MySQL, Redis, HTTP client, binding):
// ok, not found, or an error with its message; Result<T> adds the value of a success.
// Plain value types; copy freely between threads.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace platform {

inline constexpr const char* kRecordNotFound = "record not found";

class Status {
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
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}          // NOLINT: implicit from a value
  Result(Status status) : status_(std::move(status)) {}  // NOLINT: implicit from a failure

  bool IsOk() const { return value_.has_value(); }
  const Status& status() const { return status_; }
  const std::string& Message() const { return status_.Message(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  Status status_ = Status::Error("no value");
  std::optional<T> value_;
};

}  // namespace platform
