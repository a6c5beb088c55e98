// Who a request comes from: address and range texts, the caller behind trusted proxies, the
// network a caller is counted under, and the trustedproxies setting.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/decode.hpp"
#include "platform/http/address.hpp"
#include "platform/http/http.hpp"
#include "platform/yaml/environment.hpp"

namespace {

using platform::http::AddressRange;

// A text that does not parse is reported as a failure and skipped, so the result can be shorter
// than the input.
std::vector<AddressRange> Ranges(const std::vector<std::string>& texts) {
  std::vector<AddressRange> out;
  for (const auto& t : texts) {
    auto r = platform::http::ParseRange(t);
    EXPECT_TRUE(r.has_value()) << t;
    if (r) out.push_back(*r);
  }
  return out;
}

// Parses and writes the address back, so the tests compare one normal spelling. For example,
// "2001:DB8:0:0::1" comes back as "2001:db8::1". The "-" stands for a text that is no address.
std::string Text(std::string_view address) {
  auto a = platform::http::ParseAddress(address);
  return a ? platform::http::AddressText(*a) : "-";
}

TEST(CallerAddress, AddressTexts) {
  struct Case {
    const char* text;
    const char* reads;  // "-": no address
  } cases[] = {
      {"192.0.2.1", "192.0.2.1"},
      {" 192.0.2.1\t", "192.0.2.1"},
      {"192.0.2.1:8443", "192.0.2.1"},
      {"2001:DB8:0:0::1", "2001:db8::1"},
      {"[2001:db8::1]:443", "2001:db8::1"},
      {"[2001:db8::1]", "2001:db8::1"},
      {"fe80::1%eth0", "fe80::1"},
      {"::ffff:192.0.2.1", "192.0.2.1"},  // a dual-stack listener's IPv4 peer
      {"192.0.2.256", "-"},
      {"192.0.2", "-"},
      {"01.2.3.4", "-"},
      {"192.0.2.1:99999", "-"},
      {"[2001:db8::1]x", "-"},
      {"unknown", "-"},
      {"", "-"},
      {"1.1.1.1, 2.2.2.2", "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.text), c.reads) << c.text;
}

TEST(CallerAddress, Ranges) {
  const auto trusted = Ranges({"127.0.0.0/8", "::1", "10.1.2.3/16", "2001:db8:a::/48"});
  // Guards the index just below, since Ranges() leaves out entries that fail to parse.
  ASSERT_EQ(trusted.size(), 4u);
  EXPECT_EQ(platform::http::RangeText(trusted[2]), "10.1.0.0/16");  // host bits dropped
  struct Case {
    const char* address;
    bool in;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.255.0.9", true},
      {"128.0.0.1", false},
      {"::1", true},
      {"::2", false},
      {"10.1.200.7", true},
      {"10.2.0.1", false},
      {"2001:db8:a:ffff::", true},
      {"2001:db8:b::1", false},
      {"::ffff:127.0.0.1", true},  // IPv4 in IPv6 form is the IPv4 address
  };
  // The lookup asks whether any one of the four ranges holds the address. The "::1" given without
  // a length covers that single address, which is why "::2" is outside.
  for (const auto& c : cases) {
    auto a = platform::http::ParseAddress(c.address);
    ASSERT_TRUE(a.has_value()) << c.address;
    EXPECT_EQ(platform::http::InRanges(trusted, *a), c.in) << c.address;
  }
  // Prefix lengths stop at 32 for IPv4 and 128 for IPv6. A zone such as "%eth0" is tolerated when
  // reading an address but refused in a range.
  for (const char* bad : {"10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/x", "/8", "fe80::1%eth0",
                          "10.0.0.0/8/8", "host.example", ""})
    EXPECT_FALSE(platform::http::ParseRange(bad).has_value()) << bad;
  // An IPv4 address in IPv6 form sits behind 96 fixed bits, so a length of 104 leaves 104 - 96 = 8
  // for the IPv4 range.
  EXPECT_EQ(platform::http::RangeText(*platform::http::ParseRange("::ffff:10.0.0.0/104")),
            "10.0.0.0/8");
}

TEST(CallerAddress, ForwardedOnlyByTrustedProxies) {
  // The peer decides first: unless it lies in these ranges, both header values are ignored. For a
  // trusted peer a readable X-Real-IP wins, then the last X-Forwarded-For entry. If that last
  // entry is unreadable the peer itself is the caller; the search does not move on to earlier
  // entries, which a client could have written.
  const auto trusted = Ranges({"127.0.0.0/8", "::1/128"});
  struct Case {
    const char* peer;
    const char* real_ip;
    const char* forwarded_for;
    const char* caller;
  } cases[] = {
      {"127.0.0.1", "198.51.100.7", "", "198.51.100.7"},
      {"::1", "2001:db8::7", "", "2001:db8::7"},
      {"127.0.0.1", "", "203.0.113.1, 198.51.100.20", "198.51.100.20"},  // the proxy's own entry
      {"127.0.0.1", "198.51.100.7", "203.0.113.1", "198.51.100.7"},      // X-Real-IP first
      {"127.0.0.1", "garbage", "203.0.113.1", "203.0.113.1"},
      {"127.0.0.1", "garbage", "198.51.100.1, garbage", "127.0.0.1"},
      {"127.0.0.1", "", "", "127.0.0.1"},
      {"192.0.2.5", "198.51.100.7", "198.51.100.8", "192.0.2.5"},  // not a trusted proxy
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::http::CallerAddress(c.peer, c.real_ip, c.forwarded_for, trusted), c.caller)
        << c.peer << " " << c.real_ip << " " << c.forwarded_for;
  // With no trusted ranges even a loopback peer is taken as the caller and its headers count for
  // nothing.
  EXPECT_EQ(platform::http::CallerAddress("127.0.0.1", "198.51.100.7", "", {}), "127.0.0.1");

  // The fields a proxy adds come after any of the same name a client sent.
  platform::http::Request req;
  req.peer = "127.0.0.1";
  // HTTP field names ignore case, so these are two values of one field. The later one must win;
  // taking the first would let a client choose its own address.
  req.headers = {{"x-real-ip", "203.0.113.66"}, {"X-Real-IP", "198.51.100.7"}};
  EXPECT_EQ(platform::http::CallerAddress(req, trusted), "198.51.100.7");
}

TEST(CallerAddress, IPv6CallersCountByTheirNetwork) {
  // The /64 keeps the first four groups. The first two addresses differ only after them and share
  // one network, while the third differs in the fourth group and gets its own.
  EXPECT_EQ(platform::http::CallerNetwork("2001:db8:1:2:aaaa::1"), "2001:db8:1:2::/64");
  EXPECT_EQ(platform::http::CallerNetwork("2001:db8:1:2:ffff::9"), "2001:db8:1:2::/64");
  EXPECT_EQ(platform::http::CallerNetwork("2001:db8:1:3::1"), "2001:db8:1:3::/64");
  // IPv4 callers count by their full address, also when it arrives in IPv6 form. A text that does
  // not parse is returned unchanged, so it still yields a key.
  EXPECT_EQ(platform::http::CallerNetwork("::ffff:192.0.2.1"), "192.0.2.1");
  EXPECT_EQ(platform::http::CallerNetwork("192.0.2.1"), "192.0.2.1");
  EXPECT_EQ(platform::http::CallerNetwork("not-an-address"), "not-an-address");
}

// A list from the file or the environment; one bad entry is reported and the list kept.
TEST(CallerAddress, TrustedProxiesSetting) {
  // Parses the text, lays the variables over the tree and only then decodes into s, so a variable
  // replaces the file's value. Returns the decoding errors, empty on success.
  auto decode = [](const std::string& yaml, const std::map<std::string, std::string>& env,
                   config::Server& s) {
    platform::yaml::Node tree;
    std::string error;
    EXPECT_TRUE(platform::yaml::ParseText(yaml, tree, error)) << error;
    std::vector<std::string> applied;
    // Reads from the given map in place of the process environment, so variables set on the
    // machine cannot affect the result.
    auto lookup = [&](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_TRUE(platform::yaml::ApplyEnvironment(
        tree, platform::yaml::LeavesOf(config::KeysOf<config::Server>()), "HR_", applied, error,
        lookup))
        << error;
    return platform::yaml::Decode(tree, s, config::KeysOf<config::Server>());
  };
  // The same object goes through the next four decodes, so each check also shows that a new list
  // replaces the previous one and is not appended to it. The first text leaves the key out, and
  // the loopback defaults stay.
  config::Server s;
  EXPECT_EQ(decode("appsetup:\n  port: 1\n", {}, s), "");
  EXPECT_EQ(s.Appsetup.TrustedProxies, Ranges({"127.0.0.0/8", "::1/128"}));

  EXPECT_EQ(decode("appsetup:\n  trustedproxies: [10.0.0.0/8, \"fd00::7\"]\n", {}, s), "");
  EXPECT_EQ(s.Appsetup.TrustedProxies, Ranges({"10.0.0.0/8", "fd00::7/128"}));

  // An empty list that is written out clears the ranges, unlike a missing key, which leaves them
  // as they are.
  EXPECT_EQ(decode("appsetup:\n  trustedproxies: []\n", {}, s), "");
  EXPECT_TRUE(s.Appsetup.TrustedProxies.empty());

  EXPECT_EQ(decode("appsetup:\n  trustedproxies: [10.0.0.0/8]\n",
                   {{"HR_APPSETUP_TRUSTEDPROXIES", "192.168.0.0/16, ::1"}}, s),
            "");
  EXPECT_EQ(s.Appsetup.TrustedProxies, Ranges({"192.168.0.0/16", "::1"}));

  // A fresh object, so that the list to be kept is known to be the defaults.
  config::Server kept;
  EXPECT_EQ(decode("appsetup:\n  trustedproxies: [10.0.0.0/8, nginx.local]\n", {}, kept),
            "1 error(s) decoding: 'appsetup.trustedproxies[1]' expected an address or CIDR range, "
            "got \"nginx.local\"");
  // The valid first entry is not taken over either: the list is replaced as a whole or not at all.
  // The index in the message counts from zero, so [1] is the second entry.
  EXPECT_EQ(kept.Appsetup.TrustedProxies, Ranges({"127.0.0.0/8", "::1"}));
}

}  // namespace
