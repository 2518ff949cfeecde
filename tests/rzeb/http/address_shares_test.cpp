// SPDX-License-Identifier: MIT
// Fair shares per client address: IPv4 addresses and IPv6 /64 prefixes each count as one client, and
// each gets no more than its share of connections and unfinished heads.
#include "http/address_shares.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

namespace {

using rzeb::share_key;

// A colon marks the text as IPv6. Either form is written in place into the zeroed storage, which
// is large enough and aligned for both.
sockaddr_storage address(const std::string& text, int port = 4000) {
  sockaddr_storage a{};
  if (text.find(':') == std::string::npos) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(a);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<uint16_t>(port));
    // An EXPECT, since the ASSERT macros cannot be used in a function that returns a value; a
    // mistyped address is reported and the test goes on.
    EXPECT_EQ(::inet_pton(AF_INET, text.c_str(), &v4.sin_addr), 1) << text;
  } else {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(a);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<uint16_t>(port));
    EXPECT_EQ(::inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr), 1) << text;
  }
  return a;
}

TEST(AddressShares, ClientsAreAddressesAndIpv6Prefixes) {
  // Only equality of keys is checked, not their contents. The first four groups of an IPv6 address
  // make up its 64-bit prefix, so 1:2 and 1:3 in the third and fourth groups are two clients. In
  // the last row, a00:1 holds the same 32 bits as 10.0.0.1.
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"2001:db8:1:2::1", "2001:db8:1:2:ffff::9", true},  // one /64
      {"2001:db8:1:2::1", "2001:db8:1:3::1", false},
      {"::ffff:10.0.0.1", "10.0.0.1", true},  // IPv4-mapped
      {"::ffff:10.0.0.1", "10.0.0.2", false},
      {"::a00:1", "10.0.0.1", false},  // an IPv6 address whose low bits look like an IPv4 one
  };
  for (const auto& c : cases) EXPECT_EQ(share_key(address(c.a)) == share_key(address(c.b)), c.same) << c.a << " " << c.b;
}

TEST(AddressShares, PeerAddressFromAccept) {
  const sockaddr_storage a = address("2001:db8::7", 6105);
  const rzeb::PeerAddress peer = rzeb::peer_address(a, sizeof(sockaddr_in6));
  EXPECT_EQ(peer.ip, "2001:db8::7");
  // The port comes back in host byte order, although the socket address stores it in network
  // order.
  EXPECT_EQ(peer.port, 6105);
  EXPECT_EQ(rzeb::peer_address(address("192.0.2.9", 80), sizeof(sockaddr_in)).ip, "192.0.2.9");
}

TEST(AddressShares, EachAddressGetsItsShare) {
  rzeb::AddressShares shares({/*connections=*/2, /*heads=*/1});
  const auto one = share_key(address("192.0.2.1"));
  const auto other = share_key(address("192.0.2.2"));
  EXPECT_TRUE(shares.open(one));
  EXPECT_TRUE(shares.open(one));
  EXPECT_FALSE(shares.open(one));
  EXPECT_TRUE(shares.open(other));
  // Heads are counted apart from connections: this address has used up its connections and may
  // still begin a head.
  EXPECT_TRUE(shares.begin_head(one));
  EXPECT_FALSE(shares.begin_head(one));
  EXPECT_TRUE(shares.begin_head(other));
  shares.end_head(one);
  EXPECT_TRUE(shares.begin_head(one));
  shares.close(one);
  // A refused open must not be counted. With two open, one close leaves room for exactly one more;
  // had the refusal raised the count to three, this call would fail.
  EXPECT_TRUE(shares.open(one));
  EXPECT_FALSE(shares.open(one));
}

}  // namespace
