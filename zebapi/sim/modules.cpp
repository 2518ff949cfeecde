/*
 * Hands out the simulator's device models as one fixed table, currently the EC's alone.
 */
#include "sim/modules.h"

#include "sim/ec_model.h"

namespace zeb::sim {

std::span<const DeviceModule> device_modules() {
  static const DeviceModule kModules[] = {kEcModule};
  return kModules;
}

}  // namespace zeb::sim
