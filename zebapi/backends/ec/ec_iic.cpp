// SPDX-License-Identifier: MIT
// The I2C bus behind the embedded controller. The EC is the bus master: the library fills the EC's I2C
// mailbox (an index/data pair at ports 0x200/0x201) with the slave, register address, count and data,
// sends a command on the EC's command port and polls the mailbox status until the EC reports the end of
// the transfer. The mailbox index register is shared, so a transfer runs whole under the library lock.
#include <cstdio>

#include "access/primitives.h"
#include "backends/ec/ec_access.h"
#include "backends/ec/ec_iic_chip.h"
#include "core/entry.h"
#include "core/routing.h"

namespace zeb {
namespace {

using namespace eciic;

// Poll intervals: writes give the device time for its write cycle.
constexpr int64_t kReadPollUs = 1000;
constexpr int64_t kByteWritePollUs = 3000;
constexpr int64_t kBlockWritePollUs = 10000;
// Each poll waits before it reads, so the limit bounds the waiting: 10001 polls come to about 10 s
// at 1000 us, 30 s at 3000 us and 100 s at 10000 us, all of it under the library lock.
constexpr int kPollLimit = 10001;
constexpr int64_t kClockSettleUs = 550000;

// A failed single-byte read reports the EC's status byte on top of this.
constexpr int32_t kByteReadFailureBase = 0x800;

// Bus clock selector written for frequency codes 0 (400 kHz), 1 (100 kHz) and 2 (50 kHz).
constexpr uint8_t kClockSelector[] = {1, 2, 3};

// The index write selects the register that the next data port access reaches, so the pair belongs
// together: an index write from elsewhere in between would send the value to another register.
void mailbox_write(uint8_t reg, uint8_t value) {
  io_write_byte(kIndexPort, reg);
  io_write_byte(kDataPort, value);
}

// The value goes through the reference, which lets collect() read straight into the caller's
// buffer.
void mailbox_read(uint8_t reg, uint8_t& value) {
  io_write_byte(kIndexPort, reg);
  io_read_byte(kDataPort, &value);
}

// Callers keep the range inside the data registers: from kData a count of 32 ends at 0x2F, one
// below kStatus.
void clear(uint8_t first, int count) {
  for (int i = 0; i < count; ++i) mailbox_write(static_cast<uint8_t>(first + i), 0);
}

// Bit 0 of an I2C address byte is the direction, which the command decides here, so it is dropped:
// 0xA1 and 0xA0 both give 0xA0. The slave is therefore passed already shifted left; a 7-bit
// address 0x50 comes in as 0xA0.
uint8_t slave_byte(int32_t slave) { return static_cast<uint8_t>(slave & 0xFE); }
uint8_t low(int32_t v) { return static_cast<uint8_t>(v & 0xFF); }
// Address 0x1234 gives 0x12 here and 0x34 from low(); bits 16 and up are dropped.
uint8_t high(int32_t v) { return static_cast<uint8_t>((v >> 8) & 0xFF); }

// When ok is false, status holds either a byte with failure bits or, after the poll limit,
// whatever was read last, which can be 0.
struct Outcome {
  bool ok;
  uint8_t status;  // the last status byte read
};

// Sends the command once the EC's input buffer is free, then polls the mailbox status.
Outcome run(Command command, int64_t poll_us) {
  // The caller has to zero kStatus and fill in the other registers before this point. A kCompleted
  // left by the previous transfer would otherwise end the first poll as a success.
  ec_wait_input_empty();
  io_write_byte(kEcCommandPort, command);
  uint8_t status = 0;
  for (int i = 0; i < kPollLimit; ++i) {
    io_wait(poll_us);
    mailbox_read(kStatus, status);
    // The match is exact, so 0x03, kRunning together with kCompleted, keeps polling. Failure bits
    // are tested one by one through the mask: 0x06 is a failure although kCompleted is set in it.
    if (status == kCompleted) return {true, status};
    if ((status & kFailureBits) != 0) return {false, status};
  }
  return {false, status};
}

// Called only after a completed transfer, so a failed read leaves the caller's buffer as it was.
void collect(uint8_t* data, int count) {
  for (int i = 0; i < count; ++i) mailbox_read(static_cast<uint8_t>(kData + i), data[i]);
}

unsigned u(int32_t v) { return static_cast<unsigned>(v); }

// The common entry of every export: the family's flag and the arguments, then the serving context,
// which must be an EC that has the bridge itself; the transfer runs under the library lock.
template <class Transfer>
int32_t on_bridge(bool arguments_valid, Transfer&& transfer) {
  Entry e;
  e.needs(&BoardContext::avail_ec_i2c).check(arguments_valid);
  if (!e.ok()) return e.status();
  // The primary board names the context that owns the bridge, which need not be the primary
  // itself.
  e.on(context_for_code(state().primary.ec_i2c_source)).provides(&BoardContext::avail_ec_i2c);
  return e.run([&](BoardContext& c) -> int32_t {
    if (c.backend_type != kEc && c.backend_type != kSecondEc) return NOT_SUPPORT;
    return transfer();
  });
}

int32_t byte_read(int32_t slave, int32_t address, uint8_t* data) {
  mailbox_write(kSlave, slave_byte(slave));
  mailbox_write(kStatus, 0);
  mailbox_write(kAddressHigh, 0);
  mailbox_write(kAddressLow, 0);
  // Clears 0x10 to 0x13, so old data bytes cannot pass for the result.
  clear(kData, 4);
  mailbox_write(kAddress, low(address));
  const Outcome r = run(kByteRead, kReadPollUs);
  if (!r.ok) {
    std::fprintf(stderr, "Read %X from %X Error slaveAddress:%X(%#x)\n", data[0], u(address),
                 slave_byte(slave), r.status);
    // The EC's status stays readable in the result: kNoAcknowledge gives 0x804, and a timeout with
    // status 0 gives 0x800. The longer reads return a plain READ_ERROR instead.
    return kByteReadFailureBase + r.status;
  }
  mailbox_read(kData, data[0]);
  return NOERROR;
}

int32_t block_read(int32_t slave, int32_t address, uint8_t* data, int count) {
  mailbox_write(kSlave, slave_byte(slave));
  mailbox_write(kStatus, 0);
  mailbox_write(kAddress, 0);
  // Clears exactly the registers that collect() will read back.
  clear(kData, count);
  mailbox_write(kCount, static_cast<uint8_t>(count));
  mailbox_write(kAddress, low(address));
  const Outcome r = run(kBlockRead, kReadPollUs);
  if (!r.ok) {
    std::fprintf(stderr, "\nRead %X from %X Error slaveAddress:%X code:%X\n", data[0], u(address),
                 slave_byte(slave), r.status);
    return READ_ERROR;
  }
  collect(data, count);
  return NOERROR;
}

int32_t word_read(int32_t slave, int32_t address, uint8_t* data, int count) {
  mailbox_write(kSlave, slave_byte(slave));
  mailbox_write(kStatus, 0);
  mailbox_write(kAddress, 0);
  clear(kData, count);
  mailbox_write(kCount, static_cast<uint8_t>(count));
  // A 16-bit register address travels in its own two registers; kAddress, used by the
  // byte-addressed commands, stays 0.
  mailbox_write(kAddressLow, low(address));
  mailbox_write(kAddressHigh, high(address));
  const Outcome r = run(kWordRead, kReadPollUs);
  if (!r.ok) {
    std::fprintf(stderr, "Read %X from %X Error slaveAddress:%X code:%X\n", data[0], u(address),
                 slave_byte(slave), r.status);
    return READ_ERROR;
  }
  collect(data, count);
  return NOERROR;
}

int32_t byte_write(int32_t slave, int32_t address, const uint8_t* data) {
  mailbox_write(kStatus, 0);
  // Starts at 0x11 because 0x10 receives the byte to write further down.
  clear(kData + 1, 3);
  mailbox_write(kSlave, slave_byte(slave));
  mailbox_write(kAddress, low(address));
  mailbox_write(kData, data[0]);
  const Outcome r = run(kByteWrite, kByteWritePollUs);
  if (!r.ok) {
    std::fprintf(stderr, "\nWrite %X to %X Error slaveAddress:%X code:%X\n", data[0], u(address),
                 slave_byte(slave), r.status);
    return WRITE_ERROR;
  }
  return NOERROR;
}

void fill(const uint8_t* data, int count) {
  for (int i = 0; i < count; ++i) mailbox_write(static_cast<uint8_t>(kData + i), data[i]);
}

// The EC's status goes only to stderr; the caller gets WRITE_ERROR whatever the cause. It reads
// data[0], which the count check of at least 1 makes valid.
int32_t write_failed(const uint8_t* data, int32_t address, int32_t slave, uint8_t status) {
  std::fprintf(stderr, "Write %X to %X Error slaveAddress:%X code:%X\n", data[0], u(address),
               slave_byte(slave), status);
  return WRITE_ERROR;
}

int32_t block_write(int32_t slave, int32_t address, const uint8_t* data, int count) {
  mailbox_write(kStatus, 0);
  mailbox_write(kAddress, 0);
  mailbox_write(kSlave, slave_byte(slave));
  // Registers past count are not cleared and may hold bytes of an earlier transfer; this count is
  // what marks the end of the new data.
  mailbox_write(kCount, static_cast<uint8_t>(count));
  mailbox_write(kAddress, low(address));
  fill(data, count);
  const Outcome r = run(kBlockWrite, kBlockWritePollUs);
  return r.ok ? NOERROR : write_failed(data, address, slave, r.status);
}

int32_t word_write(int32_t slave, int32_t address, const uint8_t* data, int count) {
  mailbox_write(kStatus, 0);
  mailbox_write(kAddress, 0);
  mailbox_write(kSlave, slave_byte(slave));
  mailbox_write(kCount, static_cast<uint8_t>(count));
  mailbox_write(kAddressLow, low(address));
  mailbox_write(kAddressHigh, high(address));
  fill(data, count);
  const Outcome r = run(kWordWrite, kBlockWritePollUs);
  return r.ok ? NOERROR : write_failed(data, address, slave, r.status);
}

// Quick transfers, receive and send share this set-up.
void address_only(int32_t slave) {
  mailbox_write(kStatus, 0);
  mailbox_write(kAddressHigh, 0);
  mailbox_write(kAddressLow, 0);
  clear(kData, 4);
  mailbox_write(kSlave, slave_byte(slave));
}

int32_t quick(int32_t slave, Command command) {
  address_only(slave);
  // No data register is read back: whether the transfer completed is the whole result.
  return run(command, kReadPollUs).ok ? NOERROR : READ_ERROR;
}

// The upper limit is the size of the data registers: 0x10 + 31 = 0x2F. A larger count would run
// into kStatus and the registers after it.
bool byte_count_valid(int32_t count, const void* data) {
  return count >= 1 && count <= kMaxCount && data != nullptr;
}
// The count is unsigned here, so a caller's -1 arrives as a huge number and fails the upper limit.
// What passes is 1 to 32, which makes the later cast to int exact.
bool word_count_valid(uint32_t count, const void* data) {
  return count >= 1 && count <= kMaxCount && data != nullptr;
}

}  // namespace
}  // namespace zeb

using namespace zeb;

extern "C" {

ZEB_EXPORT int32_t ZEB_EC_IIC_Set_Frequency(int32_t frequency) {
  // The range is settled before the lambda indexes the table: code 0 writes selector 1, code 2
  // writes selector 3, and -1 or 3 is refused.
  const bool known = frequency >= 0 && frequency < static_cast<int32_t>(std::size(kClockSelector));
  return on_bridge(known, [&]() -> int32_t {
    mailbox_write(kClock, kClockSelector[frequency]);
    // No command is sent and no status is polled, so a fixed wait of 0.55 s stands in for
    // completion. It passes under the lock, which keeps other transfers off the bus meanwhile.
    io_wait(kClockSettleUs);
    return NOERROR;
  });
}

ZEB_EXPORT int32_t ZEB_EC_IIC_Byte_Addr_Read(int32_t slave, int32_t address, uint8_t* data, int32_t count) {
  return on_bridge(byte_count_valid(count, data), [&]() -> int32_t {
    // A single byte takes its own command and its own failure codes, so callers see 0x800 plus the
    // status for count 1 and READ_ERROR for 2 to 32.
    return count == 1 ? byte_read(slave, address, data) : block_read(slave, address, data, count);
  });
}

ZEB_EXPORT int32_t ZEB_EC_IIC_Byte_Addr_Write(int32_t slave, int32_t address, uint8_t* data, int32_t count) {
  return on_bridge(byte_count_valid(count, data), [&]() -> int32_t {
    // A single byte is polled every 3 ms, a block every 10 ms.
    return count == 1 ? byte_write(slave, address, data) : block_write(slave, address, data, count);
  });
}

ZEB_EXPORT int32_t ZEB_EC_IIC_Word_Addr_Read(int32_t slave, int32_t address, uint8_t* data, uint32_t count) {
  return on_bridge(word_count_valid(count, data),
                   [&]() -> int32_t { return word_read(slave, address, data, static_cast<int>(count)); });
}

ZEB_EXPORT int32_t ZEB_EC_IIC_Word_Addr_Write(int32_t slave, int32_t address, uint8_t* data, uint32_t count) {
  return on_bridge(word_count_valid(count, data),
                   [&]() -> int32_t { return word_write(slave, address, data, static_cast<int>(count)); });
}

ZEB_EXPORT int32_t ZEB_EC_IIC_Quick_Read(int32_t slave) {
  return on_bridge(true, [&]() -> int32_t { return quick(slave, kQuickRead); });
}

ZEB_EXPORT int32_t ZEB_EC_IIC_Quick_Write(int32_t slave) {
  return on_bridge(true, [&]() -> int32_t { return quick(slave, kQuickWrite); });
}

ZEB_EXPORT int32_t ZEB_EC_IIC_Receive_Byte(int32_t slave, uint8_t* byte) {
  return on_bridge(byte != nullptr, [&]() -> int32_t {
    address_only(slave);
    const Outcome r = run(kReceive, kReadPollUs);
    if (!r.ok) {
      std::fprintf(stderr, "Read %X from Error slaveAddress:%X\n", *byte, slave_byte(slave));
      return READ_ERROR;
    }
    // The caller's byte is written only here, after the transfer has completed.
    mailbox_read(kData, *byte);
    return NOERROR;
  });
}

ZEB_EXPORT int32_t ZEB_EC_IIC_Send_Byte(int32_t slave, int32_t byte) {
  return on_bridge(true, [&]() -> int32_t {
    address_only(slave);
    // The byte to send goes into the address register, not into kData, and only its low 8 bits
    // count: 0x1FF sends 0xFF.
    mailbox_write(kAddress, low(byte));
    if (!run(kSend, kReadPollUs).ok) {
      std::fprintf(stderr, "Write %X from %X Error slaveAddress:%X\n", slave_byte(slave), low(byte),
                   slave_byte(slave));
      return READ_ERROR;
    }
    return NOERROR;
  });
}

}  // extern "C"
