// SPDX-License-Identifier: MIT
#include "http/address_shares.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace rzeb {

// Turns a socket address into text, port and share key, and counts open connections and unfinished
// heads per key. An entry appears with open and is erased by close once both counts are zero.
// Since end_head erases nothing, a connection's head must be ended before the connection is
// closed.
PeerAddress peer_address(const sockaddr_storage& address, socklen_t /*length*/) {
  PeerAddress peer;
  // Stays empty, with port at -1, for a family other than IPv4 or IPv6.
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    peer.port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    peer.port = ntohs(v6.sin6_port);
  }
  peer.ip = text;
  peer.key = share_key(address);
  return peer;
}

bool AddressShares::open(const ShareKey& key) {
  Counts& counts = counts_[key];
  if (counts.connections >= limits_.connections) {
    // With a limit of 0, the lookup above has just inserted an empty entry; it must not stay.
    forget_if_unused(counts_.find(key));
    return false;
  }
  ++counts.connections;
  return true;
}

void AddressShares::close(const ShareKey& key) {
  const auto at = counts_.find(key);
  if (at == counts_.end()) return;
  if (at->second.connections > 0) --at->second.connections;
  forget_if_unused(at);
}

bool AddressShares::begin_head(const ShareKey& key) {
  const auto at = counts_.find(key);
  // With heads at 64, the 64th is counted and the 65th refused; an unknown key is refused without
  // creating an entry.
  if (at == counts_.end() || at->second.heads >= limits_.heads) return false;
  ++at->second.heads;
  return true;
}

void AddressShares::end_head(const ShareKey& key) {
  const auto at = counts_.find(key);
  if (at != counts_.end() && at->second.heads > 0) --at->second.heads;
}

void AddressShares::forget_if_unused(std::unordered_map<ShareKey, Counts, Hash>::iterator at) {
  if (at != counts_.end() && at->second.connections == 0 && at->second.heads == 0) counts_.erase(at);
}

}  // namespace rzeb
