// SPDX-License-Identifier: MIT
// zebtool subcommands. Each family has one registration function that adds its subcommands, with their
// arguments, help texts and callbacks, to the application; main.cpp calls them all.
//
// Exit statuses: 0 on success, the library's status code when a call fails, kUsage (64) for a mistake
// in the arguments, kOtherStatus (65) when the library's status does not fit below 64 (an EC I2C read
// answers 0x800 plus the controller's status, which would wrap to another status). A mistake is reported by throwing usage_error (or by a failed validator) with a
// message that names what is wrong; main prints it and exits with 64.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

namespace zebtool {

inline constexpr int kUsage = 64;
inline constexpr int kOtherStatus = 65;

// The exit status for a command's status; never two meanings for one exit status.
constexpr int exit_status(int status) { return status >= 0 && status <= kUsage ? status : kOtherStatus; }

// What the command that ran leaves for main.
struct Context {
  int status = 0;  // the exit status
};

// Registration functions, one per command family.
void add_board_commands(CLI::App& app, Context& ctx);       // boards, info
void add_gpio_commands(CLI::App& app, Context& ctx);        // gpio
void add_wdt_commands(CLI::App& app, Context& ctx);         // wdt
void add_hwm_commands(CLI::App& app, Context& ctx);         // sensors, fan
void add_bus_commands(CLI::App& app, Context& ctx);         // smbus, i2c
void add_io_commands(CLI::App& app, Context& ctx);          // io, msr
void add_cpu_commands(CLI::App& app, Context& ctx);         // cpu
void add_brightness_commands(CLI::App& app, Context& ctx);  // brightness
void add_metrics_commands(CLI::App& app, Context& ctx);     // metrics
void add_doctor_commands(CLI::App& app, Context& ctx);      // doctor
void add_sim_commands(CLI::App& app, Context& ctx);         // sim
void add_ec_extras_commands(CLI::App& app, Context& ctx);   // led, button, lanbypass, hwconfig, battery,
                                                            // beep, note, tempo, sim speaker

// A mistake in the arguments found after parsing: the message says what is wrong.
[[noreturn]] void usage_error(const std::string& message);

// A validator for a number in decimal or 0x-hexadecimal within [min, max]; it hands the number on in
// decimal, so any integer option type can take it. With hex, the message shows the bounds in hex.
CLI::Validator number_in(int64_t min, int64_t max, bool hex = false);
// The same check for a text the command takes apart itself; usage_error names `what` on failure.
int64_t number_arg(const std::string& text, int64_t min, int64_t max, const std::string& what, bool hex = false);

// Adds --json to a command.
void add_json_flag(CLI::App* command, bool& json);

// Runs ZEB_API_Init, printing a failure; its status.
int32_t init_library();
// Prints "<what>: status <code> (<name>)" to stderr when status is nonzero; returns status.
int32_t report(const char* what, int32_t status);
const char* status_name(int32_t status);
// Initialises the library, then runs the command; the first failing status.
template <class Run>
int with_library(Run run) {
  if (int32_t status = init_library(); status != 0) return status;
  return run();
}

}  // namespace zebtool
