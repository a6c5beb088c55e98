#include "identification/validator.hpp"

#include <string>

#include "grocerystore/redis_store.hpp"
#include "identification/token.hpp"
#include "models/access_control.hpp"
#include "overall/overall.hpp"
#include "overall/overallhandle/reply.hpp"
#include "platform/crypto/crypto.hpp"

namespace identification {

namespace {

using overallhandle::Json;
using platform::http::Next;
using platform::http::Request;
using platform::http::Response;

// The token hash as the check reads it.
struct ValidatorType {
  std::string Number;
  std::string UserKey;
  std::string PassWord;

  static const platform::record::Descriptor<ValidatorType>& Desc() {
    using R = ValidatorType;
    static const platform::record::Descriptor<R> d{"",
                                                   {
                                                       {"", "number", &R::Number},
                                                       {"", "userkey", &R::UserKey},
                                                       {"", "password", &R::PassWord},
                                                   }};
    return d;
  }
};

// Hash fields match the record without regard to case, like a JSON body.
bool DecodeHash(const std::map<std::string, std::string>& hash, ValidatorType& out) {
  Json obj = Json::object();
  for (const auto& [field, value] : hash) obj[field] = value;
  return platform::http::BindObject(obj, out, ValidatorType::Desc()).empty();
}

struct TokenHeaders {
  std::string token;
  std::string number;
  std::string content_type;
  std::string origin;
  std::string user_agent;

  Json Data() const {
    return overallhandle::SortedObject({{"ContentType", content_type},
                                        {"Origin", origin},
                                        {"randomNumber", number},
                                        {"userAgent", user_agent},
                                        {"userToken", token}});
  }
};

Response Check(const Request& req, const Next& next) {
  const TokenHeaders h{req.Header("token"), req.Header("number"), req.Header("Content-Type"),
                       req.Header("Origin"), req.Header("User-Agent")};
  if (h.content_type.empty() || h.token.empty() || h.user_agent.empty() || h.number.empty())
    return overallhandle::Result(overallhandle::kTokenHeaders, h.Data());

  auto store = grocerystore::RunRedis(overall::CONSTANT_REDIS3);
  auto [hash, found] = store.HashGetAll(TokenHashName(h.token));
  if (!found) return overallhandle::Result(overallhandle::kTokenMissing, h.Data());

  ValidatorType stored;
  if (!DecodeHash(hash, stored))
    return overallhandle::Result(overallhandle::kTokenUnreadable, "对不起！身份验证失败！");

  // The stored digest is used as stored: a changed password or appkey no longer finds the row.
  models::EmpowerUser client;
  if (!client
           .GetCont({{"userkey", stored.UserKey}, {"password", stored.PassWord}},
                    "verification_code")
           .IsOk())
    return overallhandle::Result(overallhandle::kAccountWrong, overallhandle::FailureData());

  const RequestDigest digest;
  const TokenInputs inputs =
      DigestInputs(digest, h.content_type, h.origin, h.user_agent, stored.Number, stored.UserKey);
  const std::string expected = ComposeToken(digest, inputs, stored.PassWord);
  const std::string x = digest(expected + "-" + inputs[3]);
  const std::string y = digest(h.token + "-" + h.number);
  if (!platform::crypto::ConstantTimeEquals(x, y))
    return overallhandle::Result(overallhandle::kTokenIllegal, "对不起！非法令牌！不可访问系统");
  return next();
}

}  // namespace

platform::http::Middleware Validator() { return Check; }

}  // namespace identification
