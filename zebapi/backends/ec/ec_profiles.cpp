// SPDX-License-Identifier: MIT
// The EC boards' register maps. Most boards follow the common profile with small differences, so
// every profile is the common one (or a named variant of it) with its differences applied, computed
// at compile time.
#include "backends/ec/ec_profiles.h"

#include <iterator>

#include "core/flags.h"

namespace zeb {
namespace {

// Both halves are absent, so a test of either one finds the channel missing.
constexpr RegPair kNoPair{kAbsent, kAbsent};
constexpr Divider kNoDivider{0, 0};

// Value initialisation leaves zeros, and 0 is a real register (the common profile reads the CPU
// temperature there). Every register field therefore has to be set to kAbsent by hand; a register
// field added to EcMap needs a line here too, or it would look like register 0.
constexpr EcMap absent_map() {
  EcMap m{};
  for (int i = 0; i < 8; ++i) {
    // The fields are uint8_t, which holds 255 exactly, so comparing them with kAbsent still works.
    m.ec_gpio_dir_reg[i] = m.ec_gpio_data_reg[i] = kAbsent;
    m.ec_gpio_pin_ctrl[i] = m.ec_gpio_pin_data[i] = kAbsent;
    m.ec_gpio_pin_mask[i] = 0;
  }
  m.ec_wdt_ctrl_reg = m.ec_wdt_minutes_reg = m.ec_wdt_seconds_reg = kAbsent;
  for (int i = 0; i < 18; ++i) {
    m.ec_voltage_reg[i] = kNoPair;
    m.ec_voltage_divider[i] = kNoDivider;
  }
  for (RegPair& p : m.ec_current_reg) p = kNoPair;
  m.ec_temp0_reg = kNoPair;
  m.ec_temp1_reg = m.ec_temp6_reg = m.ec_cpu_temp_reg = kAbsent;
  for (int i = 0; i < 3; ++i) {
    m.ec_fan_speed_reg[i] = kNoPair;
    m.ec_fan_mode_reg[i] = m.ec_fan_duty_reg[i] = kAbsent;
    m.ec_smf_high_temp_reg[i] = m.ec_smf_extra_reg[i] = m.ec_smf_low_duty_reg[i] = kAbsent;
  }
  // No profile below changes the access method or the index port, so every map starts with these
  // two values.
  m.ram_method = EcRamMethod::kWindowE300;
  m.index_port = kIndexPort4E;
  return m;
}

// The defaults of a primary EC: watchdog, a few voltages, temperature 0, CPU temperature and fan
// slot 0 as EC-internal addresses (0x3xx = EC RAM 0xxx on a window board).
constexpr EcMap default_map() {
  // Starting from the absent map means that whatever is not named below stays absent, such as fan
  // slots 1 and 2 and all currents.
  EcMap m = absent_map();
  m.ec_wdt_ctrl_reg = 0x306;
  m.ec_wdt_minutes_reg = 0x307;
  m.ec_wdt_seconds_reg = 0x308;
  m.ec_voltage_reg[1] = {0x322, 0x323};
  m.ec_voltage_divider[1] = {6.49, 10};
  // Channel 2 gets only a divider here; its register pair stays absent until a profile supplies
  // one, as common() does.
  m.ec_voltage_divider[2] = {6.49, 10};
  m.ec_voltage_reg[3] = {0x32B, 0x32C};
  m.ec_voltage_divider[3] = {15, 10};
  m.ec_voltage_reg[4] = {0x320, 0x321};
  m.ec_voltage_divider[4] = {49.9, 10};
  m.ec_temp0_reg = {0x32D, 0x32E};
  m.ec_cpu_temp_reg = 0x30C;
  // ec_fan_speed() reads its pair from EC RAM and keeps the low 8 bits, so 0x30D reaches RAM
  // offset 0x0D.
  m.ec_fan_speed_reg[0] = {0x30D, 0x30E};
  // From here on the values are plain EC RAM offsets rather than 0x3xx addresses: ec_fan_duty()
  // casts the mode and duty registers to 8 bits.
  m.ec_fan_mode_reg[0] = 0x16;
  m.ec_fan_duty_reg[0] = 0x17;
  m.ec_smf_high_temp_reg[0] = 0x18;
  m.ec_smf_extra_reg[0] = 0x19;
  m.ec_smf_low_duty_reg[0] = 0x1A;
  return m;
}

// Entry 0 holds the number of sets and the entries after it the pins of each set: {8, 4} becomes
// 2, 8, 4 and then zeros. At most nine sets fit in the ten entries.
constexpr void gpio_sets(EcProfile& p, std::initializer_list<int32_t> pins_per_set) {
  // The profile is often a copy of another one, so its old layout is wiped first; otherwise a
  // shorter list would leave stale pin counts behind.
  for (int i = 0; i < 10; ++i) p.gpio_layout[i] = 0;
  int s = 0;
  for (int32_t pins : pins_per_set) p.gpio_layout[++s] = pins;
  p.gpio_layout[0] = s;
}

// Changes the layout and the registers but not the flags; a board that must also lose the GPIO
// flag clears it separately, as board 89 does.
constexpr void no_gpio(EcProfile& p) {
  gpio_sets(p, {});
  for (int i = 0; i < 8; ++i) p.map.ec_gpio_dir_reg[i] = p.map.ec_gpio_data_reg[i] = kAbsent;
}

constexpr EcProfile common() {
  EcProfile p{};
  // The watchdog registers and the fan control registers of slot 0 survive from the default map.
  // The sensors and fan speeds assigned below replace its 0x3xx addresses with EC RAM offsets.
  p.map = default_map();
  gpio_sets(p, {8});
  p.map.ec_gpio_dir_reg[0] = 0x2B;
  p.map.ec_gpio_data_reg[0] = 0x2C;
  // Pairs are written high byte first, and the high byte of these voltages sits at the higher
  // offset.
  p.map.ec_voltage_reg[0] = {0x21, 0x20};
  p.map.ec_voltage_divider[0] = kNoDivider;
  p.map.ec_voltage_reg[1] = {0x33, 0x32};
  p.map.ec_voltage_divider[1] = {6.49, 10};
  p.map.ec_voltage_reg[2] = {0x23, 0x22};
  p.map.ec_voltage_divider[2] = {10, 10};
  p.map.ec_voltage_reg[3] = {0x25, 0x24};
  p.map.ec_voltage_divider[3] = {22, 10};
  p.map.ec_voltage_reg[4] = {0x31, 0x30};
  p.map.ec_voltage_divider[4] = {56, 10};
  p.map.ec_temp0_reg = {0x03, 0x02};
  p.map.ec_cpu_temp_reg = 0x00;
  p.map.ec_fan_speed_reg[0] = {0x10, 0x11};
  // Slot 1 gets a speed but no mode or duty register, so its speed can be read while ec_fan_duty()
  // answers NOT_SUPPORT.
  p.map.ec_fan_speed_reg[1] = {0x12, 0x13};
  p.set_flags = kAvailEcI2c;
  return p;
}

// The profile comes in by value, so the base constant stays as it is. Changes nest from the inside
// out, and on the same field the outermost one wins.
template <class Change>
constexpr EcProfile with(EcProfile p, Change change) {
  change(p);
  return p;
}

// Differences that several boards share.
constexpr void swapped_fan_bytes(EcProfile& p) {
  // With 0xB0 in register 0x10 and 0x04 in 0x11, this order reads 4 * 256 + 176 = 1200 rpm; the
  // common order would give 45060.
  p.map.ec_fan_speed_reg[0] = {0x11, 0x10};
  p.map.ec_fan_speed_reg[1] = {0x13, 0x12};
}
// Has to follow swapped_fan_bytes() when both apply, because that function assigns slot 1 again.
constexpr void no_fan1(EcProfile& p) { p.map.ec_fan_speed_reg[1] = kNoPair; }
constexpr void no_cpu_temperature(EcProfile& p) { p.map.ec_cpu_temp_reg = kAbsent; }
constexpr void smart_fan(EcProfile& p) { p.set_flags |= kAvailEcSmf; }
// Assigns the access bits instead of adding to them, so bits set earlier on the same profile are
// lost.
constexpr void command_interface(EcProfile& p) { p.map.ec_access_bits = kCommandInterface; }
// Moves the flags from one mask to the other, so a flag such as the kAvailEcI2c that common() sets
// does not end up in both. Setting a flag after this call would not take it out of clear_flags
// again.
constexpr void clear(EcProfile& p, uint32_t flags) {
  p.clear_flags |= flags;
  p.set_flags &= ~flags;
}

// Whether one of the board's GPIO sets uses the EC RAM register.
constexpr bool gpio_register(const EcMap& m, int32_t reg) {
  // Unused GPIO sets hold 255 as well, so without the kAbsent test every absent sensor would seem
  // to share a GPIO register.
  for (int i = 0; i < 8; ++i)
    if (reg != kAbsent && (reg == m.ec_gpio_dir_reg[i] || reg == m.ec_gpio_data_reg[i])) return true;
  return false;
}
// One shared byte is enough, since half a reading is of no use.
constexpr bool on_gpio(const EcMap& m, const RegPair& r) {
  return gpio_register(m, r.high) || gpio_register(m, r.low);
}

// The GPIO wiring is the board's own: a voltage or current channel of the profile it starts from that
// would read one of its GPIO registers is not fitted on that board, and answers NOT_SUPPORT.
constexpr void gpio_owns_its_registers(EcProfile& p) {
  // Compares with the GPIO registers as they stand now, so a profile must assign those before it
  // calls this.
  EcMap& m = p.map;
  for (int i = 0; i < 18; ++i) {
    if (!on_gpio(m, m.ec_voltage_reg[i])) continue;
    m.ec_voltage_reg[i] = kNoPair;
    // The divider goes with the pair, so the channel ends up just as absent_map() would leave it.
    m.ec_voltage_divider[i] = kNoDivider;
  }
  for (RegPair& r : m.ec_current_reg)
    if (on_gpio(m, r)) r = kNoPair;
}

// No sensor or fan reading of a profile comes from a register its GPIO uses.
constexpr bool monitor_clear_of_gpio(const EcMap& m) {
  // Temperatures and fan speeds are checked here but not removed by gpio_owns_its_registers(), so
  // a clash there stops the build instead of silently dropping the reading.
  bool clear = !on_gpio(m, m.ec_temp0_reg) && !gpio_register(m, m.ec_temp1_reg) &&
               !gpio_register(m, m.ec_temp6_reg) && !gpio_register(m, m.ec_cpu_temp_reg);
  for (const RegPair& r : m.ec_voltage_reg) clear = clear && !on_gpio(m, r);
  for (const RegPair& r : m.ec_current_reg) clear = clear && !on_gpio(m, r);
  for (const RegPair& r : m.ec_fan_speed_reg) clear = clear && !on_gpio(m, r);
  return clear;
}

// Boards 6 to 10: EC RAM through the command interface, GPIO pin by pin through EC-internal
// registers, the watchdog and sensors through the default EC-internal registers.
constexpr EcProfile indirect(const int32_t (&ctrl)[8], const int32_t (&data)[8], const uint8_t (&mask)[8],
                             bool cpu_temperature) {
  EcProfile p = common();
  // Replacing the whole map drops the common RAM offsets and leaves the per-set GPIO registers
  // absent. Only the flags and the layout of one set of 8 pins remain from common().
  p.map = default_map();
  p.map.ec_access_bits = kSetOpsByPin | kIndirect | kVoltage0FromMsr | kCommandInterface;
  for (int i = 0; i < 8; ++i) {
    // Index i is the pin: with table A, pin 0 is controlled at 0x165C and its level is bit 4 (mask
    // 0x10) of 0x160A.
    p.map.ec_gpio_pin_ctrl[i] = ctrl[i];
    p.map.ec_gpio_pin_data[i] = data[i];
    p.map.ec_gpio_pin_mask[i] = mask[i];
  }
  p.map.ec_cpu_temp_reg = cpu_temperature ? 0x30C : 0;
  p.map.ec_fan_speed_reg[0] = {0x30D, 0x30E};
  p.map.ec_fan_speed_reg[1] = kNoPair;
  return p;
}

// The three A tables are read in parallel and must keep the same pin order. Pins share data
// registers: 0x160A serves pins 0, 5, 6 and 7, told apart by their masks 0x10, 0x01, 0x02 and
// 0x04.
constexpr int32_t kCtrlA[8] = {0x165C, 0x1646, 0x162D, 0x163B, 0x1637, 0x1658, 0x1659, 0x165A};
constexpr int32_t kDataA[8] = {0x160A, 0x1607, 0x1604, 0x1606, 0x1605, 0x160A, 0x160A, 0x160A};
constexpr uint8_t kMaskA[8] = {0x10, 0x40, 0x20, 0x08, 0x80, 0x01, 0x02, 0x04};
// Pins 5 to 7 use the same registers as in the A tables but in reverse: pin 5 here is pin 7 there,
// with control 0x165A and mask 0x04.
constexpr int32_t kCtrlB[8] = {0x164A, 0x1649, 0x1641, 0x1635, 0x1617, 0x165A, 0x1659, 0x1658};
constexpr int32_t kDataB[8] = {0x1608, 0x1608, 0x1607, 0x1605, 0x1601, 0x160A, 0x160A, 0x160A};
constexpr uint8_t kMaskB[8] = {0x04, 0x02, 0x02, 0x20, 0x80, 0x04, 0x02, 0x01};

// The two LAN-bypass boards: three fan slots, temperature 6, LEDs and the bypass timer.
constexpr EcProfile lan_bypass() {
  return with(common(), [](EcProfile& p) {
    // This also frees 0x2B and 0x2C, which board 116 uses for voltage 16; with the common GPIO
    // registers still in place the check at the end would reject that board.
    no_gpio(p);
    for (int slot = 0; slot < 3; ++slot) {
      // The control blocks lie 0x10 apart: slot 0 starts at 0x16, slot 1 at 0x26 and slot 2 at
      // 0x36, so the duty of slot 2 is at 0x37.
      const int32_t base = 0x16 + 0x10 * slot;
      p.map.ec_fan_mode_reg[slot] = base;
      p.map.ec_fan_duty_reg[slot] = base + 1;
      p.map.ec_smf_high_temp_reg[slot] = base + 2;
      p.map.ec_smf_extra_reg[slot] = base + 3;
    }
    p.map.ec_smf_low_duty_reg[0] = 0x1A;
    p.map.ec_fan_speed_reg[0] = {0x11, 0x10};
    p.map.ec_fan_speed_reg[1] = {0x13, 0x12};
    // Slot 2 belongs to fan 3; the slots are not fan numbers.
    p.map.ec_fan_speed_reg[2] = {0x15, 0x14};
    p.map.ec_temp6_reg = 0x05;
    p.set_flags |= kAvailEcSmf | kAvailLed;
    p.reads_lan_bypass_timer = true;
  });
}

// The table below stores addresses of these constants, so they have to live at namespace scope.
constexpr EcProfile kCommon = common();
constexpr EcProfile kSwapped = with(kCommon, swapped_fan_bytes);
constexpr EcProfile kSmartFan = with(kCommon, smart_fan);
constexpr EcProfile kSwappedSmartFan = with(kSwapped, smart_fan);
// The GPIO flag is left alone here; only the layout and the registers are emptied.
constexpr EcProfile kNoGpio = with(kCommon, no_gpio);

constexpr EcProfile kBoard6 = indirect(kCtrlA, kDataA, kMaskA, true);  // also 8
constexpr EcProfile kBoard7 = indirect(kCtrlB, kDataB, kMaskB, false);  // also 9
constexpr EcProfile kBoard10 = indirect(kCtrlA, kDataA, kMaskA, false);
constexpr EcProfile kBoard13 = with(kSmartFan, [](EcProfile& p) { p.map.ec_voltage_divider[4] = {49.9, 10}; });
constexpr EcProfile kBoard22 = with(kSwapped, no_fan1);
constexpr EcProfile kBoard36 = with(kCommon, [](EcProfile& p) {
  no_fan1(p);
  p.set_flags |= kAvailPlatformVersion;
});
constexpr EcProfile kBoard39 = with(kCommon, [](EcProfile& p) {
  no_cpu_temperature(p);
  clear(p, kAvailSmbus | kAvailEcI2c);
});
constexpr EcProfile kBoard46 = with(kCommon, [](EcProfile& p) {
  no_fan1(p);
  clear(p, kAvailEcI2c);
});
constexpr EcProfile kBoard49 = with(kSwapped, no_fan1);
constexpr EcProfile kBoard52 = with(kCommon, [](EcProfile& p) {
  // The access bits only select the command interface; the sensors keep the RAM offsets of the
  // common profile.
  command_interface(p);
  p.map.ec_voltage_reg[4] = kNoPair;
  clear(p, kAvailSmbus);
});
constexpr EcProfile kBoard54 = with(kCommon, [](EcProfile& p) {
  command_interface(p);
  p.map.ec_voltage_reg[3] = kNoPair;
  p.set_flags |= kAvailBrightness;
  clear(p, kAvailEcI2c);
});
constexpr EcProfile kBoard65 = with(kCommon, [](EcProfile& p) {
  // The GPIO registers stay in the map although the flag is cleared, so the register check still
  // treats 0x2B and 0x2C as taken.
  clear(p, kAvailGpio | kAvailSpeaker);
  p.set_flags |= kAvailEcSmf;
});
constexpr EcProfile kBoard66 = with(kCommon, [](EcProfile& p) {
  p.map.ec_voltage_reg[4] = kNoPair;
  clear(p, kAvailGpio);
});
constexpr EcProfile kBoard73 = with(kSwapped, [](EcProfile& p) { clear(p, kAvailSmbus); });
constexpr EcProfile kBoard76 = with(kSmartFan, [](EcProfile& p) {
  gpio_sets(p, {8, 8, 8, 8, 8});
  // Five sets share three direction registers: sets 3 and 4 keep kAbsent there and have only a
  // data register.
  const uint8_t dir[] = {0x2B, 0x30, 0x31};
  const uint8_t data[] = {0x2C, 0x32, 0x33, 0x34, 0x35};
  for (int i = 0; i < 3; ++i) p.map.ec_gpio_dir_reg[i] = dir[i];
  for (int i = 0; i < 5; ++i) p.map.ec_gpio_data_reg[i] = data[i];
  // Voltage 1 reads 0x33 and 0x32, voltage 4 reads 0x31 and 0x30, and all four now belong to GPIO.
  // The call comes last because it needs the registers assigned above.
  gpio_owns_its_registers(p);  // voltages 1 and 4 of the common profile
});
constexpr EcProfile kBoard79 = with(kSmartFan, [](EcProfile& p) { p.map.ec_voltage_divider[3] = {15, 10}; });
// Only the pin count shrinks; the set keeps the common registers 0x2B and 0x2C.
constexpr EcProfile kOnePin = with(kSmartFan, [](EcProfile& p) { gpio_sets(p, {1}); });  // 84
constexpr EcProfile kBoard88 = with(kCommon, [](EcProfile& p) {
  no_cpu_temperature(p);
  clear(p, kAvailSmbus);
});
// Starts from the profile without GPIO, so the flag and the map agree.
constexpr EcProfile kBoard89 = with(kNoGpio, [](EcProfile& p) { clear(p, kAvailGpio | kAvailEcI2c); });
constexpr EcProfile kBoard90 = with(kCommon, [](EcProfile& p) {
  gpio_sets(p, {1});
  no_cpu_temperature(p);
});
constexpr EcProfile kBoard95 = with(kCommon, [](EcProfile& p) {
  p.map.ec_fan_speed_reg[0] = {0x30D, 0x30E};
  clear(p, kAvailFan | kAvailEcI2c);
});
constexpr EcProfile kBoard96 = with(kCommon, [](EcProfile& p) {
  command_interface(p);
  clear(p, kAvailSmbus);
});
constexpr EcProfile kBoard98 = with(kSmartFan, [](EcProfile& p) {
  p.map.ec_voltage_divider[4] = {10, 10};
  clear(p, kAvailEcI2c);
});
constexpr EcProfile kTwoSets = with(kCommon, [](EcProfile& p) {  // 107; 111 and 119 add the smart fan
  // Gives the layout 2, 8, 4: the second set has four pins and needs the register pair added
  // below.
  gpio_sets(p, {8, 4});
  p.map.ec_gpio_dir_reg[1] = 0x1B;
  p.map.ec_gpio_data_reg[1] = 0x1C;
});
constexpr EcProfile kTwoSetsSmartFan = with(kTwoSets, smart_fan);
constexpr EcProfile kBoard109 = with(kCommon, [](EcProfile& p) {
  no_fan1(p);
  clear(p, kAvailSmbus | kAvailEcI2c | kAvailFan);
});
// The two slots trade places: slot 0 takes the control block at 0x26 and the speed at 0x13/0x12,
// slot 1 the block at 0x16 and the speed at 0x11/0x10.
constexpr EcProfile kTwoFanSlots = with(kSmartFan, [](EcProfile& p) {  // 113 to 115
  p.map.ec_fan_mode_reg[0] = 0x26;
  p.map.ec_fan_duty_reg[0] = 0x27;
  p.map.ec_smf_high_temp_reg[0] = 0x28;
  p.map.ec_smf_extra_reg[0] = 0x29;
  p.map.ec_fan_mode_reg[1] = 0x16;
  p.map.ec_fan_duty_reg[1] = 0x17;
  p.map.ec_smf_high_temp_reg[1] = 0x18;
  p.map.ec_smf_extra_reg[1] = 0x19;
  p.map.ec_smf_low_duty_reg[1] = 0x1A;
  p.map.ec_fan_speed_reg[0] = {0x13, 0x12};
  p.map.ec_fan_speed_reg[1] = {0x11, 0x10};
});
constexpr EcProfile kBoard116 = with(lan_bypass(), [](EcProfile& p) {
  p.set_flags |= kAvailButton;
  // Channel 4 moves to 0x1B/0x1C, and its common pair 0x31/0x30 is read as channel 6 instead.
  p.map.ec_voltage_reg[4] = {0x1B, 0x1C};
  // A negative top is a real divider; only two zeros mean that there is none.
  p.map.ec_voltage_divider[4] = {-1977, 3000};
  p.map.ec_voltage_reg[16] = {0x2B, 0x2C};
  p.map.ec_voltage_divider[16] = {-1977, 3000};
  p.map.ec_voltage_reg[6] = {0x31, 0x30};
  p.map.ec_voltage_divider[6] = {10, 10};
});
constexpr EcProfile kBoard117 = with(lan_bypass(), [](EcProfile& p) {
  p.map.ec_current_reg[0] = {0x76, 0x77};
  p.map.ec_current_reg[1] = {0x78, 0x79};
  p.set_flags |= kAvailCurrent;
});

// The second EC of board 95 carries the extra voltage, current and fan inputs.
constexpr EcProfile kSecondEc95 = [] {
  EcProfile p{};
  p.map = absent_map();
  const struct {
    int channel;
    RegPair reg;
    Divider divider;
  } volts[] = {{5, {0x33, 0x32}, {56, 10}},  {6, {0x21, 0x20}, {10, 10}},  {9, {0x23, 0x22}, {10, 10}},
               {10, {0x25, 0x24}, {22, 10}}, {16, {0x31, 0x30}, {56, 10}}, {13, {0x65, 0x64}, kNoDivider},
               {14, {0x69, 0x68}, kNoDivider}, {15, {0x6D, 0x6C}, kNoDivider}, {17, {0x5B, 0x5A}, kNoDivider}};
  // The channel numbers are scattered, so the list carries them along: its first entry fills
  // channel 5 from 0x33/0x32 with the divider {56, 10}.
  for (const auto& v : volts) {
    p.map.ec_voltage_reg[v.channel] = v.reg;
    p.map.ec_voltage_divider[v.channel] = v.divider;
  }
  p.map.ec_current_reg[2] = {0x67, 0x66};
  p.map.ec_current_reg[3] = {0x6B, 0x6A};
  p.map.ec_current_reg[4] = {0x6F, 0x6E};
  p.map.ec_current_reg[5] = {0x5D, 0x5C};
  // Only slot 1 is filled, with its control block at 0x26; slots 0 and 2 stay absent on this EC.
  p.map.ec_fan_speed_reg[1] = {0x13, 0x12};
  p.map.ec_fan_mode_reg[1] = 0x26;
  p.map.ec_fan_duty_reg[1] = 0x27;
  p.map.ec_smf_high_temp_reg[1] = 0x28;
  p.map.ec_smf_extra_reg[1] = 0x29;
  p.map.ec_smf_low_duty_reg[1] = 0x2A;
  return p;
}();

struct ProfileEntry {
  int32_t board_id;
  const EcProfile* profile;
};

// Every EC board id of the board table. Ids sharing a profile are boards of one design.
constexpr ProfileEntry kProfiles[] = {
    {5, &kNoGpio},          {6, &kBoard6},          {7, &kBoard7},          {8, &kBoard6},
    {9, &kBoard7},          {10, &kBoard10},        {11, &kSwapped},        {12, &kSwapped},
    {13, &kBoard13},        {22, &kBoard22},        {34, &kSwapped},        {35, &kSwapped},
    {36, &kBoard36},        {39, &kBoard39},        {46, &kBoard46},        {49, &kBoard49},
    {52, &kBoard52},        {54, &kBoard54},        {65, &kBoard65},        {66, &kBoard66},
    {68, &kSwapped},        {71, &kSwapped},        {72, &kSwapped},        {73, &kBoard73},
    {75, &kNoGpio},         {76, &kBoard76},        {77, &kSwapped},        {78, &kSwapped},
    {79, &kBoard79},        {80, &kSwapped},        {81, &kSwappedSmartFan}, {82, &kSmartFan},
    {83, &kSmartFan},       {84, &kOnePin},         {85, &kSwappedSmartFan}, {86, &kSwappedSmartFan},
    {88, &kBoard88},        {89, &kBoard89},        {90, &kBoard90},        {91, &kSmartFan},
    {92, &kSwapped},        {94, &kSwapped},        {95, &kBoard95},        {96, &kBoard96},
    {97, &kSmartFan},       {98, &kBoard98},        {102, &kCommon},        {106, &kCommon},
    {107, &kTwoSets},       {109, &kBoard109},      {110, &kSmartFan},      {111, &kTwoSetsSmartFan},
    {112, &kCommon},        {113, &kTwoFanSlots},   {114, &kTwoFanSlots},   {115, &kTwoFanSlots},
    {116, &kBoard116},      {117, &kBoard117},      {119, &kTwoSetsSmartFan},
};

// Looks at slot 0 only, so boards 22 and 49, which lack fan slot 1, still count. Boards 113 to 115
// do not, because their slot 0 reads 0x13/0x12.
constexpr bool swapped(const EcProfile& p) {
  return p.map.ec_fan_speed_reg[0].high == 0x11 && p.map.ec_fan_speed_reg[0].low == 0x10;
}
constexpr int count_swapped() {
  int n = 0;
  for (const ProfileEntry& e : kProfiles) n += swapped(*e.profile) ? 1 : 0;
  return n;
}
// Adding or removing a board means changing this number too, which catches an entry lost in an
// edit.
static_assert(std::size(kProfiles) == 59);

// The boards on which a profile turns a flag on or off, exactly.
template <size_t N>
constexpr bool flag_on_exactly(uint32_t flag, bool set, const int32_t (&ids)[N]) {
  // Fails in both directions: when a board has the flag but is not listed, and when a listed
  // board's profile lacks it. A change to a shared profile is thus caught for each board that uses
  // it.
  for (const ProfileEntry& e : kProfiles) {
    const bool has = ((set ? e.profile->set_flags : e.profile->clear_flags) & flag) != 0;
    bool listed = false;
    for (int32_t id : ids) listed = listed || id == e.board_id;
    if (has != listed) return false;
  }
  return true;
}
// These lists are written out separately from the profiles; a flag change has to be made in both
// places before the build passes.
constexpr int32_t kSmartFanBoards[] = {13, 65, 76, 79, 81, 82, 83, 84, 85, 86, 91,
                                       97, 98, 110, 111, 113, 114, 115, 116, 117, 119};
constexpr int32_t kNoSmbusBoards[] = {39, 52, 73, 88, 96, 109};
constexpr int32_t kNoEcI2cBoards[] = {39, 46, 54, 89, 95, 98, 109};
constexpr int32_t kNoFanBoards[] = {95, 109};
constexpr int32_t kPlatformVersionBoards[] = {36};
static_assert(flag_on_exactly(kAvailEcSmf, true, kSmartFanBoards));
static_assert(flag_on_exactly(kAvailSmbus, false, kNoSmbusBoards));
static_assert(flag_on_exactly(kAvailEcI2c, false, kNoEcI2cBoards));
static_assert(flag_on_exactly(kAvailFan, false, kNoFanBoards));
static_assert(flag_on_exactly(kAvailPlatformVersion, true, kPlatformVersionBoards));
// Twelve boards use kSwapped and three kSwappedSmartFan; boards 22, 49, 73, 116 and 117 make it
// twenty.
static_assert(count_swapped() == 20, "fan-speed bytes are swapped on twenty boards");
constexpr bool monitors_clear_of_gpio() {
  for (const ProfileEntry& e : kProfiles)
    if (!monitor_clear_of_gpio(e.profile->map)) return false;
  // The second EC of board 95 is not in the table, so it is checked on its own.
  return monitor_clear_of_gpio(kSecondEc95.map);
}
static_assert(monitors_clear_of_gpio(), "a monitor channel reads a GPIO register");

}  // namespace

// Both maps are returned by value, so a caller can alter its copy without touching the profiles.
EcMap ec_default_map() { return default_map(); }
EcMap ec_absent_map() { return absent_map(); }

// A plain search in table order. An id without an entry gives nullptr, which the caller must test
// for; a found profile is a shared constant that lasts as long as the program.
const EcProfile* ec_profile(int32_t board_id) {
  for (const ProfileEntry& e : kProfiles)
    if (e.board_id == board_id) return e.profile;
  return nullptr;
}

// Any board but 95 gets nullptr, meaning that there is no second EC profile.
const EcProfile* ec_second_profile(int32_t board_id) { return board_id == 95 ? &kSecondEc95 : nullptr; }

}  // namespace zeb
