// Legacy migration and trial endpoints on /shiyan. Stateless; handlers run on any I/O loop at once.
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
