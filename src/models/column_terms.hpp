// Conditions and Where fragments that name their column through the record's descriptor (see
// Col), so that a misspelt or renamed member fails to compile. Stateless.
#pragma once

#include <string>
#include <utility>

#include "models/table.hpp"

namespace models {

// The condition "member's column equals value".
template <class T, class V>
ConditionMap ColumnIs(V T::*member, Value value) {
  return {{Col(member), std::move(value)}};
}

// "`column` = ?", "`column` IN ?" and "`column` LIKE ?" of member, for a builder's Where.
template <class T, class V>
std::string ColumnEquals(V T::*member) {
  return "`" + Col(member) + "` = ?";
}
template <class T, class V>
std::string ColumnIn(V T::*member) {
  return "`" + Col(member) + "` IN ?";
}
template <class T, class V>
std::string ColumnLike(V T::*member) {
  return "`" + Col(member) + "` LIKE ?";
}

// A select list of members' columns ("id,name"), each named as Col names it.
template <class T, class... V>
std::string ColumnList(V T::*... members) {
  std::string list;
  for (const std::string* column : {&Col(members)...}) {
    if (!list.empty()) list += ',';
    list += *column;
  }
  return list;
}

}  // namespace models
