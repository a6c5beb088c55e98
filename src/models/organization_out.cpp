/*
 * Builds the reads that join organizations with their class and positions with their duty and duty
 * class, and writes the organization tree as JSON. The selected column names have to match those
 * in the descriptor used for reading, so a select text and its descriptor must change together.
 */
#include "models/organization_out.hpp"

namespace models {

const platform::record::Descriptor<OutGovCont>& OutGovCont::Desc() {
  static const auto d = AdministrativeOrganization::Desc().Extend<OutGovCont>({
      BareCol("classname", "classname", &OutGovCont::ClassName),
      BareCol("level", "level", &OutGovCont::Level),
  });
  return d;
}

const platform::record::Descriptor<outGovToClass>& outGovToClass::Desc() {
  using R = outGovToClass;
  static const platform::record::Descriptor<R> d{
      "administrative_organization",
      {
          BareCol("name", "name", &R::Name),
          BareCol("abbreviation", "abbreviation", &R::Abbreviation),
          BareCol("level", "level", &R::Level),
      },
      Db::kHr};
  return d;
}

platform::mysql::Query OutGovQuery() {
  auto q = QueryOf<AdministrativeOrganization>();
  // Both tables have a name column, so the class's is renamed to classname. The left join keeps
  // organizations whose class row is missing.
  q.Select("administrative_organization.*,aot.name as classname,aot.level").Joins(kOrgClassJoin);
  return q;
}

void AppendGovThreeJson(std::string& out, const std::vector<govThree>& nodes) {
  platform::record::AppendTreeJson(
      out, nodes, "null",
      [](std::string& text, const govThree& node) {
        // The record's object stays open for its child.
        platform::record::AppendJsonText<OutGovCont>(text, node, OutGovCont::Desc());
        // Overwrites the record's closing brace, so {"id":5} becomes {"id":5, and goes on with the
        // child list; the last callback puts the brace back.
        text.back() = ',';
        text += R"("child":)";
      },
      [](std::string& text, const govThree&) { text += '}'; });
}

const platform::record::Descriptor<jobAttber>& jobAttber::Desc() {
  using R = jobAttber;
  // The five columns from the joined tables are null when there is no duty or class, hence NullCol
  // for them and BareCol for the position's own.
  static const platform::record::Descriptor<R> d{
      "position",
      {
          BareCol("id", "id", &R::Id),
          BareCol("number", "number", &R::Number),
          BareCol("name", "name", &R::Name),
          BareCol("person_in_charge", "personincharge", &R::PersonInCharge),
          NullCol("dutid", "dutid", &R::DutId),
          NullCol("dutname", "dutname", &R::DutName),
          NullCol("dutnumber", "dutnumber", &R::DutNumber),
          NullCol("jobid", "jobid", &R::JobId),
          NullCol("jobname", "jobname", &R::JobName),
      },
      Db::kHr};
  return d;
}

platform::mysql::Query JobInfoQuery() {
  auto q = QueryOf<Position>();
  // The second join reads d.job_type, so it must follow the one that introduces d.
  q.Select(
       "position.id,position.number,position.name,position.person_in_charge,d.id as dutid,"
       "d.name as dutname,d.number as dutnumber,j.id as jobid,j.name as jobname")
      .Joins("left join duties as d on d.id = position.duties")
      .Joins("left join job_class as j on j.id = d.job_type");
  return q;
}

platform::mysql::Status GetJobInfo(int64_t position_id, jobAttber& out) {
  return JobInfoQuery()
      .Where("`position`.`id` = ?", position_id)
      .Order("position.id")
      .First(out, jobAttber::Desc());
}

}  // namespace models
