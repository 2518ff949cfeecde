// SPDX-License-Identifier: MIT
// The simulated board's state: one plain-data block, private to a process or mapped from a shared
// file so that several processes drive the same board. No pointers and no heap containers inside.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace zeb::sim {

inline constexpr uint32_t kStateMagic = 0x5A454253;  // "ZEBS"
inline constexpr uint32_t kStateLayout = 11;         // bump when the block's layout changes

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
  char driver[24];  // the kernel driver bound to the function ("" none): the kernel owns the device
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

inline constexpr int kMaxCacheLeaves = 8;  // CPUID leaf 4 sub-leaves the simulated processor can list

// CPUID registers in a leaf's answer.
enum CpuidReg { kEax, kEbx, kEcx, kEdx };

struct Cpu {
  char vendor[13];     // CPUID leaf 0 vendor text
  uint32_t max_leaf;   // leaf 0 EAX
  uint32_t leaf1[4];   // signature, brand/APIC data, feature flags (ECX, EDX)
  uint32_t leaf2[4];   // cache and TLB descriptor bytes
  uint32_t leaf4[kMaxCacheLeaves][4];  // cache parameters by sub-leaf; a zero type ends the list
  char brand[49];      // leaves 0x80000002..4
};

struct Faults {
  uint32_t identity_mask;  // bit per identity field: the query fails
  int32_t open_status;     // nonzero: hardware access cannot be obtained, with this status
  uint32_t mem_short;      // nonzero: physical-memory reads deliver at most this many bytes
  uint8_t superio_absent;  // the board's Super I/O chip is not fitted: its ports read all ones
  uint8_t msr_unreadable;  // the system gives no MSR access (Linux without its msr module): every read fails
  PortFault ports[kMaxPortFaults];
};

struct Backlight {
  uint8_t present;
  uint8_t level;  // 0..100
};

// Restarts and power-offs the host asked of the simulated board, where a real one would go down.
struct PowerEvents {
  uint32_t restarts;
  uint32_t power_offs;
};

// A fan on an EC fan slot: its speed approaches the target its mode and duty (or smart-fan points and
// temperature) give, computed lazily from the simulated time elapsed. Register offsets are EC RAM
// offsets copied from the board's map, kEcNoRegister when absent.
inline constexpr uint16_t kEcNoRegister = 0xFFFF;
struct EcFanSim {
  uint16_t speed_high, speed_low;
  uint16_t mode, duty, high_temperature, low_duty;
  uint16_t max_rpm;  // at 100 % duty
  double rpm;
  int64_t updated_ns;
};

// The EC's measurement firmware: where its readings live and the state of its dynamic inputs.
inline constexpr int kEcMaxClaimed = 12;
struct EcSensorSim {
  int32_t board_id;
  uint8_t index;                    // 0: the board's EC, 1: its second EC
  EcFanSim fans[3];                 // slots 0..2 = fans 0, 1, 3
  uint16_t trigger_high, trigger_low;  // the triggered voltage channel's registers, or kEcNoRegister
  uint16_t triggered_raw;           // what its next conversion delivers
  uint8_t trigger_pending;
  int64_t trigger_ready_ns;
  uint16_t claimed[kEcMaxClaimed];  // EC-internal sensor addresses that do not show the RAM
  uint8_t claimed_count;
  uint8_t curve_space;              // where the temperature the smart fan follows is read (EcSpace)
  uint16_t curve_register;
};

// The LAN-bypass relays' watchdog in the EC firmware: started through its control byte, it counts
// the configured time down on simulated time and, when it runs out, throws the relays into bypass.
struct LanBypassSim {
  uint8_t present;
  uint8_t armed;
  int64_t deadline_ns;
  uint32_t bypass_events;
  int64_t last_event_ns;
};

// The smart battery whose data the EC mirrors in its RAM; it discharges on simulated time.
struct BatterySim {
  uint8_t present;
  double remaining_mah;
  double full_mah;
  double draw_ma;  // discharge current
  int64_t updated_ns;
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

  // Sensors and fans.
  EcSensorSim sensors;

  LanBypassSim lan_bypass;
  BatterySim battery;
};

// The power-supply controller behind the dedicated EC driver: its registers, its driver's handle
// discipline and faults of the driver.
struct QvecSim {
  uint8_t present;
  uint8_t fault_absent;   // the driver's device cannot be opened
  uint8_t fault_acquire;  // acquire requests fail
  uint8_t held;           // acquired and not yet released
  uint32_t acquires;
  uint32_t releases;
  uint8_t regs[256];
};

// The PC speaker: timer channel 2 and the system control port 0x61, with every tone it sounded
// (frequency from the divisor, start and stop on simulated time) in a ring of the latest ones.
inline constexpr int kMaxTones = 64;
struct ToneRecord {
  double frequency;
  int64_t start_ns;
  int64_t stop_ns;  // 0 while the tone sounds
};

struct SpeakerSim {
  uint8_t port61;
  uint8_t control;     // last control word of channel 2
  uint8_t high_next;   // the next data byte is the divisor's high byte
  uint8_t low_byte;
  uint16_t divisor;
  uint8_t sounding;
  uint32_t tone_count;  // tones recorded since the board started; the ring holds the latest
  ToneRecord tones[kMaxTones];
};

// A device on a simulated I2C bus or SMBus, found by its address; what it does with the bytes it gets
// depends on its kind (sim/bus_devices.h).
inline constexpr int kMaxBusDevices = 8;

struct BusDevice {
  uint8_t address;    // 8-bit form; 0 marks a free slot
  uint8_t kind;
  uint8_t block_len;  // byte count the device reports for a block read
  uint8_t input;      // expander: levels driven on its pins from outside
  uint16_t pointer;   // internal address the next byte goes to or comes from
  uint8_t data[256];
};

struct I2cBus {
  BusDevice devices[kMaxBusDevices];
};

// The chipset SMBus host controller and the devices on its bus.
struct SmbusSim {
  uint8_t present;
  uint8_t family;      // register family: older, Intel-style or AMD
  uint16_t base;       // I/O base the controller decodes
  uint32_t pci_function;  // where its configuration space is (PCI families)
  uint8_t enable_reg;     // configuration register whose bit 0 turns decoding on; 0xFF: always on
  uint8_t bar_reg;        // configuration register holding its base (PCI families)
  uint8_t regs[64];
  uint8_t block[32];  // block buffer behind the Intel-style block data register
  uint8_t block_index;
  uint8_t busy;
  uint8_t result;       // status bits set when the transaction in progress ends
  uint8_t fault_hang;   // transactions never end
  int64_t done_at_ns;
  uint32_t transactions;
  I2cBus bus;
};

// The I2C mailbox of the board's EC and the bus the EC masters.
struct EcI2cSim {
  uint8_t present;
  uint8_t index;
  uint8_t mailbox[256];
  uint8_t busy;
  uint8_t result;        // status byte shown when the transfer in progress ends
  uint8_t fault_status;  // nonzero: every transfer ends with this status
  uint8_t fault_hang;    // transfers never end
  int64_t done_at_ns;
  uint32_t transfers;
  I2cBus bus;
};

// The type-1 Super I/O chip: configuration registers by logical device, GPIO groups with levels driven
// from outside, the watchdog, and the hardware monitor's banks with fans that follow their duty or
// the chip's curve on simulated time.
inline constexpr int kSio1SimDevices = 16;
inline constexpr int kSio1SimBanks = 8;
inline constexpr int kSio1SimFans = 5;

struct Sio1FanSim {
  uint8_t readable;  // the library reads this fan: its tachometer registers are kept up to date
  uint8_t bank, count_reg, count_low_reg, count_13bit;
  uint8_t div_reg, div_shift, div2_reg, div2_shift;
  uint8_t duty_reg;                        // in the control bank
  uint8_t mode_reg, temp_point, duty_point;  // the chip's automatic control, 0xFF when absent
  uint16_t max_rpm;
  double rpm;
  int64_t updated_ns;
};

struct Sio1Sim {
  uint8_t present;
  uint8_t variant;
  int32_t board_id;
  uint16_t config_port;
  uint8_t key_state;  // 0 locked, 1 first key seen, 2 configuration mode
  uint8_t index;
  uint8_t global[0x30];
  uint8_t device[kSio1SimDevices][256];
  uint8_t group_input[8];  // levels driven on each GPIO group's pins
  uint8_t pin_code[16];    // the board's wiring of its GPIO sets to groups

  uint8_t wdt_ldn, wdt_mode_reg, wdt_count_reg, wdt_minute_mask;
  uint8_t wdt_armed;
  int64_t wdt_deadline_ns;
  int64_t wdt_unit_ns;
  uint32_t resets;
  uint32_t boots;
  int64_t last_reset_ns;

  uint8_t blc_present, blc_ldn, blc_dir_reg, blc_data_reg, blc_up_mask, blc_down_mask;
  uint32_t blc_steps_up, blc_steps_down;

  uint16_t hwm_port;
  uint8_t hwm_index;
  uint8_t hwm_bank;
  uint8_t hwm[kSio1SimBanks][256];
  uint8_t cpu_temp_bank, cpu_temp_reg;  // the temperature the curve follows
  Sio1FanSim fans[kSio1SimFans];
};

// A watchdog that counts down on simulated time and resets the board when it runs out.
struct WatchdogSim {
  uint8_t armed;
  int64_t deadline_ns;
  int64_t unit_ns;
  uint32_t resets;
  uint32_t boots;
  int64_t last_reset_ns;
};

// A fan turning towards the speed its duty gives, on simulated time.
struct FanSim {
  uint8_t present;
  uint16_t max_rpm;
  double rpm;
  int64_t updated_ns;
};

// The type-2 Super I/O chip: locked until the four-byte key and again by the lock bit; simple-I/O
// data ports whose input pins read the levels driven from outside; the watchdog; the environment
// controller's registers and two fans.
struct Sio2Sim {
  uint8_t present;
  uint8_t variant;
  int32_t board_id;
  uint8_t key_state;  // bytes of the key seen; 4 = configuration mode
  uint8_t index;
  uint8_t global[0x30];
  uint8_t device[16][256];
  uint8_t port_latch[8];  // simple-I/O data ports 0..7 (groups 1..8)
  uint8_t port_input[8];  // levels driven on their pins
  uint16_t gpio_base;
  uint16_t hwm_base;
  uint8_t hwm_index;
  uint8_t hwm[256];
  WatchdogSim wdt;
  FanSim fans[2];
};

// The type-5 Super I/O chip at 0x2E or 0x4E: GPIO ports in logical device 6, the watchdog of
// logical device 7, the monitor's banks behind the base of logical device 4.
struct Sio5Sim {
  uint8_t present;
  int32_t board_id;
  uint16_t config_port;
  uint8_t key_state;  // 0 locked, 1 first key seen, 2 configuration mode
  uint8_t index;
  uint8_t global[0x30];
  uint8_t device[16][256];
  uint8_t port_input[9];  // levels driven on the pins of GPIO ports 0..8
  uint16_t hwm_port;
  uint8_t hwm_index;
  uint8_t hwm_bank;
  uint8_t hwm[8][256];
  WatchdogSim wdt;
  FanSim fans[2];
};

// The chipset: its watchdog's registers behind the base in the SMBus controller's function, which
// take a write only right after the unlock pair; the GPIO port and pads live in simulated memory.
struct ChipsetSim {
  uint8_t present;
  uint8_t variant;
  int32_t board_id;
  uint16_t wdt_base;
  uint8_t regs[0x1C];
  uint8_t unlock_state;  // 0 locked, 1 first byte seen, 2 the next register write is taken
  uint32_t refused_writes;
  uint32_t port_base;  // physical base of the companion port (board 55)
  WatchdogSim wdt;
};

struct SimState {
  uint32_t magic;
  uint32_t layout;
  uint32_t size;
  pthread_mutex_t mutex;  // process-shared, robust: guards every field below except the clocks
  // Simulated time = monotonic time + advanced time (advance_us) + skipped time (waits io_wait skipped);
  // the watchdogs count down on monotonic time + advanced time (sim_control.h).
  std::atomic<int64_t> skipped_ns;
  std::atomic<int64_t> advanced_ns;

  Identity identity;
  Cpu cpu;
  Faults faults;
  Backlight backlight;
  PowerEvents power;
  MsrEntry msrs[kMaxMsrs];
  PciFunction pci[kMaxPciFunctions];
  MemRegion mem[kMaxMemRegions];

  // Device models keep their registers here; each model owns one member.
  EcSim ec[2];  // the board's EC and, on the board with two, the second one
  SmbusSim smbus;
  EcI2cSim eciic;
  Sio1Sim sio1;
  Sio2Sim sio2;
  Sio5Sim sio5;
  ChipsetSim chipset;
  QvecSim qvec;
  SpeakerSim speaker;
};

static_assert(std::atomic<int64_t>::is_always_lock_free, "the shared clock must be lock-free");

}  // namespace zeb::sim
