// SPDX-License-Identifier: MIT
#include "util/client_address.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>

#include <cstring>

namespace rzeb {
namespace {

// Reduces a peer address to the key it is counted under, as two numbers from a socket address or
// as text from a written one. The text form is parsed and passed through share_key too, so both
// group addresses alike, and this mark tells address_share_key which notation to write back.
constexpr uint64_t kIpv6Mark = 1ull << 32;  // above every IPv4 address

uint64_t big_endian_word(const uint8_t* bytes) {
  uint64_t word = 0;
  for (int i = 0; i < 8; ++i) word = word << 8 | bytes[i];
  return word;
}

bool parse_address(const std::string& text, sockaddr_storage& address) {
  address = {};
  auto& v4 = reinterpret_cast<sockaddr_in&>(address);
  if (::inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    return true;
  }
  auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
  if (::inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    return true;
  }
  return false;
}

}  // namespace

ShareKey share_key(const sockaddr_storage& address) {
  ShareKey key;
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    key.low = ntohl(v4.sin_addr.s_addr);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
      uint32_t v4 = 0;
      std::memcpy(&v4, v6.sin6_addr.s6_addr + 12, sizeof v4);
      key.low = ntohl(v4);
    } else {
      key.high = big_endian_word(v6.sin6_addr.s6_addr);  // the /64
      key.low = kIpv6Mark;
    }
  }
  return key;
}

std::string address_share_key(const std::string& address) {
  sockaddr_storage parsed;
  if (!parse_address(address, parsed)) return address;
  const ShareKey key = share_key(parsed);
  if (key.low != kIpv6Mark) {
    return fmt::format("{}.{}.{}.{}", key.low >> 24 & 0xFF, key.low >> 16 & 0xFF, key.low >> 8 & 0xFF,
                       key.low & 0xFF);
  }
  in6_addr network{};
  // Reverses big_endian_word: the shift runs from 56 down to 0. The last eight bytes stay zero, so
  // the text ends in "::" for a prefix such as 2001:db8:1:2.
  for (int i = 0; i < 8; ++i) network.s6_addr[i] = static_cast<uint8_t>(key.high >> (56 - 8 * i));
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET6, &network, text, sizeof text);
  return std::string(text) + "/64";
}

}  // namespace rzeb
