#include "models/organization_writes.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/id_text.hpp"
#include "models/menu_tree.hpp"
#include "models/organization_rules.hpp"
#include "platform/clock.hpp"
#include "platform/numbers.hpp"

namespace models {
namespace {

using std::nullopt;
using Step = std::optional<Edited>;

// Whether q's row names itself, as a read that decides a write: kCheckFailed when it fails,
// kNameTaken with the holder's name when there is one.
std::optional<WriteStatus> NameCheck(platform::mysql::Query q, std::string* holder) {
  const auto taken = TakenName(std::move(q));
  if (!taken.IsOk()) return WriteStatus::kCheckFailed;
  if (!*taken) return nullopt;
  *holder = **taken;
  return WriteStatus::kNameTaken;
}

// A create's check that a name is free, refused as the check says.
template <class T>
std::optional<Created<T>> RefusedByName(platform::mysql::Query q) {
  std::string holder;
  if (const auto refused = NameCheck(std::move(q), &holder))
    return CreateRefused<T>(*refused, std::move(holder));
  return nullopt;
}

// The same for an edit.
Step EditRefusedByName(platform::mysql::Query q) {
  std::string holder;
  if (const auto refused = NameCheck(std::move(q), &holder))
    return EditRefused(*refused, std::move(holder));
  return nullopt;
}

// A name's check that is unique over every row of T, in any state.
template <class T>
platform::mysql::Query SameName(platform::mysql::Query q, const std::string& name) {
  q.Where(ColumnEquals(&T::Name), name);
  return q;
}

// Code of a new organization under a superior: initials chosen from the class and the
// superior, then the superior's code or the initials with the count of its children. An error
// when a read fails. The caller holds the superior's turn (SuperiorTurn) over this and the
// write.
platform::Result<std::string> GeneratedOrganizationNumber(std::string_view name,
                                                          std::string_view abbreviation,
                                                          std::string_view class_id_text,
                                                          std::string_view superior_id_text) {
  const auto initials = GetGovFirstWords(name, abbreviation, class_id_text, superior_id_text);
  if (!initials.IsOk()) return initials.status();
  return CreateNumber(*initials, superior_id_text);
}

// The turn of numbering under one superior: children are numbered by their count, so two
// numbered at once would take one code.
TurnName SuperiorTurn(std::string_view superior_id_text) {
  return {TableNameOf<AdministrativeOrganization>() + ".superior",
          std::to_string(ParseDecimalId(superior_id_text))};
}

// "ZW", the local date as YYYYMMDD, then the count of every duty plus one, padded to 4 digits
// (8 beyond 9999). An error when the count fails: a failed count is not "no duties yet".
platform::Result<std::string> GeneratedDutyNumber() {
  int64_t count = 0;
  if (Status s = QueryOf<Duties>().Count(count); !s.IsOk()) return s;
  std::string sequence = "0001";
  if (count > 0) {
    const int64_t next = count + 1;
    sequence = platform::ZeroFillByStr(std::to_string(next), next <= 9999 ? 4 : 8, true);
  }
  return "ZW" +
         platform::clock::UnixTimeToDay(platform::clock::Now(), platform::clock::kDayCompact) +
         sequence;
}

// Whether q matches a row, as a read that decides a write.
std::optional<WriteStatus> AnyRowCheck(platform::mysql::Query q, WriteStatus when_found) {
  const auto found = AnyRow(std::move(q));
  if (!found.IsOk()) return WriteStatus::kCheckFailed;
  if (*found) return when_found;
  return nullopt;
}

}  // namespace

Created<AdministrativeOrganizationType> CreateOrganizationClass(const NewOrganizationClass& in) {
  using Row = AdministrativeOrganizationType;
  const auto turn = NameTurn(TableNameOf<Row>(), in.name);
  if (!turn.IsOk()) return CreateRefused<Row>(WriteStatus::kTurnUnavailable);
  if (auto refused = RefusedByName<Row>(SameName<Row>(QueryOf<Row>(), in.name))) return *refused;
  Row row;
  row.Name = in.name;
  row.Level = in.level;
  row.Time = platform::clock::Now();
  row.State = 1;
  return CreateRow(std::move(row));
}

Edited EditOrganizationClass(const OrganizationClassEdit& in) {
  using Row = AdministrativeOrganizationType;
  return EditRow<Row>(in.id, [&in](const Row& stored, ValueMap& changes, Transaction& tx) -> Step {
    if (!in.name.empty() && in.name != stored.Name) {
      if (auto refused = EditRefusedByName(SameName<Row>(QueryOf<Row>(tx), in.name)))
        return refused;
      changes[Col(&Row::Name)] = in.name;
    }
    if (in.level != 0) changes[Col(&Row::Level)] = in.level;
    return nullopt;
  });
}

Created<AdministrativeOrganization> CreateOrganization(const NewOrganization& in) {
  using Row = AdministrativeOrganization;
  // A generated code also needs the superior's turn, held until the row is in.
  std::vector<TurnName> wanted{{TableNameOf<Row>(), in.name}};
  if (in.number.empty()) wanted.push_back(SuperiorTurn(in.superior_id_text));
  const auto turns = NameTurns(std::move(wanted));
  if (!turns.IsOk()) return CreateRefused<Row>(WriteStatus::kTurnUnavailable);
  auto same_name = QueryOf<Row>();
  same_name.Where("`" + Col(&Row::OrganizationType) + "` IN ? AND " + ColumnEquals(&Row::Name),
                  std::vector<int64_t>{1, 2}, in.name);
  if (auto refused = RefusedByName<Row>(std::move(same_name))) return *refused;
  Row row;
  row.Name = in.name;
  row.Superior = ParseDecimalId(in.superior_id_text);
  row.OrganizationType = ParseDecimalId(in.class_id_text);
  row.Abbreviation = in.abbreviation;
  row.Time = platform::clock::Now();
  row.State = 1;
  row.WechatOrganizationId = in.wechat_id;
  row.Number = in.number;
  if (row.Number.empty()) {
    auto generated = GeneratedOrganizationNumber(in.name, in.abbreviation, in.class_id_text,
                                                 in.superior_id_text);
    if (!generated.IsOk()) return CreateRefused<Row>(WriteStatus::kCheckFailed);
    row.Number = std::move(*generated);
  }
  return CreateRow(std::move(row));
}

Edited EditOrganization(const OrganizationEdit& in) {
  using Row = AdministrativeOrganization;
  // A code sent with a superior may have to be generated instead: that happens under the
  // superior's turn, held until the update is done, and before the edit's transaction, whose
  // connection the numbering's reads must not wait behind.
  std::optional<platform::Result<std::vector<NameTurnHold>>> numbering;
  std::optional<platform::Result<std::string>> generated;
  if (!in.number.empty() && !in.superior_id_text.empty()) {
    numbering.emplace(NameTurns({SuperiorTurn(in.superior_id_text)}));
    if (numbering->IsOk())
      generated.emplace(GeneratedOrganizationNumber(in.name, in.abbreviation, in.class_id_text,
                                                    in.superior_id_text));
  }
  return EditRow<Row>(
      in.id,
      [&in, &numbering, &generated](const Row& stored, ValueMap& changes, Transaction&) -> Step {
        // Compared as text; ids go into the change set as sent and the database converts them.
        const bool new_superior =
            !in.superior_id_text.empty() && in.superior_id_text != std::to_string(stored.Superior);
        if (!in.name.empty() && in.name != stored.Name) changes[Col(&Row::Name)] = in.name;
        if (new_superior) changes[Col(&Row::Superior)] = in.superior_id_text;
        if (!in.class_id_text.empty() &&
            in.class_id_text != std::to_string(stored.OrganizationType))
          changes[Col(&Row::OrganizationType)] = in.class_id_text;
        if (!in.abbreviation.empty() && in.abbreviation != stored.Abbreviation)
          changes[Col(&Row::Abbreviation)] = in.abbreviation;
        if (in.wechat_id != 0 && in.wechat_id != stored.WechatOrganizationId)
          changes[Col(&Row::WechatOrganizationId)] = in.wechat_id;
        if (!in.number.empty() && in.number != stored.Number) {
          if (new_superior) {
            if (!numbering->IsOk()) return EditRefused(WriteStatus::kTurnUnavailable);
            if (!generated->IsOk()) return EditRefused(WriteStatus::kCheckFailed);
            changes[Col(&Row::Number)] = **generated;
          } else if (!in.superior_id_text.empty()) {
            changes[Col(&Row::Number)] = in.number;
          }
        }
        return nullopt;
      });
}

Created<JobClass> CreateDutyClass(const NewDutyClass& in) {
  const auto turn = NameTurn(TableNameOf<JobClass>(), in.name);
  if (!turn.IsOk()) return CreateRefused<JobClass>(WriteStatus::kTurnUnavailable);
  if (auto refused = RefusedByName<JobClass>(SameName<JobClass>(QueryOf<JobClass>(), in.name)))
    return *refused;
  JobClass row;
  row.Name = in.name;
  row.Time = platform::clock::Now();
  row.State = 1;
  return CreateRow(std::move(row));
}

Edited EditDutyClass(const DutyClassEdit& in) {
  return EditRow<JobClass>(
      in.id, [&in](const JobClass& stored, ValueMap& changes, Transaction& tx) -> Step {
        if (!in.name.empty() && in.name != stored.Name) {
          if (auto refused = EditRefusedByName(SameName<JobClass>(QueryOf<JobClass>(tx), in.name)))
            return refused;
          changes[Col(&JobClass::Name)] = in.name;
        }
        if (in.state != 0) changes[Col(&JobClass::State)] = in.state;
        return nullopt;
      });
}

Created<Duties> CreateDuty(const NewDuty& in) {
  const auto turn = NameTurn(TableNameOf<Duties>(), in.name);
  if (!turn.IsOk()) return CreateRefused<Duties>(WriteStatus::kTurnUnavailable);
  if (auto refused = RefusedByName<Duties>(SameName<Duties>(QueryOf<Duties>(), in.name)))
    return *refused;
  Duties row;
  row.Name = in.name;
  row.JobType = in.duty_class;
  row.Weight = in.weight;
  row.Time = platform::clock::Now();
  row.State = 1;
  row.Number = in.number;
  if (row.Number.empty()) {
    auto generated = GeneratedDutyNumber();
    if (!generated.IsOk()) return CreateRefused<Duties>(WriteStatus::kCheckFailed);
    row.Number = std::move(*generated);
  }
  return CreateRow(std::move(row));
}

Edited EditDuty(const DutyEdit& in) {
  return EditRow<Duties>(
      in.id, [&in](const Duties& stored, ValueMap& changes, Transaction& tx) -> Step {
        if (!in.name.empty() && in.name != stored.Name) {
          if (auto refused = EditRefusedByName(SameName<Duties>(QueryOf<Duties>(tx), in.name)))
            return refused;
          changes[Col(&Duties::Name)] = in.name;
        }
        if (!in.duty_class_id_text.empty()) changes[Col(&Duties::JobType)] = in.duty_class_id_text;
        if (in.weight != 0) changes[Col(&Duties::Weight)] = in.weight;
        return nullopt;
      });
}

Created<Position> CreatePosition(const NewPosition& in) {
  // The code's turn and the name's (within department and organization) are held over the
  // checks and the insert: two creates of one code, or of one name, at once cannot both find it
  // free.
  const auto turns = NameTurns({
      {TableNameOf<Position>(), in.number},
      {TableNameOf<Position>() + ".name",
       std::to_string(in.department) + ":" + std::to_string(in.organization) + ":" + in.name},
  });
  if (!turns.IsOk()) return CreateRefused<Position>(WriteStatus::kTurnUnavailable);
  auto same_number = QueryOf<Position>();
  same_number.Where(ColumnEquals(&Position::Number), in.number);
  if (auto refused = AnyRowCheck(std::move(same_number), WriteStatus::kNumberTaken))
    return CreateRefused<Position>(*refused);
  auto same_name = QueryOf<Position>();
  same_name.Where(ColumnEquals(&Position::Department) + " AND " + ColumnEquals(&Position::Name) +
                      " AND " + ColumnEquals(&Position::AdministrativeOrganization),
                  in.department, in.name, in.organization);
  if (auto refused = AnyRowCheck(std::move(same_name), WriteStatus::kNameTaken))
    return CreateRefused<Position>(*refused);
  Position row;
  row.Number = in.number;
  row.Name = in.name;
  row.Duties = in.duties;
  row.AdministrativeOrganization = in.organization;
  row.Superior = in.superior;
  row.PersonInCharge = in.in_charge;
  row.Department = in.department;
  row.State = 1;
  row.Time = platform::clock::Now();
  return CreateRow(std::move(row));
}

Edited EditPosition(const PositionEdit& in) {
  return EditRow<Position>(
      in.id, [&in](const Position& stored, ValueMap& changes, Transaction& tx) -> Step {
        // Compared as text; ids go into the change set as sent and the database converts them.
        if (!in.number.empty() && in.number != stored.Number) {
          auto same_number = QueryOf<Position>(tx);
          same_number.Where(ColumnEquals(&Position::Number), in.number);
          if (auto refused = AnyRowCheck(std::move(same_number), WriteStatus::kNumberTaken))
            return EditRefused(*refused);
          changes[Col(&Position::Number)] = in.number;
        }
        const bool new_department = !in.department_id_text.empty() &&
                                    in.department_id_text != std::to_string(stored.Department);
        if (new_department) changes[Col(&Position::Department)] = in.department_id_text;
        if (!in.name.empty() && in.name != stored.Name) {
          if (new_department) {
            auto same_name = QueryOf<Position>(tx);
            same_name.Where(
                ColumnEquals(&Position::Department) + " AND " + ColumnEquals(&Position::Name),
                in.department_id_text, in.name);
            if (auto refused = AnyRowCheck(std::move(same_name), WriteStatus::kNameTaken))
              return EditRefused(*refused);
          }
          changes[Col(&Position::Name)] = in.name;
        }
        if (!in.duties_id_text.empty() && in.duties_id_text != std::to_string(stored.Duties))
          changes[Col(&Position::Duties)] = in.duties_id_text;
        if (!in.organization_id_text.empty() &&
            in.organization_id_text != std::to_string(stored.AdministrativeOrganization))
          changes[Col(&Position::AdministrativeOrganization)] = in.organization_id_text;
        if (!in.superior_id_text.empty() && in.superior_id_text != std::to_string(stored.Superior))
          changes[Col(&Position::Superior)] = in.superior_id_text;
        if (in.in_charge != 0) changes[Col(&Position::PersonInCharge)] = in.in_charge;
        return nullopt;
      });
}

Edited GrantMenus(const MenuGrants& in) {
  return EditRow<Position>(
      in.position_id_text,
      [&in](const Position&, ValueMap& changes, Transaction&) -> Step {
        changes[Col(&Position::MenuPermit)] = EncodeGrants(in.menus);
        changes[Col(&Position::ButtonPermit)] = EncodeGrants(in.buttons);
        return nullopt;
      },
      "updated", "menu_grant");
}

}  // namespace models
