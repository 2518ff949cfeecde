// SPDX-License-Identifier: MIT
// The chipset SMBus host controller: discovery and single transactions. Transactions run on the primary
// context's controller record, whichever context asked, and expect the caller to hold the library lock.
// Device addresses are in the 8-bit form (the 7-bit address shifted left); reads OR in bit 0 themselves.
#pragma once

#include <cstdint>

#include "core/state.h"
#include "smbus/smbus_controller.h"

namespace zeb {

// Locates the controller of the context's platform (PCI configuration space, or the memory-mapped base
// on the AMD platform) and fills its record; a platform without a known controller leaves it not ready.
void smbus_discover(BoardContext& ctx);

// Every transaction answers NOT_READY while the primary context's controller was not found.
int32_t smbus_byte_data_read(int32_t address, int32_t command, uint8_t* value);
int32_t smbus_byte_data_write(int32_t address, int32_t command, uint8_t value);
int32_t smbus_word_data_read(int32_t address, int32_t command, int32_t* value);
int32_t smbus_word_data_write(int32_t address, int32_t command, int32_t value);
int32_t smbus_process_call(int32_t address, int32_t command, const int32_t* value, int32_t* result);
// count 1 to 32 bytes of the caller's buffer, never more.
int32_t smbus_block_read(int32_t address, int32_t command, int32_t count, uint8_t* data);
int32_t smbus_block_write(int32_t address, int32_t command, int32_t count, const uint8_t* data);
// EEPROMs with a 16-bit internal address; offset + count must stay within 0x10000.
int32_t smbus_eeprom_read(int32_t address, int32_t offset, int32_t count, uint8_t* data);
int32_t smbus_eeprom_write(int32_t address, int32_t offset, int32_t count, const uint8_t* data);

}  // namespace zeb
