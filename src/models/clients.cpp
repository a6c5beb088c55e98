/*
 * Reads and writes client accounts on a handle passed in by the caller. AccountRows selects by
 * user key alone, so counts and updates cover all rows of an account. State and password changes
 * both go through UpdateAccount, which adds the change time.
 */
#include "models/clients.hpp"

#include "models/table.hpp"
#include "platform/clock.hpp"
#include "platform/mysql/query.hpp"

namespace models {

namespace {

using C = EmpowerUser;

// The account's rows on the command's handle; its writes mask the digest in the statement log.
platform::mysql::Query AccountRows(const std::shared_ptr<platform::mysql::Handle>& hr,
                                   const std::string& name) {
  platform::mysql::Query q(hr, C::Desc().table);
  q.Where({{Col(&C::UserKey), name}});
  return q;
}

Status UpdateAccount(const std::shared_ptr<platform::mysql::Handle>& hr, const std::string& name,
                     ValueMap values) {
  // Set here, so no caller can forget the time; a value already in the map is replaced.
  values[Col(&C::EiteTime)] = platform::clock::Now();
  return AccountRows(hr, name).Update(values);
}

}  // namespace

platform::Result<int64_t> CountClientRows(const std::shared_ptr<platform::mysql::Handle>& hr,
                                          const std::string& name) {
  int64_t n = 0;
  // A failed count is returned as an error, so it cannot pass for an account without rows.
  if (Status s = AccountRows(hr, name).Count(n); !s.IsOk()) return s;
  return n;
}

platform::Result<std::vector<EmpowerUser>> ClientRows(
    const std::shared_ptr<platform::mysql::Handle>& hr) {
  std::vector<EmpowerUser> rows;
  platform::mysql::Query q(hr, C::Desc().table);
  // The password digest and verification code are not selected, so they stay empty in the returned
  // records.
  q.Select(Col(&C::UserKey) + "," + Col(&C::State) + "," + Col(&C::Name) + "," + Col(&C::Time) +
           "," + Col(&C::EiteTime))
      .Order(Col(&C::Id));
  if (Status s = q.Find(rows); !s.IsOk()) return s;
  return rows;
}

Status AddClient(const std::shared_ptr<platform::mysql::Handle>& hr, const std::string& name,
                 const std::string& holder, const std::string& password_digest) {
  const int64_t now = platform::clock::Now();
  // Does not look for existing rows: a second call with the same name asks for another row. Id
  // stays 0, and an empty holder falls back to the account name.
  C client{.UserKey = name,
           .Password = password_digest,
           .Name = holder.empty() ? name : holder,
           .State = 1,
           .Time = now,
           .EiteTime = now};
  return platform::mysql::Query(hr, C::Desc().table).Insert(client, C::Desc());
}

Status SetClientState(const std::shared_ptr<platform::mysql::Handle>& hr, const std::string& name,
                      int64_t state) {
  return UpdateAccount(hr, name, {{Col(&C::State), state}});
}

Status SetClientPassword(const std::shared_ptr<platform::mysql::Handle>& hr,
                         const std::string& name, const std::string& password_digest) {
  return UpdateAccount(hr, name, {{Col(&C::Password), password_digest}});
}

}  // namespace models
