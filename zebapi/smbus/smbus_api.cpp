// SPDX-License-Identifier: MIT
// The SMBus family: the chipset controller's transactions for callers, under the library lock.
#include "core/entry.h"
#include "smbus/smbus.h"

namespace zeb {
namespace {

// Exposes the SMBus transactions to C callers. Each transfer goes through locked(), which requires
// a board with an SMBus and a controller marked ready, then runs the matching smbus_ function on
// the primary context. Where a call takes a direction, 0 writes, 1 reads and other values are
// refused. The availability query makes the same board check but starts no transaction.
constexpr int32_t kWrite = 0;
constexpr int32_t kRead = 1;

// Initialised, the board has an SMBus, and the controller was found.
Entry smbus_entry() {
  Entry e;
  e.needs(&BoardContext::avail_smbus).refuse_if(primary_controller().smb_ready != 1, NOT_READY);
  return e;
}

// The context passed in is dropped because the transaction functions look up the primary
// controller themselves.
template <class Op>
int32_t locked(Op&& op) {
  return smbus_entry().on_primary().run([&](BoardContext&) { return op(); });
}

}  // namespace
}  // namespace zeb

using namespace zeb;

extern "C" {

ZEB_EXPORT int32_t ZEB_SMBus_Available(void) {
  Entry e;
  e.needs(&BoardContext::avail_smbus);
  if (!e.ok()) return e.status();
  // Discovery stores only 0 or 1, so the default branch answers for a value it never sets.
  switch (primary_controller().smb_ready) {
    case 0: return NOT_READY;
    case 1: return NOERROR;
    default: return NOT_SUPPORT;
  }
}

ZEB_EXPORT int32_t ZEB_SMBus_ByteData(int32_t direction, int32_t address, int32_t command, uint8_t* value) {
  return locked([&]() -> int32_t {
    // Checked here because the write path dereferences the pointer before the callee could test
    // it.
    if (value == nullptr) return INVALID_PARAMETER;
    if (direction == kWrite) return smbus_byte_data_write(address, command, *value);
    if (direction == kRead) return smbus_byte_data_read(address, command, value);
    return INVALID_PARAMETER;
  });
}

ZEB_EXPORT int32_t ZEB_SMBus_WordData(int32_t direction, int32_t address, int32_t command, int32_t* value) {
  return locked([&]() -> int32_t {
    if (value == nullptr) return INVALID_PARAMETER;
    // Only the low 16 bits are sent: 0x12345 goes out as 0x45, then 0x23.
    if (direction == kWrite) return smbus_word_data_write(address, command, *value);
    if (direction == kRead) return smbus_word_data_read(address, command, value);
    return INVALID_PARAMETER;
  });
}

ZEB_EXPORT int32_t ZEB_SMBus_ProcessCall(int32_t address, int32_t command, int32_t* value, int32_t* result) {
  return locked([&] { return smbus_process_call(address, command, value, result); });
}

ZEB_EXPORT int32_t ZEB_SMBus_Block(int32_t direction, int32_t address, int32_t command, int32_t count,
                                   uint8_t* data) {
  return locked([&]() -> int32_t {
    // The callees refuse a null buffer or a count outside 1 to 32 before touching the bus.
    if (direction == kWrite) return smbus_block_write(address, command, count, data);
    if (direction == kRead) return smbus_block_read(address, command, count, data);
    return INVALID_PARAMETER;
  });
}

ZEB_EXPORT int32_t ZEB_SMBus_Read_EEPROM(int32_t address, int32_t offset, int32_t count, uint8_t* data) {
  return locked([&] { return smbus_eeprom_read(address, offset, count, data); });
}

ZEB_EXPORT int32_t ZEB_SMBus_Write_EEPROM(int32_t address, int32_t offset, int32_t count, uint8_t* data) {
  // A failure part-way leaves the earlier bytes already sent to the device.
  return locked([&] { return smbus_eeprom_write(address, offset, count, data); });
}

}  // extern "C"
