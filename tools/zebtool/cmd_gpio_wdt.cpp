// GPIO and watchdog from the shell.
#include <cstdio>

#include "commands.h"
#include "zebapi.h"

namespace zebtool {
namespace {

// Prints from the highest pin down to pin 1, which sits in bit 0, so the row reads like the binary
// mask: 0x05 with 4 pins gives 0101. With no pins it prints nothing.
void print_bits(uint8_t mask, int32_t pins) {
  for (int32_t p = pins; p >= 1; --p) std::putchar(((mask >> (p - 1)) & 1) ? '1' : '0');
}

// Prints each set as soon as it is read. A set that fails gets a row with its status and the loop
// moves on; the first such failure is what the function returns.
int gpio_list() {
  int32_t sets = 0;
  if (int32_t status = report("gpio", ZEB_GPIO_TotalSet(&sets)); status != NOERROR) return status;
  std::printf("set  pins  dir   level  levels (pin n..1)\n");
  int32_t worst = NOERROR;
  for (int32_t s = 1; s <= sets; ++s) {
    int32_t pins = 0;
    uint8_t dir = 0, level = 0;
    int32_t status = ZEB_GPIO_TotalNumber(s, &pins);
    if (status == NOERROR) status = ZEB_GPIO_ReadDirection(s, &dir);
    if (status == NOERROR) status = ZEB_GPIO_Read(s, &level);
    if (status != NOERROR) {
      std::printf("%-4d (status %d, %s)\n", s, status, status_name(status));
      if (worst == NOERROR) worst = status;
      continue;
    }
    std::printf("%-4d %-5d 0x%02X  0x%02X   ", s, pins, dir, level);
    print_bits(level, pins);
    std::printf("\n");
  }
  return worst;
}

}  // namespace

// Picks the operation by its name together with the exact number of arguments, so a known name
// with too many or too few falls through to kUsage. The library is initialised before the
// arguments are looked at, and if that fails its status is returned instead of kUsage.
int cmd_gpio(const Args& a) {
  if (int32_t status = init_library(); status != NOERROR) return status;
  if (a.empty() || (a.size() == 1 && a[0] == "list")) return gpio_list();
  if (a.size() < 2) return kUsage;
  // The whole int32_t range is let through, so the cast below fits, and the judgement on whether
  // such a set exists is left to the library.
  auto set = number(a[1], INT32_MIN, INT32_MAX);
  if (!set) return kUsage;
  const auto s = static_cast<int32_t>(*set);
  const std::string& op = a[0];
  uint8_t v = 0;
  if (op == "read" && a.size() == 2) {
    int32_t status = report("gpio read", ZEB_GPIO_Read(s, &v));
    if (status == NOERROR) std::printf("0x%02X\n", v);
    return status;
  }
  if (op == "dir" && a.size() == 2) {
    int32_t status = report("gpio dir", ZEB_GPIO_ReadDirection(s, &v));
    if (status == NOERROR) std::printf("0x%02X\n", v);
    return status;
  }
  if ((op == "write" || op == "setdir") && a.size() == 3) {
    auto mask = number(a[2], 0, 0xFF);
    if (!mask) return kUsage;
    const auto m = static_cast<uint8_t>(*mask);
    return op == "write" ? report("gpio write", ZEB_GPIO_Write(s, m)) : report("gpio setdir", ZEB_GPIO_SetDirection(s, m));
  }
  // The operations on a whole set have returned by now when their count was right, and all that
  // remain need a pin as the third argument. This test must stay ahead of the access to a[2].
  if (a.size() < 3) return kUsage;
  auto pin = number(a[2], 0, UINT32_MAX);
  if (!pin) return kUsage;
  const auto p = static_cast<uint32_t>(*pin);
  if ((op == "readpin" || op == "pindir") && a.size() == 3) {
    int32_t status = op == "readpin" ? report("gpio readpin", ZEB_GPIO_ReadPin(s, p, &v))
                                     : report("gpio pindir", ZEB_GPIO_ReadPinDirection(s, p, &v));
    if (status == NOERROR) std::printf("%u\n", v);
    return status;
  }
  if ((op == "writepin" || op == "setpindir") && a.size() == 4) {
    auto bit = number(a[3], 0, 0xFF);
    if (!bit) return kUsage;
    const auto b = static_cast<uint8_t>(*bit);
    return op == "writepin" ? report("gpio writepin", ZEB_GPIO_WritePin(s, p, b))
                            : report("gpio setpindir", ZEB_GPIO_SetPinDirection(s, p, b));
  }
  return kUsage;
}

int cmd_wdt(const Args& a) {
  // Comes before the initialisation, unlike in cmd_gpio, because the watchdog has no default
  // operation to run without arguments.
  if (a.empty()) return kUsage;
  if (int32_t status = init_library(); status != NOERROR) return status;
  const std::string& op = a[0];
  if (op == "range" && a.size() == 1) {
    int32_t worst = NOERROR;
    // Unit 0 is seconds and unit 1 minutes, here as in both forms of config. Both ranges are tried
    // even if the first one fails, and the first failure is returned.
    for (int32_t unit : {0, 1}) {
      uint8_t lo = 0, hi = 0;
      int32_t status = report("wdt range", ZEB_WDT_GetRange(unit, &lo, &hi));
      if (status == NOERROR) std::printf("%s %u..%u\n", unit == 0 ? "seconds" : "minutes", lo, hi);
      else if (worst == NOERROR) worst = status;
    }
    return worst;
  }
  if (op == "config" && a.size() == 1) {
    int32_t unit = 0;
    uint8_t timeout = 0;
    int32_t status = report("wdt config", ZEB_WDT_GetConfig(&unit, &timeout));
    if (status == NOERROR) std::printf("%u %s\n", timeout, unit == 1 ? "minutes" : "seconds");
    return status;
  }
  if (op == "config" && a.size() == 3) {
    auto timeout = number(a[1], 0, 0xFF);
    const std::string& unit = a[2];
    if (!timeout || (unit != "s" && unit != "m" && unit != "seconds" && unit != "minutes")) return kUsage;
    // The first letter is enough, because the line above admits only s, m, seconds and minutes.
    // "wdt config 2 minutes" passes unit 1 and timeout 2.
    return report("wdt config", ZEB_WDT_SetConfig(unit[0] == 'm' ? 1 : 0, static_cast<uint8_t>(*timeout)));
  }
  if (op == "trigger" && a.size() == 1) return report("wdt trigger", ZEB_WDT_Trigger());
  if (op == "disable" && a.size() == 1) return report("wdt disable", ZEB_WDT_Disable());
  if (op == "status" && a.size() == 1) {
    // NOT_READY is an ordinary answer here and means that the watchdog is stopped, so it is turned
    // into NOERROR and not reported. Any other failure prints its name in place of the state and
    // keeps its status.
    int32_t status = ZEB_WDT_Available();
    std::printf("%s\n", status == NOERROR ? "running" : status == NOT_READY ? "stopped" : status_name(status));
    return status == NOT_READY ? NOERROR : report("wdt status", status);
  }
  return kUsage;
}

}  // namespace zebtool
