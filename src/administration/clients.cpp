/*
 * Manages client accounts through the functions of models/clients.hpp: ClientCommand checks the
 * arguments, looks up the name and hands over to the function for the verb. For a new secret,
 * NewSecret yields the plain text and its digest, the digest is stored, and the plain text is
 * printed only after that write succeeded. Messages go to standard error and results to standard
 * output, so a calling script can capture a secret or the list by itself.
 */
#include "administration/clients.hpp"

#include <cstdio>
#include <ctime>
#include <string_view>

#include "administration/command.hpp"
#include "models/clients.hpp"
#include "overall/overall.hpp"
#include "platform/crypto/crypto.hpp"
#include "platform/mysql/handle.hpp"

namespace administration {
namespace {

// 32 bytes: far beyond guessing, and a token request carries it as plain text.
constexpr size_t kSecretBytes = 32;
constexpr size_t kMaxNameBytes = 255;  // userkey is varchar(255)

void Err(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

void Out(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Returns the exit code so that a caller can report and leave in one statement; CountRows drops it
// and signals the failure with -1 instead.
int Failed(const platform::Status& s) {
  Err("数据库操作失败：" + s.Message());
  return kExitFailed;
}

// A state outside 1 to 3 is shown as its number, so an unexpected row still appears in the list.
std::string StateText(int64_t state) {
  switch (state) {
    case 1:
      return "enabled";
    case 2:
      return "disabled";
    case 3:
      return "deleted";
    default:
      return std::to_string(state);
  }
}

// Takes Unix seconds and prints them in the time zone of the process; zero or less means no time
// and gives "-". The result is 19 characters for a four-digit year, well inside the buffer.
std::string TimeText(int64_t t) {
  if (t <= 0) return "-";
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Rows with this account: 0 when none; -1 (after printing why) when the read failed.
int64_t CountRows(const std::shared_ptr<platform::mysql::Handle>& hr, const std::string& name) {
  auto n = models::CountClientRows(hr, name);
  if (!n.IsOk()) {
    Failed(n.status());
    return -1;
  }
  return *n;
}

// The digest is keyed by the appkey setting, so the configuration must already be in
// CONSTANT_CONFIG, which RunCommand sees to before any client command.
std::string NewSecret(std::string& digest) {
  std::string secret = platform::crypto::SecureRandomHex(kSecretBytes);
  digest = overall::AppKeyDigest(secret);
  return secret;
}

int Add(const std::shared_ptr<platform::mysql::Handle>& hr, const std::string& name,
        const std::string& holder) {
  const int64_t n = CountRows(hr, name);
  if (n < 0) return kExitFailed;
  if (n > 0) {
    Err("客户端名称已被占用：" + name);
    return kExitNameTaken;
  }
  std::string digest;
  const std::string secret = NewSecret(digest);
  // Must come before the secret is printed: after a failed write the operator holds no secret that
  // the database does not know.
  if (auto s = models::AddClient(hr, name, holder, digest); !s.IsOk()) return Failed(s);
  Err("客户端已登记：" + name + "。下一行是它的密钥，只显示这一次：");
  Out(secret);
  return kExitOk;
}

int List(const std::shared_ptr<platform::mysql::Handle>& hr) {
  const auto rows = models::ClientRows(hr);
  if (!rows.IsOk()) return Failed(rows.status());
  Out("name\tstate\tholder\tadded\tchanged");
  for (const auto& r : *rows)
    Out(r.UserKey + "\t" + StateText(r.State) + "\t" + r.Name + "\t" + TimeText(r.Time) + "\t" +
        TimeText(r.EiteTime));
  return kExitOk;
}

// Sets `state` on every row of the account.
int SetState(const std::shared_ptr<platform::mysql::Handle>& hr, const std::string& name,
             int64_t state) {
  if (auto s = models::SetClientState(hr, name, state); !s.IsOk()) return Failed(s);
  Err("客户端 " + name + " 已" + (state == 1 ? "启用" : "停用"));
  return kExitOk;
}

// Expects a name that ClientCommand has already found. As in Add, the new secret is shown only
// once its digest is stored.
int Rotate(const std::shared_ptr<platform::mysql::Handle>& hr, const std::string& name) {
  std::string digest;
  const std::string secret = NewSecret(digest);
  if (auto s = models::SetClientPassword(hr, name, digest); !s.IsOk()) return Failed(s);
  Err("客户端 " + name + " 的密钥已更换，旧密钥与它的令牌不再有效。下一行是新密钥，只显示这一次：");
  Out(secret);
  return kExitOk;
}

}  // namespace

const char* ClientUsage() {
  return "  hr-service client add NAME [HOLDER]   register a client system; prints its secret "
         "once\n"
         "  hr-service client list                 list client systems (no secrets)\n"
         "  hr-service client disable NAME         refuse its token requests and its tokens\n"
         "  hr-service client enable NAME          allow it again\n"
         "  hr-service client rotate NAME          new secret, printed once; the old one and its "
         "tokens stop working\n";
}

// Called twice for one command: by RunCommand before any configuration is loaded, and by
// ClientCommand, whose indexing of the arguments relies on it. {"add", "A", "B"} passes, {"list",
// "A"} does not, and an empty list gives an empty verb that matches nothing.
bool ClientArgsValid(const std::vector<std::string>& args) {
  const std::string verb = args.empty() ? "" : args[0];
  if (verb == "list") return args.size() == 1;
  const bool named =
      (verb == "add" && (args.size() == 2 || args.size() == 3)) ||
      ((verb == "disable" || verb == "enable" || verb == "rotate") && args.size() == 2);
  // named guarantees that args[1] exists. The length is counted in bytes, so 85 Chinese characters
  // of three bytes each fill the limit of 255.
  if (named && (args[1].empty() || args[1].size() > kMaxNameBytes)) {
    Err("客户端名称须为 1 到 255 字节");
    return false;
  }
  return named;
}

int ClientCommand(const std::vector<std::string>& args,
                  const std::shared_ptr<platform::mysql::Handle>& hr) {
  if (!ClientArgsValid(args)) return kExitUsage;
  const std::string& verb = args[0];
  if (verb == "list") return List(hr);
  const std::string& name = args[1];
  if (verb == "add") return Add(hr, name, args.size() == 3 ? args[2] : "");

  // The remaining verbs change an existing account, so an unknown name gets its own exit code
  // before anything is written.
  const int64_t n = CountRows(hr, name);
  if (n < 0) return kExitFailed;
  if (n == 0) {
    Err("没有这个客户端：" + name);
    return kExitUnknownName;
  }
  if (verb == "rotate") return Rotate(hr, name);
  // Only enable and disable are left here; 1 and 2 are the states that StateText shows as enabled
  // and disabled.
  return SetState(hr, name, verb == "enable" ? 1 : 2);
}

}  // namespace administration
