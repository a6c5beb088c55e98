// docs/openapi.yaml against the program: the routes it documents are exactly the routes the
// router registers, its references resolve, and its result codes carry the messages the
// envelope writes.
#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/docs/reference_page.hpp"
#include "initialization/route/initial_router.hpp"
#include "overall/overallhandle/reply.hpp"
#include "platform/yaml/node.hpp"

namespace {

using platform::yaml::Node;
using Route = std::pair<std::string, std::string>;  // method in upper case, path

// Lower case, as OpenAPI spells its operation keys. A path entry may hold other keys too, such as
// shared parameters, and those match nothing here and are skipped.
constexpr std::string_view kMethods[] = {"get",  "put",     "post",  "delete",
                                         "head", "options", "patch", "trace"};

// The document, parsed once for every test.
const Node& Doc() {
  // The static is filled by the first test that calls Doc(), so a parse failure is recorded
  // against that test alone. Later tests get the same node and fail on their own checks when the
  // keys they need are absent.
  static const Node doc = [] {
    Node n;
    std::string error;
    if (!platform::yaml::ParseFile(std::string(HR_SOURCE_DIR) + "/docs/openapi.yaml", n, error))
      ADD_FAILURE() << "docs/openapi.yaml: " << error;
    return n;
  }();
  return doc;
}

// Follows the keys one level at a time and gives nullptr at the first one that is missing, so
// callers need a single check for the whole path. The result points into `from` and lives only as
// long as it does.
const Node* At(const Node& from, std::initializer_list<std::string_view> keys) {
  const Node* n = &from;
  for (auto k : keys)
    if (n == nullptr || (n = n->Find(k)) == nullptr) return nullptr;
  return n;
}

// Changes ASCII letters only, so "get" becomes "GET" and matches the method spelling the router
// uses in its routes.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Every "$ref" value anywhere under n, with where it was found.
void CollectRefs(const Node& n, const std::string& where,
                 std::vector<std::pair<std::string, std::string>>& out) {
  // Descends through maps and sequences, extending `where` with each key or index, for example
  // "/paths/x/0". Scalars end the recursion. A "$ref" key whose value is not a scalar is treated
  // as ordinary content and searched further.
  if (n.IsMap()) {
    for (const auto& e : n.entries) {
      if (e.key == "$ref" && e.value.IsScalar())
        out.emplace_back(e.value.scalar, where);
      else
        CollectRefs(e.value, where + "/" + e.key, out);
    }
  } else if (n.IsSequence()) {
    for (std::size_t i = 0; i < n.items.size(); ++i)
      CollectRefs(n.items[i], where + "/" + std::to_string(i), out);
  }
}

TEST(ApiReference, DocumentsExactlyTheRegisteredRoutes) {
  ASSERT_NE(Doc().Find("openapi"), nullptr);
  // The dot is part of the comparison, so "3.0.3" and "3.1.0" pass and "30" does not.
  EXPECT_EQ(Doc().Find("openapi")->scalar.substr(0, 2), "3.");
  const Node* paths = Doc().Find("paths");
  ASSERT_NE(paths, nullptr);
  ASSERT_TRUE(paths->IsMap());

  std::set<Route> documented;
  for (const auto& path : paths->entries)
    for (const auto& op : path.value.entries)
      for (auto m : kMethods)
        if (op.key == m) {
          documented.emplace(Upper(op.key), path.key);
          // At() returns nullptr if either "responses" or "200" is missing, so an operation must
          // describe its 200 answer even when it lists other statuses.
          const Node* ok = At(op.value, {"responses", "200"});
          EXPECT_NE(ok, nullptr) << op.key << " " << path.key << " documents no answer";
        }

  const auto router = initialization::InitialRouter();
  std::set<Route> registered;
  // The reference page's own files are not API routes; the document is, in builds that carry
  // the page.
  const Route document{"GET", "/docs/openapi.yaml"};
  // The exception compares the whole pair, so only GET on the document path survives the filter;
  // another method on that path would be dropped with the other "/docs/" routes.
  for (const auto& r : router->Routes())
    if (!r.second.starts_with("/docs/") || r == document) registered.insert(r);
  // Keeps the comparison from passing on a nearly empty router.
  ASSERT_GT(registered.size(), 40u);

  for (const auto& r : registered)
    EXPECT_TRUE(documented.count(r))
        << "registered, not documented: " << r.first << " " << r.second;
  // The other direction catches routes left in the document after their removal. The document's
  // own route may be unregistered only when ReferenceFiles() is empty.
  for (const auto& d : documented)
    EXPECT_TRUE(registered.count(d) || (d == document && api::ReferenceFiles().empty()))
        << "documented, not registered: " << d.first << " " << d.second;
}

TEST(ApiReference, EveryReferenceResolves) {
  std::vector<std::pair<std::string, std::string>> refs;
  CollectRefs(Doc(), "", refs);
  // Without this, a collector that found nothing would let the loop below pass with no checks
  // made.
  ASSERT_FALSE(refs.empty());
  for (const auto& [ref, where] : refs) {
    ASSERT_EQ(ref.rfind("#/", 0), 0u) << where << ": only local references: " << ref;
    const Node* n = &Doc();
    std::string_view rest = std::string_view(ref).substr(2);
    // Takes one segment per round: "components/schemas/X" looks up "components", then "schemas",
    // then "X". For the last segment find() gives npos, substr(0, npos) takes all that is left,
    // and the empty rest ends the loop. A failed lookup ends it early with nullptr.
    while (n != nullptr && !rest.empty()) {
      const auto slash = rest.find('/');
      n = n->Find(rest.substr(0, slash));
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    EXPECT_NE(n, nullptr) << where << ": " << ref << " does not resolve";
  }
}

TEST(ApiReference, ResultCodesCarryTheEnvelopeMessages) {
  const Node* code = At(Doc(), {"components", "schemas", "ResultCode"});
  ASSERT_NE(code, nullptr);
  const Node* values = code->Find("enum");
  ASSERT_NE(values, nullptr);
  std::set<std::string> listed;
  // Enum values are kept as their scalar text, so the codes below are turned into text before they
  // are looked up.
  for (const auto& v : values->items) listed.insert(v.scalar);
  // Without a description the table is empty, and every code that has a message then fails below.
  const std::string table = code->Find("description") ? code->Find("description")->scalar : "";

  for (const auto& [value, message] : overallhandle::ErrorCodeMsg()) {
    const std::string text = std::to_string(value);
    EXPECT_TRUE(listed.count(text)) << "code " << text << " not in ResultCode";
    // The bars and blanks are part of the search, so code 5 cannot be found inside "| 105 |". A
    // code with an empty message needs only its enum entry.
    if (!message.empty()) {
      EXPECT_NE(table.find("| " + text + " | " + message + " |"), std::string::npos)
          << "code " << text << " not documented with its message " << message;
    }
  }
  // These codes are checked against the enum alone, with no demand on a message in the table.
  for (int token_code : {overallhandle::kTokenHeaders, overallhandle::kTokenMissing,
                         overallhandle::kTokenUnreadable, overallhandle::kTokenIllegal})
    EXPECT_TRUE(listed.count(std::to_string(token_code))) << token_code;
}

}  // namespace
