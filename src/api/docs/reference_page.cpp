#include "api/docs/reference_page.hpp"

#include <string>

namespace api {

namespace {

using platform::http::Request;
using platform::http::Response;

// Whether an If-None-Match value names etag: a comma-separated list of entity tags, weak ones
// compared as strong ones (RFC 9110 compares weakly for GET), or "*".
bool Matches(std::string_view if_none_match, std::string_view etag) {
  while (!if_none_match.empty()) {
    const auto comma = if_none_match.find(',');
    std::string_view tag = if_none_match.substr(0, comma);
    if_none_match =
        comma == std::string_view::npos ? std::string_view() : if_none_match.substr(comma + 1);
    while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t')) tag.remove_prefix(1);
    while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t')) tag.remove_suffix(1);
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    if (tag == "*" || tag == etag) return true;
  }
  return false;
}

// Every answer is revalidated: the files change with the binary, under the same names, and a
// page of one version must not load the script of another. An unchanged file costs a 304.
Response Serve(const ReferenceFile& file, const Request& req) {
  const bool unchanged = Matches(req.Header("If-None-Match"), file.etag);
  Response r = unchanged ? Response::Empty(304) : Response{};
  if (!unchanged) {
    r.content_type = std::string(ReferencePage::ContentType(file.name));
    r.body = std::string(file.body);
  }
  r.headers.emplace_back("Cache-Control", "no-cache");
  r.headers.emplace_back("ETag", std::string(file.etag));
  // Browsers take the types above as given instead of guessing.
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return r;
}

}  // namespace

std::string_view ReferencePage::ContentType(std::string_view name) {
  struct Type {
    std::string_view suffix;
    std::string_view type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".png", "image/png"},
      {".yaml", "application/yaml"},
  };
  for (const auto& t : kTypes)
    if (name.ends_with(t.suffix)) return t.type;
  return "text/plain; charset=utf-8";
}

void ReferencePage::InitRouterGroup(const platform::http::RouterGroup& parent) {
  const auto files = ReferenceFiles();
  if (files.empty()) return;
  const platform::http::RouterGroup g = parent.Group("docs");
  for (const ReferenceFile& file : files) {
    auto serve = [&file](const Request& req) { return Serve(file, req); };
    g.GET(file.name == "index.html" ? "/" : file.name, serve);
  }
}

}  // namespace api
