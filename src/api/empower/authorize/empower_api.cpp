#include "api/empower/authorize/empower_api.hpp"

#include <string>

#include "api/handler_rules.hpp"
#include "grocerystore/redis_store.hpp"
#include "identification/token.hpp"
#include "models/access_control.hpp"
#include "overall/overall.hpp"
#include "platform/console.hpp"
#include "platform/numbers.hpp"

namespace authorize {

using overallhandle::Json;
using overallhandle::Result;
using platform::http::Request;
using platform::http::Response;

Response EmpowerApi::GainToken(const Request& req) {
  const std::string_view content_type = req.Header("Content-Type");
  const std::string_view origin = req.Header("Origin");
  const std::string_view user_agent = req.Header("User-Agent");

  gainAuthorize body;
  if (auto bad = api::BindOr100(req, body)) return *bad;
  if (content_type.empty() || origin.empty() || user_agent.empty())
    return Result(overallhandle::kBadBody, nullptr);
  if (body.UserNumber.empty() || body.Password.empty())
    return Result(overallhandle::kEmpty, nullptr);

  // Over a limit, even the right password is refused at this address until its window ends.
  const identification::GainAttempts attempts(body.UserNumber, req.remote);
  if (const int64_t wait = attempts.WaitSeconds(); wait > 0)
    return Result(overallhandle::kAccountWrong, overallhandle::FailureData(),
                  {identification::GainAttempts::WaitMessage(wait)});

  const identification::RequestDigest digest;
  const std::string password_digest = digest(body.Password);
  // The row only has to exist and be enabled; its verification code keys nothing.
  models::EmpowerUser client;
  const auto found = models::FindClient(body.UserNumber, password_digest, client);
  if (!found.IsOk()) {
    // A failed read is no wrong password: only a missing row counts.
    if (found.IsNotFound()) attempts.Fail();
    return Result(overallhandle::kAccountWrong, overallhandle::FailureData());
  }
  if (client.State != identification::kClientEnabled)
    return Result(overallhandle::kAccountWrong, overallhandle::FailureData(),
                  {identification::kClientDisabledMessage});
  attempts.Succeed();

  const std::string number = std::to_string(platform::TableNumber());
  const identification::TokenInputs inputs = identification::DigestInputs(
      digest, content_type, origin, user_agent, number, body.UserNumber);

  // One write, no line end: the request logger's line follows on the same line.
  std::string trace = "redisKey---->" + inputs[0];
  for (size_t i = 1; i < inputs.size(); ++i) trace += "-" + inputs[i];
  platform::ConsoleWrite(trace);

  SendToken answer{.Token = identification::ComposeToken(digest, inputs, password_digest),
                   .Number = number};

  auto store = grocerystore::RunRedis(overall::CONSTANT_REDIS3);
  store.SetRedisTime(identification::kTokenLifetimeSeconds);
  // The answer does not depend on this write: a lost hash shows up as 2002 at the check.
  store.HashMsetAdd(
      identification::TokenHashName(answer.Token),
      {{"number", number}, {"userkey", body.UserNumber}, {"password", password_digest}});

  return Result(overallhandle::kSuccess, platform::record::ToJson(answer));
}

}  // namespace authorize
