// SPDX-License-Identifier: MIT
// Fair shares of the server's connections: how many one client address may hold open, and how many of
// those may be in the middle of a request head at once.
//
// Addresses are cheap for a client to have many of on its own network: an IPv6 host usually holds a
// whole /64, so IPv6 clients are counted by their /64 prefix, IPv4 clients (also when they arrive as
// IPv4-mapped IPv6 addresses) by their address.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace rzeb {

// The part of a client address that shares are counted by.
struct ShareKey {
  uint64_t high = 0;
  uint64_t low = 0;
  bool operator==(const ShareKey&) const = default;
};
ShareKey share_key(const sockaddr_storage& address);

// The peer of a connection as the server sees it from accept.
struct PeerAddress {
  std::string ip;  // numeric
  int port = -1;
  ShareKey key;
};
PeerAddress peer_address(const sockaddr_storage& address, socklen_t length);

struct ShareLimits {
  size_t connections = 512;  // open at once, per address
  size_t heads = 64;         // unfinished request heads at once, per address
};

// The counts per address. Not thread-safe: the event loop alone uses it.
class AddressShares {
 public:
  explicit AddressShares(const ShareLimits& limits) : limits_(limits) {}

  // Counts a new connection; false (nothing counted) when the address already holds its share.
  bool open(const ShareKey& key);
  void close(const ShareKey& key);
  // Counts a head begun; false (nothing counted) when the address has its share of unfinished heads.
  bool begin_head(const ShareKey& key);
  void end_head(const ShareKey& key);

 private:
  struct Counts {
    size_t connections = 0;
    size_t heads = 0;
  };
  struct Hash {
    size_t operator()(const ShareKey& k) const { return std::hash<uint64_t>()(k.high * 0x9E3779B97F4A7C15ull ^ k.low); }
  };
  void forget_if_unused(std::unordered_map<ShareKey, Counts, Hash>::iterator at);

  const ShareLimits limits_;
  std::unordered_map<ShareKey, Counts, Hash> counts_;
};

}  // namespace rzeb
