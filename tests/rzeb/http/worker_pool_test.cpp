// SPDX-License-Identifier: MIT
// The worker pool grows while every worker is busy, so that one always waits for events, and shrinks
// back once the burst is over.
#include "http/worker_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Events a test hands to the pool's workers; each event's work lasts until the test releases it.
struct Events {
  std::mutex mutex;
  std::condition_variable changed;
  int pending = 0;
  int busy = 0;
  int done = 0;
  bool released = false;

  bool turn(rzeb::WorkerPool& pool, int wait_ms) {
    std::unique_lock<std::mutex> hold(mutex);
    pool.enter_wait();
    const bool came = changed.wait_for(hold, std::chrono::milliseconds(wait_ms), [&] { return pending > 0; });
    if (came) --pending;
    hold.unlock();
    pool.leave_wait();  // may start a worker: outside the lock, as in the server
    if (!came) return false;
    hold.lock();
    ++busy;
    changed.notify_all();
    changed.wait(hold, [&] { return released; });
    ++done;
    return true;
  }
};

TEST(WorkerPoolConcurrency, GrowsForABurstAndShrinksBack) {
  Events events;
  rzeb::WorkerPool pool(2, 32, 100ms, [&](rzeb::WorkerPool& p, int wait_ms) { return events.turn(p, wait_ms); });
  {
    std::unique_lock<std::mutex> hold(events.mutex);
    events.pending = 20;
    events.changed.notify_all();
    // Bounded wait until every event is being worked on; the counts are what is checked.
    events.changed.wait_for(hold, 10s, [&] { return events.busy == 20; });
    EXPECT_EQ(events.busy, 20) << "a worker for every event: the pool grew for them";
    EXPECT_GE(pool.workers(), 20u);
    events.released = true;
    events.changed.notify_all();
  }
  for (int i = 0; i < 200 && pool.workers() > 2; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(pool.workers(), 2u) << "back to the workers it started with";
  {
    std::lock_guard<std::mutex> hold(events.mutex);
    EXPECT_EQ(events.done, 20);
    events.pending = 1;  // and it still works
    events.changed.notify_all();
  }
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard<std::mutex> hold(events.mutex);
      if (events.done == 21) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  std::lock_guard<std::mutex> hold(events.mutex);
  EXPECT_EQ(events.done, 21);
}

}  // namespace
