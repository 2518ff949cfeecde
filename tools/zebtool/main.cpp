// SPDX-License-Identifier: MIT
// zebtool: the library from the shell, one subcommand per family. The exit status is the library's
// status code (0 = success), or 64 for a mistake in the arguments.
#include <cstdio>
#include <string>

#include "commands.h"

namespace zebtool {
namespace {

constexpr void (*kFamilies[])(CLI::App&, Context&) = {
    add_board_commands, add_gpio_commands, add_wdt_commands,        add_hwm_commands,
    add_metrics_commands, add_bus_commands, add_io_commands,        add_cpu_commands,
    add_brightness_commands, add_sim_commands, add_ec_extras_commands,  // after sim: adds "sim speaker"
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


}  // namespace
}  // namespace zebtool

int main(int argc, char** argv) {
  using namespace zebtool;
  CLI::App app("The zebapi board-access library from the shell. The exit status is the library's status "
               "code (0 = success), or 64 for a mistake in the arguments.",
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
  return ctx.status;
}
