// The user accounts: the in-memory table `users`, its lock, and the file config/user.csv behind it.
//
// The file holds one "name,md5-hex,permission" line per user and is the only thing that survives a
// restart; API keys live in memory only. Every read or change of the table, and every file write, happens
// under the store's one lock, taken through lock() and handed to each operation as proof.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace rzeb {

enum Permission : int32_t {
  kPermNone = 0,
  kPermRead = 1,
  kPermWrite = 2,
  kPermReadWrite = 3,
  kPermAdmin = 4
};

struct User {
  std::string password_hash;  // 32 hexadecimal digits, MD5 of the password
  int32_t permission = kPermNone;
  std::string api_key;  // issued at the last login; empty when none
};

// MD5 of the bytes as 32 lower-case hexadecimal digits. The user file format fixes this digest, so it
// stays unsalted MD5; it is never a way to store anything new.
std::string calculate_md5(std::string_view data);

// Names the file can hold: no comma (the field separator), no line break and no other control byte.
bool is_storable_user_name(std::string_view name);

// Equal-length constant-time comparison of secrets (keys, digests).
bool secrets_equal(std::string_view a, std::string_view b);

class UserStore {
 public:
  using Guard = std::unique_lock<std::mutex>;
  using Table = std::unordered_map<std::string, std::shared_ptr<User>>;

  explicit UserStore(std::string path) : path_(std::move(path)) {}

  Guard lock() { return Guard(mutex_); }
  const std::string& path() const { return path_; }

  // Loads the file into the table (the table and every key are replaced). False when the file cannot
  // be opened (table untouched) or a line breaks the format's limits (the users before it stay).
  bool readUserHashFromFile(const Guard&);
  // Rewrites the file from the table, atomically: on failure the old file stays as it was.
  bool writeUserHashToFile(const Guard&);

  // The user holding this key; false for an empty key or one nobody holds.
  bool is_valid_key(const Guard&, std::string_view key, std::string& name) const;

  Table& users(const Guard&) { return users_; }
  std::shared_ptr<User> find(const Guard&, const std::string& name) const;

 private:
  std::string path_;
  std::mutex mutex_;
  Table users_;
};

}  // namespace rzeb
