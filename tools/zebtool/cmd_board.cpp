// Board table and identity.
#include <cstdio>

#include "commands.h"
#include "core/board_table.h"
#include "zebapi.h"

namespace zebtool {

int cmd_boards(const Args& args) {
  if (!args.empty()) return kUsage;
  for (const zeb::BoardRow& row : zeb::board_table()) {
    std::printf("%s\t%d\t%d\t%d\t%d\t%d\n", row.product_prefix, row[zeb::col::kBackendType],
                row[zeb::col::kVariant], row[zeb::col::kPlatformCode], row[zeb::col::kBoardId],
                row[zeb::col::kSecondaryType]);
  }
  return 0;
}

int cmd_info(const Args& args) {
  if (!args.empty()) return kUsage;
  if (int32_t status = init_library(); status != NOERROR) return status;
  struct Text {
    const char* label;
    int32_t (*get)(char*);
  };
  const Text texts[] = {
      {"Library version", ZEB_API_GetVersion},       {"Platform name", ZEB_Board_GetPlatformName},
      {"Platform type", ZEB_Board_GetPlatformType},  {"BIOS vendor", ZEB_Board_GetBIOSVendor},
      {"BIOS version", ZEB_Board_GetBIOSVersion},    {"Serial number", ZEB_Board_GetSerialNumber},
  };
  int32_t worst = NOERROR;
  for (const Text& t : texts) {
    char buf[80] = {};
    int32_t status = t.get(buf);
    if (status == NOERROR) std::printf("%-16s %s\n", t.label, buf);
    else std::printf("%-16s (status %d, %s)\n", t.label, status, status_name(status));
    if (worst == NOERROR) worst = status;
  }
  // What the board's EC keeps, where it has one.
  char ec_version[32] = {};
  if (ZEB_Board_GetECVersion(ec_version) == NOERROR) std::printf("%-16s %s\n", "EC version", ec_version);
  char second[32] = {};
  if (ZEB_Board_GetECInfo(128, second) == NOERROR) std::printf("%-16s %s\n", "Second EC", second);
  int32_t boots = 0;
  if (ZEB_Get_Boot_Counter(&boots) == NOERROR) std::printf("%-16s %d\n", "Boot counter", boots);
  int32_t platform_version = 0;
  if (ZEB_Get_Platform_Version(&platform_version) == NOERROR)
    std::printf("%-16s 0x%08X\n", "Platform version", static_cast<uint32_t>(platform_version));
  int32_t sets = 0;
  if (ZEB_GPIO_TotalSet(&sets) == NOERROR) {
    std::printf("%-16s %d set(s):", "GPIO", sets);
    for (int32_t s = 1; s <= sets; ++s) {
      int32_t pins = 0;
      if (ZEB_GPIO_TotalNumber(s, &pins) == NOERROR) std::printf(" %d", pins);
    }
    std::printf(" pin(s)\n");
  } else {
    std::printf("%-16s not available\n", "GPIO");
  }
  return worst;
}

}  // namespace zebtool
