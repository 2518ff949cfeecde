// SPDX-License-Identifier: MIT
// libFuzzer target for the checkers of the login and permission bodies, driven through the parser the
// way their routes drive them. The input is the body; both checkers read every input.
//
// Each run checks, besides the absence of crashes and undefined behaviour, that what a checker accepts
// is a body of its route's form and that its record holds what the body says, and that every body of
// that form is accepted. nlohmann::json's reading of the body is the reference; bodies that it refuses
// or reads differently from us (json_oracle.h) only get the record's own invariants checked.
#include <cstdint>
#include <string>
#include <string_view>

#include "accounts/account_routes.h"
#include "accounts/user_store.h"
#include "fuzz/json_oracle.h"
#include "json/json_parser.h"

namespace {

using fuzz::Fail;
using Json = nlohmann::ordered_json;

bool IsDigest(const std::string& s) {
  return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The digest a record must carry for a password. Checkers read the password as C text, so it ends at an
// embedded NUL; that case only gets the digest's shape checked.
void CheckDigest(const std::string& digest, const std::string& password) {
  if (!IsDigest(digest)) Fail("password digest is not 32 hex digits");
  if (password.find('\0') == std::string::npos && digest != rzeb::calculate_md5(password)) {
    Fail("password digest is not the MD5 of the password");
  }
}

// {"username":"...","password":"..."}: these two members, in this order, both strings.
bool IsLoginForm(const Json& v) {
  if (!v.is_object() || v.size() != 2) return false;
  auto it = v.begin();
  if (it.key() != "username" || !it.value().is_string()) return false;
  ++it;
  return it.key() == "password" && it.value().is_string();
}

void CheckLogin(std::string_view body, const std::optional<fuzz::Document>& doc) {
  rzeb::LDC record;
  const bool accepted = rzeb::json::parse_body(body, rzeb::logindata_checker_callback, &record).accepted();
  if (accepted && !(record.username_key_seen && record.password_key_seen))
    Fail("login accepted without both keys");
  if (accepted && !IsDigest(record.password_hash)) Fail("password digest is not 32 hex digits");
  if (!doc || doc->duplicate_keys) return;

  const bool form = IsLoginForm(doc->value);
  if (accepted != form) Fail(accepted ? "login body of another form accepted" : "login body refused");
  if (!accepted) return;
  if (record.username != doc->value["username"].get<std::string>()) Fail("login user name differs");
  CheckDigest(record.password_hash, doc->value["password"].get<std::string>());
}

// Permission body: members among "username" (a non-empty string), "password" (a string) and "permission"
// (an array of "admin", "read" and "write"), in any order.
bool IsPermissionForm(const Json& v) {
  if (!v.is_object()) return false;
  for (const auto& [key, value] : v.items()) {
    if (key == "username" || key == "password") {
      if (!value.is_string()) return false;
    } else if (key == "permission") {
      if (!value.is_array()) return false;
      for (const Json& word : value) {
        if (!word.is_string()) return false;
        const std::string w = word.get<std::string>();
        if (w != "admin" && w != "read" && w != "write") return false;
      }
    } else {
      return false;
    }
  }
  return v.contains("username") && !v["username"].get<std::string>().empty();
}

// admin alone decides; otherwise read and write add up.
int32_t PermissionOf(const Json& words) {
  bool admin = false, read = false, write = false;
  for (const Json& word : words) {
    admin |= word == "admin";
    read |= word == "read";
    write |= word == "write";
  }
  return admin ? rzeb::kPermAdmin : (read ? rzeb::kPermRead : 0) + (write ? rzeb::kPermWrite : 0);
}

void CheckPermission(std::string_view body, const std::optional<fuzz::Document>& doc) {
  rzeb::permissiondata_checker record;
  const bool accepted =
      rzeb::json::parse_body(body, rzeb::permissiondata_checker_callback, &record).accepted();
  if (accepted) {
    if (record.username.empty()) Fail("permission body accepted without a user name");
    if (record.permission < -1 || record.permission > rzeb::kPermAdmin) Fail("permission out of range");
    if (!record.password_hash.empty() && !IsDigest(record.password_hash)) Fail("password digest malformed");
  }
  if (!doc || doc->duplicate_keys) return;

  const Json& v = doc->value;
  const bool form = IsPermissionForm(v);
  if (accepted != form)
    Fail(accepted ? "permission body of another form accepted" : "permission body refused");
  if (!accepted) return;
  if (record.username != v["username"].get<std::string>()) Fail("permission user name differs");
  if (v.contains("password")) {
    CheckDigest(record.password_hash, v["password"].get<std::string>());
  } else if (!record.password_hash.empty()) {
    Fail("digest without a password");
  }
  const int32_t want = v.contains("permission") ? PermissionOf(v["permission"]) : -1;
  if (record.permission != want) Fail("permission differs from the words given");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::optional<fuzz::Document> doc = fuzz::ReadAlike(body);
  CheckLogin(body, doc);
  CheckPermission(body, doc);
  return 0;
}
