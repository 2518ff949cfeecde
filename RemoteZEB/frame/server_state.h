// What the server's handlers share for the life of the process.
#pragma once

#include <atomic>
#include <string>

#include "accounts/user_store.h"
#include "frame/snapshot.h"

namespace rzeb {

struct ServerState {
  explicit ServerState(std::string user_file) : store(std::move(user_file)) {}

  Snapshot snapshot;  // written before listening, read-only afterwards
  UserStore store;
  // Authentication on or off: cleared by -x, switched by the permission route while requests run.
  std::atomic<bool> do_auth_check{true};
};

}  // namespace rzeb
