/*
 * Parses address and range texts into fixed byte arrays, compares them by prefix, and uses the
 * result to decide which address a request is attributed to. Both parsers end in ParseBare, which
 * folds IPv4-mapped IPv6 into IPv4, so one host compares equal in either notation. Caller lookup
 * first tests the connection's peer against the trusted ranges and reads forwarded headers only if
 * it matches.
 */
#include "platform/http/address.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/http/http.hpp"
#include "platform/text.hpp"

namespace platform::http {

namespace {

// Longer than any address with zone and port: anything longer is no address, and is not copied.
constexpr size_t kLongestText = 80;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The whole text must be digits, so "80x" and an empty port fail; 65535 passes and 65536 does not.
bool IsPort(std::string_view s) {
  unsigned port = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), port);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size() && port <= 65535;
}

// Ten zero bytes followed by two of 0xff, the form ::ffff:a.b.c.d.
bool IsV4Mapped(const std::array<uint8_t, 16>& b) {
  return std::all_of(b.begin(), b.begin() + 10, [](uint8_t x) { return x == 0; }) &&
         b[10] == 0xff && b[11] == 0xff;
}

// A bare address: dotted IPv4, or IPv6 with an optional zone.
std::optional<Address> ParseBare(std::string_view text, bool v6) {
  if (v6) {
    const auto zone = text.find('%');
    if (zone != std::string_view::npos) text = text.substr(0, zone);
  }
  if (text.empty() || text.size() > kLongestText) return std::nullopt;
  const std::string z(text);  // inet_pton reads up to a NUL
  Address out;
  if (!v6) {
    if (inet_pton(AF_INET, z.c_str(), out.bytes.data()) != 1) return std::nullopt;
    return out;
  }
  if (inet_pton(AF_INET6, z.c_str(), out.bytes.data()) != 1) return std::nullopt;
  if (IsV4Mapped(out.bytes)) {
    std::memmove(out.bytes.data(), out.bytes.data() + 12, 4);
    std::fill(out.bytes.begin() + 4, out.bytes.end(), 0);
    return out;
  }
  out.v6 = true;
  return out;
}

// The field of that name that came last: a proxy adds its own after any the client sent.
std::string_view LastField(const Request& req, std::string_view name) {
  // Stays empty when the field is absent, so callers cannot tell that from a field with an empty
  // value.
  std::string_view found;
  for (const auto& [k, v] : req.headers)
    if (EqualsNoCase(k, name)) found = v;
  return found;
}

}  // namespace

std::optional<Address> ParseAddress(std::string_view text) {
  text = Trim(text);
  if (text.empty() || text.size() > kLongestText) return std::nullopt;
  if (text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || !IsPort(rest.substr(1)))) return std::nullopt;
    return ParseBare(text.substr(1, close - 1), true);
  }
  // The colon count picks the form: none is plain IPv4, one is IPv4 with a port, and more is IPv6
  // without a port, since a port there would look like another group.
  const auto colons = std::count(text.begin(), text.end(), ':');
  if (colons == 0) return ParseBare(text, false);
  if (colons == 1) {
    const auto colon = text.find(':');
    if (!IsPort(text.substr(colon + 1))) return std::nullopt;
    return ParseBare(text.substr(0, colon), false);
  }
  return ParseBare(text, true);
}

std::string AddressText(const Address& address) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (inet_ntop(address.v6 ? AF_INET6 : AF_INET, address.bytes.data(), buf, sizeof buf) == nullptr)
    return {};
  return buf;
}

bool AddressRange::Contains(const Address& address) const {
  if (address.v6 != base.v6) return false;
  const int whole = prefix_bits / 8;
  if (!std::equal(base.bytes.begin(), base.bytes.begin() + whole, address.bytes.begin()))
    return false;
  const int rest = prefix_bits % 8;
  // Also keeps a /128 from reading bytes[16], past the end of the array.
  if (rest == 0) return true;
  const auto mask = static_cast<uint8_t>(0xff << (8 - rest));
  return (address.bytes[whole] & mask) == base.bytes[whole];
}

std::optional<AddressRange> ParseRange(std::string_view text) {
  text = Trim(text);
  const auto slash = text.find('/');
  const std::string_view host = text.substr(0, slash);
  const bool v6_text = host.find(':') != std::string_view::npos;
  auto base = ParseBare(host, v6_text);
  // ParseBare would silently drop a zone, so a range that names one is refused here.
  if (!base || (v6_text && host.find('%') != std::string_view::npos)) return std::nullopt;
  // A mapped IPv6 range reads as the IPv4 range it covers.
  const int mapped_offset = v6_text && !base->v6 ? 96 : 0;
  int bits = base->v6 ? 128 : 32;
  if (slash != std::string_view::npos) {
    const std::string_view digits = text.substr(slash + 1);
    int n = -1;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
      return std::nullopt;
    n -= mapped_offset;
    if (n < 0 || n > bits) return std::nullopt;
    bits = n;
  }
  AddressRange range{*base, bits};
  // Host bits are dropped, as in "10.1.2.3/8": the range is what the prefix says.
  for (int i = 0; i < 16; ++i) {
    // The number of prefix bits falling in byte i. A /12 keeps 8, then 4 (mask 0xf0), then none.
    const int keep = std::clamp(bits - 8 * i, 0, 8);
    range.base.bytes[i] &= static_cast<uint8_t>(keep == 0 ? 0 : 0xff << (8 - keep));
  }
  return range;
}

std::string RangeText(const AddressRange& range) {
  return AddressText(range.base) + "/" + std::to_string(range.prefix_bits);
}

// An empty list contains no address, so with no trusted ranges the peer is always the caller.
bool InRanges(const std::vector<AddressRange>& ranges, const Address& address) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [&](const AddressRange& r) { return r.Contains(address); });
}

// The peer may carry a port; text that does not parse is not trusted.
bool TrustedPeer(std::string_view peer, const std::vector<AddressRange>& trusted) {
  const auto from = ParseAddress(peer);
  return from && InRanges(trusted, *from);
}

std::string CallerAddress(std::string_view peer, std::string_view real_ip,
                          std::string_view forwarded_for,
                          const std::vector<AddressRange>& trusted) {
  // Any client can send these headers, so they count only when a trusted peer delivered them. The
  // peer text is returned unchanged, including any port.
  if (!TrustedPeer(peer, trusted)) return std::string(peer);
  if (auto a = ParseAddress(real_ip)) return AddressText(*a);
  const auto comma = forwarded_for.rfind(',');
  if (auto a = ParseAddress(comma == std::string_view::npos ? forwarded_for
                                                            : forwarded_for.substr(comma + 1)))
    return AddressText(*a);
  return std::string(peer);
}

std::string CallerAddress(const Request& req, const std::vector<AddressRange>& trusted) {
  return CallerAddress(req.peer, LastField(req, "X-Real-IP"), LastField(req, "X-Forwarded-For"),
                       trusted);
}

// Tells only that a header has content, not that it parses or that the peer is trusted.
bool Forwarded(const Request& req) {
  return !LastField(req, "X-Real-IP").empty() || !LastField(req, "X-Forwarded-For").empty();
}

std::string CallerNetwork(std::string_view address) {
  auto a = ParseAddress(address);
  if (!a) return std::string(address);
  if (!a->v6) return AddressText(*a);
  // Clears the lower 64 bits, so all hosts of one network yield the same text. Mapped addresses
  // have already returned above as IPv4.
  std::fill(a->bytes.begin() + 8, a->bytes.end(), 0);
  return AddressText(*a) + "/64";
}

}  // namespace platform::http
