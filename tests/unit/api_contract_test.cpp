// The check of answers against docs/openapi.yaml that every integration test's HTTP client
// runs: it must reject what the reference does not allow, or it guards nothing.
#include "support/api_contract.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

namespace {

constexpr const char* kJson = "application/json; charset=utf-8";

// Each case feeds one answer to AnswerErrors and checks two separate outcomes. `documented` says
// whether the returned optional holds a value at all, meaning the reference covers that method,
// path and status. `accepted` says whether the list of errors inside it is empty.
TEST(ApiContract, JudgesAnAnswerByItsRouteStatusAndSchema) {
  struct Case {
    const char* name;
    const char* method;
    const char* target;
    int status;
    const char* content_type;
    std::string body;
    bool documented;
    bool accepted;
  };
  // The bare fields without their braces, so that a case can close the object itself or append one
  // more field before closing it, as the case with "extra" does.
  const std::string row =
      R"("id":7,"name":"集团","time":1700000000,"state":1,"level":1,"kingdeeid":"")";
  const Case cases[] = {
      {"the documented answer", "POST", "/org/getgovclasscont", 200, kJson,
       R"({"code":0,"msg":"成功","data":{)" + row + "}}", true, true},
      {"a query is not part of the path", "POST", "/org/getgovclasscont?x=1", 200, kJson,
       R"({"code":0,"msg":"成功","data":{)" + row + "}}", true, true},
      {"a required field missing", "POST", "/org/getgovclasscont", 200, kJson,
       R"({"code":0,"msg":"成功","data":{"id":7,"time":1,"state":1,"level":1,"kingdeeid":""}})",
       true, false},
      {"an id as text", "POST", "/org/getgovclasscont", 200, kJson,
       R"({"code":0,"msg":"成功","data":{"id":"7","name":"集团","time":1,"state":1,"level":1,)"
       R"("kingdeeid":""}})",
       true, false},
      {"a field the reference does not know", "POST", "/org/getgovclasscont", 200, kJson,
       R"({"code":0,"msg":"成功","data":{)" + row + R"(,"extra":1}})", true, false},
      {"an envelope without msg", "POST", "/org/getgovclasscont", 200, kJson,
       R"({"code":105,"data":{}})", true, false},
      {"a body that is no JSON", "POST", "/org/getgovclasscont", 200, kJson, "{", true, false},
      {"an undocumented media type", "POST", "/org/getgovclasscont", 200, "text/plain", "x", true,
       false},
      {"an undocumented path", "GET", "/no/such/route", 404, "text/plain", "Not Found", false,
       false},
      {"an undocumented method", "GET", "/org/getgovclasscont", 404, "text/plain", "x", false,
       false},
      {"an undocumented status", "POST", "/org/getgovclasscont", 500, "", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto errors =
        testsupport::AnswerErrors(c.method, c.target, c.status, c.content_type, c.body);
    // A mismatch here ends the whole test, so later cases are not run.
    ASSERT_EQ(errors.has_value(), c.documented);
    // With no value there is no error list to look into, so `accepted` is not consulted for the
    // undocumented cases.
    if (!errors) continue;
    // front() is reached only when the list has an entry; on an empty vector it would be undefined
    // behaviour.
    EXPECT_EQ(errors->empty(), c.accepted) << (errors->empty() ? "" : errors->front());
  }
}

TEST(ApiContract, ARejectedAnswerFailsTheCallingTestWithTheReason) {
  // The macro passes only if the call records exactly one non-fatal failure whose text contains
  // the route. Several schema errors in one answer must therefore be reported together: this body
  // has an id of the wrong type and also lacks other fields.
  EXPECT_NONFATAL_FAILURE(testsupport::CheckAnswer("POST", "/org/getgovclasscont", 200, kJson,
                                                   R"({"code":0,"msg":"成功","data":{"id":"7"}})"),
                          "/org/getgovclasscont");
  // Routes and statuses the reference leaves out are not judged.
  testsupport::CheckAnswer("GET", "/no/such/route", 404, "text/plain", "Not Found");
}

TEST(ApiContract, LeavesAnswersNestedBeyondItsDepthUncheckedInsteadOfOverflowing) {
  const int levels = 100000;
  // Builds 100000 opening brackets followed by as many closing ones, which is valid JSON.
  const std::string deep = R"({"code":0,"msg":"成功","data":)" + std::string(levels, '[') +
                           std::string(levels, ']') + "}";
  const auto errors = testsupport::AnswerErrors("POST", "/org/govthree", 200, kJson, deep);
  // The optional must hold a value, since the route and status are documented, while the list
  // inside it stays empty.
  ASSERT_TRUE(errors.has_value());
  EXPECT_TRUE(errors->empty());
  // Within the depth, the same shape is judged.
  const auto shallow = testsupport::AnswerErrors("POST", "/org/govthree", 200, kJson,
                                                 R"({"code":0,"msg":"成功","data":[[[]]]})");
  // Three nested arrays under the same route do produce errors, so the silence above comes from
  // the depth and not from a schema that allows such data.
  ASSERT_TRUE(shallow.has_value());
  EXPECT_FALSE(shallow->empty());
}

TEST(ApiContract, ListsTheDocumentedRoutes) {
  const auto routes = testsupport::DocumentedRoutes();
  // Pairs compare by method first and by path within the same method.
  EXPECT_TRUE(std::is_sorted(routes.begin(), routes.end()));
  EXPECT_NE(std::find(routes.begin(), routes.end(),
                      std::pair<std::string, std::string>("POST", "/empower/gaintoken")),
            routes.end());
}

}  // namespace
