// The one fit policy: what a write does with a value that its column cannot hold (a number out of
// range, a text too long). The caller names the choice for numbers and for texts; a column that
// identifies the row (a staff number, a name matched on later writes) refuses it whatever the
// choice. Texts are never cut. Stateless; the column limits are read once per table and kept.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "models/table.hpp"
#include "platform/mysql/column_fit.hpp"
#include "platform/status.hpp"

namespace models {

using platform::mysql::Misfit;

// The fields of rec that its table's columns cannot hold (see platform/mysql/column_fit.hpp);
// an error when the table's limits cannot be read.
template <class T>
platform::Result<std::vector<Misfit>> Misfits(const T& rec, Db db = T::Desc().db) {
  auto limits = platform::mysql::ColumnLimitsOf(platform::mysql::HandleOf(db), T::Desc().table);
  if (!limits.IsOk()) return limits.status();
  return platform::mysql::CheckRecord(**limits, rec, T::Desc());
}

// The entries of a change set of T's table that their columns cannot hold.
template <class T>
platform::Result<std::vector<Misfit>> ChangeMisfits(const ValueMap& values, Db db = T::Desc().db) {
  auto limits = platform::mysql::ColumnLimitsOf(platform::mysql::HandleOf(db), T::Desc().table);
  if (!limits.IsOk()) return limits.status();
  return platform::mysql::CheckValues(**limits, values);
}

// Reads (and keeps) the column limits of each table ahead of a transaction that fits rows of
// them: read inside it they would need a second connection of the pool while the transaction
// holds one, and a pool full of such transactions would wait on itself. A failure is left to the
// fit inside, which reads again and reports it.
template <class... T>
void ReadLimitsAhead() {
  ((void)platform::mysql::ColumnLimitsOf(platform::mysql::HandleOf(T::Desc().db), T::Desc().table),
   ...);
}

// What becomes of a value that does not fit.
enum class OnMisfit {
  kLeaveOut,  // not written: a new row's column takes its default, a change keeps what is stored
  kZero,      // written as zero (0 or the empty text)
  kRefuse,    // the whole row, or change set, is not written
};

struct FitPolicy {
  OnMisfit numbers = OnMisfit::kLeaveOut;
  OnMisfit texts = OnMisfit::kLeaveOut;
  std::vector<std::string_view> identity{};  // columns whose misfit always refuses
};

// How a row or change set was made to fit: every value that did not fit, and whether the
// record is refused.
struct Fitted {
  std::vector<Misfit> misfits;
  bool refused = false;
};

namespace fit_detail {
inline OnMisfit ChoiceFor(const FitPolicy& policy, const Misfit& m) {
  if (std::find(policy.identity.begin(), policy.identity.end(), m.column) != policy.identity.end())
    return OnMisfit::kRefuse;
  return m.kind == Misfit::Kind::kRange ? policy.numbers : policy.texts;
}
}  // namespace fit_detail

// Makes row fit its table before an insert. For a new row leaving a value out and zeroing it
// are one thing: the zero value, which the insert rule turns into the column default. An error
// when the limits cannot be read.
template <class T>
platform::Result<Fitted> FitRow(T& row, const FitPolicy& policy) {
  auto misfits = Misfits(row);
  if (!misfits.IsOk()) return misfits.status();
  const auto& desc = T::Desc();
  Fitted out;
  for (const auto& m : *misfits) {
    if (fit_detail::ChoiceFor(policy, m) == OnMisfit::kRefuse)
      out.refused = true;
    else if (m.field < desc.fields.size())
      platform::record::Set(row, desc.fields[m.field],
                            m.kind == Misfit::Kind::kRange ? Value{int64_t{0}} : Value{});
  }
  out.misfits = std::move(*misfits);
  return out;
}

// Makes a change set of T's table fit before an update: a value left out is taken out of the
// set, a zeroed one set to zero; a refused set is left as it was, for the caller not to write.
template <class T>
platform::Result<Fitted> FitChanges(ValueMap& changes, const FitPolicy& policy) {
  auto misfits = ChangeMisfits<T>(changes);
  if (!misfits.IsOk()) return misfits.status();
  Fitted out;
  for (const auto& m : *misfits)
    if (fit_detail::ChoiceFor(policy, m) == OnMisfit::kRefuse) out.refused = true;
  if (!out.refused)
    for (const auto& m : *misfits) {
      if (fit_detail::ChoiceFor(policy, m) == OnMisfit::kLeaveOut)
        changes.erase(m.column);
      else
        changes[m.column] =
            m.kind == Misfit::Kind::kRange ? Value{int64_t{0}} : Value{std::string()};
    }
  out.misfits = std::move(*misfits);
  return out;
}

// Why each value of row does not fit its column, under the caller's name for it (label(column),
// e.g. "memberoffamily[0].company" for family_members.company): what a caller that refuses the
// record is told. Empty when the row fits; an error when the limits cannot be read.
template <class T, class Label>
platform::Result<std::vector<std::string>> RefusedValues(const T& row, Label label) {
  auto misfits = Misfits(row);
  if (!misfits.IsOk()) return misfits.status();
  std::vector<std::string> out;
  for (const auto& m : *misfits) {
    // A reason starts with the column's name; the caller's name takes its place.
    const std::string_view rest = std::string_view(m.reason).substr(m.column.size());
    out.push_back(label(m.column) + std::string(rest));
  }
  return out;
}

}  // namespace models
