// Entry answers of the API groups and the health answer.
#pragma once

#include <string_view>

#include "overall/overallhandle/reply.hpp"
#include "platform/metrics/metrics.hpp"

namespace api {

// Code 0 with {"index": text}.
inline platform::http::Response IndexReply(std::string_view text) {
  overallhandle::Json data = overallhandle::Json::object();
  data["index"] = text;
  return overallhandle::Result(overallhandle::kSuccess, data);
}

// The health answer: the JSON string "通讯成功！", not an envelope.
inline platform::http::Response Health(const platform::http::Request&) {
  return platform::http::Response::Json("\"通讯成功！\"");
}

// Every metric of the process in the text exposition format.
inline platform::http::Response Metrics(const platform::http::Request&) {
  platform::http::Response r = platform::http::Response::Text(200, platform::metrics::Render());
  r.content_type = platform::metrics::kContentType;
  return r;
}

}  // namespace api
