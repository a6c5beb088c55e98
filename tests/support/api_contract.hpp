// docs/openapi.yaml as a contract for the answers the tests receive: an answer to a route and
// status that the reference documents must match the schema documented for it. The reference
// is read and its validators built once per process; every function is safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The validator's complaints about an answer, one line each (where in the body, and what);
// empty when the answer matches. nullopt when the reference documents no such route, status
// or media type, so that there is nothing to check against. Answers nested more than 200
// levels deep are accepted unchecked.
std::optional<std::vector<std::string>> AnswerErrors(const std::string& method,
                                                     const std::string& target, int status,
                                                     const std::string& content_type,
                                                     const std::string& body);

// Checks an answer the tests received: a documented answer its schema rejects fails the
// calling test. Also appends "METHOD path" to the file named by HR_API_CALLS, when set, so
// that a run over many test processes can tell which routes no test called.
void CheckAnswer(const std::string& method, const std::string& target, int status,
                 const std::string& content_type, const std::string& body);

// Every (method in upper case, path) the reference documents, sorted.
std::vector<std::pair<std::string, std::string>> DocumentedRoutes();

}  // namespace testsupport
