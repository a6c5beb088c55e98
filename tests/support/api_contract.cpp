/*
 * Turns docs/openapi.yaml into validators for the answers that tests receive. The YAML tree
 * becomes JSON, its shared schemas are rewritten as JSON Schema draft 4, and one Contract holds
 * both for the whole process. An answer is then traced from its request target to the documented
 * path, to the method's responses, to the entry for its status and media type, and last to a
 * schema that is parsed on first need and cached. CheckAnswer wraps this in a call log and a test
 * failure, while AnswerErrors only reports.
 */
#include "support/api_contract.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>

#include "platform/record/json_depth.hpp"
#include "platform/yaml/node.hpp"

// Must stand before the valijson includes: it makes the library report a bad schema by throwing,
// which the catch in SchemaFor relies on.
#define VALIJSON_USE_EXCEPTIONS 1
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

namespace testsupport {
namespace {

using Json = nlohmann::json;
using platform::yaml::Node;

// Lower case, as the keys under a path are looked up; hence Errors lowers the caller's method and
// Routes raises these for its result.
constexpr const char* kMethods[] = {"get",  "put",     "post",  "delete",
                                    "head", "options", "patch", "trace"};

// A plain YAML scalar typed as YAML 1.2's core schema reads it; quoted ones stay text.
Json ScalarValue(const Node& n) {
  // A quoted "12" or "true" is text whatever it looks like, so it is returned before the tests
  // below.
  if (n.quoted) return n.scalar;
  static const std::regex integer("[-+]?[0-9]+");
  static const std::regex fraction("[-+]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][-+]?[0-9]+)?");
  const std::string& s = n.scalar;
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  // A plain scalar with nothing in it is null, not an empty string.
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return nullptr;
  try {
    // Tried before the fraction, whose pattern also matches whole numbers: "12" must become an
    // integer, or a schema of type integer could be compared with a double. A leading minus
    // selects the signed parse; the unsigned one lets values above the int64 maximum keep all
    // their digits.
    if (std::regex_match(s, integer))
      return s[0] == '-' ? Json(std::stoll(s)) : Json(std::stoull(s));
    if (std::regex_match(s, fraction)) return std::stod(s);
  } catch (const std::out_of_range&) {
    // An integer too long for 64 bits, such as 99999999999999999999, becomes the nearest double
    // (1e20) instead of ending the load.
    return std::stod(s);
  }
  // Whatever fits no pattern is text: "3.0.3" has a second point, so it is not a fraction.
  return s;
}

Json ToJson(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null:
      return nullptr;
    case Node::Kind::Scalar:
      return ScalarValue(n);
    case Node::Kind::Sequence: {
      Json out = Json::array();
      for (const auto& item : n.items) out.push_back(ToJson(item));
      return out;
    }
    case Node::Kind::Map: {
      Json out = Json::object();
      for (const auto& e : n.entries) out[e.key] = ToJson(e.value);
      return out;
    }
  }
  return nullptr;
}

// An OpenAPI 3.0 Schema Object as the JSON Schema (draft 4) that means the same. `nullable`
// adds null only beside a `type`, as OpenAPI 3.0.3 reads it; siblings of a `$ref` are ignored.
void ToJsonSchema(Json& s) {
  // Callers pass any value they find, so the boolean form of additionalProperties comes here too
  // and is left as it is.
  if (!s.is_object()) return;
  if (const auto ref = s.find("$ref"); ref != s.end()) {
    // The new object copies the reference before the assignment frees the old contents that ref
    // points into; ref is dead afterwards.
    s = Json{{"$ref", *ref}};
    return;
  }
  const bool nullable = s.value("nullable", Json(false)) == Json(true);
  // These keywords are dropped from the schema object itself, never from its properties map, so a
  // property that happens to be called "title" or "format" survives. With format gone, no string
  // is checked against one.
  for (const char* key :
       {"nullable", "description", "example", "examples", "format", "title", "deprecated",
        "readOnly", "writeOnly", "xml", "externalDocs", "discriminator"})
    s.erase(key);
  if (nullable && s.contains("type")) {
    // For example {"type": "string", "nullable": true} becomes {"type": ["string", "null"]}.
    s["type"] = Json::array({s["type"], "null"});
    // Type and enum must both hold, so null has to be listed in the enum as well: ["a", "b"]
    // becomes ["a", "b", null]. One already there is not added twice.
    if (auto e = s.find("enum");
        e != s.end() && std::find(e->begin(), e->end(), nullptr) == e->end())
      e->push_back(nullptr);
  }
  if (auto p = s.find("properties"); p != s.end() && p->is_object())
    for (auto& [name, sub] : p->items()) ToJsonSchema(sub);
  for (const char* key : {"additionalProperties", "items", "not"})
    if (auto sub = s.find(key); sub != s.end()) ToJsonSchema(*sub);
  for (const char* key : {"allOf", "anyOf", "oneOf"})
    if (auto list = s.find(key); list != s.end() && list->is_array())
      for (auto& sub : *list) ToJsonSchema(sub);
}

// ASCII letters only, whatever the locale.
std::string Lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// With neither "?" nor "#" the search gives npos, and substr then keeps the whole target.
std::string PathOf(const std::string& target) {
  return target.substr(0, target.find_first_of("?#"));
}

// Whether path fits a documented path segment by segment, "{name}" fitting any non-empty one.
bool FitsTemplate(const std::string& pattern, const std::string& path) {
  // Both strings advance one segment per turn. "/staff/{id}" fits "/staff/12": the empty segments
  // before the first slash are equal, "staff" equals "staff", and "{id}" takes "12". It does not
  // fit "/staff/", whose last segment is empty.
  size_t p = 0, q = 0;
  for (;;) {
    const size_t p_end = pattern.find('/', p), q_end = path.find('/', q);
    const std::string seg = pattern.substr(p, p_end == std::string::npos ? p_end : p_end - p);
    const std::string got = path.substr(q, q_end == std::string::npos ? q_end : q_end - q);
    // The size test leaves "{}" a literal segment, as it holds no name.
    const bool any = seg.size() > 2 && seg.front() == '{' && seg.back() == '}';
    if (any ? got.empty() : seg != got) return false;
    // Both must run out together: "/staff/{id}" against "/staff/12/photo" ends here with false,
    // since only the pattern is finished.
    if (p_end == std::string::npos || q_end == std::string::npos) return p_end == q_end;
    p = p_end + 1;
    q = q_end + 1;
  }
}

// "application/json; charset=utf-8" → "application/json".
std::string MediaTypeOf(const std::string& content_type) {
  std::string m = Lower(content_type.substr(0, content_type.find(';')));
  while (!m.empty() && m.back() == ' ') m.pop_back();
  while (!m.empty() && m.front() == ' ') m.erase(0, 1);
  return m;
}

// The validator recurses once per level: answers nested deeper (trees that are long chains,
// built by tests of depth) are left unchecked rather than overflow the test's stack.
constexpr int kDeepestChecked = 200;

// The document and its shared schemas are written by the constructor alone, so pointers into doc_
// stay valid for the life of the object. Later calls add only to the cache and the build error, in
// SchemaFor under the mutex.
class Contract {
 public:
  // A failed read is kept in load_error_ instead of thrown, and leaves doc_ null; Routes,
  // DocumentedPath and Responses each allow for that.
  Contract() {
    Node doc;
    std::string error;
    if (!platform::yaml::ParseFile(std::string(HR_SOURCE_DIR) + "/docs/openapi.yaml", doc, error)) {
      load_error_ = "docs/openapi.yaml: " + error;
      return;
    }
    doc_ = ToJson(doc);
    // A separate copy is converted; doc_ keeps the OpenAPI form, and the schemas inside its paths
    // are converted one at a time in SchemaFor.
    schemas_ = doc_["components"].value("schemas", Json::object());
    for (auto& [name, schema] : schemas_.items()) ToJsonSchema(schema);
  }

  const std::string& LoadError() const { return load_error_; }

  std::vector<std::pair<std::string, std::string>> Routes() const {
    std::vector<std::pair<std::string, std::string>> out;
    if (!doc_.contains("paths")) return out;
    for (const auto& [path, item] : doc_["paths"].items())
      for (const char* m : kMethods)
        if (item.contains(m)) {
          std::string upper = m;
          // Holds only for the letters a to z, which is all that kMethods contains.
          for (auto& c : upper) c = static_cast<char>(c - 'a' + 'A');
          out.emplace_back(upper, path);
        }
    std::sort(out.begin(), out.end());
    return out;
  }

  // The documented path a request path falls under: itself, else the first path with "{name}"
  // segments that it fits, else itself.
  std::string DocumentedPath(const std::string& path) const {
    const auto paths = doc_.find("paths");
    // A literal path wins over a template, so "/staff/list" is not taken for "/staff/{id}" when
    // both are documented. Among templates the first in key order wins, as nlohmann::json sorts
    // the keys of an object.
    if (paths == doc_.end() || paths->contains(path)) return path;
    for (const auto& [pattern, unused] : paths->items())
      if (pattern.find('{') != std::string::npos && FitsTemplate(pattern, path)) return pattern;
    return path;
  }

  std::optional<std::vector<std::string>> Errors(const std::string& method,
                                                 const std::string& target, int status,
                                                 const std::string& content_type,
                                                 const std::string& body) {
    const std::string path = DocumentedPath(PathOf(target));
    const Json* responses = Responses(Lower(method), path);
    if (responses == nullptr) return std::nullopt;
    std::string status_key = std::to_string(status);
    // An unlisted status falls back to "default". The changed key also goes into the cache key
    // below, so that two such statuses of a route share one parsed schema.
    if (!responses->contains(status_key)) status_key = "default";
    if (!responses->contains(status_key)) return std::nullopt;
    const Json* response = Resolve(responses->at(status_key));
    // A response documented without content gives nothing to compare, so the body is not looked
    // at.
    if (response == nullptr || !response->contains("content")) return std::nullopt;
    const Json& content = response->at("content");
    const std::string media = MediaTypeOf(content_type);
    // An unlisted media type is a complaint rather than nullopt, and a missing Content-Type, read
    // as "", is treated the same way.
    if (!content.contains(media)) {
      std::string documented;
      for (const auto& [m, unused] : content.items()) documented += " " + m;
      return std::vector<std::string>{"media type \"" + media +
                                      "\" is not documented; documented:" + documented};
    }
    // For other media types the check ends with the type itself. The substring test also covers
    // names such as "application/problem+json".
    if (media.find("json") == std::string::npos) return std::vector<std::string>{};
    // The key holds the documented path, not the requested one: "/staff/12" and "/staff/13" both
    // use "GET /staff/{id} 200 application/json". A media type without a schema gets the empty
    // one, which accepts any JSON.
    const auto schema = SchemaFor(method + " " + path + " " + status_key + " " + media,
                                  content.at(media).value("schema", Json::object()));
    if (!schema) return std::vector<std::string>{"the schema cannot be read: " + build_error_};
    // Measured on the raw text before it is parsed. Exactly 200 levels are still checked; beyond
    // that the empty list accepts the answer.
    if (platform::record::NestingDepth(body, kDeepestChecked) > kDeepestChecked)
      return std::vector<std::string>{};
    Json answer;
    try {
      answer = Json::parse(body);
    } catch (const Json::parse_error&) {
      return std::vector<std::string>{"the body is not JSON"};
    }
    // Strong types stop the validator from converting: the string "1" does not pass for an
    // integer.
    valijson::Validator validator(valijson::Validator::kStrongTypes);
    valijson::ValidationResults results;
    valijson::adapters::NlohmannJsonAdapter adapter(answer);
    std::vector<std::string> out;
    // Passing results makes the validator collect its errors instead of only answering no; each
    // context is the chain of steps from the root to the value concerned.
    if (!validator.validate(*schema, adapter, &results)) {
      valijson::ValidationResults::Error e;
      while (results.popError(e)) {
        std::string where;
        for (const auto& c : e.context) where += c;
        out.push_back(where + ": " + e.description);
      }
    }
    return out;
  }

 private:
  // Expects the method in lower case. A level that is missing on the way down gives null, which
  // Errors turns into nullopt.
  const Json* Responses(const std::string& method, const std::string& path) const {
    const auto paths = doc_.find("paths");
    if (paths == doc_.end()) return nullptr;
    const auto item = paths->find(path);
    if (item == paths->end()) return nullptr;
    const auto op = item->find(method);
    if (op == item->end()) return nullptr;
    const auto responses = op->find("responses");
    return responses == op->end() ? nullptr : &*responses;
  }

  // A Response Object, following a "#/components/responses/..." reference.
  const Json* Resolve(const Json& response) const {
    // One reference is followed, not a chain of them.
    if (!response.contains("$ref")) return &response;
    const std::string ref = response["$ref"].get<std::string>();
    // Only references within this document are resolved. Dropping the "#" from
    // "#/components/responses/NotFound" leaves the JSON pointer "/components/responses/NotFound".
    if (ref.rfind('#', 0) != 0) return nullptr;
    const Json::json_pointer pointer(ref.substr(1));
    return doc_.contains(pointer) ? &doc_.at(pointer) : nullptr;
  }

  // Takes the schema by value because the conversion rewrites it in place and doc_ must stay as
  // read. The lock is held through the build, so threads asking for the same key parse it once.
  std::shared_ptr<const valijson::Schema> SchemaFor(const std::string& key, Json schema) {
    std::lock_guard lock(mutex_);
    if (const auto found = cache_.find(key); found != cache_.end()) return found->second;
    ToJsonSchema(schema);
    // The route's schema beside every shared one, so that "#/components/schemas/..." resolves
    // within the one document.
    Json root = {{"allOf", Json::array({schema})}, {"components", {{"schemas", schemas_}}}};
    auto parsed = std::make_shared<valijson::Schema>();
    try {
      valijson::SchemaParser parser(valijson::SchemaParser::kDraft4);
      valijson::adapters::NlohmannJsonAdapter adapter(root);
      parser.populateSchema(adapter, *parsed);
    } catch (const std::exception& e) {
      build_error_ = e.what();
      parsed.reset();
    }
    // A failed parse is stored too, as null: later answers of that route get the complaint without
    // another attempt.
    cache_.emplace(key, parsed);
    return parsed;
  }

  std::string load_error_;
  Json doc_;
  Json schemas_;  // components.schemas, as JSON Schema
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const valijson::Schema>> cache_;
  std::string build_error_;
};

// A function-local static is initialised once even when several threads arrive together.
Contract& TheContract() {
  static Contract contract;
  return contract;
}

void Record(const std::string& method, const std::string& path) {
  const char* file = std::getenv("HR_API_CALLS");
  if (file == nullptr || *file == '\0') return;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  // One short append per call: whole lines from every test process, never interleaved.
  if (FILE* f = std::fopen(file, "a")) {
    std::fprintf(f, "%s %s\n", method.c_str(), path.c_str());
    std::fclose(f);
  }
}

}  // namespace

std::optional<std::vector<std::string>> AnswerErrors(const std::string& method,
                                                     const std::string& target, int status,
                                                     const std::string& content_type,
                                                     const std::string& body) {
  Contract& contract = TheContract();
  // An unreadable reference is itself a complaint, so checks fail instead of passing for want of a
  // contract.
  if (!contract.LoadError().empty()) return std::vector<std::string>{contract.LoadError()};
  return contract.Errors(method, target, status, content_type, body);
}

void CheckAnswer(const std::string& method, const std::string& target, int status,
                 const std::string& content_type, const std::string& body) {
  // Logged before the check and under the documented path, so a call to "/staff/12" counts for
  // "/staff/{id}" even if its answer is rejected.
  Record(method, TheContract().DocumentedPath(PathOf(target)));
  const auto errors = AnswerErrors(method, target, status, content_type, body);
  if (!errors || errors->empty()) return;
  std::string list;
  for (const auto& e : *errors) list += "\n  " + e;
  // ADD_FAILURE is not fatal: the test is marked failed and runs on, and the caller still gets its
  // answer.
  ADD_FAILURE() << method << " " << target << " answered " << status << " (" << content_type
                << "), which docs/openapi.yaml rejects:" << list
                << "\nbody: " << body.substr(0, 4000);
}

std::vector<std::pair<std::string, std::string>> DocumentedRoutes() {
  return TheContract().Routes();
}

}  // namespace testsupport
