// SPDX-License-Identifier: MIT
#include "util/client_address.h"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace rzeb {

std::string address_share_key(const std::string& address) {
  std::array<unsigned char, 16> v6{};
  if (::inet_pton(AF_INET6, address.c_str(), v6.data()) != 1) return address;
  static constexpr std::array<unsigned char, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), v6.begin()))
    return fmt::format("{}.{}.{}.{}", v6[12], v6[13], v6[14], v6[15]);
  std::array<unsigned char, 16> network{};
  std::copy_n(v6.begin(), 8, network.begin());
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET6, network.data(), text, sizeof text);
  return std::string(text) + "/64";
}

}  // namespace rzeb
