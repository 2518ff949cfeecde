// The simulated board's state: one plain-data block, private to a process or mapped from a shared
// file so that several processes drive the same board. No pointers and no heap containers inside.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace zeb::sim {

inline constexpr uint32_t kStateMagic = 0x5A454253;  // "ZEBS"
inline constexpr uint32_t kStateLayout = 2;          // bump when the block's layout changes

inline constexpr int kSimText = 80;
inline constexpr int kMaxPortFaults = 16;
inline constexpr int kMaxMsrs = 32;
inline constexpr int kMaxPciFunctions = 16;
inline constexpr int kPciConfigSize = 256;
inline constexpr int kMaxMemRegions = 8;
inline constexpr int kMemRegionSize = 4096;

struct PortFault {
  uint16_t port;
  uint8_t in_use;
  uint8_t on_write;   // 0: reads of the port fail, 1: writes fail
  int32_t remaining;  // accesses still to fail; -1 for ever
};

struct MsrEntry {
  uint32_t index;
  uint32_t in_use;
  uint64_t value;
};

struct PciFunction {
  uint32_t address;  // bus * 256 + device * 8 + function
  uint32_t in_use;
  uint8_t config[kPciConfigSize];
};

struct MemRegion {
  uint64_t base;  // kMemRegionSize aligned
  uint32_t in_use;
  uint8_t data[kMemRegionSize];
};

struct Identity {
  char product[kSimText];
  char bios_vendor[kSimText];
  char bios_version[kSimText];
  char serial[kSimText];
  char board_version[kSimText];
};

struct Cpu {
  char vendor[13];      // CPUID leaf 0 vendor text
  uint32_t max_leaf;
  uint32_t signature;   // leaf 1 EAX
  uint32_t features_d;  // leaf 1 EDX
  uint32_t features_c;  // leaf 1 ECX
  char brand[49];       // leaves 0x80000002..4
};

struct Faults {
  uint32_t identity_mask;  // bit per identity field: the query fails
  int32_t open_status;     // nonzero: hardware access cannot be obtained, with this status
  uint32_t mem_short;      // nonzero: physical-memory reads deliver at most this many bytes
  PortFault ports[kMaxPortFaults];
};

struct Backlight {
  uint8_t present;
  uint8_t level;  // 0..100
};

// An embedded controller: RAM, internal registers, the host interfaces' state and its firmware's.
struct EcSim {
  uint8_t present;
  uint8_t ram[256];
  uint8_t internal[0x10000];  // EC-internal registers; 0x300..0x3FF is the RAM seen from inside

  // Command interface (ports 0x62/0x66).
  uint8_t cmd_state;
  uint8_t cmd_address;
  uint8_t out_data;
  uint8_t out_pending;
  int64_t ibf_until_ns;  // the input buffer reads full until then
  int64_t obf_at_ns;     // a pending result shows in the output buffer from then on

  // Index/data pair: first-level index, second-level index, internal address.
  uint8_t sio_index;
  uint8_t l2_index;
  uint8_t addr_high;
  uint8_t addr_low;

  // GPIO as the firmware of this board wires it (copied from the board's register map).
  uint8_t gpio_dir_reg[8];
  uint8_t gpio_data_reg[8];
  uint16_t pin_ctrl[8];
  uint16_t pin_data[8];
  uint8_t pin_mask[8];
  uint8_t input_levels[8];  // levels driven on the input pins of GPIO sets 1..8

  // Watchdog.
  uint8_t wdt_armed;
  int64_t wdt_deadline_ns;
  uint32_t resets;
  int64_t last_reset_ns;

  // Faults.
  uint8_t fault_ibf_stuck;
  uint8_t fault_obf_never;
  int32_t fault_wdt_readback;  // count reads that come back wrong; -1 for ever
};

struct SimState {
  uint32_t magic;
  uint32_t layout;
  uint32_t size;
  pthread_mutex_t mutex;  // process-shared, robust: guards every field below except the clock
  std::atomic<int64_t> skipped_ns;  // simulated time = monotonic time + skipped time

  Identity identity;
  Cpu cpu;
  Faults faults;
  Backlight backlight;
  MsrEntry msrs[kMaxMsrs];
  PciFunction pci[kMaxPciFunctions];
  MemRegion mem[kMaxMemRegions];

  // Device models keep their registers here; each model owns one member.
  EcSim ec[2];  // the board's EC and, on the board with two, the second one
};

static_assert(std::atomic<int64_t>::is_always_lock_free, "the shared clock must be lock-free");

}  // namespace zeb::sim
