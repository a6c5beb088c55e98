// The stored form of a change's fields: old and new values as JSON, NULL as null, and a secret
// field without either value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/change_log.hpp"

namespace {

using models::FieldChange;

TEST(ChangeLog, ChangesJsonKeepsValuesButNeverASecret) {
  struct Case {
    std::vector<FieldChange> fields;
    const char* stored;
  } cases[] = {
      {{}, "{}"},
      {{{"name", std::monostate{}, std::string("甲")}, {"level", int64_t{1}, int64_t{2}}},
       R"({"name":{"old":null,"new":"甲"},"level":{"old":1,"new":2}})"},
      {{{"id", uint64_t{7}, std::monostate{}}, {"weight", 1.5, 2.0}},
       R"({"id":{"old":7,"new":null},"weight":{"old":1.5,"new":2.0}})"},
      {{{"password", std::string("old-digest"), std::string("new-digest"), true}},
       R"({"password":{"changed":true}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(models::ChangesJson(c.fields), c.stored);
}

}  // namespace
