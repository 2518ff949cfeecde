#include "accounts/user_commands.h"

#include <cstdio>

#include "accounts/user_store.h"

namespace rzeb {

int run_user_command(UserStore& store, const UserCommand& command) {
  UserStore::Guard guard = store.lock();
  UserStore::Table& users = store.users(guard);
  if (command.kind == UserCommand::kList) {
    std::printf("%-12s%-34s%s\n", "username", "password hash", "permissions");
    for (const auto& [name, user] : users)
      std::printf("%-12s%-34s%d\n", name.c_str(), user->password_hash.c_str(), user->permission);
    return 0;
  }

  std::shared_ptr<User> user = store.find(guard, command.name);
  if (command.kind == UserCommand::kAdd) {
    if (user) {
      std::printf("Error! username (%s) exists!\n", command.name.c_str());
      return -1;
    }
    auto added = std::make_shared<User>();
    added->password_hash = command.password_hash;
    added->permission = command.permission;
    users.emplace(command.name, std::move(added));
  } else {
    if (!user) {
      std::printf("Error! username (%s) not exists!\n", command.name.c_str());
      return -1;
    }
    switch (command.kind) {
      case UserCommand::kDelete: users.erase(command.name); break;
      case UserCommand::kPassword: user->password_hash = command.password_hash; break;
      case UserCommand::kPermission: user->permission = command.permission; break;
      default: break;
    }
  }
  return store.writeUserHashToFile(guard) ? 0 : -1;
}

}  // namespace rzeb
