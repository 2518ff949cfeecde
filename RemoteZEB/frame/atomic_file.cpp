/*
 * Builds the new content in a uniquely named sibling of the target, so that a rename within one
 * folder can swap it in. The target is not touched before that rename, and a failure after the
 * sibling's creation removes it again. Errors travel as saved errno values, because the cleanup
 * calls may overwrite errno before the message is built.
 */
#include "frame/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace rzeb {
namespace {

bool fail(std::string* error, const char* what, int err) {
  if (error) *error = std::string(what) + ": " + std::strerror(err);
  return false;
}

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  // A bare name gives ".", "/users" gives "/" and "/etc/users" gives "/etc".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool replace_file_atomically(const std::string& path, std::string_view content, std::string* error) {
  std::string name = path + ".XXXXXX";
  // mkostemp writes the chosen name over the X's, so it needs a writable, NUL-terminated copy.
  std::vector<char> tmp(name.begin(), name.end());
  tmp.push_back('\0');
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return fail(error, "create temporary file", errno);

  struct stat old {};
  const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0600;
  int err = 0;
  // The chain stops at the first failing step, so errno still belongs to that step when it is
  // saved.
  if (::fchmod(fd, mode) != 0 || !write_all(fd, content) || ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.data());
    return fail(error, "write temporary file", err);
  }
  if (::rename(tmp.data(), path.c_str()) != 0) {
    const int rename_errno = errno;
    ::unlink(tmp.data());
    return fail(error, "replace file", rename_errno);
  }
  // The new content is in place; a failed folder sync only weakens durability across a power cut.
  const int dir = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace rzeb
