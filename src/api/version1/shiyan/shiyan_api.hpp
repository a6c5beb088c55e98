// Legacy migration and trial endpoints on /shiyan. Stateless; any worker thread.
#pragma once

#include "api/index.hpp"

namespace shiyan {

class ShiYan {
 public:
  static platform::http::Response Index(const platform::http::Request&) {
    return api::IndexReply("实验API");
  }
};

}  // namespace shiyan
