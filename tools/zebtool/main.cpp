// SPDX-License-Identifier: MIT
// zebtool: the library from the shell, one subcommand per family. The exit status is the library's
// status code (0 = success), 64 for a mistake in the arguments, 65 for a library status above 64.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "commands.h"
#include "zebapi.h"

namespace zebtool {
namespace {

constexpr void (*kFamilies[])(CLI::App&, Context&) = {
    add_board_commands,      add_gpio_commands, add_wdt_commands,       add_hwm_commands,
    add_metrics_commands,    add_bus_commands,  add_io_commands,        add_cpu_commands,
    add_brightness_commands, add_sim_commands,  add_ec_extras_commands,  // after sim: adds "sim speaker"
    add_doctor_commands,
};

// The command the parser had entered when it stopped ("zebtool gpio writepin").
const CLI::App& innermost(const CLI::App& app) {
  for (const CLI::App* sub : app.get_subcommands()) return innermost(*sub);
  return app;
}

std::string command_path(const CLI::App& app) {
  std::string path = app.get_name();
  for (const CLI::App* sub : app.get_subcommands()) return path + " " + command_path(*sub);
  return path;
}

// CLI11 reports an unknown subcommand as a missing one; name the word that was not understood.
std::string reason(const CLI::App& app, const CLI::Error& e) {
  const CLI::App& in = innermost(app);
  const std::vector<std::string> rest = in.remaining();
  if (e.get_name() != "RequiredError" || rest.empty() || in.get_subcommands({}).empty()) return e.what();
  std::string known;
  for (const CLI::App* sub : in.get_subcommands({}))
    if (!sub->get_group().empty()) known += (known.empty() ? "" : ", ") + sub->get_name();
  return "unknown command '" + rest.front() + "' (commands: " + known + ")";
}

// The commands that change the board, which a later command is meant to see.
constexpr std::string_view kChangesTheBoard[] = {
    "gpio write",        "gpio setdir",
    "gpio writepin",     "gpio setpindir",
    "wdt arm",           "wdt disable",
    "fan duty",          "fan smart on",
    "fan smart off",     "fan smart set",
    "smbus set",         "smbus call",
    "smbus block-write", "smbus eeprom-write",
    "i2c clock",         "i2c send",
    "i2c set",           "i2c wset",
    "i2c eeprom-write",  "io write",
    "brightness set",    "brightness up",
    "brightness down",   "led set",
    "lanbypass set",     "lanbypass trigger",
    "lanbypass disable", "hwconfig set",
    "beep start",        "sim set",
};

// Without a state file every process simulates a fresh board, so a change is gone when the command
// ends and the next command (setpindir, then writepin) meets the board as it started. Say so, with
// the fix, when a change was made that nothing will see.
void warn_if_the_change_is_lost(const CLI::App& app) {
  const char* product = std::getenv("ZEBAPI_SIM");
  const char* state = std::getenv("ZEBAPI_SIM_STATE");
  if (product == nullptr || *product == '\0' || (state != nullptr && *state != '\0')) return;
  const std::string path = command_path(app);
  const std::string_view command = std::string_view(path).substr(path.find(' ') + 1);
  if (std::find(std::begin(kChangesTheBoard), std::end(kChangesTheBoard), command) ==
      std::end(kChangesTheBoard))
    return;
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  std::fprintf(
      stderr,
      "zebtool: note: without ZEBAPI_SIM_STATE the simulated %s lasts only for this command, so this "
      "change is not seen by the next one. To keep the board between commands:\n"
      "  export ZEBAPI_SIM_STATE=%s/zeb-%s.state\n",
      product, dir != nullptr && *dir != '\0' ? dir : "/tmp", product);
}

// The library answers INVALID_PARAMETER without saying which argument it refused; name the ones given,
// so that `gpio writepin 1 9 1` points at the pin without a look into the help.
void name_refused_arguments(const CLI::App& app) {
  const CLI::App& in = innermost(app);
  std::string given;
  for (const CLI::Option* o : in.get_options()) {
    if (o->count() == 0 || o->get_expected_min() == 0) continue;  // flags and what was not given
    std::string values;
    for (const std::string& v : o->results()) values += (values.empty() ? "" : " ") + v;
    given += (given.empty() ? "" : ", ") + o->get_name(true, false) + " " + values;
  }
  if (!given.empty())
    std::fprintf(stderr, "%s: INVALID_PARAMETER is about one of: %s\n", command_path(app).c_str(),
                 given.c_str());
}

}  // namespace
}  // namespace zebtool

int main(int argc, char** argv) {
  using namespace zebtool;
  CLI::App app(
      "The zebapi board-access library from the shell. The exit status is the library's status "
      "code (0 = success, 1..17 a failure named on standard error), 64 for a mistake in the "
      "arguments, or 65 for a library status beyond 64 (such as 0x800 plus the controller's "
      "status from an EC I2C read; the status is printed on standard error).",
      "zebtool");
  app.require_subcommand(1);
  // Without touching the board: the library version needs ZEB_API_Init, which `info` shows.
  app.set_version_flag("--version", std::string("zebtool ") + ZEB_TOOL_VERSION);
  app.failure_message([&app](const CLI::App*, const CLI::Error& e) {
    const std::string path = command_path(app);
    return path + ": " + reason(app, e) + "\nRun '" + path + " --help' for the usage.\n";
  });
  Context ctx;
  for (auto add : kFamilies) add(app, ctx);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version are successes; every other parse error is a usage error.
    const int code = app.exit(e);
    return code == 0 ? 0 : kUsage;
  }
  if (ctx.status == INVALID_PARAMETER) name_refused_arguments(app);
  if (ctx.status == 0) warn_if_the_change_is_lost(app);
  return exit_status(ctx.status);
}
