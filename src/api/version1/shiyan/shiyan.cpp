// The trial endpoints of /shiyan: role 58 for everyone without a role, and one fixed page of
// orglist.
#include <string>
#include <vector>

#include "api/handler_rules.hpp"
#include "api/version1/shiyan/shiyan_api.hpp"
#include "models/org_list.hpp"
#include "models/personnel.hpp"
#include "models/personnel_rules.hpp"
#include "platform/console.hpp"
#include "platform/numbers.hpp"

namespace shiyan {

using namespace api;  // the shared handler rules

Response ShiYan::ShiyanCont(const Request&) {
  platform::ConsoleLine("Number ----->{}", platform::TableNumber());
  // One statement: a person whose role is NULL or not empty is left alone.
  const Status s = models::GiveRoleToThoseWithout("58");
  return overallhandle::Result(overallhandle::kSuccess,
                               s.IsOk() ? Json(nullptr) : overallhandle::FailureData());
}

Response ShiYan::Shitu(const Request&) {
  std::vector<models::ShituType> list;
  auto q = models::QueryOf<models::ShituType>();
  q.Limit(20).Offset(21);
  const Status s = q.Find(list);
  std::string text;
  platform::record::AppendJsonList(text, list);
  platform::ConsoleLine("{}-----------{}",
                        platform::LogValue{s.IsOk() ? std::string_view("ok") : s.Message()},
                        platform::LogValue{text});
  return overallhandle::Result(overallhandle::kSuccess,
                               s.IsOk() ? platform::record::ToJsonList(list) : Json(nullptr));
}

}  // namespace shiyan
