// The rules every administration handler shares — the id rule of reads, edits and
// state-or-delete, the refusals of an edit, the state change and the paging of lists — as one
// table of cases over every route that uses them. What a route does beyond them is tested in
// its own suite.
#include <string>
#include <vector>

#include "org_fixture.hpp"
#include "support/answers.hpp"
#include "support/database.hpp"

namespace {

using orgtest::BadBody;
using orgtest::Envelope;
using orgtest::Json;
using testsupport::ListIds;
using testsupport::MustExec;
using testsupport::Scalar;

// Runs shared tables of request bodies against every entry of Entities(), which ties a database
// table to its four routes and to its answers for a missing id. Each test loops over the entities,
// calls SetUp() again for a fresh start, plants rows with Seed() and then compares the answer, the
// stored row or both. An entity added to the list is covered by all four tests at once, provided
// its extra columns can be filled by an SQL expression.
struct Entity {
  const char* table;
  // Columns besides id, name and state that a row needs, and their values as SQL over `seq`.
  const char* more_columns;
  // Both strings begin with a comma because Seed() splices them in after the state. For position
  // the insert becomes "(id, name, state, number) SELECT seq, CONCAT('r', seq), ?, CONCAT('P',
  // seq)"; empty strings leave just the three common columns.
  const char* more_values;
  const char* get;
  const char* edit;
  const char* state;
  const char* list;
  std::string get_no_id;  // the read's answer without an id
  std::string no_id;      // the edit's and the state handler's answer without an id
};

// The specific refusals are the general empty-value text, a full stop and the detail, so a change
// to kEmpty changes them as well.
std::string With(const char* text) { return std::string(orgtest::kEmpty) + "。" + text; }

const std::vector<Entity>& Entities() {
  const std::string plain = Envelope(101, orgtest::kEmpty, nullptr);
  static const std::vector<Entity> entities = {
      {"administrative_organization_type", "", "", "getgovclasscont", "eitegovclasscont",
       "eitegovclassstateordel", "govclasslist",
       Envelope(101, With("行政组织类别Id不能为空！"), nullptr),
       Envelope(101, With("行政类别Id不能为空！"), nullptr)},
      {"job_class", "", "", "getutiesclassinfo", "eiteutiesclassinfo", "delutiesclassinfo",
       "utiesclasslist", Envelope(101, With("职务分类Id不能为空！"), nullptr),
       Envelope(101, With("职务分类Id不能为空！"), nullptr)},
      {"administrative_organization", ", superior_sun", ", ''", "getgovcont", "eitegovcont",
       "eitegovstateordel", "govlist", plain, plain},
      {"duties", "", "", "getdutiescont", "eitedutiescont", "eitedutiesstatordel", "dutieslist",
       plain, plain},
      {"position", ", number", ", CONCAT('P', seq)", "getpositioncont", "eitepositioncont",
       "eitepositionstateordel", "positionlist", plain, plain},
  };
  return entities;
}

// Rows first..last of e, named "r<id>", in the given state.
void Seed(const Entity& e, int64_t first, int64_t last, int64_t state = 1) {
  // seq_1_to_25 is a virtual table of MariaDB's sequence engine with one row per number, so a
  // single statement plants the whole range. Only the state is bound as a parameter; the rest is
  // joined in as SQL text.
  MustExec("INSERT INTO " + std::string(e.table) + " (id, name, state" + e.more_columns +
               ") SELECT seq, CONCAT('r', seq), ?" + e.more_values + " FROM seq_" +
               std::to_string(first) + "_to_" + std::to_string(last),
           state);
}

// Joins name and state so that one comparison covers both: row 1 planted in state 2 reads "r1|2".
std::string Stored(const Entity& e, int64_t id) {
  return Scalar("SELECT CONCAT_WS('|', name, state) FROM " + std::string(e.table) + " WHERE id = ?",
                id);
}

class AdminRules : public orgtest::OrgApiTest {
 protected:
  // The framework runs this before each test, and the tests call it again inside their loops, so
  // it has to stay repeatable.
  void SetUp() override {
    OrgApiTest::SetUp();
    testsupport::Truncate({"position"});
  }
};

TEST_F(AdminRules, ReadsApplyTheIdRule) {
  // An id that cannot be read and an id without a row share this answer, so a caller cannot tell
  // the two apart.
  const std::string none = Envelope(105, orgtest::kQueryFailed, Json::object());
  for (const Entity& e : Entities()) {
    SetUp();
    Seed(e, 12, 12, 3);
    // Row 99 is a decoy: for idstr "12" with id 99, a handler that preferred the number would
    // still find a row, and the check for id 12 would expose it.
    Seed(e, 99, 99);
    struct Case {
      const char* body;
      std::string answer;  // empty: code 0 with row 12
    };
    // A bad idstr does not fall back to id, as "x12" beside 12 shows, while an empty one counts as
    // no id at all. The twenty nines exceed a signed 64-bit integer. A wrong JSON type, a fraction
    // or an empty body is refused as a bad body instead.
    const Case cases[] = {
        {R"({"idstr":"12","id":99})", ""},  // the text form wins
        {R"({"id":12})", ""},               // any state reads
        {R"({"idstr":"x12","id":12})", none},
        {R"({"idstr":"-12"})", none},
        {R"({"idstr":"99999999999999999999"})", none},
        {R"({"id":5})", none},
        {"{}", e.get_no_id},
        {R"({"idstr":""})", e.get_no_id},
        {R"({"id":"12"})", BadBody()},
        {R"({"id":12.5})", BadBody()},
        {"", BadBody()},
    };
    for (const auto& c : cases) {
      const std::string got = Raw(e.get, c.body);
      if (!c.answer.empty()) {
        EXPECT_EQ(got, c.answer) << e.get << c.body;
        continue;
      }
      const Json a = Json::parse(got);
      EXPECT_EQ(a["code"], 0) << e.get << c.body << got;
      EXPECT_EQ(a["data"]["id"], 12) << e.get << c.body << got;
    }
  }
}

TEST_F(AdminRules, EditsAndStateChangesRefuseInOrderAndWriteNothing) {
  const std::string missing = Envelope(107, orgtest::kNotFound, Json::object());
  for (const Entity& e : Entities()) {
    SetUp();
    // State 2 differs from the 1 and 3 that a state change could store here, and the name differs
    // from the one sent, so a stray write shows up in Stored().
    Seed(e, 1, 1, 2);
    struct Case {
      const char* route;
      const char* body;
      std::string answer;
    };
    const Case cases[] = {
        {e.edit, R"({"id":"1","name":"新"})", BadBody()},
        {e.edit, R"({"name":"新"})", e.no_id},
        {e.edit, R"({"id":7,"name":"新"})", missing},
        {e.edit, R"({"idstr":"x1","id":1,"name":"新"})", missing},
        {e.state, R"({"id":1,"state":"3"})", BadBody()},
        {e.state, R"({"id":1,"istrue":true})", BadBody()},
        {e.state, R"({"state":3,"istrue":1})", e.no_id},
        {e.state, R"({"id":5,"state":3,"istrue":1})", missing},
        {e.state, R"({"idstr":"x1","id":1,"state":3,"istrue":1})", missing},
    };
    // The cases share one row and it is checked once after the last of them, which works because
    // none of them may write.
    for (const auto& c : cases) EXPECT_EQ(Raw(c.route, c.body), c.answer) << c.route << c.body;
    EXPECT_EQ(Stored(e, 1), "r1|2") << e.table;
  }
}

TEST_F(AdminRules, StateChangesSetTheStateAsSentOrRemoveTheRow) {
  struct Case {
    const char* body;
    int64_t state;       // in the answer
    const char* stored;  // "" when the row is gone
  };
  // A missing state and state 0 both become 1, while 7 is stored unchecked. State 3 alone keeps
  // the row; with istrue 1 it is removed.
  const Case cases[] = {
      {R"({"id":1})", 1, "1"},
      {R"({"id":1,"state":0})", 1, "1"},
      {R"({"id":1,"state":2})", 2, "2"},
      {R"({"id":1,"state":7})", 7, "7"},
      {R"({"idstr":"1","id":7,"state":3,"istrue":0})", 3, "3"},
      {R"({"id":1,"state":3,"istrue":1})", 3, ""},
  };
  for (const Entity& e : Entities()) {
    for (const auto& c : cases) {
      // Every case needs row 1 back in state 2, since the case before has changed or removed it
      // and Seed() inserts the same id again.
      SetUp();
      Seed(e, 1, 1, 2);
      // The answer reports the state even when the row was deleted, so the database has to be read
      // separately to tell the two outcomes apart.
      ExpectChangeSet(Raw(e.state, c.body), {{"state", c.state}});
      EXPECT_EQ(Scalar("SELECT state FROM " + std::string(e.table) + " WHERE id = 1"), c.stored)
          << e.state << c.body;
    }
  }
}

TEST_F(AdminRules, ListsEchoPagingAndCountOnlyThePage) {
  struct Case {
    const char* body;
    int64_t page, page_size, first, count;
  };
  // Negative values become page 1 and size 10, but zeros are echoed as sent: size 0 lists all 25
  // rows, and page 0 starts at the first row. Page 3 of size 10 starts at (3 - 1) * 10 + 1 = 21
  // and holds the 5 rows left; page 4 is empty.
  const Case cases[] = {
      {R"({"page":-5,"pagesize":-1})", 1, 10, 1, 10}, {R"({"page":3,"pagesize":10})", 3, 10, 21, 5},
      {R"({"page":4,"pagesize":10})", 4, 10, 0, 0},   {R"({"page":0,"pagesize":0})", 0, 0, 1, 25},
      {R"({"page":0,"pagesize":5})", 0, 5, 1, 5},
  };
  for (const Entity& e : Entities()) {
    SetUp();
    Seed(e, 1, 25);
    for (const auto& c : cases) {
      const Json a = Call(e.list, c.body);
      EXPECT_EQ(a["data"]["page"], c.page) << e.list << c.body;
      EXPECT_EQ(a["data"]["pageSize"], c.page_size) << e.list << c.body;
      // The total covers the whole table, so it stays 25 even on a page past the end.
      EXPECT_EQ(a["data"]["total"], 25) << e.list << c.body;
      EXPECT_EQ(a["data"]["count"], c.count) << e.list << c.body;
      EXPECT_TRUE(a["data"]["list"].is_array()) << e.list << c.body;
      // Builds the exact ids in order, so sorting is checked too: first 21 with count 5 gives 21
      // to 25. With count 0 the list is empty and first is not used.
      std::vector<int64_t> want;
      for (int64_t i = 0; i < c.count; ++i) want.push_back(c.first + i);
      EXPECT_EQ(ListIds(a), want) << e.list << c.body;
    }
  }
}

}  // namespace
