// SPDX-License-Identifier: MIT
// Test support: the built zebtool run on a simulated board.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/process.h"

namespace zebtest {

// zebtool with `args` on a simulated `product`; without `state` the process gets a board of its own.
inline RunResult zebtool(std::vector<std::string> args, const std::string& product = "ZB-EC112A",
                         std::optional<std::string> state = std::nullopt) {
  RunOptions o;
  o.env = {{"ZEBAPI_SIM", product}, {"ZEBAPI_SIM_STATE", std::move(state)}};
  args.insert(args.begin(), ZEBTOOL_PATH);
  return run(args, o);
}

}  // namespace zebtest
