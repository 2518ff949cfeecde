// Peek and poke the simulated board, also while other processes (a running rzeb) use it.
#include <cstdio>

#include "access/platform.h"
#include "commands.h"
#include "sim/sim_control.h"
#include "zebapi.h"

namespace zebtool {

int cmd_sim(const Args& args) {
  if (args.empty()) return kUsage;
  zeb::platform();  // chooses the provider: the simulator when ZEBAPI_SIM names a board
  if (!zeb::sim::active()) {
    std::fprintf(stderr, "zebtool sim: no simulated board (set ZEBAPI_SIM to a product name)\n");
    return NOT_SUPPORT;
  }
  if (args[0] == "keys" && args.size() == 1) {
    for (const std::string& line : zeb::sim::describe()) std::printf("%s\n", line.c_str());
    return 0;
  }
  if (args[0] == "get" && args.size() == 2) {
    auto value = zeb::sim::get(args[1]);
    if (!value) {
      std::fprintf(stderr, "zebtool sim: no property %s\n", args[1].c_str());
      return INVALID_PARAMETER;
    }
    std::printf("%s\n", value->c_str());
    return 0;
  }
  if (args[0] == "set" && args.size() == 3) {
    std::string error;
    if (!zeb::sim::set(args[1], args[2], &error)) {
      std::fprintf(stderr, "zebtool sim: %s\n", error.c_str());
      return INVALID_PARAMETER;
    }
    return 0;
  }
  return kUsage;
}

}  // namespace zebtool
