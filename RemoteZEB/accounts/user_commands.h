// SPDX-License-Identifier: MIT
// The account commands of the command line: list, add, delete, password, permission.
#pragma once

#include <cstdint>
#include <string>

namespace rzeb {

class UserStore;

struct UserCommand {
  enum Kind { kList, kAdd, kDelete, kPassword, kPermission } kind = kList;
  std::string name;
  std::string password_hash;  // MD5 of the password given, for add and password
  int32_t permission = 0;     // for add and permission
};

// Runs the command on a loaded store and returns the program's exit status: 0 when done (and the file
// written), -1 when the name exists (add) or is missing (the others), or the file could not be written.
int run_user_command(UserStore& store, const UserCommand& command);

}  // namespace rzeb
