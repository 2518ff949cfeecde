// zebtool subcommands: each family registers its commands in the table of main.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zebtool {

using Args = std::vector<std::string>;

struct Command {
  const char* name;
  const char* usage;  // argument synopsis, one or more lines
  // The exit status: a library status code, or kUsage for bad arguments.
  int (*run)(const Args& args);
};

inline constexpr int kUsage = 64;

// Parses decimal or 0x-hexadecimal within [min, max].
std::optional<int64_t> number(const std::string& text, int64_t min, int64_t max);
// Runs ZEB_API_Init, printing the failure; its status.
int32_t init_library();
// Prints "<what>: status <code> (<name>)" to stderr when status is nonzero; returns status.
int32_t report(const char* what, int32_t status);
const char* status_name(int32_t status);

int cmd_boards(const Args&);
int cmd_info(const Args&);
int cmd_io(const Args&);
int cmd_msr(const Args&);
int cmd_sim(const Args&);
int cmd_gpio(const Args&);
int cmd_wdt(const Args&);
int cmd_smbus(const Args&);
int cmd_i2c(const Args&);
int cmd_sensors(const Args&);
int cmd_fan(const Args&);
int cmd_cpu(const Args&);
int cmd_brightness(const Args&);

}  // namespace zebtool
