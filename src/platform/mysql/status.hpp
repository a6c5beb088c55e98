// Outcome of a database call as a value: ok, not found, or a database error with its message.
// Plain value type; copy freely between threads.
#pragma once

#include <string>
#include <utility>

namespace platform::mysql {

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
  // Empty when ok; "record not found" when not found; the database's text otherwise.
  const std::string& Message() const { return message_; }

 private:
  Status(Code code, std::string message) : code_(code), message_(std::move(message)) {}
  Code code_ = Code::kOk;
  std::string message_;
};

}  // namespace platform::mysql
