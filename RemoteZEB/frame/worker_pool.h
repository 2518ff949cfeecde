// SPDX-License-Identifier: MIT
// The workers that serve connections: a pool that grows with the number of open connections.
//
// Each connection occupies a worker for as long as it is open (the HTTP library's model), so a fixed pool
// of a few threads is taken by a handful of slow or idle clients and everyone else waits. This pool starts
// small, adds a worker whenever a connection arrives and none is free, up to a ceiling, and tells the
// connections when connections are waiting for a worker, so that idle keep-alive connections give way.
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace rzeb {

class WorkerPool final : public httplib::TaskQueue {
 public:
  WorkerPool(size_t initial_workers, size_t max_workers);
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void enqueue(std::function<void()> job) override;
  // Runs the queued jobs to their end, then joins every worker.
  void shutdown() override;

  // Connections are waiting for a worker: idle connections should close to make room.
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
