// SPDX-License-Identifier: MIT
// The user accounts: the in-memory table `users`, its lock, and the file config/user.csv behind it.
//
// The file holds one "name,md5-hex,permission" line per user and is the only thing that survives a
// restart; API keys live in memory only. Every read or change of the table, and every file write, happens
// under the store's one lock, taken through lock() and handed to each operation as proof.
//
// The file is shared with the account commands, which run as other processes while the server serves.
// So every change of the file is a read-modify-write under the file's lock (lock_for_change()), and the
// server brings its table up to date whenever the file changed on disk, keeping the keys of the users the
// change left alone.
#pragma once

#include <openssl/types.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "accounts/file_watch.h"
#include "accounts/login_throttle.h"
#include "util/atomic_file.h"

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

// The same digest of bytes that arrive in pieces (a firmware image as it is uploaded).
class Md5Stream {
 public:
  Md5Stream();
  ~Md5Stream();
  Md5Stream(const Md5Stream&) = delete;
  Md5Stream& operator=(const Md5Stream&) = delete;

  // Starts a new digest, forgetting what was fed; false when the digest cannot be computed.
  bool restart();
  bool update(std::string_view bytes);
  // The digest of everything fed since the last restart, as calculate_md5 writes it; "" on failure.
  std::string finish();

 private:
  EVP_MD_CTX* ctx_;
  bool ok_;
};

// Names the file can hold: no comma (the field separator), no line break and no other control byte.
bool is_storable_user_name(std::string_view name);

// The SHA-256 digest of an API key, 32 raw bytes; empty when the digest cannot be computed.
std::string key_digest(std::string_view key);

// Equal-length constant-time comparison of secrets (keys, digests).
bool secrets_equal(std::string_view a, std::string_view b);

class UserStore {
 public:
  using Guard = std::unique_lock<std::mutex>;
  using Table = std::unordered_map<std::string, std::shared_ptr<User>>;

  // The file's lock and the table's lock, held together from the re-read that brings the table up to
  // date to the write that follows a change, so no other writer's change falls in between. It passes
  // wherever the table lock alone is asked for.
  class ChangeGuard {
   public:
    operator const Guard&() const { return table_; }

   private:
    friend class UserStore;
    ChangeGuard(FileLock file, Guard table) : file_(std::move(file)), table_(std::move(table)) {}
    FileLock file_;  // taken first, released last
    Guard table_;
  };

  explicit UserStore(std::string path) : path_(std::move(path)) {}

  // The table lock. Once the file has been loaded, the table is brought up to date first when the file
  // changed on disk, so lookups see users added, changed or deleted by the account commands.
  Guard lock();
  // The table lock for a key lookup on every request: the table is brought up to date only when the file
  // may have changed (see watch_for_changes), so an unchanged file costs no system call.
  Guard lock_for_lookup();
  // From now on lock_for_lookup learns of changes of the file from a thread that waits for the kernel's
  // notices, instead of looking at the file.
  void watch_for_changes();

  // The lock for a change of the table and the file. Empty (logged) when the file lock cannot be taken,
  // or when the file on disk cannot be read: writing the table then would erase whatever it holds.
  std::optional<ChangeGuard> lock_for_change();

  const std::string& path() const { return path_; }

  // Loads the file into the table (the table and every key are replaced). False when the file cannot
  // be opened (table untouched) or a line breaks the format's limits (the users before it stay).
  bool readUserHashFromFile(const Guard&);
  // Rewrites the file from the table, atomically: on failure the old file stays as it was.
  bool writeUserHashToFile(const ChangeGuard&);

  // The user holding this key; false for an empty key or one nobody holds. Found through an index of
  // the keys' digests, in the same time however many users there are.
  bool is_valid_key(const Guard&, std::string_view key, std::string& name) const;
  // The same lookup by the key's digest (key_digest), which callers compute before they take the lock;
  // also gives the holder's permission.
  bool holder_of_key(const Guard&, const std::string& digest, std::string& name, int32_t& permission) const;

  const Table& users(const Guard&) const { return users_; }
  std::shared_ptr<const User> find(const Guard&, const std::string& name) const;

  // The changes of the table; the caller writes the file afterwards. Every change of a key goes through
  // these, so whatever indexes the keys has one place to follow them.
  void add_user(const ChangeGuard&, const std::string& name, User user);
  void remove_user(const ChangeGuard&, const std::string& name);
  // A password that differs from the one held ends the user's key.
  void set_password_hash(const ChangeGuard&, const std::string& name, const std::string& hash);
  void set_permission(const ChangeGuard&, const std::string& name, int32_t permission);
  // Replaces the user's key with a new one, returned in key. False when the user is unknown or the
  // random generator fails (the old key then stays).
  bool issue_api_key(const Guard&, const std::string& name, std::string& key);
  // Withdraws this key from the user who holds it, so that it opens nothing until the next login. False
  // (nothing changed) for an empty key or one nobody holds.
  bool revoke_api_key(const Guard&, std::string_view key);

  // Removes the temporary copies of the user file that a writer killed in the middle of a change left
  // behind. Does nothing while another process holds the file's lock, since its copy is then live.
  void remove_stale_temporary_files();

  LoginThrottle& login_throttle() { return login_throttle_; }

 private:
  // Which file the table was last compared with. Renames give a new inode; size and times catch an edit
  // in place.
  struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    static FileIdentity of(const struct stat& status);
    bool operator==(const FileIdentity& other) const;
  };
  enum class DiskState { kNotLoaded, kLoaded, kMissing, kUnreadable };

  // Issued keys by their SHA-256 digest. The digests are uniformly random, so their first bytes are the
  // hash; equality is compared in constant time.
  struct DigestHash {
    size_t operator()(const std::string& digest) const noexcept;
  };
  struct DigestEqual {
    bool operator()(const std::string& a, const std::string& b) const noexcept { return secrets_equal(a, b); }
  };
  struct KeyHolder {
    std::string name;
    std::shared_ptr<const User> user;
  };
  using KeyIndex = std::unordered_map<std::string, KeyHolder, DigestHash, DigestEqual>;
  void index_key(const std::string& name, const std::shared_ptr<User>& user);
  void unindex_key_of(const std::string& name);
  void rebuild_key_index();

  DiskState bring_up_to_date();
  DiskState reload();
  void note_missing();
  void remember(UniqueFd file, const FileIdentity& identity, DiskState state);

  std::string path_;
  std::mutex mutex_;
  Table users_;
  KeyIndex key_index_;  // digest of every non-empty key in users_ -> its holder
  DiskState disk_ = DiskState::kNotLoaded;
  FileIdentity seen_;
  // The file last read, kept open so that its inode number cannot be given to a later file, which
  // could then pass for the one already read.
  UniqueFd seen_file_;
  LoginThrottle login_throttle_;
  std::unique_ptr<FileWatch> watch_;
};

}  // namespace rzeb
