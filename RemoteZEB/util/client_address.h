// SPDX-License-Identifier: MIT
// Which client a peer address stands for, where the server counts what one client may do (connections
// and unfinished heads in the engine, log lines, failed logins).
//
// Addresses are cheap for a client to have many of on its own network: an IPv6 host usually holds a whole
// /64 and can send from any address in it, so an IPv6 client is counted by its /64 prefix, an IPv4
// client (also when it arrives as an IPv4-mapped IPv6 address) by its address.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace rzeb {

// The part of a client address that is counted, as a number: an IPv4 address in `low`; an IPv6 /64 in
// `high`, with `low` set apart from every IPv4 address.
struct ShareKey {
  uint64_t high = 0;
  uint64_t low = 0;
  bool operator==(const ShareKey&) const = default;
};
ShareKey share_key(const sockaddr_storage& address);

// The same key as text, from a numeric address as the server logs it: "10.1.2.3", "2001:db8:1:2::/64";
// anything that is no address stays as it is.
std::string address_share_key(const std::string& address);

}  // namespace rzeb
