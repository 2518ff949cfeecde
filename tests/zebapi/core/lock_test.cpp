// SPDX-License-Identifier: MIT
// The library lock excludes threads of one process and separate processes, and reports its failures
// on standard error without changing any status.
#include "core/lock.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;
using zebtest::RunOptions;
using zebtest::TempDir;

namespace {

TEST(LibraryLock, ExcludesThreads) {
  LibraryLock::create();
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        LockGuard hold;
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        std::this_thread::yield();
        inside.fetch_sub(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
}

// A child process holds the lock until told to let go through a pipe.
// A forked child that takes the lock, says so, and holds it until let go. With its own lock file it
// closes the inherited descriptor and opens the file itself, as a process of its own would.
class LockHoldingChild {
 public:
  explicit LockHoldingChild(bool own_lock_file) {
    if (pipe(held_) != 0 || pipe(go_) != 0) return;
    pid_ = fork();
    if (pid_ != 0) return;
    if (own_lock_file) {
      LibraryLock::close();
      LibraryLock::create();
    }
    LibraryLock::acquire();
    char c = 'h';
    if (write(held_[1], &c, 1) != 1) _exit(2);
    if (read(go_[0], &c, 1) != 1) _exit(3);
    LibraryLock::release();
    _exit(0);
  }
  ~LockHoldingChild() {
    for (int fd : {held_[0], held_[1], go_[0], go_[1]})
      if (fd >= 0) close(fd);
  }
  LockHoldingChild(const LockHoldingChild&) = delete;
  LockHoldingChild& operator=(const LockHoldingChild&) = delete;

  // Waits until the child holds the lock.
  bool holds() {
    char c = 0;
    return pid_ > 0 && read(held_[0], &c, 1) == 1;
  }
  // Lets the child release the lock and end; its exit code (-1 when it did not exit normally).
  int let_go() {
    const char c = 'g';
    if (write(go_[1], &c, 1) != 1) return -1;
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  int held_[2] = {-1, -1};
  int go_[2] = {-1, -1};
  pid_t pid_ = -1;
};

TEST(LibraryLock, ExcludesProcessesAndIsFreeAgainAfterRelease) {
  LibraryLock::create();
  LockHoldingChild child(/*own_lock_file=*/true);
  ASSERT_TRUE(child.holds());
  EXPECT_FALSE(LibraryLock::acquire_for(200)) << "the child holds the lock";
  EXPECT_EQ(child.let_go(), 0);
  ASSERT_TRUE(LibraryLock::acquire_for(2000));
  LibraryLock::release();
}

int exit_code_of(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child forked after the lock file was opened must not share the parent's hold on it.
TEST(LibraryLock, ChildForkedAfterCreateLocksOnItsOwn) {
  LibraryLock::create();
  LockHoldingChild child(/*own_lock_file=*/false);  // no close and create of its own
  ASSERT_TRUE(child.holds());
  const bool got = LibraryLock::acquire_for(200);
  if (got) LibraryLock::release();
  EXPECT_FALSE(got) << "the child holds the lock";
  EXPECT_EQ(child.let_go(), 0);
  ASSERT_TRUE(LibraryLock::acquire_for(2000));
  LibraryLock::release();
}

// Another thread holds the lock when the process forks: the fork waits for it to let go, so that the
// child, which has only the forking thread, does not find the lock held for ever.
TEST(LibraryLock, ForkWhileAnotherThreadHoldsTheLockLeavesTheChildAbleToLock) {
  LibraryLock::create();
  // Detached: the child, which cannot join it, must not count it as a leaked thread (ThreadSanitizer).
  struct Flags {
    std::atomic<bool> holding{false}, released{false};
  };
  auto flags = std::make_shared<Flags>();
  std::thread([flags] {
    {
      LockGuard hold;
      flags->holding = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    flags->released = true;
  }).detach();
  while (!flags->holding) std::this_thread::yield();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!LibraryLock::acquire_for(2000)) _exit(1);
    LibraryLock::release();
    _exit(0);
  }
  EXPECT_EQ(exit_code_of(child), 0) << "the child could not take the lock";
  while (!flags->released) std::this_thread::yield();
  ASSERT_TRUE(LibraryLock::acquire_for(2000));
  LibraryLock::release();
}

// Fork handlers must not block when there is no lock file (before ZEB_API_Init, or after it failed)
// nor when the forking thread itself holds the lock; a child of a holder does not inherit the hold.
TEST(LibraryLock, ForkWithoutALockFileOrWhileHoldingTheLockDoesNotBlock) {
  LibraryLock::close();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!LibraryLock::acquire_for(2000)) _exit(1);  // no lock file: threads only
    LibraryLock::release();
    _exit(0);
  }
  EXPECT_EQ(exit_code_of(child), 0);

  LibraryLock::create();
  LibraryLock::acquire();
  child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LibraryLock::release();  // the forking thread's own hold, in the child's copy
    _exit(LibraryLock::acquire_for(200) ? 1 : 0);
  }
  EXPECT_EQ(exit_code_of(child), 0) << "the child took the lock its parent holds";
  LibraryLock::release();
  ASSERT_TRUE(LibraryLock::acquire_for(2000));
  LibraryLock::release();
}

TEST(LibraryLock, UninitLeavesTheLockFreeForOthers) {
  ASSERT_EQ(zebtest::boot(zeb::board_table().front()), NOERROR);
  ASSERT_EQ(ZEB_API_Uninit(), NOERROR);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LibraryLock::close();
    LibraryLock::create();
    _exit(LibraryLock::acquire_for(2000) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "another process must get the lock after ZEB_API_Uninit";
  ASSERT_EQ(ZEB_API_Init(), NOERROR) << "a later init opens the lock again";
}

// A user's program initialises, then forks three workers; the four processes each toggle a pin of
// their own on one simulated board (a shared state file), on an EC reached through the command
// interface: a transaction interleaved with another process's corrupts the EC's command state.
// Only the lock keeps them apart, and a child forked after ZEB_API_Init must not share its
// parent's hold on it. Set 1 must end with pins 1 to 4 high and nothing else.
TEST(LibraryLock, ExcludesChildrenForkedAfterInit) {
  const BoardRow& board = zebtest::row_with_id(96);  // EC RAM through ports 0x66/0x62
  TempDir dir;
  RunOptions o;
  o.env = {{"ZEBAPI_SIM", std::string(board.product_prefix)},
           {"ZEBAPI_SIM_STATE", dir.path() + "/board.state"},
           {"ZEBAPI_LOCK_DIR", dir.path()}};
  zebtest::RunResult r = zebtest::run({ZEB_C_CLIENT, "fork-gpio", "3001"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "0x0F 0\n") << "set 1 levels, then read-backs that differed from what was written";
}

TEST(LibraryLock, FailuresGoToStandardErrorOnly) {
  // A lock directory that does not exist: creation fails, exports still run.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        LibraryLock::close();
        ::setenv("ZEBAPI_LOCK_DIR", "/nonexistent/zeb-lock-dir", 1);
        int32_t status = zebtest::boot(zeb::board_table().front());
        std::exit(status == NOERROR ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "CreateMutex\\(MutexForZEB\\) error: 2\n(.|\n)*\\(slock_lock\\)OpenMutex\\(MutexForZEB\\) error");
}

// ---- The lock file's shared mutex ----

std::string lock_file() { return std::string(LibraryLock::directory()) + "/MutexForZEB"; }

// A child forked now tries to take the lock; true when it got it in time.
bool child_gets_lock(int timeout_ms) {
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const bool got = LibraryLock::acquire_for(timeout_ms);
    if (got) LibraryLock::release();
    _exit(got ? 0 : 1);
  }
  return exit_code_of(child) == 0;
}

// Held, the lock keeps a forked child out; released, the child gets it.
void expect_excludes_a_child() {
  ASSERT_TRUE(LibraryLock::acquire_for(2000));
  const bool got = child_gets_lock(200);
  LibraryLock::release();
  EXPECT_FALSE(got) << "a child took the lock its parent holds";
  EXPECT_TRUE(child_gets_lock(2000)) << "a child could not take the free lock";
}

// Tests that put a lock file of their own making in place leave a fresh one behind.
struct FreshLockFileAfterwards {
  ~FreshLockFileAfterwards() {
    LibraryLock::close();
    ::unlink(lock_file().c_str());
    LibraryLock::create();
  }
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Whether the file now at `path` is mapped (a mapping of a file since removed from there does not count).
bool mapped_in_this_process(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return false;
  std::istringstream maps(read_file("/proc/self/maps"));
  const std::string name = std::string(" ") + resolved;
  for (std::string line; std::getline(maps, line);)
    if (line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0)
      return true;
  return false;
}

// A process that dies holding the lock (killed, or exiting in the middle of an export) must not leave
// it taken: the next taker gets it, and it keeps working afterwards.
TEST(LibraryLock, AHolderThatDiesDoesNotBlockTheNextTaker) {
  LibraryLock::create();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LibraryLock::acquire();
    _exit(0);  // no release
  }
  ASSERT_EQ(exit_code_of(child), 0);
  ASSERT_TRUE(LibraryLock::acquire_for(2000)) << "the dead holder's lock was not handed on";
  LibraryLock::release();
  expect_excludes_a_child();  // and it still works as a lock
}

// Whether the child ends within the limit (a guard against a hang, not a measure); killed if not.
bool exits_within(pid_t child, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The same while another process is already blocked waiting for it: the waiter is woken.
TEST(LibraryLock, AHolderKilledWhileAnotherWaitsHandsTheLockOn) {
  LibraryLock::create();
  int held[2];
  ASSERT_EQ(pipe(held), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    LibraryLock::acquire();
    char c = 'h';
    if (write(held[1], &c, 1) != 1) _exit(2);
    for (;;) pause();
  }
  char c = 0;
  ASSERT_EQ(read(held[0], &c, 1), 1);
  pid_t waiter = fork();
  ASSERT_GE(waiter, 0);
  if (waiter == 0) {
    LibraryLock::acquire();  // waits without a limit
    LibraryLock::release();
    _exit(0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // most likely waiting by now
  kill(holder, SIGKILL);
  EXPECT_EQ(exit_code_of(holder), -1);
  EXPECT_TRUE(exits_within(waiter, std::chrono::seconds(10)))
      << "the waiter was not handed the killed holder's lock";
  expect_excludes_a_child();
  for (int fd : held) close(fd);
}

// A lock file whose content is not a lock of ours (another program's, a damaged one, an empty one
// from a build that only used flock on it) is made anew and then excludes as before.
TEST(LibraryLock, ALockFileOfAnotherLayoutIsMadeAnew) {
  FreshLockFileAfterwards fresh;
  LibraryLock::create();
  const std::string path = lock_file();
  const size_t size = read_file(path).size();
  for (const std::string& content : {std::string(size, '\xFF'), std::string()}) {
    SCOPED_TRACE(testing::Message() << "a lock file of " << content.size() << " bytes");
    LibraryLock::close();
    write_file(path, content);
    LibraryLock::create();
    expect_excludes_a_child();
  }
}

// A lock directory that outlives a reboot (a temp dir on disk) can keep a mutex that was held when the
// machine went down; its holder is gone and no one will ever mark it dead. The file records the boot
// it was made in, so a later boot makes it anew instead of waiting for ever.
TEST(LibraryLock, AMutexHeldWhenAnEarlierBootEndedIsMadeAnew) {
  const std::string boot_id = read_file("/proc/sys/kernel/random/boot_id").substr(0, 36);
  if (boot_id.size() != 36) GTEST_SKIP() << "no boot id on this system";
  FreshLockFileAfterwards fresh;
  LibraryLock::create();
  const std::string path = lock_file();
  LockHoldingChild child(/*own_lock_file=*/false);
  ASSERT_TRUE(child.holds());
  std::string snapshot = read_file(path);  // as the disk kept it: held
  ASSERT_EQ(child.let_go(), 0);
  const size_t at = snapshot.find(boot_id);
  ASSERT_NE(at, std::string::npos) << "the lock file does not record its boot";
  snapshot[at] = snapshot[at] == '0' ? '1' : '0';

  LibraryLock::close();
  write_file(path, snapshot);
  LibraryLock::create();
  EXPECT_TRUE(LibraryLock::acquire_for(2000)) << "a mutex from an earlier boot blocks for ever";
  LibraryLock::release();
  expect_excludes_a_child();
}

// The shared mutex lives in memory that its users write, and unlocking it follows links stored in it:
// a lock file that other users can write, or that is reached through a symbolic link put in its place,
// is never mapped nor written, and the lock still excludes processes (through flock).
TEST(LibraryLock, AFileOthersCanWriteOrASymlinkIsNeverMappedNorWritten) {
  FreshLockFileAfterwards fresh;
  const std::string path = lock_file();
  auto use_lock_file_made_by = [&](const std::function<void()>& make) {
    LibraryLock::close();
    ::unlink(path.c_str());
    make();
    LibraryLock::create();
  };

  use_lock_file_made_by([&] { ::close(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600)); });
  EXPECT_TRUE(mapped_in_this_process(path)) << "a lock file only we can write carries the shared mutex";

  use_lock_file_made_by([&] {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_EQ(fchmod(fd, 0666), 0);
    ::close(fd);
  });
  EXPECT_FALSE(mapped_in_this_process(path)) << "a lock file other users can write was mapped";
  expect_excludes_a_child();

  TempDir elsewhere;
  const std::string target = elsewhere.path() + "/precious";
  use_lock_file_made_by([&] {
    ::close(::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  });
  EXPECT_FALSE(mapped_in_this_process(target));
  expect_excludes_a_child();
  EXPECT_EQ(read_file(target).size(), 0u) << "the file behind the symbolic link was written";
}

// ---- Processes of different users ----

constexpr uid_t kOtherUser = 65534;  // nobody

// Makes this forked process one of another user (and of no group of ours).
bool become(uid_t uid) { return setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0; }

// A lock folder every user may write into, for the length of a test.
class FolderOpenToAll {
 public:
  explicit FolderOpenToAll(const std::string& path) : path_(path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) mode_ = st.st_mode & 07777;
    ::chmod(path.c_str(), 0777);
  }
  ~FolderOpenToAll() { ::chmod(path_.c_str(), mode_); }
  FolderOpenToAll(const FolderOpenToAll&) = delete;
  FolderOpenToAll& operator=(const FolderOpenToAll&) = delete;

 private:
  std::string path_;
  mode_t mode_ = 0700;
};

// What two processes see of each other's holds, in memory both share.
struct Meeting {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
};

// Takes and lets go of the lock `rounds` times; counts the holds that found the other process inside.
void take_turns(Meeting& m, int rounds) {
  m.ready.fetch_add(1);
  while (!m.go.load()) std::this_thread::yield();
  for (int i = 0; i < rounds; ++i) {
    LockGuard hold;
    if (m.inside.fetch_add(1) != 0) m.overlaps.fetch_add(1);
    std::this_thread::yield();
    m.inside.fetch_sub(1);
  }
}

// A process of another user that opens the lock file itself (creating it when there is none, as its
// owner) and then, when asked, takes turns with us.
pid_t fork_other_user(Meeting* m, int rounds) {
  const pid_t child = fork();
  if (child != 0) return child;
  if (!become(kOtherUser)) _exit(2);
  LibraryLock::close();
  LibraryLock::create();
  if (m != nullptr) take_turns(*m, rounds);
  _exit(0);
}

// Every process that uses the library on a board excludes every other, whoever runs it: an operator's
// service of another user must not interleave its transactions with the server's. The user who made
// the lock file takes its shared mutex; the other cannot write the file (or may not trust what another
// wrote there) and takes the flock. Both ways round.
TEST(LibraryLock, ExcludesAProcessOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "running a process of another user needs root";
  FreshLockFileAfterwards fresh;
  FolderOpenToAll open_folder(LibraryLock::directory());
  const std::string path = lock_file();
  constexpr int kRounds = 2000;
  auto* m = static_cast<Meeting*>(
      ::mmap(nullptr, sizeof(Meeting), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(m, MAP_FAILED);
  for (const bool ours : {true, false}) {
    SCOPED_TRACE(ours ? "the lock file is ours" : "the lock file is the other user's");
    LibraryLock::close();
    ::unlink(path.c_str());
    if (!ours) {
      ASSERT_EQ(exit_code_of(fork_other_user(nullptr, 0)), 0) << "the other user made no lock file";
    }
    LibraryLock::create();
    ASSERT_EQ(mapped_in_this_process(path), ours) << "we take the shared mutex exactly on our own file";

    new (m) Meeting;
    const pid_t other = fork_other_user(m, kRounds);
    ASSERT_GT(other, 0);
    std::thread ours_turns([m] { take_turns(*m, kRounds); });
    while (m->ready.load() < 2) std::this_thread::yield();
    m->go = true;
    ours_turns.join();
    EXPECT_EQ(exit_code_of(other), 0);
    EXPECT_EQ(m->overlaps.load(), 0) << "holds of the two users overlapped";
  }
  ::munmap(m, sizeof(Meeting));
}

// The same through the library, as on a board: a program of root's and one of another user, each
// toggling a pin of its own on one simulated board whose EC RAM is reached through the command interface
// (a transaction interleaved with another's corrupts the EC's command state), reading back every write.
TEST(LibraryLock, ProgramsOfTwoUsersOnOneBoardNeverInterleave) {
  if (geteuid() != 0) GTEST_SKIP() << "running a process of another user needs root";
  TempDir dir;
  FolderOpenToAll open_folder(dir.path());
  RunOptions root;
  root.env = {{"ZEBAPI_SIM", std::string(zebtest::row_with_id(96).product_prefix)},
              {"ZEBAPI_SIM_STATE", dir.path() + "/board.state"},
              {"ZEBAPI_SIM_STATE_MODE", "0666"},
              {"ZEBAPI_LOCK_DIR", dir.path()}};
  const zebtest::RunResult made = zebtest::run({ZEB_C_CLIENT, "init"}, root);  // the board and the lock file
  ASSERT_EQ(made.exit_code, 0) << made.err;
  RunOptions other = root;
  other.unprivileged = true;
  zebtest::RunResult theirs;
  std::thread their_program([&] { theirs = zebtest::run({ZEB_C_CLIENT, "toggle", "2", "100001"}, other); });
  const zebtest::RunResult ours = zebtest::run({ZEB_C_CLIENT, "toggle", "1", "100001"}, root);
  their_program.join();
  EXPECT_EQ(ours.out, "0\n") << "read-backs that differed from what was written; " << ours.err;
  EXPECT_EQ(theirs.out, "0\n") << "read-backs that differed from what was written; " << theirs.err;
}

}  // namespace
