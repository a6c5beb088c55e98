/*
 * Checks the answer envelope of code, msg and data that handlers send. JoinMessage builds the msg
 * text from a code and extra texts, Result wraps any data, and ResultList and ResultListText wrap
 * one page of a list, the latter from a list already rendered as text. Expected bodies are
 * compared as whole texts, so key order counts.
 */
#include <gtest/gtest.h>

#include "overall/overallhandle/reply.hpp"

namespace overallhandle {
namespace {

// Each extra is appended with a full stop in front of it. A code without a text of its own starts
// from nothing, so code 1 with "规则" gives "。规则" and without extras gives an empty message.
TEST(JoinMessage, JoinsExtrasAfterFullStop) {
  struct Case {
    int code;
    std::initializer_list<std::string_view> extras;
    std::string want;
  };
  const Case cases[] = {
      {0, {}, "成功"},
      {101, {"a", "b"}, "提交的数据不能为空！。a。b"},
      {105, {"x"}, "数据查询失败！。x"},
      {1, {"规则"}, "。规则"},
      {1, {}, ""},
      {2001, {}, ""},
      {2001, {"x"}, "。x"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinMessage(c.code, c.extras), c.want) << c.code;
}

// The failure is told by the code in the body; the HTTP status stays 200.
TEST(Result, WritesEnvelopeInOrderWithStatus200) {
  auto r = Result(kNotFound, FailureData(), {"x"});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"code":107,"msg":"未能查询到数据！。x","data":{}})");
  EXPECT_EQ(Result(kSuccess, nullptr).body, R"({"code":0,"msg":"成功","data":null})");
}

TEST(Result, ReplacesInvalidUtf8) {
  auto r = Result(kSuccess, Json(std::string("a\xff")));
  EXPECT_EQ(r.body, "{\"code\":0,\"msg\":\"成功\",\"data\":\"a\xEF\xBF\xBD\"}");
}

// A null list is written as [], so clients can always iterate over it.
TEST(ResultList, KeysInByteOrderAndEmptyListIsArray) {
  auto r = ResultList(kSuccess, 2, 10, 0, 0, Json());
  EXPECT_EQ(
      r.body,
      R"({"code":0,"msg":"成功","data":{"count":0,"list":[],"page":2,"pageSize":10,"total":0}})");
}

// Uppercase letters sort before lowercase ones, so "Origin" precedes "randomNumber", and
// "userAgent" precedes "userToken" because 'A' is less than 'T'.
TEST(SortedObject, SortsKeysByBytes) {
  auto o = SortedObject({{"userToken", ""},
                         {"ContentType", ""},
                         {"randomNumber", ""},
                         {"Origin", ""},
                         {"userAgent", ""}});
  EXPECT_EQ(platform::record::Dump(o),
            R"({"ContentType":"","Origin":"","randomNumber":"","userAgent":"","userToken":""})");
}

TEST(ResultListText, SameBytesAsTheTreeAnswer) {
  Json list = Json::array({Json::object({{"id", 1}, {"name", "甲"}})});
  const Response tree = ResultList(kSuccess, 2, 20, 41, 1, list);
  const Response text = ResultListText(kSuccess, 2, 20, 41, 1, platform::record::Dump(list));
  EXPECT_EQ(text.body, tree.body);
  EXPECT_EQ(text.content_type, tree.content_type);
}

}  // namespace
}  // namespace overallhandle
