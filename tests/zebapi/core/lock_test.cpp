// The library lock excludes threads of one process and separate processes, and reports its failures
// on standard error without changing any status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "core/lock.h"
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
TEST(LibraryLock, ExcludesProcessesAndIsFreeAgainAfterRelease) {
  LibraryLock::create();
  int held[2], go[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A process of its own opens the lock file itself; the inherited descriptor would share the lock.
    LibraryLock::close();
    LibraryLock::create();
    LibraryLock::acquire();
    char c = 'h';
    if (write(held[1], &c, 1) != 1) _exit(2);
    if (read(go[0], &c, 1) != 1) _exit(3);
    LibraryLock::release();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(held[0], &c, 1), 1);
  EXPECT_FALSE(LibraryLock::acquire_for(200)) << "the child holds the lock";
  ASSERT_EQ(write(go[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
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
  int held[2], go[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LibraryLock::acquire();  // no close and create of its own
    char c = 'h';
    if (write(held[1], &c, 1) != 1) _exit(2);
    if (read(go[0], &c, 1) != 1) _exit(3);
    LibraryLock::release();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(held[0], &c, 1), 1);
  const bool got = LibraryLock::acquire_for(200);
  if (got) LibraryLock::release();
  EXPECT_FALSE(got) << "the child holds the lock";
  ASSERT_EQ(write(go[1], &c, 1), 1);
  EXPECT_EQ(exit_code_of(child), 0);
  ASSERT_TRUE(LibraryLock::acquire_for(2000));
  LibraryLock::release();
  for (int fd : {held[0], held[1], go[0], go[1]}) close(fd);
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
      ::testing::ExitedWithCode(0), "CreateMutex\\(MutexForZEB\\) error: 2\n(.|\n)*\\(slock_lock\\)OpenMutex\\(MutexForZEB\\) error");
}

}  // namespace
