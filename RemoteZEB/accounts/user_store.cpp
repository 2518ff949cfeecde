// SPDX-License-Identifier: MIT
#include "accounts/user_store.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>

#include "accounts/api_key.h"
#include "util/atomic_file.h"

namespace rzeb {

namespace {

// Keeps the accounts in memory as a copy of the user file, with an index from the digest of each
// API key to its holder. Every way to the table goes through a guard: lock and lock_for_lookup
// look for a changed file before they return, and lock_for_change also holds the file lock that
// other writers take. Changes are made in memory first and reach the disk through
// writeUserHashToFile. API keys live in memory alone, so a re-read carries them over by name. The
// digests for passwords and keys are made here too.
std::string lower_hex(const unsigned char* bytes, unsigned int length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace

std::string calculate_md5(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
  return lower_hex(digest, length);
}

Md5Stream::Md5Stream() : ctx_(EVP_MD_CTX_new()), ok_(false) { restart(); }

Md5Stream::~Md5Stream() { EVP_MD_CTX_free(ctx_); }

bool Md5Stream::restart() {
  ok_ = ctx_ != nullptr && EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) == 1;
  return ok_;
}

bool Md5Stream::update(std::string_view bytes) {
  ok_ = ok_ && EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) == 1;
  return ok_;
}

std::string Md5Stream::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!ok_ || EVP_DigestFinal_ex(ctx_, digest, &length) != 1) return {};
  ok_ = false;  // finished: a restart must come before the next bytes
  return lower_hex(digest, length);
}

bool is_storable_user_name(std::string_view name) {
  for (char ch : name) {
    // Where char is signed, a byte of 0x80 or more would be negative and look like a control
    // character; unsigned, UTF-8 names pass.
    const auto c = static_cast<unsigned char>(ch);
    if (c == ',' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// The raw 32-byte SHA-256 of an API key. The digest method is fetched once: fetching it for every
// request would cost more than the digest itself.
std::string key_digest(std::string_view key) {
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (sha256 == nullptr || EVP_Digest(key.data(), key.size(), digest, &length, sha256, nullptr) != 1)
    return {};
  return std::string(reinterpret_cast<const char*>(digest), length);
}

bool secrets_equal(std::string_view a, std::string_view b) {
  // The lengths must match first, since CRYPTO_memcmp reads a.size() bytes from both. Its time
  // does not depend on where they differ.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

namespace {

const std::regex& hex_pattern() {
  static const std::regex pattern("^[0-9a-fA-F]+$");
  return pattern;
}

// A skipped line lets the rest of the file load; a fatal one stops the load, and lock_for_change
// then refuses to write over the file.
enum class LineVerdict { kLoaded, kSkipped, kFatal };

LineVerdict parse_line(const std::string& line, UserStore::Table& users) {
  // For bob, a 32-digit hash and permission 1, first is 3 and second is 36: the hash is the 36 - 3
  // - 1 = 32 characters between, and the number starts at 37.
  const size_t first = line.find(',');
  const size_t second = first == std::string::npos ? std::string::npos : line.find(',', first + 1);
  if (line.empty() || second == std::string::npos || second + 1 >= line.size()) {
    spdlog::error("Error: Invalid line in file (3)");
    return LineVerdict::kSkipped;
  }
  std::string name = line.substr(0, first);
  std::string hash = line.substr(first + 1, second - first - 1);
  const char* permission_text = line.c_str() + second + 1;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, hence the reset. It stops at the first
  // character that is no digit, so a line ending in CR still loads.
  errno = 0;
  const long permission = std::strtol(permission_text, &end, 10);
  if (end == permission_text) {
    spdlog::error("Error: Invalid line in file (2)");
    return LineVerdict::kSkipped;
  }
  if (errno == ERANGE || permission < kPermNone || permission > kPermAdmin || hash.size() != 32 ||
      !std::regex_match(hash, hex_pattern())) {
    spdlog::error("Error: Invalid line in file (1)");
    return LineVerdict::kFatal;
  }
  auto user = std::make_shared<User>();
  user->password_hash = std::move(hash);
  user->permission = static_cast<int32_t>(permission);
  users[std::move(name)] = std::move(user);
  return LineVerdict::kLoaded;
}

// Loads the lines of content into users; false at the first line that breaks the format's limits, with
// the users before it loaded.
bool parse_users(const std::string& content, UserStore::Table& users) {
  std::istringstream lines(content);
  std::string line;
  while (std::getline(lines, line)) {
    // The line holds the password digest, so the trace names the user only.
    spdlog::trace("[DBG]Read: {}", line.substr(0, line.find(',')));
    if (parse_line(line, users) == LineVerdict::kFatal) return false;
  }
  return true;
}

bool read_all(int fd, std::string& content) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.append(buffer, static_cast<size_t>(n));
  }
}

// A re-read keeps the key of every user whose password stayed the same, so a changed permission applies
// to the key at once. A new password ends the key, as passwords are changed to shut out whoever knew the
// old one; a deleted user's key goes with the user.
void carry_keys_over(const UserStore::Table& before, UserStore::Table& after) {
  for (auto& [name, user] : after) {
    auto old = before.find(name);
    if (old != before.end() && old->second->password_hash == user->password_hash)
      user->api_key = old->second->api_key;
  }
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

UserStore::FileIdentity UserStore::FileIdentity::of(const struct stat& status) {
  return {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

bool UserStore::FileIdentity::operator==(const FileIdentity& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         same_time(modified, other.modified) && same_time(changed, other.changed);
}

UserStore::Guard UserStore::lock() {
  Guard guard(mutex_);
  bring_up_to_date();
  return guard;
}

UserStore::Guard UserStore::lock_for_lookup() {
  // A true answer is used up by the asking, so whoever gets it must look at the file, which
  // bring_up_to_date does under the mutex.
  const bool may_have_changed = !watch_ || watch_->changed();
  Guard guard(mutex_);
  if (may_have_changed) bring_up_to_date();
  return guard;
}

// watch_ is set without the mutex and read without it in lock_for_lookup, so this belongs before
// other threads use the store.
void UserStore::watch_for_changes() {
  auto watch = std::make_unique<FileWatch>(path_);
  if (watch->active())
    watch_ = std::move(watch);
  else
    spdlog::warn("Changes of {} cannot be watched: every request looks at the file", path_);
}

std::optional<UserStore::ChangeGuard> UserStore::lock_for_change() {
  std::string error;
  // The file lock comes before the mutex: a wait for another process then leaves lookups in this
  // one free to go on.
  std::optional<FileLock> file = FileLock::acquire(lock_path_for(path_), &error);
  if (!file) {
    spdlog::error("Unable to lock {}: {}", path_, error);
    return std::nullopt;
  }
  Guard table(mutex_);
  // Only an unreadable file refuses the change. A missing one does not: the write that follows
  // puts the table in memory at the path.
  if (bring_up_to_date() == DiskState::kUnreadable) {
    spdlog::error("Account change refused: {} cannot be read, and writing it would lose what it holds",
                  path_);
    return std::nullopt;
  }
  return ChangeGuard(std::move(*file), std::move(table));
}

// Loads in place, with no keys to carry over. When a fatal line stops it, the users before that
// line stay in the table and the state is kUnreadable.
bool UserStore::readUserHashFromFile(const Guard&) {
  UniqueFd file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  std::string content;
  if (!file || ::fstat(file.get(), &status) != 0 || !read_all(file.get(), content)) {
    spdlog::error("Unable to open file: {}", path_);
    return false;
  }
  users_.clear();
  key_index_.clear();
  const bool complete = parse_users(content, users_);
  remember(std::move(file), FileIdentity::of(status), complete ? DiskState::kLoaded : DiskState::kUnreadable);
  return complete;
}

bool UserStore::writeUserHashToFile(const ChangeGuard&) {
  std::string content;
  for (const auto& [name, user] : users_)
    content += name + ',' + user->password_hash + ',' + std::to_string(user->permission) + '\n';
  std::string error;
  if (!replace_file_atomically(path_, content, &error)) {
    spdlog::error("Unable to open file: {} ({})", path_, error);
    return false;
  }
  spdlog::info("Write to {} successfully!", path_);
  // Counted after the replacement, so a watch that sees the new count finds the new file.
  count_change(lock_path_for(path_));
  // The file lock is still held, so the file now at the path is the one just written: the table matches
  // it and it need not be read back.
  UniqueFd file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (file && ::fstat(file.get(), &status) == 0)
    remember(std::move(file), FileIdentity::of(status), DiskState::kLoaded);
  return true;
}

UserStore::DiskState UserStore::bring_up_to_date() {
  if (disk_ == DiskState::kNotLoaded) return disk_;
  struct stat status {};
  if (::stat(path_.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    note_missing();
    return disk_;
  }
  // An unchanged file is not read again, even an unreadable one, so its error is logged once and
  // not on every request. A file that was missing is read whatever its identity.
  if (disk_ != DiskState::kMissing && FileIdentity::of(status) == seen_) return disk_;
  return reload();
}

UserStore::DiskState UserStore::reload() {
  UniqueFd file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    note_missing();
    return disk_;
  }
  // Taken from the open descriptor and before the read: the path may name another file by now, and
  // a write during the read then shows as a change at the next look.
  const FileIdentity identity = FileIdentity::of(status);
  std::string content;
  // Parsed into a table of its own, so a bad file leaves the accounts in memory untouched.
  Table fresh;
  if (!read_all(file.get(), content) || !parse_users(content, fresh)) {
    spdlog::error("{} changed but cannot be read: the accounts in memory stay as they were", path_);
    remember(std::move(file), identity, DiskState::kUnreadable);
    return disk_;
  }
  carry_keys_over(users_, fresh);
  users_.swap(fresh);
  // The index holds pointers to the User objects, and the swap has put new ones in the table.
  rebuild_key_index();
  remember(std::move(file), identity, DiskState::kLoaded);
  spdlog::info("Read {} again: it changed on disk", path_);
  return disk_;
}

void UserStore::note_missing() {
  if (disk_ != DiskState::kMissing)
    spdlog::error("Unable to open file: {} (the accounts in memory stay as they were)", path_);
  disk_ = DiskState::kMissing;
}

void UserStore::remember(UniqueFd file, const FileIdentity& identity, DiskState state) {
  // While the descriptor stays open the system cannot give the inode number to a new file, so an
  // equal identity means the same file.
  seen_file_ = std::move(file);
  seen_ = identity;
  disk_ = state;
}

bool UserStore::is_valid_key(const Guard& guard, std::string_view key, std::string& name) const {
  int32_t permission = kPermNone;
  return !key.empty() && holder_of_key(guard, key_digest(key), name, permission);
}

bool UserStore::holder_of_key(const Guard&, const std::string& digest, std::string& name,
                              int32_t& permission) const {
  if (digest.empty()) return false;
  const auto it = key_index_.find(digest);
  if (it == key_index_.end()) return false;
  name = it->second.name;
  // Read through the shared User, so set_permission takes effect for a key already issued without
  // touching the index.
  permission = it->second.user->permission;
  return true;
}

// SHA-256 bytes are already evenly spread, so the first eight (where size_t has eight) serve as
// the hash.
size_t UserStore::DigestHash::operator()(const std::string& digest) const noexcept {
  size_t hash = 0;
  std::memcpy(&hash, digest.data(), std::min(sizeof hash, digest.size()));
  return hash;
}

void UserStore::index_key(const std::string& name, const std::shared_ptr<User>& user) {
  if (user->api_key.empty()) return;
  // Without a digest the key cannot be found, so it does not open the server: the user logs in again.
  if (std::string digest = key_digest(user->api_key); !digest.empty())
    key_index_.insert_or_assign(std::move(digest), KeyHolder{name, user});
}

// Must run while the user still holds the key, because the index entry is found by the digest of
// that key.
void UserStore::unindex_key_of(const std::string& name) {
  if (auto it = users_.find(name); it != users_.end() && !it->second->api_key.empty())
    key_index_.erase(key_digest(it->second->api_key));
}

void UserStore::rebuild_key_index() {
  key_index_.clear();
  for (const auto& [name, user] : users_) index_key(name, user);
}

std::shared_ptr<const User> UserStore::find(const Guard&, const std::string& name) const {
  auto it = users_.find(name);
  return it == users_.end() ? nullptr : it->second;
}

void UserStore::add_user(const ChangeGuard&, const std::string& name, User user) {
  // Unindexed first, since the key of a replaced user would otherwise still open the server. An
  // undo passes a User with its key, which index_key puts back.
  unindex_key_of(name);
  auto added = std::make_shared<User>(std::move(user));
  index_key(name, added);
  users_.insert_or_assign(name, std::move(added));
}

void UserStore::remove_user(const ChangeGuard&, const std::string& name) {
  unindex_key_of(name);
  users_.erase(name);
}

// A new password ends the user's key, as it does when the file is changed by an account command
// (carry_keys_over): whoever logged in with the old one must not stay in.
void UserStore::set_password_hash(const ChangeGuard&, const std::string& name, const std::string& hash) {
  auto it = users_.find(name);
  if (it == users_.end() || it->second->password_hash == hash) return;
  unindex_key_of(name);
  it->second->password_hash = hash;
  it->second->api_key.clear();
}

void UserStore::set_permission(const ChangeGuard&, const std::string& name, int32_t permission) {
  if (auto it = users_.find(name); it != users_.end()) it->second->permission = permission;
}

bool UserStore::issue_api_key(const Guard&, const std::string& name, std::string& key) {
  auto it = users_.find(name);
  std::string fresh;
  // The new key is made before the old one is dropped, so a failed generator leaves the user's
  // session as it was.
  if (it == users_.end() || !generateAPIKey(fresh)) return false;
  // A user holds one key at a time: a new login ends the one before.
  unindex_key_of(name);
  it->second->api_key = fresh;
  index_key(name, it->second);
  key = std::move(fresh);
  return true;
}

bool UserStore::revoke_api_key(const Guard&, std::string_view key) {
  if (key.empty()) return false;
  const std::string digest = key_digest(key);
  const auto held = digest.empty() ? key_index_.end() : key_index_.find(digest);
  if (held == key_index_.end()) return false;
  // Looked up before the erase, as the name is held in the index entry.
  const auto holder = users_.find(held->second.name);
  key_index_.erase(held);
  if (holder != users_.end()) holder->second->api_key.clear();
  return true;
}

void UserStore::remove_stale_temporary_files() {
  // Another writer's temporary file may be in use, so nothing is removed unless the lock is free;
  // it is held to the end.
  std::optional<FileLock> no_writer = FileLock::try_acquire(lock_path_for(path_));
  if (!no_writer) return;
  for (const std::string& removed : remove_stale_temporaries(path_))
    spdlog::warn("Removed {}, left behind by an interrupted change of {}", removed, path_);
}

}  // namespace rzeb
