// Client addresses: IPv4 and IPv6 texts, CIDR ranges, and the caller of a request that reached
// the service through a reverse proxy. Plain values and pure functions; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::http {

struct Request;

struct Address {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};  // an IPv4 address in the first four
  bool operator==(const Address&) const = default;
};

// An IPv4 or IPv6 address; IPv6 may come in brackets, with a zone ("fe80::1%eth0", dropped) or
// a port after the brackets, IPv4 with a port. An IPv4-mapped IPv6 address reads as IPv4, as a
// dual-stack listener's peers do.
std::optional<Address> ParseAddress(std::string_view text);
// The usual shortest form ("10.0.0.1", "2001:db8::1").
std::string AddressText(const Address& address);

// An address with a prefix length: "10.0.0.0/8", "::1/128"; a plain address is a range of one.
struct AddressRange {
  Address base;  // bits beyond the prefix are zero
  int prefix_bits = 0;
  bool Contains(const Address& address) const;
  bool operator==(const AddressRange&) const = default;
};
std::optional<AddressRange> ParseRange(std::string_view text);
std::string RangeText(const AddressRange& range);
bool InRanges(const std::vector<AddressRange>& ranges, const Address& address);
// Whether the connection's peer is one of the trusted proxies.
bool TrustedPeer(std::string_view peer, const std::vector<AddressRange>& trusted);

// The address a request comes from. The connection's peer, unless the peer is one of the
// trusted proxies: then the address the proxy forwards, X-Real-IP, else the last entry of
// X-Forwarded-For (the one that proxy added), as long as it is an address. Never longer than
// an address text, whatever the headers hold.
std::string CallerAddress(std::string_view peer, std::string_view real_ip,
                          std::string_view forwarded_for, const std::vector<AddressRange>& trusted);
// The same from a request's peer and its last X-Real-IP and X-Forwarded-For fields.
std::string CallerAddress(const Request& req, const std::vector<AddressRange>& trusted);
// Whether a request carries a forwarded address at all (without one the caller is the peer).
bool Forwarded(const Request& req);

// What one caller is counted under: an IPv4 address whole, an IPv6 address by its /64 network
// ("2001:db8:0:1::/64"), since one host commonly holds a whole /64. Text that is no address is
// taken as it is.
std::string CallerNetwork(std::string_view address);

}  // namespace platform::http
