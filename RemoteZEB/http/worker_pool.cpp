// SPDX-License-Identifier: MIT
#include "http/worker_pool.h"

#include <algorithm>

namespace rzeb {

WorkerPool::WorkerPool(size_t initial_workers, size_t max_workers)
    : max_workers_(std::max<size_t>(max_workers, 1)) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (size_t i = 0; i < std::min(initial_workers, max_workers_); ++i) start_worker();
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::start_worker() {
  threads_.emplace_back([this] { work(); });
  ++idle_;
}

void WorkerPool::enqueue(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
    if (idle_ < jobs_.size() && threads_.size() < max_workers_) start_worker();
    count_waiting();
  }
  wake_.notify_one();
}

void WorkerPool::work() {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    wake_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and nothing left to run
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    --idle_;
    count_waiting();
    hold.unlock();
    job();
    hold.lock();
    ++idle_;
    count_waiting();
  }
}

void WorkerPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (std::thread& t : threads) t.join();
}

void WorkerPool::count_waiting() {
  waiting_.store(jobs_.size() > idle_ ? jobs_.size() - idle_ : 0, std::memory_order_relaxed);
}

}  // namespace rzeb
