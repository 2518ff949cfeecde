// SPDX-License-Identifier: MIT
// The EC configuration step: register map, GPIO layout and flags of one EC context.
#include <cstdio>
#include <cstring>

#include "backends/ec/ec_access.h"
#include "backends/ec/ec_backend.h"
#include "backends/ec/ec_profiles.h"
#include "core/flags.h"

namespace zeb {
namespace {

// Fills an EC context in layers: defaults first, then the board's profile if one is found, then
// the index port and RAM access method. ec_configure chooses the primary or second-EC path by
// is_secondary. The order matters on the primary, where the LAN-bypass times are read from EC RAM
// into the shared EcLibraryState and need the access method in force by then.
constexpr uint8_t kLanBypassSecondsOffset = 0x52;
constexpr uint8_t kLanBypassMinutesOffset = 0x51;

// What every EC configuration starts from; the watchdog unit is kept.
void reset(BoardContext& c, int32_t ec_i2c, const EcMap& map) {
  c.avail_ec_i2c = ec_i2c;
  c.avail_ec_smf = 0;
  c.wdt_timeout = 0;
  c.wdt_running = 0;
  const uint8_t range[4] = {1, 255, 1, 255};
  std::memcpy(c.wdt_range, range, sizeof range);
  std::memset(c.gpio_layout, 0, sizeof c.gpio_layout);
  ec_map(c) = map;
}

void apply(BoardContext& c, const EcProfile& p) {
  EcMap& m = ec_map(c);
  // The whole-map assignment below would overwrite these two, so they are carried across it.
  const EcRamMethod method = m.ram_method;
  const uint16_t index = m.index_port;
  m = p.map;
  m.ram_method = method;
  m.index_port = index;
  std::memcpy(c.gpio_layout, p.gpio_layout, sizeof c.gpio_layout);
  change_flags(c, p.set_flags, p.clear_flags);
}

void configure_primary(BoardContext& c) {
  reset(c, 1, ec_default_map());
  const EcProfile* profile = ec_profile(c.board_id);
  if (profile != nullptr) apply(c, *profile);
  EcMap& m = ec_map(c);
  // Must follow apply, because a profile can replace the access bits tested here.
  m.ram_method = (m.ec_access_bits & kCommandInterface) ? EcRamMethod::kCommand : EcRamMethod::kWindowE300;
  m.index_port = kIndexPort4E;
  if (profile != nullptr && profile->reads_lan_bypass_timer) {
    EcLibraryState& s = ec_library_state();
    s.lan_bypass_seconds = ec_ram_read(c, kLanBypassSecondsOffset);
    s.lan_bypass_minutes = ec_ram_read(c, kLanBypassMinutesOffset);
  }
}

void configure_second(BoardContext& c) {
  reset(c, 0, ec_absent_map());
  // Without a profile the second EC keeps the absent map and gains none of the availability flags
  // below.
  if (const EcProfile* profile = ec_second_profile(c.board_id)) {
    apply(c, *profile);
    change_flags(c, kAvailBoard | kAvailFan | kAvailVoltage | kAvailCurrent | kAvailEcSmf, 0);
  }
  ec_map(c).index_port = kIndexPort2E;
  ec_map(c).ram_method = EcRamMethod::kWindow6300;
}

}  // namespace

void ec_configure(BoardContext& c) {
  if (c.is_secondary == 0) configure_primary(c);
  else if (c.is_secondary == 1) configure_second(c);
  else std::fputs("ZEB Error! EC Config Error!\n", stderr);  // a diagnostic: never in a program's output
}

}  // namespace zeb
