// SPDX-License-Identifier: MIT
#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace rzebtest {
namespace {

// Starts child processes for the tests and collects their output and exit codes. run waits for the
// child and returns both; spawn returns at once, and its caller later uses poll_exit or
// kill_and_reap. Both fork first and call this function in the child, so changes to the
// environment never reach the parent.
[[noreturn]] void exec_child(const std::vector<std::string>& argv, const Env& env) {
  for (const auto& [name, value] : env) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Reached only when execvp failed; _exit skips the exit handlers and stdio buffers copied from
  // the parent.
  _exit(127);
}

std::string drain(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

// A child ended by a signal has no exit code and gives -1.
int decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

RunResult run(const std::vector<std::string>& argv, const Env& env) {
  // Output goes to temporary files rather than pipes, so a chatty child can never block on a full pipe.
  char out_name[] = "/tmp/rzeb-out-XXXXXX";
  char err_name[] = "/tmp/rzeb-err-XXXXXX";
  const int out = mkstemp(out_name);
  const int err = mkstemp(err_name);
  // The names go at once; the files last until their descriptors are closed.
  unlink(out_name);
  unlink(err_name);
  RunResult r;
  if (out < 0 || err < 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out, 1);
    dup2(err, 2);
    exec_child(argv, env);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) r.exit_code = decode(status);
  // The child's descriptors share their file offset with these, so its writes left it at the end.
  lseek(out, 0, SEEK_SET);
  lseek(err, 0, SEEK_SET);
  r.out = drain(out);
  r.err = drain(err);
  close(out);
  close(err);
  return r;
}

pid_t spawn(const std::vector<std::string>& argv, const Env& env, const std::string& output_file,
            std::optional<size_t> open_files) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (open_files) {
      const rlimit limit{*open_files, *open_files};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(127);
    }
    const int fd = open(output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    exec_child(argv, env);
  }
  return pid;
}

std::optional<int> poll_exit(pid_t pid) {
  int status = 0;
  // Zero means the child still runs. Once an exit is reported the child is reaped, and its pid
  // must not be used again.
  if (waitpid(pid, &status, WNOHANG) != pid) return std::nullopt;
  return decode(status);
}

int kill_and_reap(pid_t pid, int signal) {
  kill(pid, signal);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return decode(status);
}

}  // namespace rzebtest
