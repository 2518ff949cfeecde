// SPDX-License-Identifier: MIT
#include "util/shell_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

// Starts a shell child with posix_spawn and collects its status. start() makes the optional pipe,
// queues the child's descriptor changes, builds its environment and arguments, spawns, and hands
// the pid and read stream to a ShellCommand. wait() closes the stream, reaps the child once and
// keeps the status for later calls. The destructor calls wait(), so dropping the object can block
// until the command ends.
extern char** environ;

namespace rzeb {
namespace {

constexpr const char* kDefaultPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// The server's environment, with a folder put first on PATH when asked. Built for the child alone:
// changing the server's own environment is not safe while other threads read it.
std::vector<std::string> child_environment(const std::string& path_first) {
  std::vector<std::string> env;
  std::string path = kDefaultPath;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    // PATH is held back from the copy, so the child gets one PATH entry, added last.
    if (std::strncmp(*entry, "PATH=", 5) == 0)
      path = *entry + 5;
    else
      env.emplace_back(*entry);
  }
  // With "/opt/x" first and PATH "/usr/bin" this gives "PATH=/opt/x:/usr/bin". An empty PATH adds
  // no colon, because an empty element would mean the current folder.
  env.push_back("PATH=" + (path_first.empty() ? path : path_first + (path.empty() ? "" : ":" + path)));
  return env;
}

// The pointers lead into the strings themselves, so the vector passed in must stay alive and
// unchanged until the spawn returns. The closing null marks the end of the array.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// A posix_spawn settings object, destroyed with its owner.
template <class T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
 public:
  SpawnObject() { Init(&value_); }
  ~SpawnObject() { Destroy(&value_); }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  T* get() { return &value_; }

 private:
  T value_;
};
using SpawnActions =
    SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

}  // namespace

std::unique_ptr<ShellCommand> ShellCommand::start(const std::string& command_line, const ShellOptions& options) {
  int pipe_ends[2] = {-1, -1};
  if (options.capture_output && ::pipe2(pipe_ends, O_CLOEXEC) != 0) return nullptr;
  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (options.capture_output) posix_spawn_file_actions_adddup2(actions.get(), pipe_ends[1], STDOUT_FILENO);
  if (!options.working_folder.empty())
    posix_spawn_file_actions_addchdir_np(actions.get(), options.working_folder.c_str());
  // File actions run in the order they were added: the pipe must be on standard output before this
  // closes its original descriptor.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

  std::vector<std::string> env = child_environment(options.path_first);
  std::vector<char*> envp = pointers_to(env);
  std::vector<std::string> args = {"sh", "-c", command_line};
  std::vector<char*> argv = pointers_to(args);
  SpawnAttributes attributes;
  if (options.own_process_group) {
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid.
    posix_spawnattr_setpgroup(attributes.get(), 0);
  }
  pid_t pid = -1;
  const int err = ::posix_spawn(&pid, "/bin/sh", actions.get(), attributes.get(), argv.data(), envp.data());
  // While the parent held this write end, a reader of output() would never see the end of the
  // file.
  if (options.capture_output) ::close(pipe_ends[1]);
  if (err != 0) {
    if (options.capture_output) ::close(pipe_ends[0]);
    // posix_spawn returns its error instead of setting errno; it is stored after close(), which
    // could overwrite it.
    errno = err;
    return nullptr;
  }
  FILE* output = options.capture_output ? ::fdopen(pipe_ends[0], "r") : nullptr;
  if (options.capture_output && output == nullptr) ::close(pipe_ends[0]);
  return std::unique_ptr<ShellCommand>(new ShellCommand(pid, output));
}

int ShellCommand::wait() {
  // Closed before the wait, so a command still writing gets a broken pipe rather than blocking on
  // a full one and keeping waitpid from returning.
  if (output_ != nullptr) {
    std::fclose(output_);
    output_ = nullptr;
  }
  if (pid_ <= 0) return status_;
  int raw = 0;
  pid_t done;
  while ((done = ::waitpid(pid_, &raw, 0)) < 0 && errno == EINTR) {
  }
  // A reaped pid can be reused by the system, so it is forgotten at once and a second wait()
  // returns the stored status.
  pid_ = -1;
  // An exit with 3 gives 3; an end by signal 9 gives 137.
  if (done < 0)
    status_ = -1;
  else if (WIFEXITED(raw))
    status_ = WEXITSTATUS(raw);
  else
    status_ = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
  return status_;
}

ShellCommand::~ShellCommand() { wait(); }

}  // namespace rzeb
