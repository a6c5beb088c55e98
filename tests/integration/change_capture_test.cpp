// The change records of the organization writes: every stored create, edit, state change,
// delete and menu grant leaves one record in its own transaction, naming the client of the
// token and the request's id; a refused write and an edit that changes nothing leave none.
#include <string>
#include <vector>

#include "position_fixture.hpp"
#include "support/database.hpp"
#include "support/service_process.hpp"
#include "token_fixture.hpp"

namespace {

using orgtest::Json;

// Sends writes to a running service over HTTP and then reads the change_records table to see what
// each one left there. Send() posts with the token headers, and RecordsAfter() returns the rows
// above a given id, so a test that remembers the last id sees just the records of its latest
// request. This depends on SetUp() emptying the tables, which restarts their ids at 1.
// PublicChangeCapture covers the same kind of write without a token, where the actor is an address
// instead of a client.
class ChangeCapture : public tokentest::ProtectedApiTest {
 protected:
  // The organization routes behind the token, and the test's own address a trusted proxy.
  static void SetUpTestSuite() {
    // The settings must be in place before the process starts, so the suite starts its own
    // service. Both loopback forms are listed, whichever one the client connects from. release()
    // gives up the smart pointer's ownership, so the process outlives this function and serves
    // every test of the suite.
    svc_ = testsupport::ServiceProcess::StartDefault(
               "", "  protectorg: true\n  trustedproxies: [127.0.0.1/32, \"::1/128\"]\n")
               .release();
  }
  void SetUp() override {
    ProtectedApiTest::SetUp();
    // TRUNCATE also resets AUTO_INCREMENT. The tests count on that when they expect entity id "1"
    // or work out a record's id from the number of writes so far.
    testsupport::Truncate({"position", "change_records", "personnel", "personnel_content",
                           "personnel_education", "emergency_contact", "family_members",
                           "double_worker", "personnel_change_record"});
  }

  testsupport::HttpAnswer Send(const std::string& path, const std::string& body,
                               const std::string& request_id = "") const {
    // Works on a copy, so a request id given for one call does not stick to the next.
    testsupport::Headers headers = headers_;
    if (!request_id.empty()) headers.emplace_back("X-Request-Id", request_id);
    auto r = testsupport::Post(svc_->port(), path, body, headers);
    // Checks the HTTP status alone. A refused write also arrives with status 200 and its code in
    // the body, so callers that care must look there.
    EXPECT_EQ(r.status, 200) << path << " " << body;
    return r;
  }

  // The records stored after id after, in order, as JSON objects.
  static std::vector<Json> RecordsAfter(int64_t after) {
    platform::mysql::Rows rows;
    const auto s = platform::mysql::Select(
        testsupport::Db(), rows,
        "SELECT id, entity_type, entity_id, entity_key, operation, changes, actor, request_id "
        "FROM change_records WHERE id > ? ORDER BY id",
        after);
    // Does not stop the test: after a failed query the loop simply finds no rows, and the caller's
    // check on the count fails as well.
    EXPECT_TRUE(s.IsOk()) << s.Message();
    std::vector<Json> out;
    for (size_t i = 0; i < rows.rows.size(); ++i) {
      // The columns are taken as text, ids included, so callers compare entity_id with "1" and not
      // with the number 1. Only changes is parsed, which keeps the JSON types of the old and new
      // values.
      Json r = Json::object();
      for (const char* c :
           {"id", "entity_type", "entity_id", "entity_key", "operation", "actor", "request_id"})
        r[c] = platform::record::ValueAs<std::string>(*rows.Get(i, c));
      r["changes"] = Json::parse(platform::record::ValueAs<std::string>(*rows.Get(i, "changes")));
      out.push_back(std::move(r));
    }
    return out;
  }
};

TEST_F(ChangeCapture, EveryStoredWriteIsRecordedOnceAndNothingElse) {
  struct Field {
    const char* name;
    Json old_value;
    Json new_value;
  };
  struct Case {
    const char* path;
    const char* body;
    const char* entity_type;  // nullptr: no record
    // Follows from the state stored: 2 is disabled, back to 1 is enabled, and 3 is deleted whether
    // the row is removed or kept. Other edits are updated.
    const char* operation;
    // The number of the row, such as "X1" or "Z1". The two kinds of class have none and leave it
    // empty, and a menu grant carries the number of its position.
    const char* key;
    std::vector<Field> fields;  // among the record's changes
    size_t changed = 0;  // how many fields the record holds (an edit's time is not one); 0: any
  };
  // As an old value it marks a field of a created row, as a new value a field of a deleted one. An
  // empty text is different: it is a value that was stored.
  const Json null = nullptr;
  // Run in order, each on the rows the ones before left; every new row has id 1.
  const Case cases[] = {
      {"/org/addgovclass",
       R"({"name":"集团","level":1})",
       "organization_class",
       "created",
       "",
       {{"name", null, "集团"}, {"level", null, 1}, {"state", null, 1}}},
      {"/org/eitegovclasscont",
       R"({"id":1,"name":"总部"})",
       "organization_class",
       "updated",
       "",
       {{"name", "集团", "总部"}},
       1},
      {"/org/eitegovclasscont", R"({"id":1,"name":"总部"})", nullptr, "", "", {}},
      {"/org/eitegovclasscont", R"({"id":1,"level":1})", nullptr, "", "", {}},
      {"/org/eitegovclassstateordel",
       R"({"id":1,"state":2})",
       "organization_class",
       "disabled",
       "",
       {{"state", 1, 2}},
       1},
      {"/org/eitegovclassstateordel",
       R"({"id":1,"state":1})",
       "organization_class",
       "enabled",
       "",
       {{"state", 2, 1}},
       1},
      {"/org/eitegovclassstateordel",
       R"({"id":1,"state":3,"istrue":1})",
       "organization_class",
       "deleted",
       "",
       {{"name", "总部", null}, {"level", 1, null}}},
      {"/org/addgovcont",
       R"({"name":"新组织","superior":"0","govclass":"1","number":"X1"})",
       "organization",
       "created",
       "X1",
       {{"number", null, "X1"}, {"organizationtype", null, 1}}},
      // A name of a group taken: refused.
      {"/org/addgovcont",
       R"({"name":"新组织","superior":"0","govclass":"1","number":"X2"})",
       nullptr,
       "",
       "",
       {}},
      {"/org/eitegovcont",
       R"({"id":1,"abbreviation":"新"})",
       "organization",
       "updated",
       "X1",
       {{"abbreviation", "", "新"}},
       1},
      // Kept, with state 3: deleted as far as the service is concerned.
      {"/org/eitegovstateordel",
       R"({"id":1,"state":3})",
       "organization",
       "deleted",
       "X1",
       {{"state", 1, 3}},
       1},
      {"/org/adddutiesclass",
       R"({"name":"管理类"})",
       "duty_class",
       "created",
       "",
       {{"name", null, "管理类"}}},
      {"/org/eiteutiesclassinfo",
       R"({"id":1,"name":"新类"})",
       "duty_class",
       "updated",
       "",
       {{"name", "管理类", "新类"}},
       1},
      {"/org/delutiesclassinfo",
       R"({"id":1,"state":2})",
       "duty_class",
       "disabled",
       "",
       {{"state", 1, 2}},
       1},
      {"/org/adddutiescont",
       R"({"name":"工程师","jobtype":"1","number":"Z1"})",
       "duty",
       "created",
       "Z1",
       {{"jobtype", null, 1}, {"number", null, "Z1"}}},
      {"/org/adddutiescont",
       R"({"name":"工程师","jobtype":"1","number":"Z2"})",
       nullptr,
       "",
       "",
       {}},
      // The class goes into the change set as sent, whether or not it changes.
      {"/org/eitedutiescont",
       R"({"id":1,"jobtype":"1","weight":9})",
       "duty",
       "updated",
       "Z1",
       {{"weight", 1, 9}},
       1},
      {"/org/eitedutiesstatordel",
       R"({"id":1,"state":3,"istrue":1})",
       "duty",
       "deleted",
       "Z1",
       {{"name", "工程师", null}, {"weight", 9, null}}},
      {"/org/addpositioncont",
       R"({"number":"N1","name":"岗","duties":"1","organization":"1","department":"1"})",
       "position",
       "created",
       "N1",
       {{"name", null, "岗"}, {"department", null, 1}}},
      // Ids sent as text are recorded as stored.
      {"/org/eitepositioncont",
       R"({"id":1,"department":"7","name":"新岗"})",
       "position",
       "updated",
       "N1",
       {{"department", 1, 7}, {"name", "岗", "新岗"}},
       2},
      {"/permit/positionallotment",
       R"({"id":"1","menupermit":[3,5],"buttonpermit":[]})",
       "menu_grant",
       "updated",
       "N1",
       {{"menupermit", "", "[3,5]"}, {"buttonpermit", "", "[]"}},
       2},
      {"/permit/positionallotment",
       R"({"id":"1","menupermit":[3,5],"buttonpermit":[]})",
       nullptr,
       "",
       "",
       {}},
      {"/org/eitepositionstateordel",
       R"({"id":1,"state":2})",
       "position",
       "disabled",
       "N1",
       {{"state", 1, 2}},
       1},
  };
  // Id of the newest record seen so far. It moves on only when a case leaves a record, so each
  // case looks at its own.
  int64_t last = 0;
  for (const auto& c : cases) {
    const std::string at = std::string(c.path) + " " + c.body;
    const auto answer = Send(c.path, c.body);
    const auto records = RecordsAfter(last);
    if (c.entity_type == nullptr) {
      // The message is evaluated only when the check fails, that is when there is at least one
      // record, so front() is never called on an empty list.
      EXPECT_TRUE(records.empty()) << at << " " << records.front();
      continue;
    }
    // Has to stop the test on failure, because front() below needs a record. It also catches a
    // write that was recorded twice.
    ASSERT_EQ(records.size(), 1u) << at << " " << answer.body;
    const Json& r = records.front();
    last = std::stoll(r["id"].get<std::string>());
    EXPECT_EQ(r["entity_type"], c.entity_type) << at;
    EXPECT_EQ(r["operation"], c.operation) << at;
    // Holds for every case because each entity type has a single row in its emptied table. A menu
    // grant is recorded under the id of the position it belongs to.
    EXPECT_EQ(r["entity_id"], "1") << at;
    EXPECT_EQ(r["entity_key"], c.key) << at;
    EXPECT_EQ(r["actor"], "client:perm") << at;
    const std::string id = answer.Header("X-Request-Id");
    // These requests carry no id of their own, so the service makes one of 32 characters. The next
    // check ties the stored record to the very answer the caller received.
    EXPECT_EQ(id.size(), 32u) << at;
    EXPECT_EQ(r["request_id"], id) << at;
    // The listed fields are a sample and the record may hold more; the count below is what rules
    // out extra ones.
    for (const auto& f : c.fields)
      EXPECT_EQ(r["changes"][f.name], (Json{{"old", f.old_value}, {"new", f.new_value}}))
          << at << " " << f.name << " " << r["changes"];
    // Creates and removals leave this at 0, as their records span the whole row. For edits the
    // count proves that unchanged fields stay out: the duty edit sends jobtype "1" and weight 9,
    // but jobtype was already 1, so just weight is recorded, from 1 to 9.
    if (c.changed != 0) {
      EXPECT_EQ(r["changes"].size(), c.changed) << at << " " << r["changes"];
    }
  }
}

TEST_F(ChangeCapture, TheRequestIdOfATrustedProxyIsKeptAndAnswered) {
  struct Case {
    std::string sent;
    bool kept;
  };
  // The kept id mixes letters, digits, a hyphen, a dot and an underscore. A space or a length of
  // 101 makes the service drop the id sent and make its own, while the write itself still goes
  // through.
  const Case cases[] = {{"trace-1.a_B", true}, {"bad id", false}, {std::string(101, 'a'), false}};
  int n = 0;
  for (const auto& c : cases) {
    // The counter gives every case a class name of its own and is also used below to find the
    // record.
    const std::string body = R"({"name":"类)" + std::to_string(++n) + R"("})";
    const auto answer = Send("/org/adddutiesclass", body, c.sent);
    const std::string id = answer.Header("X-Request-Id");
    if (c.kept)
      EXPECT_EQ(id, c.sent);
    else
      EXPECT_EQ(id.size(), 32u) << c.sent << " -> " << id;
    // Each earlier case left exactly one record and ids start at 1, so case n owns record n: the
    // second case reads after id 1 and gets record 2 alone.
    const auto records = RecordsAfter(n - 1);
    ASSERT_EQ(records.size(), 1u) << body;
    EXPECT_EQ(records.front()["request_id"], id);
  }
  // An answer without a write carries its id too.
  const auto health = testsupport::Post(svc_->port(), "/test", "");
  EXPECT_EQ(health.Header("X-Request-Id").size(), 32u);
}

TEST_F(ChangeCapture, StaffCreationAndRoleGrantsAreRecordedWithoutThePassword) {
  // The staff body below refers to position 9, so that row is planted first.
  positiontest::SeedPosition({.id = 9, .number = "P9", .name = "岗"});
  const std::string body = R"({"number":"E2","name":"y","password":"pw","department":["3"],
      "position":9,"positiongrade":1})";
  ASSERT_EQ(Json::parse(Send("/staff/addstaff", body).body)["code"], 0);
  EXPECT_NE(Json::parse(Send("/staff/addstaff", body).body)["code"], 0);  // the number is taken
  // Looked up instead of assumed to be 1, because both the grant below and the record checks need
  // the id actually stored.
  const std::string id = testsupport::Scalar("SELECT id FROM personnel WHERE number = 'E2'");
  const std::string grant = R"({"id":")" + id + R"(","roleid":"5"})";
  Send("/staff/allocationofrights", grant);
  Send("/staff/allocationofrights", grant);  // held already: nothing written

  const auto records = RecordsAfter(0);
  // Four requests give three records: creating the person writes two, the repeated number none,
  // the first grant one and the repeated grant none.
  ASSERT_EQ(records.size(), 3u);
  struct Want {
    const char* entity_type;
    const char* operation;
    const char* field;
    // In the order the records are written, which RecordsAfter() keeps by sorting on id: the
    // person, then the details, then the role.
    Json change;
  } const want[] = {
      {"person", "created", "name", {{"old", nullptr}, {"new", "y"}}},
      {"person_detail", "created", "number", {{"old", nullptr}, {"new", "E2"}}},
      {"person", "updated", "role", {{"old", ""}, {"new", "5"}}},
  };
  for (size_t i = 0; i < records.size(); ++i) {
    const Json& r = records[i];
    EXPECT_EQ(r["entity_type"], want[i].entity_type) << r;
    EXPECT_EQ(r["operation"], want[i].operation) << r;
    EXPECT_EQ(r["entity_id"], id) << r;  // the details go under the person's id
    EXPECT_EQ(r["entity_key"], "E2") << r;
    EXPECT_EQ(r["actor"], "client:perm") << r;
    EXPECT_EQ(r["changes"][want[i].field], want[i].change) << r;
  }
  // The grant touches the role alone, so no other field of the person may appear in its record.
  EXPECT_EQ(records[2]["changes"].size(), 1u) << records[2];
  // A password is noted as changed, with neither an old nor a new value, unlike the other fields.
  EXPECT_EQ(records[0]["changes"]["password"], (Json{{"changed", true}}));
  // Needs no WHERE clause, since SetUp() emptied the table and one person was stored.
  const std::string digest = testsupport::Scalar("SELECT password FROM personnel");
  // An empty text is found at position 0 of any string, so without a stored digest the search
  // below would say nothing about leaks.
  ASSERT_FALSE(digest.empty());
  // Searches the whole text of every record, so the digest would be noticed under any field name
  // and not just under password.
  for (const auto& r : records) EXPECT_EQ(r["changes"].dump().find(digest), std::string::npos);
}

// Without protectorg the organization routes are public: the caller acts as its address, the
// one a trusted proxy forwards when there is one.
class PublicChangeCapture : public orgtest::OrgApiTest {};

TEST_F(PublicChangeCapture, APublicCallerActsAsItsAddress) {
  // The base class is not relied on for this table: record ids must restart at 1 for the lookup by
  // n to work.
  testsupport::Truncate({"change_records"});
  struct Case {
    testsupport::Headers headers;
    const char* actor;
  } const cases[] = {
      {{}, "public:127.0.0.1"},
      {{{"X-Real-IP", "192.0.2.7"}}, "public:192.0.2.7"},  // loopback is trusted by default
  };
  // Serves as the name suffix and as the expected record id, since each request stores one class
  // and so one record.
  int n = 0;
  for (const auto& c : cases) {
    const std::string body = R"({"name":"类)" + std::to_string(++n) + R"("})";
    // Posts without token headers and ignores the answer. A refused write still fails the test,
    // because the actor read for record n would not match.
    testsupport::Post(svc_->port(), "/org/adddutiesclass", body, c.headers);
    EXPECT_EQ(testsupport::Scalar("SELECT actor FROM change_records WHERE id = ?", n), c.actor);
  }
}

}  // namespace
