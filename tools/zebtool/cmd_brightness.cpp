// Backlight brightness: read, set, or step the panel's controller up or down.
#include <cstdio>
#include <string>

#include "commands.h"
#include "zebapi.h"

namespace zebtool {

int cmd_brightness(const Args& args) {
  if (args.size() > 2) return kUsage;
  const std::string action = args.empty() ? "get" : args[0];
  if ((action == "get" || action == "up" || action == "down") && args.size() != (args.empty() ? 0u : 1u))
    return kUsage;
  if (int32_t status = init_library(); status != NOERROR) return status;
  if (action == "get") {
    uint8_t level = 0;
    if (int32_t status = report("ZEB_BLC_Read_Brightness", ZEB_BLC_Read_Brightness(0, &level));
        status != NOERROR)
      return status;
    std::printf("%u\n", level);
    return NOERROR;
  }
  if (action == "set") {
    if (args.size() != 2) return kUsage;
    const std::optional<int64_t> level = number(args[1], 0, 255);
    if (!level) return kUsage;
    return report("ZEB_BLC_Set_Brightness", ZEB_BLC_Set_Brightness(0, static_cast<int32_t>(*level)));
  }
  if (action == "up" || action == "down")
    return report("ZEB_BLC_Change_Brightness", ZEB_BLC_Change_Brightness(action == "up" ? 1 : 0));
  return kUsage;
}

}  // namespace zebtool
