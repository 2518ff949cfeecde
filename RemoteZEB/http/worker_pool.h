// SPDX-License-Identifier: MIT
// The workers that run the event loop and serve its requests: a crew that grows while every worker is
// busy and shrinks back when the work is done.
//
// Each worker takes turns waiting in the event loop (http/connection.h) for one event and handling it:
// reading what a client sent, and, once a whole request has arrived, serving it on the spot. So a
// request costs one thread wake-up, not two (a loop thread waking, then a worker), and a connection is
// still served only with a whole request: a slow or idle client holds no worker. A worker that leaves
// the wait to do work while no other one waits has another started if none has come back to wait a
// moment later (a request that takes that long may be a slow one), up to a ceiling, so that the loop is
// always watched without a thread started for every short moment all are busy; a worker that found no
// event for a while ends, down to the number the crew started with: a burst leaves no hundreds of idle
// threads (and their stacks) behind.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace rzeb {

class WorkerPool final {
 public:
  // One turn of a worker of the pool: waits at most wait_ms (for ever when negative) for an event,
  // between enter_wait and leave_wait, and handles it; false when none came.
  using Turn = std::function<bool(WorkerPool& pool, int wait_ms)>;

  WorkerPool(size_t initial_workers, size_t max_workers, std::chrono::milliseconds idle_end, Turn turn);
  // Stops the workers (see stop).
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Around a wait for an event, by every thread that waits (the crew's and others): a thread leaving the
  // wait while no other one waits has another worker started unless one comes back to wait soon.
  void enter_wait();
  void leave_wait();

  // Workers end after their current turn; the caller makes their waits return. Joins them.
  void stop();

  // Workers running now (busy or waiting).
  size_t workers() const;

 private:
  using Threads = std::list<std::thread>;
  void start_worker();  // mutex_ held
  void work(Threads::iterator self);
  void start_workers_while_short();

  const size_t min_workers_;
  const size_t max_workers_;
  const std::chrono::milliseconds idle_end_;
  const Turn turn_;
  mutable std::mutex mutex_;
  Threads threads_;
  Threads ended_;  // workers that ended for want of work, to be joined
  std::atomic<size_t> waiting_{0};
  std::atomic<bool> short_of_waiting_{false};  // a thread left the wait while no other one waited
  std::condition_variable short_;
  bool stopping_ = false;
  std::thread starter_;  // starts workers while short_of_waiting_
};

}  // namespace rzeb
