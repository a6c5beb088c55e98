/*
 * Parses JSON bodies, looks up members and writes JSON text. A body passes a cheap depth scan
 * before the real parser sees it, and failures come back as a Status rather than an exception.
 * Writing copies plain strings directly and leaves the others to the library. Two process-wide
 * lists also live here: objects kept alive and request records.
 */
#include "platform/record/json.hpp"
#include "platform/record/json_depth.hpp"
#include "platform/record/request.hpp"

#include "platform/text.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace platform::record {

namespace {
// Deeper bodies are refused before parsing: no request record nests more than a few levels,
// and walking thousands of levels would exhaust a handler's stack.
constexpr int kMaxDepth = 64;
}  // namespace

// Counts open brackets without parsing: "[[1],{}]" gives 2. It stops early with limit + 1, so a
// result above limit means only "too deep".
int NestingDepth(std::string_view text, int limit) {
  int depth = 0, deepest = 0;
  bool in_text = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_text) {
      // Skipping the character after a backslash keeps an escaped quote from ending the string, so
      // brackets in text are not counted.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_text = false;
    } else if (c == '"') {
      in_text = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return limit + 1;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

Result<Json> ParseDocument(std::string_view body) {
  if (body.empty()) return Status::Error("EOF");
  if (NestingDepth(body, kMaxDepth) > kMaxDepth) return Status::Error("json: nesting too deep");
  // With exceptions off, bad input yields a discarded value, tested next.
  Json parsed = Json::parse(body.begin(), body.end(), nullptr, false);
  if (parsed.is_discarded()) return Status::Error("invalid JSON");
  return parsed;
}

Result<Json> ParseObject(std::string_view body) {
  auto doc = ParseDocument(body);
  if (!doc.IsOk()) return doc;
  Json parsed = std::move(*doc);
  if (!parsed.is_object())
    return Status::Error("json: cannot decode " + std::string(parsed.type_name()) +
                         " into an object");
  return parsed;
}

// obj must be an object, or get_ref throws. An exact match wins over one differing in case, hence
// two passes. The pointer refers into obj and lives no longer than that member.
const Json* FindKey(const Json& obj, std::string_view key) {
  const auto& members = obj.get_ref<const Json::object_t&>();
  for (const auto& [k, v] : members)
    if (k == key) return &v;
  for (const auto& [k, v] : members)
    if (EqualsNoCase(k, key)) return &v;
  return nullptr;
}

namespace detail {

void KeepForever(std::shared_ptr<const void> object) {
  static std::mutex mu;
  // Allocated and never deleted, so the kept objects also outlive static destruction at exit.
  static auto* kept = new std::vector<std::shared_ptr<const void>>();
  std::lock_guard lock(mu);
  kept->push_back(std::move(object));
}

}  // namespace detail

namespace {

// Valid UTF-8 without control characters, quotes or backslashes: written as it is.
bool Plain(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == '"' || c == '\\' || c == 0x7f) return false;
      ++i;
      continue;
    }
    size_t n;
    uint32_t cp;
    if (c >= 0xc2 && c <= 0xdf) {
      n = 1, cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      n = 2, cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + n, so a sequence cut off by the end is refused.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      // Each continuation byte adds six bits: E4 B8 AD gives 0x4, 0x138, then 0x4E2D.
      cp = (cp << 6) | (cc & 0x3f);
    }
    // Overlong forms, surrogates and values past the last code point.
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  if (Plain(text)) {
    out += '"';
    out += text;
    out += '"';
    return;
  }
  // Escapes and broken UTF-8 are rare: the library writes those exactly as Dump would.
  out += Dump(Json(std::string(text)));
}

std::string Dump(const Json& value) {
  // Compact, with non-ASCII text left unescaped; invalid UTF-8 is replaced instead of throwing.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Built on first call, so it is usable even during static initialisation. Callers share one list,
// and no lock guards it here.
std::vector<RequestRecord>& RequestRecords() {
  static std::vector<RequestRecord> records;
  return records;
}

}  // namespace platform::record
