// SPDX-License-Identifier: MIT
#include "http/worker_pool.h"

#include <algorithm>

namespace rzeb {

WorkerPool::WorkerPool(size_t initial_workers, size_t max_workers, std::chrono::milliseconds idle_end, Turn turn)
    : min_workers_(std::min(initial_workers, std::max<size_t>(max_workers, 1))),
      max_workers_(std::max<size_t>(max_workers, 1)),
      idle_end_(idle_end),
      turn_(std::move(turn)) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (size_t i = 0; i < min_workers_; ++i) start_worker();
  starter_ = std::thread([this] { start_workers_while_short(); });
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::start_worker() {
  for (std::thread& t : ended_) t.join();
  ended_.clear();
  threads_.emplace_front();
  const Threads::iterator self = threads_.begin();
  *self = std::thread([this, self] { work(self); });
}

void WorkerPool::enter_wait() { waiting_.fetch_add(1, std::memory_order_relaxed); }

void WorkerPool::leave_wait() {
  if (waiting_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (short_of_waiting_.exchange(true)) return;  // the starter knows already
  std::lock_guard<std::mutex> hold(mutex_);
  short_.notify_one();
}

void WorkerPool::start_workers_while_short() {
  // Most requests take less than this: the worker that left the wait is back before it.
  constexpr auto kGrace = std::chrono::milliseconds(2);
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    short_.wait(hold, [this] { return stopping_ || short_of_waiting_.load(); });
    if (!stopping_) short_.wait_for(hold, kGrace, [this] { return stopping_; });
    if (stopping_) return;
    short_of_waiting_.store(false);
    if (waiting_.load() == 0 && threads_.size() < max_workers_) start_worker();
  }
}

void WorkerPool::work(Threads::iterator self) {
  const int wait_ms = static_cast<int>(idle_end_.count());
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (stopping_) return;
    }
    if (turn_(*this, wait_ms)) continue;
    std::lock_guard<std::mutex> hold(mutex_);
    if (stopping_) return;
    if (threads_.size() > min_workers_) {
      // Idle for a while, and more workers than the crew starts with: this one ends.
      ended_.splice(ended_.end(), threads_, self);
      return;
    }
  }
}

size_t WorkerPool::workers() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return threads_.size();
}

void WorkerPool::stop() {
  Threads threads;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (stopping_) return;
    stopping_ = true;
    // Once stopping, a worker ends by returning and no longer moves itself between the lists.
    threads.splice(threads.end(), ended_);
    threads.splice(threads.end(), threads_);
    short_.notify_all();
  }
  starter_.join();
  for (std::thread& t : threads) t.join();
}

}  // namespace rzeb
