// SPDX-License-Identifier: MIT
// Peek and poke the simulated board, also while other processes (a running rzeb) use it. Reached
// through the shared library's own simulator exports: the board is the one its other calls see.
#include <cstdio>
#include <memory>
#include <vector>

#include "commands.h"
#include "zebapi.h"

namespace zebtool {
namespace {

// Lists, reads and changes the simulated board's properties through the library's ZEB_SIM calls.
// Each callback here calls the library directly, without with_library and so without its
// ZEB_API_Init step, prints what came back and passes the status through no_simulator into
// ctx.status. `get` and `set` bind the same shared Args, which works because one run takes a
// single sim subcommand.
constexpr int32_t kValueSize = 4096;
constexpr int32_t kListSize = 1 << 16;

// Hands the status back unchanged, so a callback can wrap its result in it; codes other than
// NOT_SUPPORT pass without a message.
int32_t no_simulator(int32_t status) {
  if (status == NOT_SUPPORT)
    std::fprintf(stderr, "zebtool sim: no simulated board (set ZEBAPI_SIM to a product name)\n");
  return status;
}

struct Args {
  std::string key, value;
};

}  // namespace

void add_sim_commands(CLI::App& app, Context& ctx) {
  auto a = std::make_shared<Args>();
  CLI::App* sim = app.add_subcommand("sim", "the simulated board (ZEBAPI_SIM): read and change its properties");
  sim->require_subcommand(1);

  sim->add_subcommand("keys", "every property family and what it means")->callback([&ctx] {
    std::vector<char> text(kListSize);
    const int32_t status = ZEB_SIM_ListProperties(text.data(), kListSize);
    if (status == NOERROR) std::fputs(text.data(), stdout);
    ctx.status = no_simulator(status);
  });

  CLI::App* get = sim->add_subcommand("get", "a property's value");
  get->add_option("key", a->key, "property name, e.g. ec.ram.0x2c")->required();
  get->callback([&ctx, a] {
    std::vector<char> value(kValueSize);
    const int32_t status = ZEB_SIM_GetProperty(a->key.c_str(), value.data(), kValueSize);
    if (status == NOERROR) std::printf("%s\n", value.data());
    if (status == INVALID_PARAMETER) std::fprintf(stderr, "zebtool sim: no property %s\n", a->key.c_str());
    ctx.status = no_simulator(status);
  });

  CLI::App* set = sim->add_subcommand("set", "change a property");
  set->add_option("key", a->key, "property name")->required();
  set->add_option("value", a->value, "new value")->required();
  set->callback([&ctx, a] {
    // Starts as an empty string, so the message below still has a terminated text to print if the
    // call leaves the buffer untouched.
    char error[256] = {};
    const int32_t status = ZEB_SIM_SetProperty(a->key.c_str(), a->value.c_str(), error, sizeof error);
    if (status == INVALID_PARAMETER) std::fprintf(stderr, "zebtool sim: %s\n", error);
    ctx.status = no_simulator(status);
  });
}

}  // namespace zebtool
