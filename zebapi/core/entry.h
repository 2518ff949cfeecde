// SPDX-License-Identifier: MIT
// The entry discipline every hardware-touching export follows, in one place:
//
//   return Entry()                                   // initialised?            -> INITIAL_ERROR
//       .needs(&BoardContext::avail_gpio)         // feature on this board?  -> NOT_SUPPORT
//       .check(set >= 1 && pin >= 1 && pin <= 8)     // arguments in range?     -> INVALID_PARAMETER
//       .on(route.ctx)                               // chosen context exists?  -> NOT_SUPPORT
//       .run([&](BoardContext& c) { ... });          // lock, current context, back-end, unlock
//
// Every step after the first failing one is skipped, so the first refusal is the status returned.
#pragma once

#include <cstdint>
#include <tuple>
#include <utility>

#include "access/primitives.h"
#include "core/lock.h"
#include "core/state.h"
#include "zebapi.h"

namespace zeb {

class Entry {
 public:
  Entry() : status_(initialised() ? NOERROR : INITIAL_ERROR) {}

  // The family's availability flag of the primary context must be nonzero.
  Entry& needs(AvailFlag flag) { return refuse_if(state().primary.*flag == 0, NOT_SUPPORT); }
  Entry& check(bool arguments_valid) { return refuse_if(!arguments_valid, INVALID_PARAMETER); }
  Entry& refuse_if(bool condition, int32_t status) {
    if (status_ == NOERROR && condition) status_ = status;
    return *this;
  }

  // Selects the context the back-end works on; a missing context (a route to an absent secondary)
  // makes the feature unavailable.
  Entry& on(BoardContext* ctx) {
    if (status_ == NOERROR) {
      ctx_ = ctx;
      if (ctx == nullptr) status_ = NOT_SUPPORT;
    }
    return *this;
  }
  Entry& on_primary() { return on(&state().primary); }
  // Bit 0 of the chosen context's own flag: that back-end itself provides the feature.
  Entry& provides(AvailFlag flag) {
    return refuse_if(ctx_ != nullptr && (ctx_->*flag & 1) == 0, NOT_SUPPORT);
  }

  bool ok() const { return status_ == NOERROR; }
  int32_t status() const { return status_; }
  BoardContext* context() const { return ctx_; }

  // Runs op(context) under the library lock with the context made current; returns op's status,
  // or the first refusal without taking the lock.
  template <class Op>
  int32_t run(Op&& op) {
    if (status_ != NOERROR) return status_;
    if (ctx_ == nullptr) ctx_ = &state().primary;
    LockGuard lock;
    state().current = ctx_;
    return std::forward<Op>(op)(*ctx_);
  }

  // As run, for an operation whose answer is made of what it reads: when a port read failed on the
  // way, a success is READ_ERROR, since the bytes it answers with are not the hardware's (a chip that
  // does not answer reads as all ones: 255 °C, or every pin high).
  template <class Op>
  int32_t run_measured(Op&& op) {
    const uint32_t failures = port_read_failures();
    const int32_t status = run(std::forward<Op>(op));
    return status == NOERROR && port_read_failures() != failures ? READ_ERROR : status;
  }

 private:
  int32_t status_;
  BoardContext* ctx_ = nullptr;
};

// Runs call(out...) on copies of the caller's outputs and writes them back unless the hardware failed
// the call (READ_ERROR, DEVICE_NOT_FOUND): what a back-end wrote on the way (a 0 before the bits it
// could not read, a -1 for a fan it could not reach) is not the hardware's, and a failed call leaves
// its outputs alone. The refusals (NOT_SUPPORT ...) keep the outputs the operations document. A null
// output is passed on for the call to refuse.
template <class Call, class... T>
int32_t outputs_kept_on_failure(Call&& call, T*... out) {
  if (((out == nullptr) || ...)) return call(out...);
  std::tuple<T...> copies{*out...};
  const int32_t status = std::apply([&](T&... c) { return call(&c...); }, copies);
  if (status != READ_ERROR && status != DEVICE_NOT_FOUND)
    std::apply([&](const T&... c) { ((*out = c), ...); }, copies);
  return status;
}

}  // namespace zeb
