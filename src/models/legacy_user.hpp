// Staff of the older user store (worker_man with its details in worker_man_data, main schema)
// and the copy of the WeChat Work member list (wechatusers, WeChat schema). The service only
// reads them, to carry people over. Plain records; their reads are safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "models/table.hpp"
#include "platform/mysql/query.hpp"

namespace models {

struct WorkMan {
  int64_t Id = 0;
  std::string Number{};
  std::string Password{};  // as the older store keeps it; never shown
  int64_t DepartmentId = 0;
  int64_t WorkshopId = 0;
  int64_t PostId = 0;
  uint64_t Key = 0;
  int64_t State = 0;
  int64_t HireSet = 0;
  int64_t Time = 0;
  int64_t EiteTime = 0;
  int64_t UserId = 0;
  int64_t QuitTime = 0;
  int64_t Group = 0;
  int64_t Soptcheck = 0;
  int64_t Tema = 0;
  int64_t IsOne = 0;
  std::string WorkWechatId{};
  std::string WechatId{};

  HR_TABLE_OPERATIONS(WorkMan)
};

// One row per legacy person, tied to worker_man by KeyAttr = WorkMan::Key. No primary key.
struct WorkManAttribute {
  uint64_t KeyAttr = 0;
  std::string Name{};
  int64_t Gender = 0;
  int64_t Age = 0;
  std::string Tel{};
  int64_t Category = 0;
  int64_t CertificatesType = 0;
  std::string CertificatesNum{};
  int64_t Birthday = 0;
  int64_t EntryTime = 0;
  int64_t QuitTimeAttr = 0;
  int64_t EiteTimeAttr = 0;
  std::string Addrest{};
  std::string Icon{};
  std::string NickName{};

  // Read only through the join of PersonalDetails.
  static const platform::record::Descriptor<WorkManAttribute>& Desc();
  std::string TableName() const { return TableNameOf<WorkManAttribute>(); }
};

// A legacy person with their details, read through PersonalDetailsQuery. Its own table
// operations are those of worker_man and leave the detail part empty.
struct PersonalDetails : WorkMan, WorkManAttribute {
  HR_TABLE_OPERATIONS(PersonalDetails)
};

// The join that brings a person's details into the worker_man row, under the alias wmd.
inline constexpr const char* kWorkManDataJoin =
    "left join worker_man_data as wmd on wmd.wmd_key = worker_man.wm_key";

// worker_man joined with its details, selecting both tables' columns (their names differ by
// prefix, so one row fills both parts); a person without details reads zero or empty details.
// Callers add conditions and paging and read with PersonalDetails::Desc().
platform::mysql::Query PersonalDetailsQuery();

struct WechatUsers {
  int64_t Uid = 0;
  std::string Userid{};
  std::string Name{};
  std::string Department{};
  std::string Position{};
  std::string Mobile{};
  int64_t Gender = 0;
  std::string Email{};
  std::string Avatar{};
  int64_t Status = 0;
  std::string Extattr{};
  int64_t MainDepartment = 0;
  std::string QrCode{};
  std::string IsLeaderInDept{};
  std::string ThumbAvatar{};
  std::string UserNumber{};
  int64_t SysBf = 0;
  int64_t SysWs = 0;
  int64_t SysPs = 0;
  int64_t WmTema = 0;
  int64_t IsAdmin = 0;
  int64_t IsRole = 0;
  std::string Pwd{};  // password of the older store; never shown
  int64_t Time = 0;

  // Read by the handlers' own queries.
  static const platform::record::Descriptor<WechatUsers>& Desc();
  std::string TableName() const { return TableNameOf<WechatUsers>(); }
};

}  // namespace models
