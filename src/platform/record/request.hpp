// Request records declared in one short block from pieces: a JSON-only field (In, Secret), a
// nested record or list of records (Nest), and every field of an embedded record (Embed):
//
//   struct addGovClassInfo {
//     std::string Name;
//     int64_t Level = 0;
//     HR_REQUEST(addGovClassInfo, In("name", &R::Name), In("level", &R::Level))
//   };
#pragma once

#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/record/json.hpp"
#include "platform/record/record.hpp"

namespace platform::record {

template <class B, class M>
struct InPiece {
  std::string_view json;
  M B::*member;
  bool secret;
};

// A request field: JSON key only, no column.
template <class B, class M>
constexpr InPiece<B, M> In(std::string_view json, M B::*member) {
  return {json, member, false};
}
// A request field that never shows in an answer or a log line (a password).
template <class B, class M>
constexpr InPiece<B, M> Secret(std::string_view json, M B::*member) {
  return {json, member, true};
}

// Every field of the base record B, in its order.
template <class B>
struct Embed {};

namespace detail {
template <class R, class B, class M>
void AddPiece(std::vector<Field<R>>& out, const InPiece<B, M>& p) {
  static_assert(std::is_base_of_v<B, R> || std::is_same_v<B, R>);
  out.push_back(Field<R>{
      .column = {}, .json = p.json, .member = static_cast<M R::*>(p.member), .secret = p.secret});
}
template <class R>
void AddPiece(std::vector<Field<R>>& out, const Field<R>& f) {
  out.push_back(f);
}
template <class R, class B>
void AddPiece(std::vector<Field<R>>& out, Embed<B>) {
  for (auto& f : B::Desc().template Extend<R>({}).fields) out.push_back(std::move(f));
}
}  // namespace detail

// Every request record the program declares, by name, with a probe that binds a body into a
// fresh record and renders it: what the fuzz targets drive. Filled during static
// initialisation, read-only afterwards.
struct RequestRecord {
  std::string_view name;
  void (*probe)(std::string_view body);
  std::vector<std::string_view> (*keys)();  // the JSON keys of its fields
};
std::vector<RequestRecord>& RequestRecords();

namespace detail {
// Kept out of line: inlined into a probe of a small record, the visitor's branches for other
// field types look to the compiler like reads past the record.
template <class T>
[[gnu::noinline]] void BindAndRender(std::string_view body, T& rec) {
  (void)Bind(body, rec);
  (void)Dump(ToJson(rec));
}
}  // namespace detail

template <class T>
bool RegisterRequest(std::string_view name) {
  RequestRecords().push_back({name,
                              [](std::string_view body) {
                                T rec;
                                detail::BindAndRender(body, rec);
                              },
                              [] {
                                std::vector<std::string_view> keys;
                                for (const auto& f : T::Desc().fields) keys.push_back(f.json);
                                return keys;
                              }});
  return true;
}

template <class R, class... Pieces>
Descriptor<R> RequestDescriptor(const Pieces&... pieces) {
  Descriptor<R> d{"", {}};
  (detail::AddPiece<R>(d.fields, pieces), ...);
  return d;
}

}  // namespace platform::record

// Declares the request record's descriptor from its pieces; R names the record inside.
#define HR_REQUEST(Type, ...)                                                            \
  static const ::platform::record::Descriptor<Type>& Desc() {                            \
    using R [[maybe_unused]] = Type;                                                     \
    using ::platform::record::In, ::platform::record::Secret, ::platform::record::Embed, \
        ::platform::record::Nest;                                                        \
    static const auto d = ::platform::record::RequestDescriptor<Type>(__VA_ARGS__);      \
    return d;                                                                            \
  }                                                                                      \
  static inline const bool registered_request_ = ::platform::record::RegisterRequest<Type>(#Type);
