// The writes of the client accounts (empoweruser), on the handle the client command opened.
// An account may have several rows; every write acts on all of them. Safe from any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "models/access_control.hpp"
#include "platform/mysql/handle.hpp"
#include "platform/mysql/status.hpp"
#include "platform/status.hpp"

namespace models {

// The number of rows of the account.
platform::Result<int64_t> CountClientRows(const std::shared_ptr<platform::mysql::Handle>& hr,
                                          const std::string& name);

// Every account row in id order.
platform::Result<std::vector<EmpowerUser>> ClientRows(
    const std::shared_ptr<platform::mysql::Handle>& hr);

// A new account row: enabled, added and changed now.
Status AddClient(const std::shared_ptr<platform::mysql::Handle>& hr, const std::string& name,
                 const std::string& holder, const std::string& password_digest);

// The account enabled (1) or disabled (2), with the time of the change.
Status SetClientState(const std::shared_ptr<platform::mysql::Handle>& hr, const std::string& name,
                      int64_t state);

// The account's new password digest, with the time of the change.
Status SetClientPassword(const std::shared_ptr<platform::mysql::Handle>& hr,
                         const std::string& name, const std::string& password_digest);

}  // namespace models
