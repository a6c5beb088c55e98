// Reads arbitrary bytes as a request's peer, X-Real-IP, X-Forwarded-For and a list of trusted
// ranges (lines; ranges separated by commas): the caller is the peer, or a forwarded address
// in its usual form only when the peer is trusted; every range parsed contains its own base
// and reads back from its text as itself; a caller's network is an address or a /64.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/address.hpp"

namespace {

std::string_view NextLine(std::string_view& rest) {
  const auto nl = rest.find('\n');
  const std::string_view line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  return line;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace http = platform::http;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view peer = NextLine(rest);
  const std::string_view real_ip = NextLine(rest);
  const std::string_view forwarded_for = NextLine(rest);
  std::vector<http::AddressRange> trusted;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view text = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const auto range = http::ParseRange(text);
    if (!range) continue;
    Check(range->Contains(range->base));
    const auto again = http::ParseRange(http::RangeText(*range));
    Check(again.has_value() && *again == *range);
    trusted.push_back(*range);
  }

  const std::string caller = http::CallerAddress(peer, real_ip, forwarded_for, trusted);
  const auto from = http::ParseAddress(peer);
  if (!from || !http::InRanges(trusted, *from)) {
    Check(caller == peer);
  } else if (caller != peer) {
    const auto a = http::ParseAddress(caller);
    Check(a.has_value() && http::AddressText(*a) == caller);
  }
  const std::string network = http::CallerNetwork(caller);
  if (const auto a = http::ParseAddress(caller)) {
    const std::string_view n(network);
    const bool v6 = n.size() > 3 && n.substr(n.size() - 3) == "/64";
    Check(v6 == a->v6);
    Check(http::ParseAddress(v6 ? n.substr(0, n.size() - 3) : n).has_value());
  }
  return 0;
}
