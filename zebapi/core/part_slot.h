// SPDX-License-Identifier: MIT
// State a part of the library (a back-end, the SMBus host) keeps in a board context or in the library
// state, held there without the holder knowing its type: the part makes it, and only the part looks
// inside. A slot copies what it holds, so a context stays a value.
#pragma once

#include <memory>

namespace zeb {

class PartState {
 public:
  virtual ~PartState() = default;
  virtual std::unique_ptr<PartState> clone() const = 0;
};

// The base of a part's state type: State derives from PartStateOf<State>.
template <class State>
class PartStateOf : public PartState {
 public:
  std::unique_ptr<PartState> clone() const override {
    return std::make_unique<State>(static_cast<const State&>(*this));
  }
};

// What a descriptor names to make a fresh state of its part.
using MakePartState = std::unique_ptr<PartState> (*)();
template <class State>
std::unique_ptr<PartState> make_part_state() {
  return std::make_unique<State>();
}

class PartSlot {
 public:
  PartSlot() = default;
  PartSlot(const PartSlot& other)
      : state_(other.state_ ? other.state_->clone() : nullptr), made_by_(other.made_by_) {}
  PartSlot& operator=(const PartSlot& other) {
    if (this != &other) {
      state_ = other.state_ ? other.state_->clone() : nullptr;
      made_by_ = other.made_by_;
    }
    return *this;
  }
  PartSlot(PartSlot&&) noexcept = default;
  PartSlot& operator=(PartSlot&&) noexcept = default;
  ~PartSlot() = default;

  // Makes a state with `make`, unless the slot holds one `make` made already: a part configured again
  // finds what it kept (the last values it read, say); another part starts afresh.
  void keep_or_make(MakePartState make) {
    if (state_ != nullptr && made_by_ == make) return;
    state_ = make();
    made_by_ = make;
  }
  void clear() {
    state_.reset();
    made_by_ = nullptr;
  }
  bool empty() const { return state_ == nullptr; }

  // The state as its part's type. Only the part that made it asks, and only once it is there: the
  // cast is not checked, since the back-ends' operations run on it at every port access.
  template <class State>
  State& as() {
    return static_cast<State&>(*state_);
  }
  template <class State>
  const State& as() const {
    return static_cast<const State&>(*state_);
  }
  // The state if the slot holds one of that type, else null: for callers that may meet another part's.
  // Every state is made by make_part_state of its own type, so the maker tells the type without RTTI
  // (the EC's register accesses ask at every byte).
  template <class State>
  const State* find() const {
    return made_by_ == &make_part_state<State> ? &as<State>() : nullptr;
  }

 private:
  std::unique_ptr<PartState> state_;
  MakePartState made_by_ = nullptr;
};

}  // namespace zeb
