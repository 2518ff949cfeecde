// SPDX-License-Identifier: MIT
// The chipset SMBus host controller. Three register families exist: the older controller of platforms
// 0 and 1 with its own control codes and a block register file, the Intel-style controller with a block
// buffer behind one data register, and the AMD controller, which is the Intel-style one at a base taken
// from memory and reports failures in its status.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "access/port_claims.h"
#include "access/primitives.h"
#include "smbus/smbus.h"

namespace zeb {
namespace {

// Every register write is followed by this wait, and so is every unsuccessful status poll: the controller
// on real boards needs it.
constexpr int64_t kWaitUs = 1000;
constexpr int kPollBudget = 2002;
// The first byte of an EEPROM access may wait for a write cycle of the device still in progress.
constexpr int kEepromFirstByteBudget = 20002;
constexpr int kBlockMax = 32;
constexpr int32_t kEepromSpan = 0x10000;

// EEPROM transfers use these codes whatever the platform.
constexpr uint8_t kEepromSetAddress = 0x49;  // byte-data write: address high, address low
constexpr uint8_t kEepromReceive = 0x45;     // receive byte at the device's address pointer
constexpr uint8_t kEepromWrite = 0x4D;       // word-data write: address high, address low, data

constexpr uint64_t kAmdBaseMemory = 0xFED80000;
constexpr uint16_t kAmdBaseOffset = 0x300;
constexpr int32_t kAmdBoardWithShiftedBase = 115;
constexpr uint16_t kAmdShiftedBase = 0x20;

constexpr uint8_t kAmdFailureBits = 0x1C;
// The Intel-style controller's device error (no acknowledgement), bus collision and failed bits: the
// transaction is over, and the completion bit will not come.
constexpr uint8_t kIntelErrorBits = 0x1C;

struct ControllerFamily {
  int32_t first_platform;
  int32_t last_platform;
  SmbusController record;
};

constexpr SmbusController kOlderController = {.smb_pci_dev = 31,
                                              .smb_pci_fn = 0,
                                              .smb_enable_reg = kSmbNoEnableRegister,
                                              .smb_bar_reg = 0x40,
                                              .smb_sts = 0x01,
                                              .smb_ctl = 0x00,
                                              .smb_cmd = 0x05,
                                              .smb_addr = 0x04,
                                              .smb_d0 = 0x06,
                                              .smb_d1 = 0x07,
                                              .smb_blk = 0x20,
                                              .smb_aux = 0x00,
                                              .smb_aux_value = 0x00,
                                              .smb_op_byte_data = 0x12,
                                              .smb_op_word_data = 0x13,
                                              .smb_op_proc_call = 0x14,
                                              .smb_op_block = 0x15};

constexpr SmbusController intel_style(uint8_t dev, uint8_t fn, uint8_t bar, uint8_t enable) {
  return {.smb_pci_dev = dev,
          .smb_pci_fn = fn,
          .smb_enable_reg = enable,
          .smb_bar_reg = bar,
          .smb_sts = 0x00,
          .smb_ctl = 0x02,
          .smb_cmd = 0x03,
          .smb_addr = 0x04,
          .smb_d0 = 0x05,
          .smb_d1 = 0x06,
          .smb_blk = 0x07,
          .smb_aux = 0x0D,
          .smb_aux_value = 0x02,
          .smb_op_byte_data = 0x48,
          .smb_op_word_data = 0x4C,
          .smb_op_proc_call = 0x50,
          .smb_op_block = 0x74};
}

constexpr SmbusController amd_controller() {
  SmbusController r = intel_style(0, 0, 0, kSmbNoEnableRegister);
  r.smb_aux = 0x00;
  r.smb_aux_value = 0x00;
  return r;
}

constexpr std::array<ControllerFamily, 9> kFamilies = {{
    {0, 1, kOlderController},
    {2, 8, intel_style(31, 3, 0x20, kSmbNoEnableRegister)},
    {23, 23, intel_style(31, 3, 0x20, kSmbNoEnableRegister)},
    {9, 10, intel_style(31, 4, 0x20, 0x04)},
    {12, 13, intel_style(31, 4, 0x20, 0x04)},
    {15, 22, intel_style(31, 4, 0x20, 0x04)},
    {11, 11, intel_style(31, 1, 0x20, kSmbNoEnableRegister)},
    {14, 14, intel_style(21, 0, 0x10, kSmbNoEnableRegister)},
    {kPlatformAmd, kPlatformAmd, amd_controller()},
}};

const ControllerFamily* family_of(int32_t platform) {
  for (const ControllerFamily& f : kFamilies)
    if (platform >= f.first_platform && platform <= f.last_platform) return &f;
  return nullptr;
}

bool older_controller(int32_t platform) { return platform == 0 || platform == 1; }

// A base read as 0 (firmware gave none, or the read failed) or all ones (nothing answers there) is no
// controller: driven there, the transactions would go to the DMA controller's ports 0x00-0x0D.
bool usable_base(uint16_t base) { return base != 0 && base != 0xFFF0 && base != 0xFF00; }

constexpr const char* kControllerName = "the SMBus controller";

// True when the controller can be driven through its ports: no kernel driver is bound to its function,
// and its base register holds a base.
bool discover_on_pci(SmbusController& r) {
  const uint32_t function = r.smb_pci_dev * 8u + r.smb_pci_fn;
  const std::string driver = kernel_driver_bound_to(function);
  if (!driver.empty()) {
    std::snprintf(r.kernel_driver, sizeof r.kernel_driver, "%s", driver.c_str());
    say_once_of_bound_device(kControllerName, function, driver);
    return false;
  }
  if (r.smb_enable_reg != kSmbNoEnableRegister) {
    uint8_t enable = 0;
    pci_read_config(function, r.smb_enable_reg, &enable, 1);
    enable |= 0x01;
    pci_write_config_byte(function, r.smb_enable_reg, &enable);
  }
  uint16_t bar = 0;
  const bool read = pci_read_config(function, r.smb_bar_reg, &bar, 2) != 0;
  r.smb_base = bar & 0xFFF0;
  return read && usable_base(r.smb_base);
}

bool discover_in_memory(SmbusController& r, int32_t board_id) {
  uint8_t bytes[2] = {};
  const bool read = mem_read(kAmdBaseMemory, kAmdBaseOffset, bytes, sizeof bytes) == sizeof bytes;
  r.smb_base = static_cast<uint16_t>(bytes[1] * 256);
  if (!read || !usable_base(r.smb_base)) return false;
  if (board_id == kAmdBoardWithShiftedBase) r.smb_base = static_cast<uint16_t>(r.smb_base + kAmdShiftedBase);
  return true;
}

// One transaction's register traffic on the primary context's controller.
class Host {
 public:
  Host() : r_(primary_controller()), platform_(state().primary.platform_code) {}

  bool ready() const { return r_.smb_ready == 1; }
  bool amd() const { return platform_ == kPlatformAmd; }
  bool older() const { return older_controller(platform_); }
  const SmbusController& record() const { return r_; }

  void write(uint8_t reg, uint8_t value) {
    io_write_byte(port(reg), value);
    io_wait(kWaitUs);
  }
  // A failed read leaves `value` as it was; false then.
  bool read(uint8_t reg, uint8_t& value) { return io_read_byte(port(reg), &value) != 0; }
  bool read_and_wait(uint8_t reg, uint8_t& value) {
    const bool ok = read(reg, value);
    io_wait(kWaitUs);
    return ok;
  }

  // Stops the controller and clears the status bits that are set (they clear when written back).
  void reset() {
    write(r_.smb_ctl, 0);
    uint8_t status = 0;
    read(r_.smb_sts, status);
    write(r_.smb_sts, status);
  }
  void clear_data() {
    write(r_.smb_d0, 0);
    write(r_.smb_d1, 0);
  }
  void reset_and_clear() {
    reset();
    clear_data();
  }
  void aux(uint8_t value) {
    if (!older()) write(r_.smb_aux, value);
  }

  // The status value a poll starts from, so that a read that fails never counts as completion.
  uint8_t incomplete_status() const { return amd() ? 0x01 : 0x00; }

  // Polls until the controller reports completion or `budget` reads are spent; the status stays in
  // `status`. True when completed (and, on the AMD controller, without failure bits). On the
  // Intel-style controller an error bit ends the poll at once as a time-out would: an absent address
  // no longer holds the bus (and the library lock) for the whole budget.
  bool poll(int& budget, uint8_t& status) {
    while (budget > 0) {
      --budget;
      read(r_.smb_sts, status);
      if (completed(status)) return !(amd() && (status & kAmdFailureBits) != 0);
      if (intel_style() && (status & kIntelErrorBits) != 0) return false;
      io_wait(kWaitUs);
    }
    return false;
  }
  bool poll(uint8_t status) {
    int budget = kPollBudget;
    return poll(budget, status);
  }
  // Starts the transaction, reads the status once as the controller shows it, then polls from there.
  bool start_and_poll(uint8_t code) {
    write(r_.smb_ctl, code);
    uint8_t status = incomplete_status();
    read(r_.smb_sts, status);
    return poll(status);
  }

 private:
  bool intel_style() const { return !older() && !amd(); }
  bool completed(uint8_t status) const {
    if (older()) return (status & 0x01) != 0;
    if (amd()) return (status & 0x01) == 0;
    return (status & 0x02) != 0;
  }
  uint16_t port(uint8_t reg) const { return static_cast<uint16_t>(r_.smb_base | reg); }

  const SmbusController& r_;
  int32_t platform_;
};

uint8_t low_byte(int32_t v) { return static_cast<uint8_t>(v & 0xFF); }
uint8_t high_byte(int32_t v) { return static_cast<uint8_t>((v >> 8) & 0xFF); }
uint8_t read_address(int32_t address) { return static_cast<uint8_t>(low_byte(address) | 0x01); }

// Byte- and word-data transactions share their set-up.
bool data_transaction(Host& h, int32_t address, int32_t command, uint8_t code, bool reading, uint8_t d0,
                      uint8_t d1, bool word) {
  const SmbusController& r = h.record();
  h.reset_and_clear();
  h.write(r.smb_addr, reading ? read_address(address) : low_byte(address));
  h.write(r.smb_cmd, low_byte(command));
  if (!reading) {
    h.write(r.smb_d0, d0);
    if (word) h.write(r.smb_d1, d1);
  }
  return h.start_and_poll(code);
}

bool valid_block(int32_t count, const void* data) {
  return count >= 1 && count <= kBlockMax && data != nullptr;
}

// Offsets and counts an EEPROM access can take: inside the 16-bit address space, nothing wrapped.
bool valid_eeprom_span(int32_t offset, int32_t count, const void* data) {
  if (offset < 0 || offset >= kEepromSpan || count < 0) return false;
  if (count > kEepromSpan - offset) return false;
  return count == 0 || data != nullptr;
}

// The SMBus part's state in a context.
struct FoundController : PartStateOf<FoundController> {
  SmbusController record;
};

constexpr SmbusController kNotLookedFor = {};

}  // namespace

const SmbusController& found_controller(const BoardContext& ctx) {
  return ctx.smbus.empty() ? kNotLookedFor : ctx.smbus.as<FoundController>().record;
}

SmbusController& found_controller(BoardContext& ctx) {
  ctx.smbus.keep_or_make(make_part_state<FoundController>);
  return ctx.smbus.as<FoundController>().record;
}

void smbus_discover(BoardContext& ctx) {
  SmbusController& r = found_controller(ctx);
  r = SmbusController{};  // a board without a known controller must not keep the last board's
  const ControllerFamily* family = family_of(ctx.platform_code);
  if (family == nullptr) return;
  r = family->record;
  const bool found = ctx.platform_code == kPlatformAmd ? discover_in_memory(r, ctx.board_id) : discover_on_pci(r);
  r.smb_ready = found ? 1 : 0;
}

int32_t smbus_byte_data_read(int32_t address, int32_t command, uint8_t* value) {
  Host h;
  if (!h.ready()) return NOT_READY;
  if (value == nullptr) return INVALID_PARAMETER;
  if (!data_transaction(h, address, command, h.record().smb_op_byte_data, true, 0, 0, false))
    return READ_ERROR;
  uint8_t byte = 0;
  if (!h.read(h.record().smb_d0, byte)) return READ_ERROR;
  *value = byte;
  return NOERROR;
}

int32_t smbus_byte_data_write(int32_t address, int32_t command, uint8_t value) {
  Host h;
  if (!h.ready()) return NOT_READY;
  return data_transaction(h, address, command, h.record().smb_op_byte_data, false, value, 0, false)
             ? NOERROR
             : WRITE_ERROR;
}

int32_t smbus_word_data_read(int32_t address, int32_t command, int32_t* value) {
  Host h;
  if (!h.ready()) return NOT_READY;
  if (value == nullptr) return INVALID_PARAMETER;
  if (!data_transaction(h, address, command, h.record().smb_op_word_data, true, 0, 0, true))
    return READ_ERROR;
  uint8_t d0 = 0, d1 = 0;
  if (!h.read_and_wait(h.record().smb_d0, d0) || !h.read_and_wait(h.record().smb_d1, d1)) return READ_ERROR;
  *value = d1 * 256 + d0;
  return NOERROR;
}

int32_t smbus_word_data_write(int32_t address, int32_t command, int32_t value) {
  Host h;
  if (!h.ready()) return NOT_READY;
  const bool done = data_transaction(h, address, command, h.record().smb_op_word_data, false, low_byte(value),
                                     high_byte(value), true);
  return done ? NOERROR : WRITE_ERROR;
}

// Completion is the controller's own completion condition, as for every other transaction: the older
// controller never raises bit 1 for a process call, so waiting for that bit only ever timed out.
int32_t smbus_process_call(int32_t address, int32_t command, const int32_t* value, int32_t* result) {
  Host h;
  if (!h.ready()) return NOT_READY;
  if (h.amd()) return NOT_SUPPORT;
  if (value == nullptr || result == nullptr) return INVALID_PARAMETER;
  const SmbusController& r = h.record();
  h.reset_and_clear();
  h.write(r.smb_addr, low_byte(address));
  h.write(r.smb_cmd, low_byte(command));
  h.write(r.smb_d0, low_byte(*value));
  h.write(r.smb_d1, high_byte(*value));
  h.write(r.smb_ctl, r.smb_op_proc_call);
  if (!h.poll(h.incomplete_status())) return READ_ERROR;
  uint8_t d0 = 0, d1 = 0;
  if (!h.read_and_wait(r.smb_d0, d0) || !h.read_and_wait(r.smb_d1, d1)) return READ_ERROR;
  *result = d1 * 256 + d0;
  return NOERROR;
}

// The data never goes beyond the caller's count, whatever byte count the device reports: on the
// Intel-style controllers that reported count lands in data[0], the device's bytes follow.
int32_t smbus_block_read(int32_t address, int32_t command, int32_t count, uint8_t* data) {
  Host h;
  if (!h.ready()) return NOT_READY;
  if (!valid_block(count, data)) return INVALID_PARAMETER;
  const SmbusController& r = h.record();
  h.reset_and_clear();
  h.aux(r.smb_aux_value);
  h.write(r.smb_cmd, low_byte(command));
  h.write(r.smb_addr, read_address(address));
  h.write(r.smb_d0, static_cast<uint8_t>(count));
  h.write(r.smb_ctl, r.smb_op_block);
  if (!h.poll(h.incomplete_status())) return READ_ERROR;
  // Read in full before the caller's buffer is touched: a failed read leaves it as it was.
  std::array<uint8_t, kBlockMax> bytes{};
  bool all_read = true;
  if (h.older()) {
    for (int32_t i = 0; i < count; ++i)
      all_read = h.read_and_wait(static_cast<uint8_t>(r.smb_blk + i), bytes[i]) && all_read;
  } else {
    all_read = h.read_and_wait(r.smb_d0, bytes[0]);
    for (int32_t i = 1; i < count; ++i) all_read = h.read_and_wait(r.smb_blk, bytes[i]) && all_read;
    h.aux(0);
  }
  if (!all_read) return READ_ERROR;
  std::copy_n(bytes.begin(), count, data);
  return NOERROR;
}

int32_t smbus_block_write(int32_t address, int32_t command, int32_t count, const uint8_t* data) {
  Host h;
  if (!h.ready()) return NOT_READY;
  if (!valid_block(count, data)) return INVALID_PARAMETER;
  const SmbusController& r = h.record();
  h.reset_and_clear();
  h.aux(r.smb_aux_value);
  h.write(r.smb_cmd, low_byte(command));
  h.write(r.smb_addr, low_byte(address));
  h.write(r.smb_d0, static_cast<uint8_t>(count));
  bool done = false;
  if (h.older()) {
    for (int32_t i = 0; i < count; ++i) h.write(static_cast<uint8_t>(r.smb_blk + i), data[i]);
    h.write(r.smb_ctl, r.smb_op_block);
    done = h.poll(h.incomplete_status());
  } else {
    for (int32_t i = 0; i < count; ++i) h.write(r.smb_blk, data[i]);
    h.write(r.smb_ctl, r.smb_op_block);
    done = h.poll(h.incomplete_status());
    h.aux(0);
  }
  return done ? NOERROR : WRITE_ERROR;
}

int32_t smbus_eeprom_read(int32_t address, int32_t offset, int32_t count, uint8_t* data) {
  Host h;
  if (!h.ready()) return NOT_READY;
  if (h.amd()) return NOT_SUPPORT;
  if (!valid_eeprom_span(offset, count, data)) return INVALID_PARAMETER;
  const SmbusController& r = h.record();
  std::vector<uint8_t> bytes(static_cast<size_t>(count));  // the caller's buffer only once all came
  for (int32_t j = 0; j < count; ++j) {
    const int32_t o = offset + j;
    int budget = j == 0 ? kEepromFirstByteBudget : kPollBudget;
    h.reset_and_clear();
    h.write(r.smb_addr, low_byte(address));
    h.write(r.smb_cmd, high_byte(o));
    h.write(r.smb_d0, low_byte(o));
    h.write(r.smb_ctl, kEepromSetAddress);
    uint8_t status = h.incomplete_status();
    if (!h.poll(budget, status)) return READ_ERROR;
    h.reset();
    h.write(r.smb_addr, read_address(address));
    h.write(r.smb_ctl, kEepromReceive);
    status = h.incomplete_status();
    if (!h.poll(budget, status) || !h.read(r.smb_d0, bytes[j])) return READ_ERROR;
  }
  std::copy(bytes.begin(), bytes.end(), data);
  return NOERROR;
}

// A time-out reports READ_ERROR here too, as callers of this transfer have always seen it.
int32_t smbus_eeprom_write(int32_t address, int32_t offset, int32_t count, const uint8_t* data) {
  Host h;
  if (!h.ready()) return NOT_READY;
  if (h.amd()) return NOT_SUPPORT;
  if (!valid_eeprom_span(offset, count, data)) return INVALID_PARAMETER;
  if (count == 0) return NOERROR;
  const SmbusController& r = h.record();
  h.write(r.smb_addr, low_byte(address));
  for (int32_t k = 0; k < count; ++k) {
    const int32_t o = offset + k;
    int budget = k == 0 ? kEepromFirstByteBudget : kPollBudget;
    h.reset_and_clear();
    h.write(r.smb_cmd, high_byte(o));
    h.write(r.smb_d0, low_byte(o));
    h.write(r.smb_d1, data[k]);
    h.write(r.smb_ctl, kEepromWrite);
    uint8_t status = h.incomplete_status();
    if (!h.poll(budget, status)) return READ_ERROR;
  }
  return NOERROR;
}

}  // namespace zeb
