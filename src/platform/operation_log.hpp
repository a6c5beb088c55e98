// Operation log of the synchronisation and the schedule: one file per day in one folder per
// month under a base folder. Every line is one append, so concurrent writers never interleave
// within a line; safe from any thread.
#pragma once

#include <charconv>
#include <exception>
#include <ostream>
#include <ranges>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/console.hpp"
#include "platform/record/json.hpp"

namespace platform {

// Makes the folder (not its parents, mode 0777) when it is missing. True when it is there
// afterwards; a status request that fails for another reason than absence also counts as there.
bool PathExists(const std::string& path);

// Appends "<level word><YYYY/MM/DD> <hh:mm:ss> [<message>]\n" to today's file under base
// ("./<base>/<YYYYMM>/<YYYYMMDD>.log"). Writes nothing when the month folder cannot be made;
// ends the process (status 1) when the file cannot be opened. cls picks the level word:
// e i w add del edit write, anything else Trace.
void AppendOperationLog(std::string_view base, std::string_view cls, std::string_view message);

namespace detail {

template <class T>
struct IsVariant : std::false_type {};
template <class... Ts>
struct IsVariant<std::variant<Ts...>> : std::true_type {};

template <class T>
concept Streamable = requires(std::ostream& os, const T& v) {
  os << v;
};

template <class T>
concept Record = requires {
  T::Desc().fields;
};

template <class T>
concept KeyedMap = requires {
  typename T::key_type;
  typename T::mapped_type;
};

template <class T>
void AppendLogItem(std::string& out, const T& v);

// A record as "{v1 v2 ...}" in descriptor order; secret fields are written empty.
template <class T>
void AppendRecord(std::string& out, const T& rec) {
  out += '{';
  bool first = true;
  for (const auto& f : T::Desc().fields) {
    if (!first) out += ' ';
    first = false;
    if (f.secret) continue;
    std::visit(
        [&](const auto& p) {
          if constexpr (std::is_same_v<std::decay_t<decltype(p)>, platform::record::Nested<T>>)
            AppendLogValue(out, platform::record::Dump(p.ops->Render(rec)));
          else if constexpr (std::is_same_v<std::decay_t<decltype(rec.*p)>,
                                            platform::record::OptionalIntList>)
            rec.*p ? AppendLogItem(out, *(rec.*p)) : AppendLogItem(out, std::monostate{});
          else
            AppendLogItem(out, rec.*p);
        },
        f.member);
  }
  out += '}';
}

// One message item in its default text form: texts as they are (each cut to
// platform::kLogValueLimit), numbers in decimal, true and false, exceptions by their text, lists as
// "[a b c]", variants by their value (empty: null), records as "{a b c}", maps (change sets) as
// "map[k1:v1 k2:v2]" in key order.
template <class T>
void AppendLogItem(std::string& out, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_same_v<T, char>) {
    out += v;
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    AppendLogValue(out, std::string_view(v));
  } else if constexpr (std::is_arithmetic_v<T>) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
  } else if constexpr (std::is_same_v<T, std::monostate>) {
    out += "null";
  } else if constexpr (IsVariant<T>::value) {
    std::visit([&](const auto& alt) { AppendLogItem(out, alt); }, v);
  } else if constexpr (std::is_base_of_v<std::exception, T>) {
    AppendLogValue(out, v.what());
  } else if constexpr (Record<T>) {
    AppendRecord(out, v);
  } else if constexpr (KeyedMap<T>) {
    out += "map[";
    bool first = true;
    for (const auto& [key, value] : v) {
      if (!first) out += ' ';
      first = false;
      AppendLogItem(out, key);
      out += ':';
      AppendLogItem(out, value);
    }
    out += ']';
  } else if constexpr (std::ranges::input_range<const T>) {
    out += '[';
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ' ';
      first = false;
      AppendLogItem(out, e);
    }
    out += ']';
  } else {
    static_assert(Streamable<T>, "WriteLog item has no text form");
    std::ostringstream os;
    os << v;
    AppendLogValue(out, os.str());
  }
}

}  // namespace detail

// The items in their text forms, separated by one space (a diagnostic line's text).
template <class... Items>
std::string LogText(const Items&... items) {
  std::string message;
  [[maybe_unused]] bool first = true;  // unused when there are no items
  (
      [&] {
        if (!first) message += ' ';
        first = false;
        detail::AppendLogItem(message, items);
      }(),
      ...);
  return message;
}

}  // namespace platform
