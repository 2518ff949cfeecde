// SPDX-License-Identifier: MIT
// Login, logout and the permission routes, and the checkers of their request bodies.
#pragma once

#include <cstdint>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace rzeb {

struct ServerState;

// Login body {"username":"...","password":"..."}, in that order and nothing else.
struct LDC {
  bool in_object = false;
  bool username_key_seen = false;
  bool password_key_seen = false;
  std::string username;
  std::string password_hash;
};
int logindata_checker_callback(void* userdata, int type, const char* data, unsigned int length);

// Permission body: "username", "password", "permission" (an array of "admin", "read", "write"), any order.
struct permissiondata_checker {
  bool in_object = false;
  bool in_array = false;
  bool username_pending = false;
  bool password_pending = false;
  bool permission_pending = false;
  std::string username;
  std::string password_hash;  // empty when no password was given
  bool admin = false, read = false, write = false;
  int32_t permission = -1;  // -1 when no permission array was given
};
int permissiondata_checker_callback(void* userdata, int type, const char* data, unsigned int length);

void zebv1_api_login_post(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_api_logout_post(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_api_permission_get(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_api_permission_post(ServerState& state, const httplib::Request& req, httplib::Response& res);

}  // namespace rzeb
