// SPDX-License-Identifier: MIT
#include "http/worker_pool.h"

#include <algorithm>

namespace rzeb {

WorkerPool::WorkerPool(size_t initial_workers, size_t max_workers, std::chrono::milliseconds idle_end)
    : min_workers_(std::min(initial_workers, std::max<size_t>(max_workers, 1))),
      max_workers_(std::max<size_t>(max_workers, 1)),
      idle_end_(idle_end) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (size_t i = 0; i < min_workers_; ++i) start_worker();
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::start_worker() {
  join_ended();
  threads_.emplace_front();
  const Threads::iterator self = threads_.begin();
  *self = std::thread([this, self] { work(self); });
  ++idle_;
}

void WorkerPool::join_ended() {
  for (std::thread& t : ended_) t.join();
  ended_.clear();
}

void WorkerPool::enqueue(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
    if (idle_ < jobs_.size() && threads_.size() < max_workers_) start_worker();
  }
  wake_.notify_one();
}

void WorkerPool::work(Threads::iterator self) {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    const bool woken = wake_.wait_for(hold, idle_end_, [this] { return stopping_ || !jobs_.empty(); });
    if (!woken && threads_.size() > min_workers_) {
      // Idle for a while, and more workers than the pool starts with: this one ends.
      --idle_;
      ended_.splice(ended_.end(), threads_, self);
      return;
    }
    if (!woken) continue;
    if (jobs_.empty()) return;  // stopping, and nothing left to run
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    --idle_;
    hold.unlock();
    job();
    job = nullptr;  // what the job held goes before the worker counts as idle
    hold.lock();
    ++idle_;
  }
}

size_t WorkerPool::workers() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return threads_.size();
}

void WorkerPool::shutdown() {
  Threads threads;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
    // Once stopping, a worker ends by returning and no longer moves itself between the lists.
    threads.splice(threads.end(), ended_);
    threads.splice(threads.end(), threads_);
  }
  wake_.notify_all();
  for (std::thread& t : threads) t.join();
}

}  // namespace rzeb
