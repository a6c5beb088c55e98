// Legacy migration and trial endpoints on /shiyan. Stateless; handlers run on any I/O loop at once.
#pragma once

#include "api/index.hpp"

namespace shiyan {

class ShiYan {
 public:
  static platform::http::Response Index(const platform::http::Request&) {
    return api::IndexReply("实验API");
  }
  // Moves the legacy staff of group 3 into personnel and personnel_content, page by page.
  static platform::http::Response PersonnelMigration(const platform::http::Request& req);
  // Gives the role 58 to every person whose role is empty.
  static platform::http::Response ShiyanCont(const platform::http::Request& req);
  // One fixed page of orglist: rows 22 to 41.
  static platform::http::Response Shitu(const platform::http::Request& req);
};

}  // namespace shiyan
