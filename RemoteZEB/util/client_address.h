// SPDX-License-Identifier: MIT
// Which client a peer address stands for, where the server counts what one client may do.
#pragma once

#include <string>

namespace rzeb {

// The key a client address is counted under: an IPv4 address as it is (an IPv4-mapped IPv6 address as
// its IPv4 form), an IPv6 address as its /64 ("2001:db8:1:2::/64"), since a host is usually given a
// whole /64 and can send from any address in it; anything else as it is.
std::string address_share_key(const std::string& address);

}  // namespace rzeb
