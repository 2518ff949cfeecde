// The library lock excludes threads of one process and separate processes, and reports its failures
// on standard error without changing any status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/lock.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;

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
