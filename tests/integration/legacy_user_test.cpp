// Legacy user tables against the private MariaDB: the join of worker_man with its details,
// the worker_man reads of the records themselves, the WeChat Work member read, and the JSON
// forms that must never show the older store's passwords.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "legacy_fixture.hpp"
#include "models/legacy_user.hpp"
#include "overall/overall.hpp"
#include "platform/record/json.hpp"

namespace {

using legacytest::DetailsSeed;
using legacytest::SeedDetails;
using legacytest::SeedWorkMan;
using legacytest::WorkManSeed;
using models::PersonalDetails;

// SetUp runs before each test, so every test starts from the same three people, whatever an
// earlier one inserted.
class LegacyUsers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The model calls below are handed no connection, so the global handles are set before
    // anything else and cleared again in TearDown.
    overall::CONSTANT_DB_Master = testsupport::Db(testenv::MasterSchema());
    overall::CONSTANT_DB_Wechat = testsupport::Db(testenv::WechatSchema());
    legacytest::TruncateLegacy();
    // Two people of group 3, the second without details, and one of another group.
    SeedWorkMan({.id = 1,
                 .number = "A1001",
                 .pwd = "pw-a",
                 .depart = 5,
                 .workshop = 6,
                 .post = 7,
                 .key = 11,
                 .work_wechat = "qy-a",
                 .wechat = "wx-a"});
    // No details row is seeded for key 22, which makes this the unmatched side of the join. The
    // group stays at the seed's default of 3.
    SeedWorkMan({.id = 2, .number = "A1002", .key = 22});
    // Group 4 keeps this person out of Group3(), although details for key 33 exist.
    SeedWorkMan({.id = 3, .number = "B1003", .key = 33, .group = 4});
    // The icon is left out and so stored as NULL; the join test expects it to read back as "".
    SeedDetails({.key = 11,
                 .name = "张三",
                 .gender = 2,
                 .tel = "139",
                 .idcard = "ID-11",
                 .birthday = 100,
                 .entry = 200,
                 .address = "北京"});
    SeedDetails({.key = 33, .name = "王五"});
  }
  void TearDown() override {
    overall::CONSTANT_DB_Master = nullptr;
    overall::CONSTANT_DB_Wechat = nullptr;
  }

  // Ordering by wm_id fixes the positions: rows[0] is A1001 and rows[1] is A1002. A failed query
  // is only recorded here and the rows are still returned, so callers check the size before
  // indexing.
  static std::vector<PersonalDetails> Group3() {
    std::vector<PersonalDetails> rows;
    auto q = models::PersonalDetailsQuery();
    q.Where("wm_group = ?", 3).Order("wm_id");
    EXPECT_TRUE(q.Find(rows, PersonalDetails::Desc()).IsOk());
    return rows;
  }
};

TEST_F(LegacyUsers, JoinFillsBothPartsAndKeepsAPersonWithoutDetails) {
  auto rows = Group3();
  ASSERT_EQ(rows.size(), 2u);
  const auto& a = rows[0];
  EXPECT_EQ(a.Id, 1);
  EXPECT_EQ(a.Number, "A1001");
  EXPECT_EQ(a.Password, "pw-a");
  EXPECT_EQ(a.DepartmentId, 5);
  EXPECT_EQ(a.WorkshopId, 6);
  EXPECT_EQ(a.PostId, 7);
  EXPECT_EQ(a.Key, 11u);
  EXPECT_EQ(a.Group, 3);
  EXPECT_EQ(a.WorkWechatId, "qy-a");
  EXPECT_EQ(a.WechatId, "wx-a");
  // Key comes from worker_man and KeyAttr from the details row, so equal values show that the
  // right rows were paired.
  EXPECT_EQ(a.KeyAttr, 11u);
  EXPECT_EQ(a.Name, "张三");
  EXPECT_EQ(a.Gender, 2);
  EXPECT_EQ(a.Tel, "139");
  EXPECT_EQ(a.CertificatesNum, "ID-11");
  EXPECT_EQ(a.Birthday, 100);
  EXPECT_EQ(a.EntryTime, 200);
  EXPECT_EQ(a.Addrest, "北京");
  EXPECT_EQ(a.Icon, "");  // NULL

  const auto& b = rows[1];
  EXPECT_EQ(b.Number, "A1002");
  EXPECT_EQ(b.Key, 22u);
  // Key is 22 but KeyAttr is 0: the person was kept though no details row matched.
  EXPECT_EQ(b.KeyAttr, 0u);
  EXPECT_EQ(b.Name, "");
  // DetailsSeed defaults gender to 1, so 0 can't come from a seeded row.
  EXPECT_EQ(b.Gender, 0);
  EXPECT_EQ(b.CertificatesNum, "");
}

// Details for key 11 do exist, so the empty Name and zero KeyAttr show that GetCont reads
// worker_man without the join.
TEST_F(LegacyUsers, OwnReadsFillOnlyTheWorkerManPart) {
  PersonalDetails p;
  ASSERT_TRUE(p.GetCont({{"wm_number", "A1001"}}).IsOk());
  EXPECT_EQ(p.Key, 11u);
  EXPECT_EQ(p.Password, "pw-a");
  EXPECT_EQ(p.Name, "");
  EXPECT_EQ(p.KeyAttr, 0u);
  EXPECT_EQ(p.TableName(), "worker_man");

  models::WorkMan w;
  ASSERT_TRUE(w.GetCont({{"wm_number", "B1003"}}).IsOk());
  EXPECT_EQ(w.Id, 3);
  // An unknown number has to be reported as not found, not as success with an empty record.
  EXPECT_TRUE(models::WorkMan{}.GetCont({{"wm_number", "nobody"}}).IsNotFound());
}

TEST_F(LegacyUsers, JsonFormsShowNoPasswordAndTheKeyOnce) {
  auto rows = Group3();
  ASSERT_FALSE(rows.empty());
  const auto j = platform::record::ToJson(rows[0], PersonalDetails::Desc());
  // The pwd member stays in the output with its value blanked.
  EXPECT_EQ(j["pwd"], "");
  EXPECT_EQ(j["key"], 11u);
  EXPECT_EQ(j["name"], "张三");
  // The first and last members are checked to pin the order in which fields are written.
  EXPECT_EQ(j.begin().key(), "id");
  EXPECT_EQ((--j.end()).key(), "nickName");
  // Searching the whole text catches the password under any member name.
  const std::string text = j.dump();
  EXPECT_EQ(text.find("pw-a"), std::string::npos) << text;
  // The first and the last occurrence coincide only if there is no second one; that the member
  // exists was checked above. The quotes keep longer names that contain key from matching.
  EXPECT_EQ(text.find("\"key\""), text.rfind("\"key\"")) << text;

  legacytest::SeedWechatUser(9, "qy-a", "https://img/a.png", "wechat-secret");
  models::WechatUsers u;
  auto q = models::QueryOf<models::WechatUsers>();
  q.Where("userid = ?", "qy-a");
  ASSERT_TRUE(q.First(u).IsOk());
  EXPECT_EQ(u.Uid, 9);
  EXPECT_EQ(u.Avatar, "https://img/a.png");
  // The password did reach the record, so its absence from the JSON below is due to the
  // serialization and not to an unread column.
  EXPECT_EQ(u.Pwd, "wechat-secret");
  const std::string wechat = platform::record::ToJson(u).dump();
  EXPECT_EQ(wechat.find("wechat-secret"), std::string::npos) << wechat;
}

}  // namespace
