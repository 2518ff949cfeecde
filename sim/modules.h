// SPDX-License-Identifier: MIT
// The simulator's device models, one entry each: what a model puts into a fresh board's state
// block, the ports it answers in each process, and the properties it exposes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/board_catalogue.h"
#include "sim/sim_state.h"

namespace zeb::sim {

struct DeviceModule {
  const char* key_prefix;  // properties "<prefix>..." belong to this model
  // Initial register values for `board`; runs with the block locked.
  void (*init)(SimState& s, const BoardHardware& board);
  // Maps the model's ports in this process's port space (the board may already have state).
  void (*attach)(const BoardHardware& board);
  bool (*set)(SimState& s, std::string_view key, std::string_view value, std::string* error);
  std::optional<std::string> (*get)(SimState& s, std::string_view key);
  const char* help;  // key patterns, one per line
};

std::span<const DeviceModule> device_modules();

}  // namespace zeb::sim
