// SPDX-License-Identifier: MIT
#include "backends/ec/ec_access.h"

#include "access/primitives.h"

namespace zeb {
namespace {

// Polls the status port until `bit` reaches the wanted state, or gives up after the poll limit. A
// failed read keeps the last status seen and is tried again: it fails nothing the EC answers.
void wait_status(uint8_t bit, bool want_set) {
  // No outcome is returned: after the poll limit the caller simply goes on. If no read succeeds,
  // status stays 0, so a wait for a clear bit ends after the first poll and a wait for a set bit
  // runs to the limit.
  uint8_t status = 0;
  for (int i = 0; i < kEcPollLimit; ++i) {
    io_wait(kEcPollIntervalUs);
    io_read_byte_uncounted(kEcCommandPort, &status);
    if (((status & bit) != 0) == want_set) return;
  }
}

// Any method other than kWindow6300 gets the E300 window, so callers rule out kCommand first.
uint16_t window_base(EcRamMethod method) { return method == EcRamMethod::kWindow6300 ? kWindow6300 : kWindowE300; }

uint32_t ec_delay() { return state().delays[kEc].load(std::memory_order_relaxed); }

void sio_write(uint16_t index, uint8_t reg, uint8_t value) {
  io_write_byte(index, reg);
  io_wait(ec_delay());
  io_write_byte(index + 1, value);
  io_wait(ec_delay());
}

uint8_t sio_read(uint16_t index, uint8_t reg) {
  uint8_t value = 0;
  io_write_byte(index, reg);
  io_wait(ec_delay());
  // A failed read returns 0 and adds to port_read_failures(), which is how a caller can tell it
  // from a real 0.
  io_read_byte(index + 1, &value);
  io_wait(ec_delay());
  return value;
}

// Second-level registers behind Super I/O registers 0x2E (select) and 0x2F (data).
constexpr uint8_t kSelect = 0x2E;
constexpr uint8_t kData = 0x2F;
constexpr uint8_t kAddressHigh = 0x11;
constexpr uint8_t kAddressLow = 0x10;
constexpr uint8_t kInternalData = 0x12;

// Leaves kSelect on kInternalData, so the next access to kData reaches the byte at `address`. For
// 0x1234 it writes 0x12 to inner register 0x11 and 0x34 to 0x10. Another select in between would
// redirect that access.
void select_internal(uint16_t index, uint16_t address) {
  sio_write(index, kSelect, kAddressHigh);
  sio_write(index, kData, static_cast<uint8_t>(address >> 8));
  sio_write(index, kSelect, kAddressLow);
  sio_write(index, kData, static_cast<uint8_t>(address & 0xFF));
  sio_write(index, kSelect, kInternalData);
}

}  // namespace

uint8_t ec_ram_read(const BoardContext& ec, uint8_t offset) {
  uint8_t value = 0;
  if (ec_map(ec).ram_method != EcRamMethod::kCommand) {
    // The OR acts as an addition only while the window base has a zero low byte.
    io_read_byte(window_base(ec_map(ec).ram_method) | offset, &value);
    return value;
  }
  wait_status(kEcStatusIbf, false);
  io_write_byte(kEcCommandPort, kEcReadCommand);
  wait_status(kEcStatusIbf, false);
  io_write_byte(kEcDataPort, offset);
  // The data port holds the answer only once the output buffer is full; read earlier, it could
  // give an old byte.
  wait_status(kEcStatusObf, true);
  io_read_byte(kEcDataPort, &value);
  return value;
}

void ec_ram_write(const BoardContext& ec, uint8_t offset, uint8_t value) {
  if (ec_map(ec).ram_method != EcRamMethod::kCommand) {
    io_write_byte(window_base(ec_map(ec).ram_method) | offset, value);
    return;
  }
  wait_status(kEcStatusIbf, false);
  io_write_byte(kEcCommandPort, kEcWriteCommand);
  wait_status(kEcStatusIbf, false);
  io_write_byte(kEcDataPort, offset);
  wait_status(kEcStatusIbf, false);
  // Returns without waiting for the EC to take the value; the next command waits for that, or a
  // caller can use ec_wait_input_empty.
  io_write_byte(kEcDataPort, value);
}

void ec_wait_input_empty() { wait_status(kEcStatusIbf, false); }

uint8_t ec_reg_read(const BoardContext& ec, uint16_t address) {
  select_internal(ec_map(ec).index_port, address);
  return sio_read(ec_map(ec).index_port, kData);
}

void ec_reg_write(const BoardContext& ec, uint16_t address, uint8_t value) {
  select_internal(ec_map(ec).index_port, address);
  sio_write(ec_map(ec).index_port, kData, value);
}

uint8_t ec_field_read(const BoardContext& ec, int32_t field) {
  // Indirect access uses a 16-bit address, while EC RAM takes only the low byte: field 0x0456
  // becomes offset 0x56. ec_field_write chooses the same way, so both reach the same place.
  if (ec_map(ec).ec_access_bits & kIndirect) return ec_reg_read(ec, static_cast<uint16_t>(field));
  return ec_ram_read(ec, static_cast<uint8_t>(field & 0xFF));
}

void ec_field_write(const BoardContext& ec, int32_t field, uint8_t value) {
  if (ec_map(ec).ec_access_bits & kIndirect)
    ec_reg_write(ec, static_cast<uint16_t>(field), value);
  else ec_ram_write(ec, static_cast<uint8_t>(field & 0xFF), value);
}

const EcMap& ec_map(const BoardContext& c) {
  // Static, so the reference returned for a context without EC state stays valid after the call.
  static constexpr EcMap kNoEc = {};
  const EcState* ec = c.backend.find<EcState>();
  return ec != nullptr ? ec->map : kNoEc;
}

}  // namespace zeb
