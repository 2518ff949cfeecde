// zebtool: the library from the shell, one subcommand per family. The exit status is the library's
// status code (0 = success), or 64 for bad arguments.
#include <charconv>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "zebapi.h"

namespace zebtool {
namespace {

constexpr Command kCommands[] = {
    {"boards", "", cmd_boards},
    {"info", "", cmd_info},
    {"gpio", "[list]\nread|dir <set>\nwrite|setdir <set> <mask>\nreadpin|pindir <set> <pin>\nwritepin|setpindir <set> <pin> <0|1>",
     cmd_gpio},
    {"wdt", "range | config | config <timeout> <s|m> | trigger | disable | status", cmd_wdt},
    {"sensors", "[--json]", cmd_sensors},
    {"fan", "<channel> duty <0-100>\n<channel> smart [get | on | off]\n<channel> smart set <low> <high> <lowduty> [<extra>]\n"
            "<channel> smart set <t1> <t2> <t3> <t4> <d1> <d2> <d3> <d4>",
     cmd_fan},
    {"smbus",
     "[-7] status | scan\n[-7] get <addr> <cmd> [b|w]\n[-7] set <addr> <cmd> <value> [b|w]\n[-7] call <addr> <cmd> <word>\n"
     "[-7] block-read <addr> <cmd> <count>\n[-7] block-write <addr> <cmd> <byte>...\n"
     "[-7] eeprom-read <addr> <offset> <count>\n[-7] eeprom-write <addr> <offset> <byte>...\n"
     "   addresses in the 8-bit form (0xA0), or the 7-bit form (0x50) after -7; scan waits up to 2 s per silent address",
     cmd_smbus},
    {"i2c",
     "clock <400|100|50>\n[-7] scan | quick <addr> [r|w] | recv <addr> | send <addr> <byte>\n"
     "[-7] get <addr> <reg> [count] | set <addr> <reg> <byte>...     one-byte register address\n"
     "[-7] wget <addr> <reg16> [count] | wset <addr> <reg16> <byte>...     two-byte register address\n"
     "[-7] eeprom-read <addr> <offset> <count> | eeprom-write <addr> <offset> <byte>...\n"
     "   the I2C bus behind the EC; addresses as for smbus",
     cmd_i2c},
    {"io", "read <port> [b|w|d]\nwrite <port> <value> [b|w|d]", cmd_io},
    {"cpu", "", cmd_cpu},
    {"brightness", "[get] | set <0-255> | up | down", cmd_brightness},
    {"msr", "read <index>", cmd_msr},
    {"sim", "get <key>\nset <key> <value>\nkeys", cmd_sim},
};

constexpr const char* kStatusNames[] = {
    "NOERROR",      "UNKNOWN_ERROR", "DRIVER_NOT_FOUND",       "DRIVER_NOT_LOADED",
    "DRIVER_NOT_LOADED_ON_NETWORK", "NOSUPPORTED_PLATFORM",   "INITIAL_ERROR",
    "INVALID_PARAMETER", "READ_ERROR", "WRITE_ERROR", "NOT_SUPPORT", "UNAVAILAVLE_SLEEP_TIME",
    "CANNOT_SET_IO_PERMISSION", "CANNOT_SET_BACK_IO_PERMISSION", "NOT_READY", "UNAVAILABLE_SOUND",
    "DMI_GETMISS", "DEVICE_NOT_FOUND"};

int usage(FILE* out) {
  std::fprintf(out, "usage: zebtool <command> [arguments]\n\ncommands:\n");
  for (const Command& c : kCommands) {
    const char* u = c.usage;
    if (*u == '\0') {
      std::fprintf(out, "  zebtool %s\n", c.name);
      continue;
    }
    while (*u != '\0') {
      const char* nl = std::strchr(u, '\n');
      int len = nl ? static_cast<int>(nl - u) : static_cast<int>(std::strlen(u));
      std::fprintf(out, "  zebtool %s %.*s\n", c.name, len, u);
      u += len + (nl ? 1 : 0);
    }
  }
  std::fprintf(out, "\nThe exit status is the library's status code; 64 means bad arguments.\n");
  return kUsage;
}

}  // namespace

std::optional<int64_t> number(const std::string& text, int64_t min, int64_t max) {
  const char* b = text.c_str();
  const char* e = b + text.size();
  bool negative = b != e && *b == '-';
  if (negative) ++b;
  int base = 10;
  if (e - b > 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X')) {
    b += 2;
    base = 16;
  }
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(b, e, v, base);
  if (ec != std::errc() || end != e || b == e || v > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  int64_t n = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  if (n < min || n > max) return std::nullopt;
  return n;
}

const char* status_name(int32_t status) {
  if (status >= 0 && status < static_cast<int32_t>(std::size(kStatusNames))) return kStatusNames[status];
  return "READ_ERROR";
}

int32_t report(const char* what, int32_t status) {
  if (status != NOERROR) std::fprintf(stderr, "%s: status %d (%s)\n", what, status, status_name(status));
  return status;
}

int32_t init_library() { return report("ZEB_API_Init", ZEB_API_Init()); }

}  // namespace zebtool

int main(int argc, char** argv) {
  using namespace zebtool;
  if (argc < 2) return usage(stderr);
  if (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
    usage(stdout);
    return 0;
  }
  for (const Command& c : kCommands) {
    if (std::strcmp(argv[1], c.name) != 0) continue;
    int status = c.run(Args(argv + 2, argv + argc));
    return status == kUsage ? usage(stderr) : status;
  }
  std::fprintf(stderr, "zebtool: unknown command '%s'\n", argv[1]);
  return usage(stderr);
}
