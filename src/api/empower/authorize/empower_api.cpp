#include "api/empower/authorize/empower_api.hpp"

#include <cstdio>
#include <string>

#include "grocerystore/redis_store.hpp"
#include "identification/token.hpp"
#include "models/access_control.hpp"
#include "overall/overall.hpp"
#include "overall/overallhandle/utilities.hpp"

namespace authorize {

using overallhandle::Json;
using overallhandle::Result;
using platform::http::Request;
using platform::http::Response;

const platform::record::Descriptor<gainAuthorize>& gainAuthorize::Desc() {
  using R = gainAuthorize;
  static const platform::record::Descriptor<R> d{"",
                                                 {
                                                     {"", "username", &R::UserNumber},
                                                     {"", "password", &R::Password},
                                                 }};
  return d;
}

const platform::record::Descriptor<SendToken>& SendToken::Desc() {
  using R = SendToken;
  static const platform::record::Descriptor<R> d{"",
                                                 {
                                                     {"", "token", &R::Token},
                                                     {"", "number", &R::Number},
                                                 }};
  return d;
}

Response EmpowerApi::GainToken(const Request& req) {
  const std::string content_type = req.Header("Content-Type");
  const std::string origin = req.Header("Origin");
  const std::string user_agent = req.Header("User-Agent");

  gainAuthorize body;
  if (!platform::http::Bind(req.body, body, gainAuthorize::Desc()).empty())
    return Result(overallhandle::kBadBody, overallhandle::FailureData());
  if (content_type.empty() || origin.empty() || user_agent.empty())
    return Result(overallhandle::kBadBody, nullptr);
  if (body.UserNumber.empty() || body.Password.empty())
    return Result(overallhandle::kEmpty, nullptr);

  const identification::RequestDigest digest;
  const std::string password_digest = digest(body.Password);
  // The row only has to exist; its verification code keys nothing.
  models::EmpowerUser client;
  if (!client
           .GetCont({{"userkey", body.UserNumber}, {"password", password_digest}},
                    "verification_code")
           .IsOk())
    return Result(overallhandle::kAccountWrong, overallhandle::FailureData());

  const std::string number = std::to_string(overallhandle::TableNumber());
  const identification::TokenInputs inputs = identification::DigestInputs(
      digest, content_type, origin, user_agent, number, body.UserNumber);

  // One write, no line end: the request logger's line follows on the same line.
  std::string trace = "redisKey---->" + inputs[0];
  for (size_t i = 1; i < inputs.size(); ++i) trace += "-" + inputs[i];
  std::fwrite(trace.data(), 1, trace.size(), stdout);
  std::fflush(stdout);

  SendToken answer{.Token = identification::ComposeToken(digest, inputs, password_digest),
                   .Number = number};

  auto store = grocerystore::RunRedis(overall::CONSTANT_REDIS3);
  store.SetRedisTime(identification::kTokenLifetimeSeconds);
  // The answer does not depend on this write: a lost hash shows up as 2002 at the check.
  store.HashMsetAdd(
      identification::TokenHashName(answer.Token),
      {{"number", number}, {"userkey", body.UserNumber}, {"password", password_digest}});

  return Result(overallhandle::kSuccess, platform::http::ToJson(answer, SendToken::Desc()));
}

}  // namespace authorize
