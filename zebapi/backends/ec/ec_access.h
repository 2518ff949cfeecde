// SPDX-License-Identifier: MIT
// Byte access to an embedded controller: its RAM through the command interface or an I/O window,
// and its internal registers through the Super I/O index/data pair. Failures are not reported: the
// callers that care read back.
#pragma once

#include <cstdint>

#include "backends/ec/ec_state.h"
#include "core/state.h"

namespace zeb {

inline constexpr uint16_t kEcDataPort = 0x62;
inline constexpr uint16_t kEcCommandPort = 0x66;
inline constexpr uint8_t kEcStatusObf = 0x01;
inline constexpr uint8_t kEcStatusIbf = 0x02;
inline constexpr uint8_t kEcReadCommand = 0x80;
inline constexpr uint8_t kEcWriteCommand = 0x81;
inline constexpr int64_t kEcPollIntervalUs = 200;
inline constexpr int kEcPollLimit = 5000;

// RAM of the context's EC, through the method in force for it.
uint8_t ec_ram_read(const BoardContext& ec, uint8_t offset);
void ec_ram_write(const BoardContext& ec, uint8_t offset, uint8_t value);

// Waits until the EC has taken the last byte off its command port (input buffer empty), or gives up
// after the poll limit; commands other than the RAM accesses go out after this wait.
void ec_wait_input_empty();

// EC-internal registers through the context's index port, paced by the EC I/O delay.
uint8_t ec_reg_read(const BoardContext& ec, uint16_t address);
void ec_reg_write(const BoardContext& ec, uint16_t address, uint8_t value);

// A register field used in the mode of the context: an EC-internal address with indirect access,
// else the EC RAM offset in its low 8 bits.
uint8_t ec_field_read(const BoardContext& ec, int32_t field);
void ec_field_write(const BoardContext& ec, int32_t field, uint8_t value);

}  // namespace zeb
