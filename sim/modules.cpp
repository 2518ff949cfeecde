// SPDX-License-Identifier: MIT
#include "sim/modules.h"

#include "sim/chipset_led_model.h"
#include "sim/chipset_model.h"
#include "sim/cpu_model.h"
#include "sim/ec_i2c_model.h"
#include "sim/ec_model.h"
#include "sim/power_model.h"
#include "sim/qvec_model.h"
#include "sim/sio1_model.h"
#include "sim/sio2_model.h"
#include "sim/sio5_model.h"
#include "sim/smbus_model.h"
#include "sim/speaker_model.h"

namespace zeb::sim {

std::span<const DeviceModule> device_modules() {
  // The I2C bridge comes before the EC: the EC's "ec" prefix would take its "eciic." keys.
  static const DeviceModule kModules[] = {kEcI2cModule, kSmbusModule, kEcModule, kPowerModule, kCpuModule,
                                          kSio1Module, kQvecModule, kSpeakerModule,
                                          kChipsetLedModule,
                                          kSio2Module, kSio5Module, kChipsetModule};
  return kModules;
}

}  // namespace zeb::sim
