// SPDX-License-Identifier: MIT
// Devices on a simulated I2C bus or SMBus, shared by the chipset SMBus model and the EC's I2C bus. A
// device sees a transfer as bytes: a write message (the first bytes select its internal address, the
// rest are data) and bytes read from its address pointer, which moves on with every byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/sim_state.h"

namespace zeb::sim {

enum class DeviceKind : uint8_t {
  kNone = 0,
  kEeprom = 1,     // 256 bytes behind a 16-bit internal address (two address bytes; one selects 0x00..0xFF)
  kRegisters = 2,  // 256 plain registers behind an 8-bit address
  kExpander = 3,   // 8-bit GPIO expander: 0x00 direction (1 = input), 0x09 port, 0x0A output latch
  kSensor = 4,     // CPU temperature sensor: 0x00 whole degrees, 0x29 bits 7..6 quarter degrees
};

inline constexpr uint8_t kDefaultEepromAddress = 0xA0;
inline constexpr uint8_t kExpanderAddress = 0x40;
inline constexpr uint8_t kSensorAddress = 0x98;

// The device answering an address (bit 0, the read bit, ignored), or null: no acknowledgement.
BusDevice* find_device(I2cBus& bus, uint8_t address);
// Puts a fresh device of the kind at the address (kNone removes it); false when every slot is taken.
bool place_device(I2cBus& bus, uint8_t address, DeviceKind kind);

void device_write(BusDevice& d, const uint8_t* bytes, int count);
uint8_t device_read(BusDevice& d);

// Properties below a bus prefix ("smbus.dev." or "eciic.dev."): "<addr> = eeprom|regs|expander|sensor|none",
// "<addr>.<reg> = byte", "<addr>.input = mask", "<addr>.block_len = n"; "<addr>.pointer" reads only.
// The bus's address list reads from the prefix alone ("smbus.dev").
bool set_bus_property(I2cBus& bus, std::string_view rest, std::string_view value, std::string* error);
std::optional<std::string> get_bus_property(I2cBus& bus, std::string_view rest);

}  // namespace zeb::sim
