// Raw port and MSR access.
#include <cinttypes>
#include <cstdio>

#include "commands.h"
#include "zebapi.h"

namespace zebtool {
namespace {

// The access width from an optional b/w/d argument; 0 when it is not one of them.
int width_of(const Args& args, size_t at) {
  if (args.size() <= at) return 1;
  const std::string& w = args[at];
  return w == "b" ? 1 : w == "w" ? 2 : w == "d" ? 4 : 0;
}

}  // namespace

int cmd_io(const Args& args) {
  if (args.size() < 2) return kUsage;
  auto port = number(args[1], 0, 0xFFFF);
  if (!port) return kUsage;
  const auto p = static_cast<uint16_t>(*port);
  if (args[0] == "read" && args.size() <= 3) {
    int width = width_of(args, 2);
    if (width == 0) return kUsage;
    if (int32_t status = init_library(); status != NOERROR) return status;
    uint32_t value = 0;
    int32_t status = NOERROR;
    if (width == 1) {
      uint8_t v = 0;
      status = ZEB_Read_IO_Byte(p, &v);
      value = v;
    } else if (width == 2) {
      uint16_t v = 0;
      status = ZEB_Read_IO_Word(p, &v);
      value = v;
    } else {
      status = ZEB_Read_IO_DWord(p, &value);
    }
    if (status == NOERROR) std::printf("0x%0*X\n", width * 2, value);
    return report("io read", status);
  }
  if (args[0] == "write" && args.size() >= 3 && args.size() <= 4) {
    int width = width_of(args, 3);
    if (width == 0) return kUsage;
    auto value = number(args[2], 0, width == 4 ? 0xFFFFFFFFLL : (1LL << (8 * width)) - 1);
    if (!value) return kUsage;
    if (int32_t status = init_library(); status != NOERROR) return status;
    const auto v = static_cast<uint32_t>(*value);
    int32_t status = width == 1   ? ZEB_Write_IO_Byte(p, static_cast<uint8_t>(v))
                     : width == 2 ? ZEB_Write_IO_Word(p, static_cast<uint16_t>(v))
                                  : ZEB_Write_IO_DWord(p, v);
    return report("io write", status);
  }
  return kUsage;
}

int cmd_msr(const Args& args) {
  if (args.size() != 2 || args[0] != "read") return kUsage;
  auto index = number(args[1], 0, 0xFFFFFFFFLL);
  if (!index) return kUsage;
  if (int32_t status = init_library(); status != NOERROR) return status;
  uint32_t low = 0, high = 0;
  int32_t status = ZEB_Read_MSR(static_cast<uint32_t>(*index), &low, &high);
  if (status == NOERROR) std::printf("0x%08" PRIX32 "%08" PRIX32 "\n", high, low);
  return report("msr read", status);
}

}  // namespace zebtool
