// SPDX-License-Identifier: MIT
#include "util/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace rzeb {
namespace {

// Replaces files through a temporary sibling and a rename, hands out flock locks on separate lock
// files, and keeps a change counter inside those lock files. A writer holds the FileLock of
// lock_path_for(path) while it clears leftovers, replaces the file and then calls count_change;
// readers watch the number through ChangeCount's shared mapping. The temporary names made here and
// the pattern used for cleaning up must stay in step, and so must the counter's eight-byte layout
// in count_change and ChangeCount.
bool fail(std::string* error, const char* what, int err) {
  if (error) *error = std::string(what) + ": " + std::strerror(err);
  return false;
}

// The suffix mkostemp puts in place of "XXXXXX".
bool is_temporary_suffix(std::string_view suffix) {
  if (suffix.size() != 6) return false;
  for (char c : suffix)
    if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9')) return false;
  return true;
}

// The extra 7 characters are the dot and the suffix: for "users.json" (10) the entry
// "users.json.a1B2c3" (17) matches, while "users.json.lock" (15) does not. The length test comes
// first, so the index of the dot is in range.
bool is_temporary_of(std::string_view entry, const std::string& file_name) {
  return entry.size() == file_name.size() + 7 && entry.substr(0, file_name.size()) == file_name &&
         entry[file_name.size()] == '.' && is_temporary_suffix(entry.substr(file_name.size() + 1));
}

UniqueFd open_lock_file(const std::string& lock_path) {
  // flock needs no write access, so read-only is enough. O_CLOEXEC matters for the lock itself: a
  // descriptor inherited by an executed program would keep the lock held after its owner closed
  // it.
  return UniqueFd(::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
}

int flock_retrying(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      // A write of 0 bytes sets no errno, so one is supplied for the caller's message; going on
      // instead could loop forever.
      errno = ENOSPC;
      return false;
    }
    // After a partial write of 4 out of 10 bytes, the next round starts at byte 4 with 6 left.
    content.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/users.json" gives "/", because cutting at the slash would leave an empty folder name.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

UniqueFd create_temporary_beside(const std::string& path, std::string& temporary_path) {
  // mkostemp overwrites the X's in place, so it needs a writable, null-terminated copy of the
  // path.
  std::vector<char> name(path.begin(), path.end());
  for (char c : std::string_view(".XXXXXX")) name.push_back(c);
  name.push_back('\0');
  // mkostemp creates the file exclusively: a link planted under the name is never followed.
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd) temporary_path = name.data();
  return fd;
}

bool replace_file_atomically(const std::string& path, std::string_view content, std::string* error) {
  std::string tmp;
  // The descriptor is released because close is called by hand below, where its result still
  // counts as a write error.
  const int fd = create_temporary_beside(path, tmp).release();
  if (fd < 0) return fail(error, "create temporary file", errno);

  struct stat old {};
  // The mask drops the file type bits: 0100640 becomes 0640. mkostemp always creates with 0600, so
  // the old mode has to be set explicitly.
  const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0600;
  int err = 0;
  // The chain stops at the first failure, so errno belongs to that step. The fsync must precede
  // the rename, or a power cut could leave the final name on incomplete content.
  if (::fchmod(fd, mode) != 0 || !write_all(fd, content) || ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return fail(error, "write temporary file", err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    // Saved first, since unlink may overwrite errno.
    const int rename_errno = errno;
    ::unlink(tmp.c_str());
    return fail(error, "replace file", rename_errno);
  }
  sync_folder_of(path);
  return true;
}

void sync_folder_of(const std::string& path) {
  const int dir = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

std::string lock_path_for(const std::string& path) { return path + ".lock"; }

std::optional<FileLock> FileLock::acquire(const std::string& lock_path, std::string* error) {
  UniqueFd fd = open_lock_file(lock_path);
  if (!fd) {
    fail(error, "open lock file", errno);
    return std::nullopt;
  }
  if (flock_retrying(fd.get(), LOCK_EX) != 0) {
    fail(error, "lock", errno);
    return std::nullopt;
  }
  return FileLock(std::move(fd));
}

std::optional<FileLock> FileLock::try_acquire(const std::string& lock_path) {
  UniqueFd fd = open_lock_file(lock_path);
  if (!fd || flock_retrying(fd.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  return FileLock(std::move(fd));
}

std::vector<std::string> remove_stale_temporaries(const std::string& path) {
  const std::string folder = folder_of(path);
  const std::string file_name = name_of(path);
  std::vector<std::string> removed;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return removed;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!is_temporary_of(entry->d_name, file_name)) continue;
    const std::string candidate = folder + "/" + entry->d_name;
    struct stat st {};
    // lstat does not follow links, so a symbolic link or folder with a matching name stays. A path
    // is reported only when its unlink succeeded.
    if (::lstat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(candidate.c_str()) == 0)
      removed.push_back(candidate);
  }
  return removed;
}

void count_change(const std::string& lock_path) {
  // Closing this second descriptor does not release the caller's lock, because flock belongs to
  // the open that took it.
  UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CLOEXEC));
  uint64_t count = 0;
  // An empty lock file yields 0 bytes and leaves count at 0, so the first change stores 1. Reading
  // and writing back are separate steps; only the caller's lock keeps two writers from storing the
  // same number.
  if (!fd || ::pread(fd.get(), &count, sizeof count, 0) < 0) return;
  ++count;
  [[maybe_unused]] const ssize_t n = ::pwrite(fd.get(), &count, sizeof count, 0);
}

ChangeCount::ChangeCount(const std::string& lock_path) {
  UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0) return;
  // Lengthening to the count's size keeps a count a writer has just put there.
  if (status.st_size < static_cast<off_t>(sizeof(uint64_t)) && ::ftruncate(fd.get(), sizeof(uint64_t)) != 0)
    return;
  // The mapping outlives the descriptor and shows later writes by other processes. The file was
  // lengthened first because reading a mapped page beyond the end of a file raises SIGBUS.
  void* mapped = ::mmap(nullptr, sizeof(uint64_t), PROT_READ, MAP_SHARED, fd.get(), 0);
  if (mapped != MAP_FAILED) count_ = static_cast<uint64_t*>(mapped);
}

ChangeCount::~ChangeCount() {
  if (count_) ::munmap(count_, sizeof(uint64_t));
}

uint64_t ChangeCount::value() const {
  // A writer's eight bytes may be read half old, half new: then the count only looks changed once more.
  return count_ ? std::atomic_ref<uint64_t>(*count_).load(std::memory_order_relaxed) : 0;
}

}  // namespace rzeb
