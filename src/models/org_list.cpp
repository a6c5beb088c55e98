/*
 * Maps the orglist relation of the HR database to ShituType, tying each column to the member that
 * holds it.
 */
#include "models/org_list.hpp"

namespace models {

const platform::record::Descriptor<ShituType>& ShituType::Desc() {
  using R = ShituType;
  // Built on the first call and shared by later ones; the language makes this first initialization
  // thread-safe. No column is declared with KeyCol, so id is described just like number or name.
  static const platform::record::Descriptor<R> d{"orglist",
                                                 {
                                                     BareCol("id", "id", &R::Id),
                                                     BareCol("number", "number", &R::Number),
                                                     BareCol("name", "name", &R::Name),
                                                     BareCol("superior", "superior", &R::Superior),
                                                     BareCol("typename", "typename", &R::TypeName),
                                                     Col("level", "level", &R::Level, 1),
                                                     Col("state", "state", &R::State, 1),
                                                 },
                                                 Db::kHr};
  return d;
}

}  // namespace models
