// SPDX-License-Identifier: MIT
// Helpers the boards' hardware descriptions share.
#pragma once

#include <span>

namespace zeb::sim {

// The input wired to `channel` (as the board reports it) among `inputs`, or null when none is.
template <class Input>
const Input* input_on(std::span<const Input> inputs, unsigned channel) {
  for (const Input& in : inputs)
    if (in.channel == channel) return &in;
  return nullptr;
}

}  // namespace zeb::sim
