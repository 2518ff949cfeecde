// SPDX-License-Identifier: MIT
#include "accounts/user_commands.h"

#include <cstdio>

#include "accounts/user_store.h"

namespace rzeb {
namespace {

int list_users(UserStore& store) {
  UserStore::Guard guard = store.lock();
  std::printf("%-12s%-34s%s\n", "username", "password hash", "permissions");
  for (const auto& [name, user] : store.users(guard))
    std::printf("%-12s%-34s%d\n", name.c_str(), user->password_hash.c_str(), user->permission);
  return 0;
}

// Makes the command's change in the table; false (with the message printed) when the name does not
// allow it.
bool change_table(UserStore& store, const UserStore::ChangeGuard& change, const UserCommand& command) {
  const bool exists = store.find(change, command.name) != nullptr;
  if (command.kind == UserCommand::kAdd) {
    if (exists) {
      std::printf("Error! username (%s) exists!\n", command.name.c_str());
      return false;
    }
    store.add_user(change, command.name, User{command.password_hash, command.permission, {}});
    return true;
  }
  if (!exists) {
    std::printf("Error! username (%s) not exists!\n", command.name.c_str());
    return false;
  }
  switch (command.kind) {
    case UserCommand::kDelete: store.remove_user(change, command.name); break;
    case UserCommand::kPassword: store.set_password_hash(change, command.name, command.password_hash); break;
    case UserCommand::kPermission: store.set_permission(change, command.name, command.permission); break;
    default: break;
  }
  return true;
}

}  // namespace

int run_user_command(UserStore& store, const UserCommand& command) {
  if (command.kind == UserCommand::kList) return list_users(store);
  // Other commands and the server may change the file at the same time: the change is made on the file as
  // it is under its lock, not on what was read at start-up.
  std::optional<UserStore::ChangeGuard> change = store.lock_for_change();
  if (!change || !change_table(store, *change, command)) return -1;
  return store.writeUserHashToFile(*change) ? 0 : -1;
}

}  // namespace rzeb
