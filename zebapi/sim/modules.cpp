#include "sim/modules.h"

namespace zeb::sim {

// Device models register here as they are built.
std::span<const DeviceModule> device_modules() { return {}; }

}  // namespace zeb::sim
