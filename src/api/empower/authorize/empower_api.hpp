// Token issue for registered client systems on /empower. Stateless; handlers run on any I/O loop at once.
#pragma once

#include <string>

#include "api/index.hpp"

namespace authorize {

// Body of a token request.
struct gainAuthorize {
  std::string UserNumber;
  std::string Password;  // plain text; only its keyed digest is kept or compared
  HR_REQUEST(gainAuthorize, In("username", &R::UserNumber), Secret("password", &R::Password))
};

// Data of a successful token request.
struct SendToken {
  std::string Token;
  std::string Number;
  HR_REQUEST(SendToken, In("token", &R::Token), In("number", &R::Number))
};

class EmpowerApi {
 public:
  static platform::http::Response Index(const platform::http::Request&) {
    return api::IndexReply("组织管理入口");
  }
  // POST /empower/gaintoken: a token bound to the request's Content-Type, Origin and
  // User-Agent, to the account and password, and to a number drawn now.
  static platform::http::Response GainToken(const platform::http::Request& req);
};

}  // namespace authorize
