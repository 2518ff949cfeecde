// SPDX-License-Identifier: MIT
#include "http/waiting_room.h"

#include <spdlog/spdlog.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace rzeb {
namespace {

// Keeps connections in one epoll set, watched by one thread, until their socket signals or their
// deadline passes, and then passes them to hand_back_. park and take_out change guests_ and
// deadlines_ together under mutex_, so each guest has one entry in both. run sleeps until the
// earliest deadline, and ring wakes it for an earlier one or for the end. hand_back_ and give_up
// are called with mutex_ released, so that they can park a guest again without a deadlock. A
// deadline of max() becomes -1, with which epoll waits without limit.
int milliseconds_until(WaitingRoom::Clock::time_point when) {
  if (when == WaitingRoom::Clock::time_point::max()) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - WaitingRoom::Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

}  // namespace

WaitingRoom::WaitingRoom(HandBack hand_back)
    : hand_back_(std::move(hand_back)),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      bell_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = bell_.get();
  if (!epoll_ || !bell_ || ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, bell_.get(), &event) != 0) {
    // Without the room a quiet connection has nowhere to wait: it is closed when it would have waited.
    spdlog::critical("Connections cannot wait without a worker: {}", std::strerror(errno));
    // An empty epoll_ makes park give up each guest it gets.
    epoll_ = UniqueFd();
    return;
  }
  thread_ = std::thread([this] { run(); });
}

void WaitingRoom::close() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  ring();
  // Joined before the guests are taken, so run can no longer hand one back. A second close, as
  // from the destructor, finds no thread to join.
  if (thread_.joinable()) thread_.join();
  std::unordered_map<int, Stay> left;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    left.swap(guests_);
    deadlines_.clear();
  }
  for (auto& [fd, stay] : left) stay.guest->give_up();
}

void WaitingRoom::park(std::shared_ptr<Guest> guest) {
  std::unique_lock<std::mutex> hold(mutex_);
  if (stopping_ || !epoll_) {
    hold.unlock();
    guest->give_up();
    return;
  }
  const int fd = guest->fd();
  const Clock::time_point deadline = guest->deadline();
  // One-shot: the socket is reported once, then stays quiet until it is parked again.
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
  event.data.fd = fd;
  // A guest that was here before is still registered, only disarmed, so it is modified, not added.
  // mutex_ stays held until the guest is recorded: an event reported in between makes run wait for
  // the lock, and take_out then finds the guest.
  if (::epoll_ctl(epoll_.get(), guest->watched_ ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event) != 0) {
    hold.unlock();
    hand_back_(std::move(guest));  // cannot be watched: served (or closed) at once instead
    return;
  }
  guest->watched_ = true;
  const auto until = deadlines_.emplace(deadline, fd);
  guests_[fd] = Stay{std::move(guest), until};
  // With the thread asleep until 30 s from now, a deadline in 10 s needs the bell; one in 40 s is
  // picked up when run next works out its wake time.
  const bool earlier = deadline < next_wake_;
  hold.unlock();
  if (earlier) ring();
}

bool WaitingRoom::give_up_one_idle() {
  std::shared_ptr<Guest> guest;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const auto& [deadline, fd] : deadlines_) {
      if (guests_.at(fd).guest->idle()) {
        guest = take_out(fd);
        // The loop must end here, as take_out erased the entry it stands on.
        break;
      }
    }
  }
  if (!guest) return false;
  guest->give_up();
  return true;
}

std::shared_ptr<WaitingRoom::Guest> WaitingRoom::take_out(int fd) {
  const auto found = guests_.find(fd);
  // An event may already have been fetched for a guest that give_up_one_idle has since removed; it
  // is then ignored.
  if (found == guests_.end()) return nullptr;
  std::shared_ptr<Guest> guest = std::move(found->second.guest);
  deadlines_.erase(found->second.until);
  guests_.erase(found);
  return guest;
}

void WaitingRoom::ring() {
  if (!bell_) return;
  const uint64_t one = 1;
  // The write would fail on a full counter, but then the bell is already ringing.
  [[maybe_unused]] const ssize_t n = ::write(bell_.get(), &one, sizeof one);
}

void WaitingRoom::run() {
  std::array<epoll_event, 64> events{};
  std::vector<std::shared_ptr<Guest>> leaving;
  std::unique_lock<std::mutex> hold(mutex_);
  while (!stopping_) {
    next_wake_ = deadlines_.empty() ? Clock::time_point::max() : deadlines_.begin()->first;
    const int timeout = milliseconds_until(next_wake_);
    hold.unlock();
    // An interrupted wait returns -1, which skips the events but still checks the deadlines.
    const int n = ::epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()), timeout);
    hold.lock();
    for (int i = 0; i < n; ++i) {
      const int fd = events[static_cast<size_t>(i)].data.fd;
      if (fd == bell_.get()) {
        uint64_t rung = 0;
        // Reading sets the counter back to 0; otherwise epoll would report the bell again at once,
        // on every pass.
        [[maybe_unused]] const ssize_t r = ::read(bell_.get(), &rung, sizeof rung);
      } else if (std::shared_ptr<Guest> guest = take_out(fd)) {
        leaving.push_back(std::move(guest));
      }
    }
    const Clock::time_point now = Clock::now();
    // Guests with an event have left deadlines_ by now, so one whose time is also up is handed
    // back only once.
    while (!deadlines_.empty() && deadlines_.begin()->first <= now)
      leaving.push_back(take_out(deadlines_.begin()->second));
    if (leaving.empty()) continue;
    hold.unlock();
    // stopping_ is looked at only at the top of the loop, so guests already taken out are still
    // handed back when close is called meanwhile.
    for (std::shared_ptr<Guest>& guest : leaving) hand_back_(std::move(guest));
    leaving.clear();
    hold.lock();
  }
}

}  // namespace rzeb
