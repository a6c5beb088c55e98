#include "platform/mysql/column_fit.hpp"

#include <gtest/gtest.h>

#include <string>

namespace platform::mysql {
namespace {

using Kind = ColumnLimit::Kind;

// Limits as information_schema gives them for int(1) unsigned, int signed, tinyint(1) unsigned,
// bigint unsigned, varchar(3) utf8mb4, text and varbinary(4).
TableLimits Limits() {
  TableLimits t;
  t["flag"] = {.kind = Kind::kInteger, .is_unsigned = true, .min = 0, .max = 4294967295u};
  t["signed"] = {.kind = Kind::kInteger, .min = -2147483648LL, .max = 2147483647u};
  t["tiny"] = {.kind = Kind::kInteger, .is_unsigned = true, .min = 0, .max = 255};
  t["big"] = {.kind = Kind::kInteger, .is_unsigned = true, .min = 0, .max = UINT64_MAX};
  t["code"] = {.kind = Kind::kText, .max_chars = 3, .max_bytes = 12};
  t["body"] = {.kind = Kind::kText, .max_chars = 65535, .max_bytes = 65535};
  t["raw"] = {.kind = Kind::kText, .max_bytes = 4};
  t["when"] = {};
  return t;
}

TEST(ColumnFit, ValuesAgainstTheirColumns) {
  struct Case {
    const char* column;
    Value value;
    std::optional<Misfit::Kind> misfit;
  } cases[] = {
      {"flag", int64_t{0}, {}},
      {"flag", int64_t{4294967295}, {}},
      {"flag", int64_t{-1}, Misfit::Kind::kRange},
      {"flag", int64_t{4294967296}, Misfit::Kind::kRange},
      {"flag", uint64_t{4294967296}, Misfit::Kind::kRange},
      {"FLAG", int64_t{-1}, Misfit::Kind::kRange},  // column names without regard to case
      {"signed", int64_t{-2147483648LL}, {}},
      {"signed", int64_t{-2147483649LL}, Misfit::Kind::kRange},
      {"signed", uint64_t{2147483648u}, Misfit::Kind::kRange},
      {"tiny", int64_t{256}, Misfit::Kind::kRange},
      {"big", uint64_t{UINT64_MAX}, {}},
      {"big", int64_t{INT64_MIN}, Misfit::Kind::kRange},
      {"flag", std::string("-1"), {}},  // text for a number: the database converts it
      {"code", std::string("abc"), {}},
      {"code", std::string("abcd"), Misfit::Kind::kLength},
      {"code", std::string("中文字"), {}},  // 3 characters in 9 bytes
      {"code", std::string("中文字x"), Misfit::Kind::kLength},
      {"body", std::string(65535, 'a'), {}},
      {"body", std::string(65536, 'a'), Misfit::Kind::kLength},
      {"body", std::string(21846 * 3, '\xe4'), Misfit::Kind::kLength},  // bytes, not characters
      {"raw", std::string("abcde"), Misfit::Kind::kLength},
      {"when", std::string(1000, 'x'), {}},  // a column that is not checked
      {"missing", int64_t{-1}, {}},          // a column the table lacks
      {"code", std::monostate{}, {}},
  };
  const TableLimits limits = Limits();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " " + record::ValueAs<std::string>(c.value));
    auto m = CheckValue(limits, c.column, c.value);
    ASSERT_EQ(m.has_value(), c.misfit.has_value());
    if (m) {
      EXPECT_EQ(m->kind, *c.misfit);
      EXPECT_EQ(m->column, c.column);
      EXPECT_EQ(m->reason.rfind(std::string(c.column) + ": ", 0), 0u) << m->reason;
    }
  }
}

struct Row {
  int64_t Id = 0;
  int64_t Flag = 0;
  std::string Code;
  std::string Note;  // not a column
  static const record::Descriptor<Row>& Desc() {
    static const record::Descriptor<Row> d{
        "t",
        {{.column = "id", .json = "id", .member = &Row::Id, .primary_key = true},
         {.column = "flag", .json = "flag", .member = &Row::Flag},
         {.column = "code", .json = "code", .member = &Row::Code},
         {.column = {}, .json = "note", .member = &Row::Note}}};
    return d;
  }
};

TEST(ColumnFit, RecordsNameTheirFieldsAndOutOfRangeNumbersReadAsZero) {
  const TableLimits limits = Limits();
  Row row{.Id = -5, .Flag = -1, .Code = "abcd", .Note = std::string(100, 'n')};
  auto misfits = CheckRecord(limits, row);
  ASSERT_EQ(misfits.size(), 2u);  // the key and the field without a column are not checked
  EXPECT_EQ(misfits[0].field, 1u);
  EXPECT_EQ(misfits[1].field, 2u);
  EXPECT_EQ(Describe(misfits), misfits[0].reason + "; " + misfits[1].reason);

  auto left = ZeroOutOfRange(row, misfits);
  EXPECT_EQ(row.Flag, 0);
  EXPECT_EQ(row.Code, "abcd");  // a text too long is the caller's to refuse, never cut
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].column, "code");

  EXPECT_TRUE(CheckValues(limits, {{"flag", int64_t{1}}, {"code", std::string("ab")}}).empty());
  EXPECT_EQ(CheckValues(limits, {{"flag", int64_t{-1}}, {"code", std::string("ab")}}).size(), 1u);
}

}  // namespace
}  // namespace platform::mysql
