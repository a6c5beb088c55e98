// Routes with an id segment and the query parameters of a request target.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "models/change_feed.hpp"
#include "platform/http/http.hpp"

namespace {

using platform::http::Request;
using platform::http::Response;

// Checks which requests a path template accepts. A segment in braces must hold at least one
// character, so "/changes//7" and "/changes/person/" give 404, and a template neither stretches to
// a fourth segment nor answers another HTTP method. "person/all" is registered after the template
// and still wins, so here an exact path takes precedence whatever the order of registration.
TEST(TemplateRoute, MatchesOneNonEmptySegmentAndYieldsToExactPaths) {
  platform::http::Engine engine;
  auto g = engine.Group("/changes");
  g.GET("", [](const Request&) { return Response::Text(200, "feed"); });
  g.GET("{type}/{id}", [](const Request& r) { return Response::Text(200, "entity " + r.path); });
  g.GET("person/all", [](const Request&) { return Response::Text(200, "exact"); });
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"GET", "/changes", 200, "feed"},
      {"GET", "/changes/person/7", 200, "entity /changes/person/7"},
      {"GET", "/changes/person/all", 200, "exact"},
      {"GET", "/changes/person", 404, "404 page not found"},
      {"GET", "/changes/person/", 404, "404 page not found"},
      {"GET", "/changes//7", 404, "404 page not found"},
      {"GET", "/changes/person/7/x", 404, "404 page not found"},
      {"POST", "/changes/person/7", 404, "404 page not found"},
  };
  for (const auto& c : cases) {
    Request req;
    req.method = c.method;
    req.path = req.target = c.path;
    const Response r = engine.Dispatch(req);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(r.body, c.body) << c.method << " " << c.path;
  }
  // The route list keeps the braces and shows the full path, with the group prefix and the
  // relative pattern joined by a slash.
  const auto routes = engine.Routes();
  EXPECT_NE(std::find(routes.begin(), routes.end(),
                      std::pair<std::string, std::string>{"GET", "/changes/{type}/{id}"}),
            routes.end());
}

// QueryParam takes the whole request target and finds the query itself. A name that is absent
// gives nullopt, while one present without a value gives an empty text, so callers can tell
// "?wait" from no wait at all. Names are compared whole and after decoding: "a+b" is found as "a
// b", and "waiting" does not answer for "wait". A broken escape such as "%zz" stays as written,
// and what follows '#' is not part of the query.
TEST(QueryParam, FirstValueDecoded) {
  struct Case {
    const char* target;
    const char* name;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"/changes", "after", std::nullopt},
      {"/changes?after=12&limit=3", "limit", "3"},
      {"/changes?after=12&after=13", "after", "12"},
      {"/changes?types=person%2Cduty", "types", "person,duty"},
      {"/changes?a+b=c+d", "a b", "c d"},
      {"/changes?wait", "wait", ""},
      {"/changes?wait=&x=1", "wait", ""},
      {"/changes?x=%zz%4", "x", "%zz%4"},
      {"/changes?waiting=1", "wait", std::nullopt},
      {"/changes?x=1#wait=2", "wait", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::http::QueryParam(c.target, c.name), c.value) << c.target << " " << c.name;
}

// Position 0 stands for no position and is rendered as null. The changes text is parsed and placed
// as a nested object, so it does not appear as a quoted string inside the answer.
TEST(ChangeRecordJson, ParsesChangesAndNullsAMissingPosition) {
  models::ChangeRecord r{0,         "2026-12-18T09:14:03.512044Z",           "person",    4, "B200",
                         "created", R"({"name":{"old":null,"new":"某人"}})", "migration", ""};
  EXPECT_EQ(platform::record::Dump(models::ChangeRecordJson(r)),
            R"({"position":null,"committed_at":"2026-12-18T09:14:03.512044Z",)"
            R"("entity_type":"person","entity_id":4,"entity_key":"B200","operation":"created",)"
            R"("changes":{"name":{"old":null,"new":"某人"}},"actor":"migration","request_id":""})");
  r.position = 9;
  r.changes = "not json";  // never written so, but answered rather than dropped
  const auto j = models::ChangeRecordJson(r);
  EXPECT_EQ(j["position"], 9);
  EXPECT_EQ(j["changes"], "not json");
}

}  // namespace
