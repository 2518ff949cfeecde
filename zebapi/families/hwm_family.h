// SPDX-License-Identifier: MIT
// The operations a back-end offers the hardware-monitor family. A back-end fills in what it has; a
// null operation answers NOT_SUPPORT. Units: degrees Celsius, volts, amperes, revolutions per minute
// and duty in percent.
#pragma once

#include <cstdint>

#include "core/state.h"

namespace zeb {

// Smart-fan modes as the family reports and accepts them. Each back-end uses one parameter layout:
// the EC's two-point control (mode 1: temperatures[0..1] low and high, duties[0] the low duty,
// duties[1] always 100, extra the EC's third parameter) or the type-1 chip's four-point curve
// (mode 7: temperatures[0..3] and the duty at each, extra unused).
inline constexpr int32_t kSmartFanOff = 0;
inline constexpr int32_t kSmartFanTwoPoint = 1;
inline constexpr int32_t kSmartFanCurve = 7;
inline constexpr int kSmartFanPoints = 4;

struct MonitorOps {
  int32_t (*cpu_temperature)(BoardContext&, double* celsius) = nullptr;
  int32_t (*temperature)(BoardContext&, int32_t channel, double* celsius) = nullptr;
  int32_t (*voltage)(BoardContext&, int32_t channel, double* volts) = nullptr;
  int32_t (*current)(BoardContext&, int32_t channel, double* amperes) = nullptr;
  int32_t (*fan_speed)(BoardContext&, int32_t fan, int32_t* rpm) = nullptr;
  int32_t (*fan_duty)(BoardContext&, int32_t fan, uint32_t percent) = nullptr;
  // The layouts above: outputs a back-end's layout does not use are left as they are.
  int32_t (*smart_fan_get)(BoardContext&, uint32_t fan, int32_t* mode, int32_t* temperatures, int32_t* duties,
                           int32_t* extra) = nullptr;
  int32_t (*smart_fan_set)(BoardContext&, uint32_t fan, int32_t mode, const int32_t* temperatures,
                           const int32_t* duties, int32_t extra) = nullptr;
  int32_t (*smart_fan_enable)(BoardContext&, uint32_t fan) = nullptr;
  int32_t (*smart_fan_disable)(BoardContext&, uint32_t fan) = nullptr;
  // Whether temperature channel 0 is the system temperature ZEB_HWM_SysTemperature reports.
  bool channel0_is_system = true;
};

}  // namespace zeb
