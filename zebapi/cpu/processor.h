// SPDX-License-Identifier: MIT
// The processor's own thermal sensor and core figures, read through CPUID and the thermal MSRs of the
// processor the library runs on. Callers that need a consistent reading hold the library lock.
#pragma once

#include <cstdint>

namespace zeb {

// Maximum junction temperature in degrees Celsius; 0 when the processor does not report it.
int32_t tj_max();

// TjMax (100 when unknown) minus the digital thermal readout, in degrees Celsius.
int64_t processor_temperature();

// The processor sensor as a hardware-monitor channel: 1 is the reading above (READ_ERROR, and nothing
// written, when the thermal status register cannot be read), 2 to 4 exist on no processor
// (NOT_SUPPORT), anything else is INVALID_PARAMETER.
int32_t processor_sensor(int32_t channel, double* celsius);

// Core voltage in volts and core frequency in MHz from the performance status MSR; 0 when unreadable.
double core_voltage();
int64_t core_frequency();

}  // namespace zeb
