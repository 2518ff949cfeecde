// SPDX-License-Identifier: MIT
// Where connections wait for their clients without holding a worker.
//
// A worker that served a request would otherwise wait on the connection for the next one, and a client
// sending its request head a byte at a time would hold it for the whole head time: a few hundred such
// clients take every worker, and a request that arrives complete waits behind them or, were they dropped
// to make room, loses what it sent. Here a connection whose client has nothing complete to serve waits
// in one watched set (epoll), each until its own deadline, and goes back to the workers the moment its
// client sends something or its time is up; nothing it received is lost on the way.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "util/unique_fd.h"

namespace rzeb {

class WaitingRoom {
 public:
  using Clock = std::chrono::steady_clock;

  // What waits here: a connection's socket, how long it may wait, and whether anything of a request has
  // arrived on it.
  class Guest {
   public:
    virtual ~Guest() = default;
    virtual int fd() const = 0;
    virtual Clock::time_point deadline() const = 0;
    // Nothing of a request has arrived: the connection can be given up without losing anything.
    virtual bool idle() const = 0;
    // Ends the connection at once, cleanly (no reset), without waiting for the client.
    virtual void give_up() = 0;

   private:
    friend class WaitingRoom;
    bool watched_ = false;  // registered with the room's epoll set, changed by the room only
  };

  // Called on the room's thread with a guest whose client sent something (or left), or whose deadline
  // passed; the guest is no longer in the room.
  using HandBack = std::function<void(std::shared_ptr<Guest>)>;

  explicit WaitingRoom(HandBack hand_back);
  ~WaitingRoom() { close(); }
  WaitingRoom(const WaitingRoom&) = delete;
  WaitingRoom& operator=(const WaitingRoom&) = delete;

  // Takes the guest in until its client sends something or its deadline passes. The guest must have
  // nothing left to read but what its socket will signal.
  void park(std::shared_ptr<Guest> guest);
  // Gives up the guest nearest its deadline among those with nothing of a request (to make room for a
  // new connection); false when there is none.
  bool give_up_one_idle();
  // Stops watching: the guests still waiting, and any parked later, are given up.
  void close();

 private:
  struct Stay {
    std::shared_ptr<Guest> guest;
    std::multimap<Clock::time_point, int>::iterator until;
  };

  void run();
  std::shared_ptr<Guest> take_out(int fd);  // mutex_ held
  void ring();                              // wakes the room's thread

  const HandBack hand_back_;
  UniqueFd epoll_;
  UniqueFd bell_;  // an eventfd that wakes the thread for an earlier deadline or the end
  std::mutex mutex_;
  std::unordered_map<int, Stay> guests_;             // by socket
  std::multimap<Clock::time_point, int> deadlines_;  // socket of each guest by its deadline
  Clock::time_point next_wake_ = Clock::time_point::max();
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace rzeb
