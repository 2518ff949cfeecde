// SPDX-License-Identifier: MIT
#include "sim/bus_devices.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace zeb::sim {
namespace {

// Models the devices in a bus's fixed set of slots and gives them two ways in. Bus transfers go
// through device_write and device_read, which share the device's address pointer: a write message
// sets it, and each data byte in either direction moves it on. Text properties go through
// set_bus_property and get_bus_property, which reach the same registers but leave the pointer
// alone. A slot whose address is 0 is free, and lookup, placement and removal all rest on that.
constexpr uint8_t kExpanderDirection = 0x00;
constexpr uint8_t kExpanderPort = 0x09;
constexpr uint8_t kExpanderLatch = 0x0A;
constexpr uint8_t kSensorWhole = 0x00;
constexpr uint8_t kSensorFraction = 0x29;
constexpr uint8_t kFullBlock = 32;

struct KindName {
  DeviceKind kind;
  const char* name;
};
constexpr KindName kKindNames[] = {{DeviceKind::kNone, "none"},
                                   {DeviceKind::kEeprom, "eeprom"},
                                   {DeviceKind::kRegisters, "regs"},
                                   {DeviceKind::kExpander, "expander"},
                                   {DeviceKind::kSensor, "sensor"}};

// A kind byte that matches no table entry reads as "none".
const char* kind_name(uint8_t kind) {
  for (const KindName& k : kKindNames)
    if (static_cast<uint8_t>(k.kind) == kind) return k.name;
  return "none";
}

std::optional<DeviceKind> kind_of(std::string_view name) {
  for (const KindName& k : kKindNames)
    if (name == k.name) return k.kind;
  return std::nullopt;
}

// Decimal or 0x-hexadecimal, the whole text, at most max.
bool number(std::string_view text, unsigned max, unsigned& out) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // from_chars stops at the first character it can't use, so the end check rejects trailing text:
  // "12z" stops at z and fails, and a bare "0x" is parsed as decimal 0 and fails at x. A value
  // above max has already been written to out when false is returned, so callers must not use it
  // then.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty() && out <= max;
}

std::string hex(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
}

// Fresh contents: an erased EEPROM, cleared registers, an expander with every pin an input and a
// recognisable pattern on them, a sensor reading 45.25 degrees.
void power_on(BusDevice& d, uint8_t address, DeviceKind kind) {
  // Clearing the whole slot also sets its address to 0, so for kNone this alone frees the slot.
  std::memset(&d, 0, sizeof d);
  if (kind == DeviceKind::kNone) return;
  d.address = address;
  d.kind = static_cast<uint8_t>(kind);
  d.block_len = kFullBlock;
  switch (kind) {
    case DeviceKind::kEeprom: std::memset(d.data, 0xFF, sizeof d.data); break;
    case DeviceKind::kExpander:
      d.data[kExpanderDirection] = 0xFF;
      d.input = 0x5A;
      break;
    case DeviceKind::kSensor:
      d.data[kSensorWhole] = 45;
      // Bits 7..6 are 01, one quarter of a degree.
      d.data[kSensorFraction] = 0x40;
      break;
    default: break;
  }
}

// What a register of the device reads as: the expander's port shows the driven level on inputs and the
// latch on outputs.
uint8_t register_value(const BusDevice& d, uint8_t reg) {
  if (d.kind == static_cast<uint8_t>(DeviceKind::kExpander) && reg == kExpanderPort) {
    const uint8_t inputs = d.data[kExpanderDirection];
    // Each pin comes from one source, chosen by its direction bit. With direction 0x0F, input 0x5A
    // and latch 0xA0, the low half gives 0x0A and the high half 0xA0, so the port reads 0xAA.
    return static_cast<uint8_t>((d.input & inputs) | (d.data[kExpanderLatch] & ~inputs));
  }
  return d.data[reg];
}

void store(BusDevice& d, uint8_t reg, uint8_t value) {
  // The expander's port register drives the output latch.
  if (d.kind == static_cast<uint8_t>(DeviceKind::kExpander) && reg == kExpanderPort) reg = kExpanderLatch;
  d.data[reg] = value;
}

bool wide_address(const BusDevice& d) { return d.kind == static_cast<uint8_t>(DeviceKind::kEeprom); }

// "0xA0" or "0xA0.<field>" -> device address and field.
bool split_address(std::string_view rest, unsigned& address, std::string_view& field) {
  const size_t dot = rest.find('.');
  field = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
  // Only the even form of an address is accepted here: "0xA0" passes and "0xA1" is refused, though
  // find_device would ignore that bit.
  return number(rest.substr(0, dot), 0xFE, address) && (address & 1) == 0;
}

bool fail(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
  return false;
}

}  // namespace

BusDevice* find_device(I2cBus& bus, uint8_t address) {
  const uint8_t even = address & 0xFE;
  // Free slots hold address 0, so without this check a lookup of 0 or 1 would return a free slot
  // as a device.
  if (even == 0) return nullptr;
  for (BusDevice& d : bus.devices)
    if (d.address == even) return &d;
  return nullptr;
}

// A device already at the address keeps its slot but is powered on afresh, losing its contents and
// pointer. Otherwise the first free slot is taken. Removing a device that isn't there succeeds.
bool place_device(I2cBus& bus, uint8_t address, DeviceKind kind) {
  BusDevice* slot = find_device(bus, address);
  if (slot == nullptr && kind == DeviceKind::kNone) return true;
  for (BusDevice& d : bus.devices)
    if (slot == nullptr && d.address == 0) slot = &d;
  if (slot == nullptr) return false;
  power_on(*slot, static_cast<uint8_t>(address & 0xFE), kind);
  return true;
}

void device_write(BusDevice& d, const uint8_t* bytes, int count) {
  int i = 0;
  // An EEPROM takes two bytes as its address, high byte first, so {0x10, 0x55} sets the pointer to
  // 0x1055 and stores nothing. A single byte sets the pointer alone, ready for reads. Other
  // devices take one address byte, so the same message stores 0x55 in register 0x10. An empty
  // message leaves the pointer as it was.
  if (wide_address(d) && count >= 2) {
    d.pointer = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    i = 2;
  } else if (count >= 1) {
    d.pointer = bytes[0];
    i = 1;
  }
  for (; i < count; ++i) {
    // The EEPROM's pointer runs over 16 bits but only its low byte selects a cell, so 0x0110 and
    // 0x0010 reach the same one.
    store(d, static_cast<uint8_t>(d.pointer & 0xFF), bytes[i]);
    d.pointer = static_cast<uint16_t>(wide_address(d) ? d.pointer + 1 : (d.pointer + 1) & 0xFF);
  }
}

uint8_t device_read(BusDevice& d) {
  const uint8_t v = register_value(d, static_cast<uint8_t>(d.pointer & 0xFF));
  // The pointer of an 8-bit device wraps from 0xFF to 0x00; the EEPROM's carries on to 0x0100.
  d.pointer = static_cast<uint16_t>(wide_address(d) ? d.pointer + 1 : (d.pointer + 1) & 0xFF);
  return v;
}

bool set_bus_property(I2cBus& bus, std::string_view rest, std::string_view value, std::string* error) {
  unsigned address = 0;
  std::string_view field;
  if (rest.empty() || rest[0] != '.' || !split_address(rest.substr(1), address, field))
    return fail(error, "bad device address (8-bit form, even)");
  // Handled before the lookup below, because placing a device must work at an address where none
  // exists yet.
  if (field.empty()) {
    const std::optional<DeviceKind> kind = kind_of(value);
    if (!kind) return fail(error, "device kind must be eeprom, regs, expander, sensor or none");
    return place_device(bus, static_cast<uint8_t>(address), *kind) ||
           fail(error, "too many devices on the bus");
  }
  BusDevice* d = find_device(bus, static_cast<uint8_t>(address));
  if (d == nullptr) return fail(error, "no device at " + hex(address));
  unsigned v = 0;
  unsigned reg = 0;
  if (field == "input") {
    if (!number(value, 0xFF, v)) return fail(error, "bad value");
    d->input = static_cast<uint8_t>(v);
  } else if (field == "block_len") {
    if (!number(value, 0xFF, v)) return fail(error, "bad value");
    d->block_len = static_cast<uint8_t>(v);
  } else if (number(field, 0xFF, reg)) {
    if (!number(value, 0xFF, v)) return fail(error, "bad value");
    d->data[reg] = static_cast<uint8_t>(v);
  } else {
    return fail(error, "unknown device property");
  }
  return true;
}

std::optional<std::string> get_bus_property(I2cBus& bus, std::string_view rest) {
  if (rest.empty()) {
    std::string list;
    // Starts at 2 because address 0 marks a free slot; the unsigned counter reaches 256 and ends
    // the loop.
    for (unsigned a = 2; a <= 0xFE; a += 2)
      if (find_device(bus, static_cast<uint8_t>(a)) != nullptr) list += (list.empty() ? "" : " ") + hex(a);
    return list;
  }
  unsigned address = 0;
  std::string_view field;
  if (rest[0] != '.' || !split_address(rest.substr(1), address, field)) return std::nullopt;
  BusDevice* d = find_device(bus, static_cast<uint8_t>(address));
  // Asking for the kind at an empty address answers "none", while asking for a field there gives
  // no value.
  if (field.empty()) return std::string(d != nullptr ? kind_name(d->kind) : "none");
  if (d == nullptr) return std::nullopt;
  unsigned reg = 0;
  if (field == "input") return hex(d->input);
  if (field == "block_len") return std::to_string(d->block_len);
  if (field == "pointer") return hex(d->pointer);
  // Uses register_value and not device_read, so looking at a register doesn't disturb a transfer
  // that relies on the pointer.
  if (number(field, 0xFF, reg)) return hex(register_value(*d, static_cast<uint8_t>(reg)));
  return std::nullopt;
}

}  // namespace zeb::sim
