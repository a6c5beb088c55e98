#include "identification/validator.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <string>

#include "grocerystore/redis_store.hpp"
#include "identification/token.hpp"
#include "models/access_control.hpp"
#include "overall/overall.hpp"
#include "overall/overallhandle/reply.hpp"
#include "platform/crypto/crypto.hpp"
#include "platform/metrics/metrics.hpp"
#include "platform/text.hpp"
#include "platform/work_context.hpp"

namespace identification {

namespace {

using overallhandle::Json;
using platform::http::Next;
using platform::http::Request;
using platform::http::Response;

// The token hash as the check reads it. Field names match without regard to case (an exact
// match wins), as in a JSON body; every field of a hash is text, so reading cannot fail.
struct ValidatorType {
  std::string Number;
  std::string UserKey;
  std::string PassWord;
};

std::string TakeField(std::map<std::string, std::string>& hash, const std::string& name) {
  auto it = hash.find(name);
  if (it == hash.end())
    it = std::find_if(hash.begin(), hash.end(),
                      [&](const auto& f) { return platform::EqualsNoCase(f.first, name); });
  return it == hash.end() ? std::string() : std::move(it->second);
}

ValidatorType DecodeHash(std::map<std::string, std::string>& hash) {
  return {TakeField(hash, "number"), TakeField(hash, "userkey"), TakeField(hash, "password")};
}

// Views into the request's headers; the refusal data is built only for a refusal.
struct TokenHeaders {
  std::string_view token;
  std::string_view number;
  std::string_view content_type;
  std::string_view origin;
  std::string_view user_agent;

  Json Data() const {
    return overallhandle::SortedObject({{"ContentType", content_type},
                                        {"Origin", origin},
                                        {"randomNumber", number},
                                        {"userAgent", user_agent},
                                        {"userToken", token}});
  }
};

// The refusals of the check by code, made before the first request.
class Refusals {
 public:
  Refusals() {
    static const platform::metrics::CounterFamily family(
        "hr_token_refusals_total", "Requests of the protected routes refused by the token check.",
        {"code"});
    for (size_t i = 0; i < kCodes.size(); ++i)
      counters_[i] = family.With({std::to_string(kCodes[i])});
  }
  Response Refuse(int code, Json data, std::initializer_list<std::string_view> extras = {}) const {
    for (size_t i = 0; i < kCodes.size(); ++i)
      if (kCodes[i] == code) counters_[i].Increment();
    return overallhandle::Result(code, std::move(data), extras);
  }

 private:
  static constexpr std::array<int, 5> kCodes = {
      overallhandle::kAccountWrong, overallhandle::kTokenHeaders, overallhandle::kTokenMissing,
      overallhandle::kTokenUnreadable, overallhandle::kTokenIllegal};
  std::array<platform::metrics::Counter, kCodes.size()> counters_;
};

const Refusals& Refused() {
  static const Refusals refusals;
  return refusals;
}

Response Check(const Request& req, const Next& next) {
  const Refusals& refused = Refused();
  const TokenHeaders h{req.Header("token"), req.Header("number"), req.Header("Content-Type"),
                       req.Header("Origin"), req.Header("User-Agent")};
  if (h.content_type.empty() || h.token.empty() || h.user_agent.empty() || h.number.empty())
    return refused.Refuse(overallhandle::kTokenHeaders, h.Data());

  auto store = grocerystore::RunRedis(overall::CONSTANT_REDIS3);
  auto [hash, found] = store.HashGetAll(TokenHashName(h.token));
  if (!found) return refused.Refuse(overallhandle::kTokenMissing, h.Data());

  const ValidatorType stored = DecodeHash(hash);

  // The stored digest is used as stored: a changed password or appkey no longer finds the row.
  // The state comes with the same read, so a disabled client's tokens stop at no extra cost.
  models::EmpowerUser client;
  if (!models::FindClient(stored.UserKey, stored.PassWord, client).IsOk())
    return refused.Refuse(overallhandle::kAccountWrong, overallhandle::FailureData());
  if (client.State != kClientEnabled)
    return refused.Refuse(overallhandle::kAccountWrong, overallhandle::FailureData(),
                          {kClientDisabledMessage});

  const RequestDigest digest(RequestDigest::kRemembered);
  const TokenInputs inputs =
      DigestInputs(digest, h.content_type, h.origin, h.user_agent, stored.Number, stored.UserKey);
  const std::string expected = ComposeToken(digest, inputs, stored.PassWord);
  const std::string x = digest(expected + "-" + inputs[kNumberDigest]);
  std::string sent(h.token);
  sent.append("-").append(h.number);
  const std::string y = digest(sent);
  if (!platform::crypto::ConstantTimeEquals(x, y))
    return refused.Refuse(overallhandle::kTokenIllegal, "对不起！非法令牌！不可访问系统");
  platform::SetWorkActor("client:" + stored.UserKey);
  return next();
}

}  // namespace

platform::http::Middleware Validator() {
  Refused();  // every code shows 0 before the first refusal
  return Check;
}

}  // namespace identification
