// SPDX-License-Identifier: MIT
// Control API of the board simulator: what tests, zebtool and users use to set up, watch and disturb
// the simulated board. Everything here works on the board of this process (shared with other
// processes when ZEBAPI_SIM_STATE names a state file).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/platform.h"
#include "sim/sim_state.h"

namespace zeb::sim {

// True when this process runs on the simulator (ZEBAPI_SIM was set when the platform was chosen).
bool active();

// The state block of the simulated board. Only valid when active().
SimState& block();

// Holds the block's lock: device registers change atomically with respect to other processes.
class BlockLock {
 public:
  BlockLock();
  ~BlockLock();
  BlockLock(const BlockLock&) = delete;
  BlockLock& operator=(const BlockLock&) = delete;
};

// Makes this process's simulated board a fresh board of the given product (identity, devices and
// state from the board table), dropping faults, the trace and configuration applied so far.
void reset(std::string_view product);

// Named properties: "identity.product", "msr.0x198", "fault.port_read.0x62", "ec.ram.0x2c" ...
// The same names serve ZEBAPI_SIM_CONFIG files and `zebtool sim`.
bool set(std::string_view key, std::string_view value, std::string* error = nullptr);
std::optional<std::string> get(std::string_view key);
// One line per property family: the key pattern and what it means.
std::vector<std::string> describe();
// Applies a configuration file of "key = value" lines ('#' starts a comment).
bool load_config(const std::string& path, std::string* error);

// Faults, typed.
// Makes `count` accesses of a port fail (-1: for ever; 0: clears); false when no slot is free.
bool set_port_fault(Faults& faults, uint16_t port, bool on_write, int32_t count);
void fail_port(uint16_t port, bool on_write, int32_t count);  // count -1: for ever; 0: clear
void fail_identity(IdentityField field, bool fail);
void set_msr_capable(bool capable);
void set_mem_short(uint32_t max_bytes);
void set_open_status(int32_t status);

// Access trace: every port, PCI, memory and MSR access of this process, in order.
enum class Access : uint8_t { PortRead, PortWrite, PciRead, PciWrite, MemRead, MemWrite, MsrRead };
struct TraceEntry {
  Access kind;
  uint64_t address;  // port, PCI function << 16 | offset, physical address or MSR index
  int width;         // bytes
  uint64_t value;    // value read or written (0 for a failed read)
  bool ok;
  bool operator==(const TraceEntry&) const = default;
};
void trace_enable(bool on);
std::vector<TraceEntry> trace();
void trace_clear();
std::string to_string(const TraceEntry& e);

// Simulated time in nanoseconds: real monotonic time, plus the board time moved on by advance_us, plus
// the waits io_wait skipped instead of spinning. Device timing runs on it: bus transfers, the EC's
// handshake, conversions, fans, tones, the battery.
int64_t now_ns();
// The clock the board's watchdogs count down on: real monotonic time plus advance_us, without skipped
// waits. A wait skipped by one caller took no real time, and the others on the board (a keeper that
// re-arms on a real-time period) never saw it pass; counted here, waits skipped side by side would run
// a watchdog down faster than real time.
int64_t watchdog_now_ns();
// Moves the board's time on by that much, on both clocks.
void advance_us(int64_t us);

// Device models answer port ranges of this process's port space.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  // Called with the block locked; width is 1, 2 or 4.
  virtual uint32_t read(SimState& s, uint16_t port, int width) = 0;
  virtual void write(SimState& s, uint16_t port, int width, uint32_t value) = 0;
  // False while the chip is taken off the board: nothing answers its ports (they read all ones) and
  // writes to them go nowhere.
  virtual bool fitted(const SimState&) const { return true; }
};
void map_ports(uint16_t first, uint16_t last, PortDevice* device);  // null unmaps
// The device answering a port in this process, or null. Lets a chip that shares a port with another
// device pass on what it does not answer itself.
PortDevice* port_device(uint16_t port);

}  // namespace zeb::sim
