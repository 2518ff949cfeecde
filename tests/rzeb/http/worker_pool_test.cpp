// SPDX-License-Identifier: MIT
// The worker pool grows for a burst of jobs and shrinks back once they are done.
#include "http/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(WorkerPoolConcurrency, GrowsForABurstAndShrinksBack) {
  rzeb::WorkerPool pool(2, 32, 100ms);
  std::mutex mutex;
  std::condition_variable released;
  bool go = false;
  std::atomic<int> done{0};
  for (int i = 0; i < 20; ++i)
    pool.enqueue([&] {
      std::unique_lock<std::mutex> hold(mutex);
      released.wait(hold, [&] { return go; });
      ++done;
    });
  EXPECT_EQ(pool.workers(), 20u) << "a worker for every job waiting";
  {
    std::lock_guard<std::mutex> hold(mutex);
    go = true;
  }
  released.notify_all();
  // Bounded wait for the idle workers to end; the count is what is checked.
  for (int i = 0; i < 200 && pool.workers() > 2; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(done.load(), 20);
  EXPECT_EQ(pool.workers(), 2u) << "back to the workers it started with";
  // And it still serves.
  std::atomic<bool> ran{false};
  pool.enqueue([&] { ran = true; });
  pool.shutdown();
  EXPECT_TRUE(ran.load());
}

}  // namespace
