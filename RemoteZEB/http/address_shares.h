// SPDX-License-Identifier: MIT
// Fair shares of the server's connections: how many one client (util/client_address.h) may hold open,
// and how many of those may be in the middle of a request head at once.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "util/client_address.h"

namespace rzeb {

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
