#include "api/version1/personnelapi/kingdee_intake.hpp"

#include "api/handler_rules.hpp"
#include "api/version1/personnelapi/staff_api.hpp"
#include "models/personnel.hpp"
#include "overall/overallhandle/reply.hpp"
#include "platform/record/json.hpp"

namespace personnelapi {

platform::http::Response StaffApi::NewKingdee(const platform::http::Request& req) {
  return kingdee::NewKingdee(req);
}

namespace kingdee {

platform::http::Response NewKingdee(const platform::http::Request& req) {
  addKingdeePersonnel in;
  // Fields that fail to decode keep their zero values; the push is taken as far as it reads.
  (void)platform::record::Bind(req.body, in);
  if (in.Number.empty())
    return overallhandle::Result(overallhandle::kBusiness, "", {"工号不能为空！"});
  // Two pushes of one staff number never overlap, on any instance: otherwise both can take the
  // number for new and insert two archive rows, or the same detail row twice.
  const auto turn = api::NameTurn(models::TableNameOf<models::PersonArchives>(), in.Number);
  if (!turn.IsOk()) return api::TurnUnavailable();
  // A push that cannot be read against what is stored, or stored whole, writes nothing.
  if (!models::StorePushedPerson(Pushed(in)).IsOk())
    return overallhandle::Result(overallhandle::kInsertFailed, overallhandle::FailureData());
  return overallhandle::Result(overallhandle::kSuccess, nullptr);
}

}  // namespace kingdee
}  // namespace personnelapi
