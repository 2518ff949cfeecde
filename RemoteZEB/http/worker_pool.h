// SPDX-License-Identifier: MIT
// The workers that serve requests: a pool that grows with the work waiting for it and shrinks back when
// the work is done.
//
// A worker serves one whole request (http/connection.h): the event loop hands it a connection whose
// request has arrived, and takes the connection back once the answer is out. The pool starts small, adds
// a worker whenever a job arrives and none is free, up to a ceiling, and a worker that found no job for
// a while ends, down to the number the pool started with: a burst leaves no hundreds of idle threads
// (and their stacks) behind.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace rzeb {

class WorkerPool final {
 public:
  WorkerPool(size_t initial_workers, size_t max_workers,
             std::chrono::milliseconds idle_end = std::chrono::seconds(30));
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs the job on a worker; dropped once the pool shuts down.
  void enqueue(std::function<void()> job);
  // Runs the queued jobs to their end, then joins every worker.
  void shutdown();

  // Workers running now (busy or idle).
  size_t workers() const;

 private:
  using Threads = std::list<std::thread>;
  void start_worker();  // mutex_ held
  void work(Threads::iterator self);
  void join_ended();  // mutex_ held

  const size_t min_workers_;
  const size_t max_workers_;
  const std::chrono::milliseconds idle_end_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  Threads threads_;
  Threads ended_;  // workers that ended for want of work, to be joined
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace rzeb
