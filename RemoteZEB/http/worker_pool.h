// SPDX-License-Identifier: MIT
// The workers that serve connections: a pool that grows with the work waiting for it.
//
// A worker serves a connection while its client sends or waits for an answer. The pool starts small, adds
// a worker whenever a job arrives and none is free, up to a ceiling, and tells the connections when jobs
// are waiting for a worker, so that a connection whose client is quiet hands its worker over (it then
// waits without one, see http/waiting_room.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace rzeb {

class WorkerPool final {
 public:
  WorkerPool(size_t initial_workers, size_t max_workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs the job on a worker; dropped once the pool shuts down.
  void enqueue(std::function<void()> job);
  // Runs the queued jobs to their end, then joins every worker.
  void shutdown();

  // Jobs are waiting for a worker: a connection whose client is quiet should hand its worker over.
  bool backlogged() const { return waiting_.load(std::memory_order_relaxed) > 0; }

 private:
  void start_worker();  // mutex_ held
  void work();
  void count_waiting();  // mutex_ held

  const size_t max_workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
  std::atomic<size_t> waiting_{0};
};

}  // namespace rzeb
