// SPDX-License-Identifier: MIT
#include "accounts/account_routes.h"

#include <httplib.h>
#include <spdlog/spdlog.h>

#include <cstring>
#include <optional>
#include <string_view>

#include "frame/envelope.h"
#include "frame/library.h"
#include "frame/logger.h"
#include "frame/server_state.h"
#include "json/json_parser.h"
#include "util/log_text.h"

namespace rzeb {

using json::BodyVerdict;
using json::parse_body;

// Serves the login, logout and permission routes. The body of a login or a permission change runs
// through a callback that takes one JSON event at a time, fills a record and refuses the body with
// a negative number at the first event out of place. Login checks its record against the throttle
// and the user store and answers with a new API key. Permission changes hold the store's change
// lock while the table is altered and the file written, and put the old state back when the write
// fails. The switch for authentication sits in the shared ServerState and needs no body.
int logindata_checker_callback(void* userdata, int type, const char* data, unsigned int length) {
  auto& c = *static_cast<LDC*>(userdata);
  const std::string_view text = json::event_text(data, length);
  switch (type) {
    case JSONEV_NONE: return 0;
    case JSONEV_OBJECT_OPEN:
      if (c.in_object) return -1;
      c.in_object = true;
      return 0;
    case JSONEV_KEY:
      // Accepted only as the first key: a second username, or one after password, falls through to
      // the refusal below.
      if (text == "username" && !c.username_key_seen && !c.password_key_seen) {
        c.username_key_seen = true;
        return 0;
      }
      if (text == "password" && c.username_key_seen && !c.password_key_seen) {
        c.password_key_seen = true;
        return 0;
      }
      return -1;
    case JSONEV_STRING:
      // The two flags tell which value this is. For {"username":"bob","password":"x"} the string
      // bob arrives with only the first flag set and becomes the name; x arrives with both set and
      // is kept as its hash alone.
      if (c.username_key_seen && c.password_key_seen) {
        c.password_hash = calculate_md5(std::string_view(data, std::strlen(data)));
        return 0;
      }
      if (c.username_key_seen) {
        c.username.assign(text);
        return 0;
      }
      return -1;
    // An object that closes before both keys came, such as {} or one with a username alone, is
    // refused here.
    case JSONEV_OBJECT_CLOSE: c.in_object = false; return c.username_key_seen && c.password_key_seen ? 0 : -1;
    default: return -1;
  }
}

// Each key raises a pending flag that its value lowers, so the keys may come in any order. Every
// refusal has a number of its own, which tells the rule that was broken.
int permissiondata_checker_callback(void* userdata, int type, const char* data, unsigned int length) {
  auto& c = *static_cast<permissiondata_checker*>(userdata);
  const std::string_view text = json::event_text(data, length);
  switch (type) {
    case JSONEV_NONE: return 0;
    case JSONEV_OBJECT_OPEN:
      if (c.in_object) return -1;
      c.in_object = true;
      return 0;
    case JSONEV_ARRAY_OPEN:
      if (!c.permission_pending) return -3;
      if (c.in_array) return -4;
      c.in_array = true;
      return 0;
    case JSONEV_ARRAY_CLOSE:
      if (!c.permission_pending) return -5;
      // admin outranks the other two. Otherwise the flags add up: ["read","write"] gives kPermRead
      // + kPermWrite, a word given twice counts once, and an empty array gives 0, which still
      // counts as a permission given because only -1 means none.
      c.permission = c.admin ? kPermAdmin : (c.read ? kPermRead : 0) + (c.write ? kPermWrite : 0);
      c.permission_pending = false;
      return 0;
    // The username is the one field that must be there; whether password or permission may be
    // absent is for the action to decide.
    case JSONEV_OBJECT_CLOSE: return c.username.empty() ? -2 : 0;
    case JSONEV_KEY:
      if (text == "username" && !c.username_pending) {
        c.username_pending = true;
        return 0;
      }
      if (text == "password" && !c.password_pending) {
        c.password_pending = true;
        return 0;
      }
      if (text == "permission" && !c.permission_pending) {
        c.permission_pending = true;
        return 0;
      }
      return -6;
    case JSONEV_STRING:
      if (c.username_pending) {
        c.username.assign(text);
        c.username_pending = false;
        return 0;
      }
      if (c.password_pending) {
        c.password_hash = calculate_md5(std::string_view(data, std::strlen(data)));
        c.password_pending = false;
        return 0;
      }
      if (c.permission_pending && !c.in_array) return -7;
      if (c.permission_pending) {
        if (text == "admin")
          c.admin = true;
        else if (text == "read")
          c.read = true;
        else if (text == "write")
          c.write = true;
        else
          return -8;
        return 0;
      }
      return -9;
    default: return -10;
  }
}

namespace {

enum class LoginOutcome { kRefused, kNoKey, kKeyIssued };

// The lookup sees the file as it is now, so a user added by an account command can log in at once.
LoginOutcome log_in(UserStore& store, const LDC& record, std::string& key) {
  // Held until the return, so no other thread can change the password or delete the user between
  // the check and the new key.
  UserStore::Guard guard = store.lock();
  std::shared_ptr<const User> user = store.find(guard, record.username);
  if (!user || !secrets_equal(user->password_hash, record.password_hash)) return LoginOutcome::kRefused;
  return store.issue_api_key(guard, record.username, key) ? LoginOutcome::kKeyIssued : LoginOutcome::kNoKey;
}

}  // namespace

// The address is checked before the body is parsed, and the account as soon as the body has named
// it; both come before any password is compared. A closed address or account gets the same 401 as
// a wrong password.
void zebv1_api_login_post(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  LoginThrottle& throttle = state.store.login_throttle();
  if (throttle.is_blocked(req.remote_addr)) {
    res.status = 401;
    return;
  }
  LDC record;
  const json::BodyResult body = parse_body(req.body, logindata_checker_callback, &record);
  if (body.verdict == BodyVerdict::kStartFailed) {
    set_body(res, 500, compact_envelope("/api/login", UNKNOWN_ERROR, ERRMSG[1]));
    return;
  }
  if (!body.accepted()) {
    res.status = 400;
    return;
  }
  if (throttle.is_account_blocked(record.username, req.remote_addr)) {
    res.status = 401;
    return;
  }
  std::string key;
  switch (log_in(state.store, record, key)) {
    case LoginOutcome::kRefused:
      throttle.record_failure(req.remote_addr, record.username);
      res.status = 401;
      return;
    case LoginOutcome::kNoKey:
      set_body(res, 500, compact_envelope("/api/login", UNKNOWN_ERROR, ERRMSG[1]));
      return;
    case LoginOutcome::kKeyIssued:
      throttle.record_success(req.remote_addr, record.username);
      // Base64 holds no quote or backslash, so the key goes into the JSON unescaped.
      set_body(res, 200, "{\"apikey\":\"" + key + "\"}");
      return;
  }
}

// A logout that presents a key ends that session: the key stops opening the server, so the "logged out"
// a client reports has happened. Without a key (or with one nobody holds) there is no session to end.
void zebv1_api_logout_post(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  UserStore::Guard guard = state.store.lock();
  state.store.revoke_api_key(guard, req.get_header_value("X-API-Key"));
  res.status = 204;
}

namespace {

// Gives the inside of the JSON array without its brackets; admin is spelled out with the two
// rights it includes.
std::string_view permission_list(int32_t level) {
  switch (level) {
    case kPermNone: return "";
    case kPermRead: return "\"read\"";
    case kPermWrite: return "\"write\"";
    case kPermReadWrite: return "\"read\",\"write\"";
    case kPermAdmin: return "\"admin\",\"read\",\"write\"";
    default: return {};
  }
}

}  // namespace

void zebv1_api_permission_get(ServerState& state, const httplib::Request&, httplib::Response& res) {
  std::string body = "[";
  UserStore::Guard guard = state.store.lock();
  for (const auto& [name, user] : state.store.users(guard)) {
    if (user->permission < kPermNone || user->permission > kPermAdmin) {
      set_body(res, 500, spaced_envelope("/permission", UNKNOWN_ERROR, ERRMSG[1]));
      return;
    }
    if (body.size() > 1) body += ',';
    body += "{\"username\":\"" + json_escape(name) + "\",\"permission\":[";
    body += permission_list(user->permission);
    body += "]}";
  }
  body += ']';
  set_body(res, 200, body);
}

namespace {

// The permission actions. Each is made on the file as it is now (the change lock brought the table up to
// date) and undone in memory when the file cannot be written, so that memory and file never disagree.
// True when the change is made and written.
bool add_user(UserStore& store, const UserStore::ChangeGuard& change, const permissiondata_checker& c) {
  // A new user needs both a password and a permission. A name holding a comma or a control
  // character would break the line format of the user file, so it is refused before it reaches the
  // table.
  if (store.find(change, c.username) || c.password_hash.empty() || c.permission == -1 ||
      !is_storable_user_name(c.username))
    return false;
  store.add_user(change, c.username, User{c.password_hash, c.permission, {}});
  if (store.writeUserHashToFile(change)) return true;
  store.remove_user(change, c.username);
  return false;
}

bool update_user(UserStore& store, const UserStore::ChangeGuard& change, const permissiondata_checker& c) {
  const bool password_given = !c.password_hash.empty();
  const bool permission_given = c.permission != -1;
  // The admin account takes a new password and nothing else: a body with a permission is refused
  // even when it holds a password too.
  if (c.username == "admin" && (permission_given || !password_given)) return false;
  std::shared_ptr<const User> user = store.find(change, c.username);
  if (!user || (!password_given && !permission_given)) return false;
  // A copy, not the pointer: find hands out the stored object itself, and the setters below change
  // it in place.
  const User before = *user;
  if (password_given) store.set_password_hash(change, c.username, c.password_hash);
  if (permission_given) store.set_permission(change, c.username, c.permission);
  if (store.writeUserHashToFile(change)) return true;
  store.add_user(change, c.username, before);  // the key a new password ended comes back with the old one
  return false;
}

bool delete_user(UserStore& store, const UserStore::ChangeGuard& change, const permissiondata_checker& c) {
  std::shared_ptr<const User> user = store.find(change, c.username);
  if (!user || !c.password_hash.empty() || c.permission != -1 || c.username == "admin") return false;
  const User before = *user;
  store.remove_user(change, c.username);
  if (store.writeUserHashToFile(change)) return true;
  // The copy still holds the API key, so the user's session goes on.
  store.add_user(change, c.username, before);
  return false;
}

bool apply_permission_change(UserStore& store, const std::string& action, const permissiondata_checker& c) {
  std::optional<UserStore::ChangeGuard> change = store.lock_for_change();
  if (!change) return false;
  if (action == "add") return add_user(store, *change, c);
  if (action == "update") return update_user(store, *change, c);
  // Every other action name lands here, so a new action needs a branch of its own above.
  return delete_user(store, *change, c);
}

// Who switched authentication, for the log: the key's user while authentication was on, and nobody
// while it was off, since the gate then lets anyone switch it back on.
void log_authentication_switch(ServerState& state, const httplib::Request& req, const std::string& action) {
  std::string who = "no user (authentication was off)";
  if (state.do_auth_check.load()) {
    UserStore::Guard guard = state.store.lock();
    std::string name;
    who = state.store.is_valid_key(guard, req.get_header_value("X-API-Key"), name) ? "user " + log_field(name)
                                                                                   : "an unknown user";
  }
  log_security("Authentication switched {} by {} from {}", action, who, req.remote_addr);
}

}  // namespace

void zebv1_api_permission_post(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  const std::string action = req.matches.size() > 1 ? req.matches[1].str() : std::string();
  if (action == "on" || action == "off") {
    // Logged before the switch is stored: afterwards do_auth_check would say off for the very
    // request that turned it off, and the key's user would go unnamed.
    log_authentication_switch(state, req, action);
    state.do_auth_check.store(action == "on");
    res.status = 200;
    return;
  }
  permissiondata_checker record;
  const json::BodyResult body = parse_body(req.body, permissiondata_checker_callback, &record);
  if (body.verdict == BodyVerdict::kStartFailed) {
    set_body(res, 500, compact_envelope("/api/permission/", UNKNOWN_ERROR, ERRMSG[1]));
    return;
  }
  if (!body.accepted()) {
    set_body(res, 400, spaced_envelope("/permission/" + action, UNKNOWN_ERROR, ERRMSG[1]));
    return;
  }
  // A refused action, a lock not obtained and a failed write all come back as false and share this
  // answer.
  if (!apply_permission_change(state.store, action, record)) {
    set_body(res, 500, spaced_envelope("/permission/" + action, INVALID_PARAMETER, ERRMSG[7]));
    return;
  }
  res.status = 200;
}

}  // namespace rzeb
