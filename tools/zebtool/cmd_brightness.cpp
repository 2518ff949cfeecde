// SPDX-License-Identifier: MIT
// Backlight brightness: read, set, or step the panel's controller up or down.
#include <cstdio>
#include <memory>

#include "commands.h"
#include "zebapi.h"

namespace zebtool {
namespace {

// Builds the brightness commands, whose callbacks run one library call through with_library and
// leave its status in the context. The parent's callback also runs when a subcommand was given, so
// it reads the level only if none was parsed; otherwise "brightness set 10" would print the level
// too.
int get() {
  uint8_t level = 0;
  const int32_t status = report("brightness get", ZEB_BLC_Read_Brightness(0, &level));
  if (status == NOERROR) std::printf("%u\n", level);
  return status;
}

}  // namespace

void add_brightness_commands(CLI::App& app, Context& ctx) {
  CLI::App* b = app.add_subcommand("brightness", "the panel's backlight; without a subcommand: get");
  b->callback([&ctx, b] {
    if (b->get_subcommands().empty()) ctx.status = with_library(get);
  });
  b->add_subcommand("get", "the level, 0..255")->callback([&ctx] { ctx.status = with_library(get); });
  // The callback runs during parsing, after this function has returned, so the lambda's copy of
  // the pointer keeps the parsed level alive.
  auto level = std::make_shared<int64_t>(0);
  CLI::App* set = b->add_subcommand("set", "set the level");
  set->add_option("level", *level, "0..255")->required()->check(number_in(0, 255));
  set->callback([&ctx, level] {
    ctx.status = with_library(
        [&] { return report("brightness set", ZEB_BLC_Set_Brightness(0, static_cast<int32_t>(*level))); });
  });
  for (const bool up : {true, false}) {
    b->add_subcommand(up ? "up" : "down", up ? "one step brighter" : "one step darker")->callback([&ctx, up] {
      ctx.status = with_library([&] { return report("brightness", ZEB_BLC_Change_Brightness(up ? 1 : 0)); });
    });
  }
}

}  // namespace zebtool
