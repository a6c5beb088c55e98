// The read-only relation orglist of the HR schema: organizations with the name and level of their
// type, defined by the database. Plain record; reads are safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "models/table.hpp"

namespace models {

struct ShituType {
  int64_t Id = 0;
  std::string Number{};
  std::string Name{};
  int64_t Superior = 0;
  std::string TypeName{};
  int64_t Level = 0;
  int64_t State = 0;

  static const platform::record::Descriptor<ShituType>& Desc();
  std::string TableName() const { return TableNameOf<ShituType>(); }
};

}  // namespace models
