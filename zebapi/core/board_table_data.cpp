// SPDX-License-Identifier: MIT
// The built-in board table: one row per supported product name, matched first-to-last by prefix.
//
// Rows are grouped by the primary back-end (embedded controller, Super I/O type 1, type 2, chipset,
// Super I/O type 5) and ordered by board id inside a group. The order is part of the data: two rows
// carry a name that extends an earlier row's prefix, so they can never be selected; they stay in the
// table as delivered and the checks at the end pin that down so a reordering cannot wake them up.
//
// Product prefixes are the id in three digits plus a letter per product name of the same board,
// so two names of one family never prefix each other by accident.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>

#include "core/board_row_builder.h"
#include "core/board_table.h"

namespace zeb {
namespace {

// Most rows name only their identity columns; these keep the table to one line per product.
constexpr RowBuilder ec(const char* name, int32_t platform, int32_t board_id) {
  return RowBuilder(name, kEc, 1, platform, board_id);
}
constexpr RowBuilder sio1(const char* name, int32_t variant, int32_t platform, int32_t board_id) {
  return RowBuilder(name, kSuperIo1, variant, platform, board_id);
}
constexpr RowBuilder sio2(const char* name, int32_t variant, int32_t platform, int32_t board_id) {
  return RowBuilder(name, kSuperIo2, variant, platform, board_id);
}
constexpr RowBuilder chipset(const char* name, int32_t variant, int32_t platform, int32_t board_id) {
  return RowBuilder(name, kChipset4, variant, platform, board_id);
}
// The type-5 chip keys everything on the board id; its variant column stays 0.
constexpr RowBuilder sio5(const char* name, int32_t platform, int32_t board_id) {
  return RowBuilder(name, kSuperIo5, 0, platform, board_id);
}

// CPU-temperature code that reads the thermal sensor on the SMBus instead of any back-end.
constexpr int32_t kCpuTemperatureSmbusSensor = 1;
// LED implementations.
constexpr int32_t kEcLeds = 3;
constexpr int32_t kChipsetLeds = 8;

}  // namespace

constexpr BoardRow kBoardTable[169] = {
    // Embedded-controller boards. Every id here has an EC register profile; the platform code
    // follows the chipset generation of each board.
    ec("ZB-EC005A", 2, 5),
    ec("ZB-EC006A", 3, 6),
    ec("ZB-EC006B", 3, 6),
    ec("ZB-EC007A", 3, 7),
    ec("ZB-EC007B", 3, 7),
    ec("ZB-EC008A", 4, 8),
    ec("ZB-EC008B", 4, 8),
    ec("ZB-EC009A", 4, 9),
    ec("ZB-EC009B", 4, 9),
    ec("ZB-EC010A", 5, 10),
    ec("ZB-EC010B", 5, 10),
    ec("ZB-EC011A", 5, 11),
    ec("ZB-EC011B", 5, 11),
    ec("ZB-EC012A", 6, 12),
    ec("ZB-EC012B", 6, 12),
    ec("ZB-EC012C", 6, 12),
    ec("ZB-EC013A", 7, 13),
    ec("ZB-EC013B", 7, 13),
    ec("ZB-EC022A", 7, 22),
    ec("ZB-EC022B", 7, 22),
    ec("ZB-EC034A", 6, 34),
    ec("ZB-EC034B", 6, 34),
    ec("ZB-EC035A", 6, 35),
    ec("ZB-EC035B", 6, 35),
    ec("ZB-EC036A", 8, 36),
    ec("ZB-EC039A", 23, 39),
    ec("ZB-EC046A", 8, 46),
    ec("ZB-EC049A", 9, 49),
    ec("ZB-EC052A", 9, 52),
    ec("ZB-EC052B", 9, 52),
    ec("ZB-EC054A", 10, 54),
    ec("ZB-EC054B", 10, 54),
    // Board 65: the power-supply controller behind the vendor driver owns fans 7 and 8, voltages
    // 11 and 12 and temperatures 4 and 5; the main EC keeps everything else.
    RowBuilder("ZB-EC065A", kEc, 2, 12, 65)
        .secondary(kEcDriver, 1).gpio(kEc)
        .fans({kRouteSplit, kEc, 0, 0, 0, 0, 0, 0, kEcDriver, kEcDriver})
        .voltages({kRouteSplit, kEc, kEc, kEc, kEc, kEc, 0, 0, 0, 0, 0, 0, kEcDriver, kEcDriver})
        .temperatures({kRouteSplit, kEc, 0, 0, 0, kEcDriver, kEcDriver}),
    // Board 66 has no GPIO of its own and nothing else to take it over, so its GPIO family is
    // routed away from the EC and reports "not supported".
    ec("ZB-EC066A", 12, 66).gpio(kRouteSecondary),
    ec("ZB-EC068A", 13, 68),
    ec("ZB-EC068B", 13, 68),
    ec("ZB-EC071A", 11, 71),
    ec("ZB-EC071B", 11, 71),
    ec("ZB-EC072A", 11, 72),
    ec("ZB-EC072B", 11, 72),
    ec("ZB-EC073A", 14, 73),
    ec("ZB-EC073B", 14, 73),
    ec("ZB-EC075A", 13, 75),
    ec("ZB-EC075B", 13, 75),
    ec("ZB-EC076A", 15, 76),
    ec("ZB-EC076B", 15, 76),
    ec("ZB-EC077A", 15, 77),
    ec("ZB-EC077B", 15, 77),
    // Never selected: "ZB-EC077A" above already takes every name that starts like this one.
    ec("ZB-EC077A-LP", 15, 77),
    ec("ZB-EC078A", 16, 78),
    ec("ZB-EC078B", 16, 78),
    ec("ZB-EC079A", 16, 79),
    ec("ZB-EC079B", 16, 79),
    ec("ZB-EC080A", 14, 80),
    ec("ZB-EC080B", 14, 80),
    ec("ZB-EC081A", 17, 81),
    ec("ZB-EC081B", 17, 81),
    ec("ZB-EC082A", 17, 82),
    ec("ZB-EC082B", 17, 82),
    ec("ZB-EC082C", 17, 82),
    ec("ZB-EC083A", 18, 83),
    ec("ZB-EC083B", 18, 83),
    // Board 84: the EC has a single one-pin set, the type-2 chip adds its sets after it and
    // measures the fans, the board temperatures and voltages 2 to 4 and 6. The CPU temperature
    // stays with the EC.
    RowBuilder("ZB-EC084A", kEc, 2, 15, 84)
        .secondary(kSuperIo2, 1).gpio(kRouteSplit).fans({kSuperIo2})
        .voltages({kRouteSplit, kEc, kEc, kSuperIo2, kSuperIo2, kSuperIo2, 0, kSuperIo2})
        .temperatures({kSuperIo2}).cpu_temperature(kEc),
    ec("ZB-EC085A", 18, 85),
    ec("ZB-EC085B", 18, 85),
    ec("ZB-EC086A", 18, 86),
    ec("ZB-EC086B", 18, 86),
    // Board 88: nine GPIO sets and both fan tachometers sit on the type-5 chip.
    ec("ZB-EC088A", 16, 88).secondary(kSuperIo5, 0).gpio(kSuperIo5).fans({kSuperIo5}),
    ec("ZB-EC089A", 11, 89),
    ec("ZB-EC089B", 11, 89),
    // Board 90: the EC's one-pin set, then the two pad-configured chipset sets.
    ec("ZB-EC090A", 19, 90).secondary(kChipset4, 11).gpio(kRouteSplit),
    ec("ZB-EC091A", 17, 91),
    ec("ZB-EC091B", 17, 91),
    ec("ZB-EC092A", 19, 92),
    ec("ZB-EC092B", 19, 92),
    ec("ZB-EC094A", 20, 94),
    ec("ZB-EC094B", 20, 94),
    // Board 95: the second EC drives the fans and measures the power rails it is wired to;
    // channels it has no input for stay on the first EC.
    ec("ZB-EC095A", 17, 95)
        .secondary(kSecondEc, 1)
        .fans({kSecondEc})
        .voltages({kRouteSplit,
                   kEc, kEc, kEc, kEc, kEc,                         // voltages 0-4
                   kSecondEc, kSecondEc,                            // 5, 6
                   0, 0,                                            // 7, 8: no input on either EC
                   kSecondEc, kSecondEc,                            // 9, 10
                   0, 0,                                            // 11, 12
                   kSecondEc, kSecondEc, kSecondEc, kSecondEc, kSecondEc,  // 13-17
                   0,                                               // voltage 18, also current 0
                   0,                                               // current 1
                   kSecondEc, kSecondEc, kSecondEc, kSecondEc}),    // currents 2-5
    ec("ZB-EC096A", 10, 96),
    ec("ZB-EC096B", 10, 96),
    ec("ZB-EC097A", 17, 97),
    ec("ZB-EC097B", 17, 97),
    ec("ZB-EC098A", 20, 98),
    ec("ZB-EC098B", 20, 98),
    ec("ZB-EC102A", 21, 102),
    ec("ZB-EC106A", 21, 106),
    ec("ZB-EC106B", 21, 106),
    ec("ZB-EC107A", 21, 107),
    ec("ZB-EC107B", 21, 107),
    ec("ZB-EC107C", 21, 107),
    ec("ZB-EC109A", 14, 109),
    ec("ZB-EC110A", 22, 110),
    ec("ZB-EC110B", 22, 110),
    ec("ZB-EC111A", 22, 111),
    ec("ZB-EC111B", 22, 111),
    ec("ZB-EC112A", 20, 112),
    ec("ZB-EC112B", 20, 112),
    ec("ZB-EC113A", 22, 113),
    ec("ZB-EC113B", 22, 113),
    ec("ZB-EC114A", 23, 114),
    ec("ZB-EC114B", 23, 114),
    // The AMD boards.
    ec("ZB-EC115A", 1001, 115),
    ec("ZB-EC115B", 1001, 115),
    // The LAN-bypass boards: LEDs on chipset GPIO pins for 116, on the EC for 117.
    ec("ZB-EC116A", 1001, 116).led(kChipsetLeds),
    ec("ZB-EC117A", 22, 117).led(kEcLeds),
    ec("ZB-EC119A", 23, 119),
    ec("ZB-EC119B", 23, 119),

    // Super I/O type 1; the variant is the chip generation.
    sio1("TRX-Q001A", 0, 0, 1),
    sio1("TRX-Q001B", 0, 0, 1),
    sio1("TRX-Q002A", 0, 1, 2),
    sio1("TRX-Q003A", 1, 1, 3),
    sio1("TRX-Q004A", 1, 0, 4),
    sio1("TRX-Q004B", 1, 0, 4),
    sio1("TRX-Q014A", 2, 2, 14),
    sio1("TRX-Q015A", 2, 2, 15),
    sio1("TRX-Q015B", 2, 2, 15),
    sio1("TRX-Q016A", 2, 3, 16),
    sio1("TRX-Q017A", 3, 3, 17),
    sio1("TRX-Q018A", 3, 4, 18),
    sio1("TRX-Q018B", 3, 4, 18),
    sio1("TRX-Q019A", 4, 4, 19),
    sio1("TRX-Q020A", 4, 5, 20),
    sio1("TRX-Q023A", 4, 5, 23),
    sio1("TRX-Q025A", 0, 6, 25),
    sio1("TRX-Q026A", 3, 6, 26),
    sio1("TRX-Q027A", 2, 7, 27),
    sio1("TRX-Q028A", 4, 7, 28),
    sio1("TRX-Q029A", 0, 8, 29),
    sio1("TRX-Q030A", 5, 8, 30),
    // Never selected: "TRX-Q030A" above takes it.
    sio1("TRX-Q030A-E", 5, 8, 30),
    sio1("TRX-Q031A", 5, 9, 31),
    sio1("TRX-Q032A", 5, 10, 32),
    sio1("TRX-Q033A", 0, 2, 33),
    sio1("TRX-Q037A", 5, 12, 37),
    sio1("TRX-Q038A", 5, 13, 38),
    sio1("TRX-Q038B", 5, 13, 38),
    sio1("TRX-Q040A", 5, 14, 40),
    sio1("TRX-Q041A", 3, 14, 41),
    sio1("TRX-Q042A", 5, 15, 42),
    sio1("TRX-Q043A", 5, 16, 43),
    sio1("TRX-Q044A", 5, 18, 44),
    sio1("TRX-Q053A", 0, 3, 53),
    // GPIO of these three comes from the SMBus expander, not from the chip.
    sio1("TRX-Q101A", 5, 18, 101).gpio(kRouteExpander),
    sio1("TRX-Q103A", 5, 19, 103).gpio(kRouteExpander),
    sio1("TRX-Q105A", 5, 20, 105).gpio(kRouteExpander),

    // Super I/O type 2; the variant picks the ADC scale.
    sio2("KVS-M021A", 1, 2, 21),
    sio2("KVS-M021B", 1, 2, 21),
    sio2("KVS-M024A", 1, 1, 24),
    sio2("KVS-M045A", 0, 0, 45),
    sio2("KVS-M047A", 0, 3, 47),
    sio2("KVS-M048A", 0, 3, 48),
    sio2("KVS-M048B", 0, 3, 48),
    sio2("KVS-M050A", 2, 4, 50),
    sio2("KVS-M051A", 2, 4, 51),
    sio2("KVS-M057A", 3, 5, 57),
    sio2("KVS-M058A", 3, 5, 58),
    sio2("KVS-M059A", 4, 6, 59),
    sio2("KVS-M059B", 4, 6, 59),
    sio2("KVS-M060A", 4, 6, 60),
    // Board 61's chip reads no CPU diode; a sensor on the SMBus does.
    sio2("KVS-M061A", 0, 7, 61).cpu_temperature(kCpuTemperatureSmbusSensor),
    sio2("KVS-M061B", 0, 7, 61).cpu_temperature(kCpuTemperatureSmbusSensor),
    sio2("KVS-M062A", 1, 8, 62),
    sio2("KVS-M063A", 3, 14, 63),
    sio2("KVS-M064A", 4, 23, 64),

    // Chipset back-end as primary. Board 55 has the chipset watchdog and the 8-bit port of the
    // companion chip; board 56 has only the chipset watchdog and gets GPIO and the whole monitor
    // from a type-2 Super I/O. Its watchdog stays on the chipset because no row moves the watchdog.
    // Both are on the platform whose SMBus sits in the LPC bridge, the function that also holds
    // the watchdog base the chipset back-end reads.
    chipset("CPX-N055A", 1, 1, 55),
    RowBuilder("CPX-N056A", kChipset4, 1, 0, 56)
        .secondary(kSuperIo2, 1).gpio(kSuperIo2).fans({kSuperIo2}).voltages({kSuperIo2})
        .temperatures({kSuperIo2}).cpu_temperature(kSuperIo2),

    // Super I/O type 5. Boards 74 and 118 take their GPIO from the SMBus expander. Board 74 also
    // names the chipset function of variant 17, which is what offers its EC I2C family; the family
    // is routed there, and as the chipset has no EC I2C operation its calls answer "not supported".
    sio5("NVF-G074A", 13, 74).secondary(kChipset4, 17).gpio(kRouteExpander).ec_i2c(kChipset4),
    sio5("NVF-G100A", 16, 100),
    sio5("NVF-G118A", 20, 118).gpio(kRouteExpander),
};

std::span<const BoardRow> board_table() { return kBoardTable; }

// ---------------------------------------------------------------------------------------------
// Compile-time checks of the table's shape. A wrong edit of the data fails the build here instead
// of misrouting a feature on one board in the field.
namespace {

constexpr int text_length(const char* s) {
  int n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

constexpr bool starts_with(const char* s, const char* prefix) {
  for (int i = 0; prefix[i] != '\0'; ++i)
    if (s[i] != prefix[i]) return false;
  return true;
}

constexpr bool same_text(const char* a, const char* b) { return starts_with(a, b) && starts_with(b, a); }

template <class Pred>
constexpr int count_rows(Pred pred) {
  int n = 0;
  for (const BoardRow& r : kBoardTable)
    if (pred(r)) ++n;
  return n;
}

template <class Pred>
constexpr bool all_rows(Pred pred) {
  return count_rows(pred) == static_cast<int>(std::size(kBoardTable));
}

constexpr int rows_of_type(int32_t type) {
  return count_rows([type](const BoardRow& r) { return r[col::kBackendType] == type; });
}

// A row is dead when an earlier row's prefix already starts its own prefix.
constexpr bool is_shadowed(int index) {
  for (int j = 0; j < index; ++j)
    if (starts_with(kBoardTable[index].product_prefix, kBoardTable[j].product_prefix)) return true;
  return false;
}

constexpr int index_of(const char* prefix) {
  for (int i = 0; i < static_cast<int>(std::size(kBoardTable)); ++i)
    if (same_text(kBoardTable[i].product_prefix, prefix)) return i;
  return -1;
}

constexpr int shadowed_rows() {
  int n = 0;
  for (int i = 0; i < static_cast<int>(std::size(kBoardTable)); ++i)
    if (is_shadowed(i)) ++n;
  return n;
}

constexpr bool prefixes_unique() {
  for (size_t i = 0; i < std::size(kBoardTable); ++i)
    for (size_t j = i + 1; j < std::size(kBoardTable); ++j)
      if (same_text(kBoardTable[i].product_prefix, kBoardTable[j].product_prefix)) return false;
  return true;
}

// The back-end configuration step loads per-board data by id, so an id must mean one family.
constexpr bool ids_stay_in_one_family() {
  for (const BoardRow& a : kBoardTable)
    for (const BoardRow& b : kBoardTable)
      if (a[col::kBoardId] == b[col::kBoardId] && a[col::kBackendType] != b[col::kBackendType])
        return false;
  return true;
}

// Board ids for which the EC back-end carries a register profile.
constexpr int32_t kEcProfileIds[] = {
    5,  6,  7,  8,  9,  10, 11, 12, 13, 22, 34, 35,  36,  39,  46,  49,  52,  54,  65,  66,
    68, 71, 72, 73, 75, 76, 77, 78, 79, 80, 81, 82,  83,  84,  85,  86,  88,  89,  90,  91,
    92, 94, 95, 96, 97, 98, 102, 106, 107, 109, 110, 111, 112, 113, 114, 115, 116, 117, 119};

static_assert(std::size(kEcProfileIds) == 59);

constexpr bool has_ec_profile(int32_t id) {
  for (int32_t p : kEcProfileIds)
    if (p == id) return true;
  return false;
}

constexpr bool every_ec_profile_used() {
  for (int32_t p : kEcProfileIds)
    if (count_rows([p](const BoardRow& r) {
          return r[col::kBackendType] == kEc && r[col::kBoardId] == p;
        }) == 0)
      return false;
  return true;
}

constexpr int rows_with_id(int32_t id) {
  return count_rows([id](const BoardRow& r) { return r[col::kBoardId] == id; });
}

// The first row of a board id; the boards checked below each have exactly one row.
constexpr const BoardRow& row_of(int32_t id) {
  for (const BoardRow& r : kBoardTable)
    if (r[col::kBoardId] == id) return r;
  return kBoardTable[0];
}

constexpr bool identity_is(int32_t id, int32_t backend, int32_t variant, int32_t platform,
                           int32_t secondary, int32_t secondary_variant) {
  const BoardRow& r = row_of(id);
  return r[col::kBoardId] == id && r[col::kBackendType] == backend && r[col::kVariant] == variant &&
         r[col::kPlatformCode] == platform && r[col::kSecondaryType] == secondary &&
         r[col::kSecondaryVariant] == secondary_variant;
}

// Routing as the families read it: a block's mode, then in mode 7 the channel's own entry, which
// may lie past the end of its block.
enum class Family { kFan, kVoltage, kCurrent, kTemperature };

constexpr bool channel_on_secondary(const BoardRow& r, Family f, int channel) {
  int mode_col = col::kFanSources;
  int entry_col = col::kFanSources + 1 + channel;
  if (f == Family::kVoltage || f == Family::kCurrent) mode_col = col::kVoltageSources;
  if (f == Family::kVoltage) entry_col = col::kVoltageSources + 1 + channel;
  if (f == Family::kCurrent) entry_col = col::kVoltageSources + 19 + channel;
  if (f == Family::kTemperature) {
    mode_col = col::kTemperatureSources;
    entry_col = col::kTemperatureSources + 1 + channel;
  }
  if (r[mode_col] == 0) return false;
  if (r[mode_col] != kRouteSplit) return true;
  return r[entry_col] == r[col::kSecondaryType];
}

// Channels [0, count) of a family that land on the secondary, as a bit set.
constexpr uint32_t secondary_channels(int32_t id, Family f, int count) {
  uint32_t bits = 0;
  for (int c = 0; c < count; ++c)
    if (channel_on_secondary(row_of(id), f, c)) bits |= 1u << c;
  return bits;
}

constexpr uint32_t channels(std::initializer_list<int> list) {
  uint32_t bits = 0;
  for (int c : list) bits |= 1u << c;
  return bits;
}

// A single routing code selects the secondary unless it is 0, the row's own back-end, or one of
// the codes that name something other than a back-end.
constexpr bool gpio_leaves_primary(const BoardRow& r) {
  int32_t g = r[col::kGpioSource];
  return g != 0 && g != r[col::kBackendType] && g != kRouteSplit && g != kRouteExpander;
}
constexpr bool code_leaves_primary(const BoardRow& r, int c) {
  return r[c] != 0 && r[c] != r[col::kBackendType];
}
constexpr bool cpu_temperature_leaves_primary(const BoardRow& r) {
  int32_t t = r[col::kCpuTemperatureSource];
  return code_leaves_primary(r, col::kCpuTemperatureSource) && t != kCpuTemperatureSmbusSensor &&
         t != kRouteSplit;
}

constexpr bool routes_anything_to_secondary(const BoardRow& r) {
  return gpio_leaves_primary(r) || r[col::kGpioSource] == kRouteSplit ||
         code_leaves_primary(r, col::kWdtSource) || r[col::kFanSources] != 0 ||
         r[col::kVoltageSources] != 0 || r[col::kTemperatureSources] != 0 ||
         cpu_temperature_leaves_primary(r) || code_leaves_primary(r, col::kEcI2cSource);
}

}  // namespace

// Size and mix of the table.
static_assert(std::size(kBoardTable) == 169);
static_assert(rows_of_type(kEc) == 107);
static_assert(rows_of_type(kSuperIo1) == 38);
static_assert(rows_of_type(kSuperIo2) == 19);
static_assert(rows_of_type(kSuperIo5) == 3);
static_assert(rows_of_type(kChipset4) == 2);
static_assert(count_rows([](const BoardRow& r) { return r[col::kSecondaryType] == 0; }) == 162);
static_assert(all_rows([](const BoardRow& r) {
  int32_t s = r[col::kSecondaryType];
  return s == 0 || s == kSuperIo2 || s == kChipset4 || s == kSuperIo5 || s == kEcDriver || s == kSecondEc;
}));
static_assert(all_rows([](const BoardRow& r) { return r[col::kVariant] >= 0 && r[col::kVariant] <= 5; }));

// Names: present, short enough for every firmware's product field, unique, and exactly the two
// known dead rows.
static_assert(all_rows([](const BoardRow& r) {
  int n = text_length(r.product_prefix);
  return n > 0 && n <= 22;
}));
static_assert(prefixes_unique());
static_assert(shadowed_rows() == 2);
static_assert(is_shadowed(index_of("ZB-EC077A-LP")) && is_shadowed(index_of("TRX-Q030A-E")));

// Identity columns.
static_assert(all_rows([](const BoardRow& r) { return r[col::kBoardId] >= 0 && r[col::kBoardId] <= 120; }));
static_assert(ids_stay_in_one_family());
static_assert(all_rows([](const BoardRow& r) { return r[col::kWdtSource] == 0; }));
static_assert(all_rows([](const BoardRow& r) {
  int32_t p = r[col::kPlatformCode];
  return (p >= 0 && p <= 23) || p == kPlatformAmd;
}));
// The AMD platform carries two EC boards; board 115 relies on it for its SMBus base.
static_assert(count_rows([](const BoardRow& r) {
  return r[col::kPlatformCode] == kPlatformAmd &&
         (r[col::kBackendType] != kEc || (r[col::kBoardId] != 115 && r[col::kBoardId] != 116));
}) == 0);
static_assert(count_rows([](const BoardRow& r) {
  return r[col::kBoardId] == 115 && r[col::kPlatformCode] != kPlatformAmd;
}) == 0);

// EC boards: each has a register profile and each profile has a board; all but the five with a
// second back-end or a second EC variant share the plain identity shape.
static_assert(all_rows([](const BoardRow& r) {
  return r[col::kBackendType] != kEc || has_ec_profile(r[col::kBoardId]);
}));
static_assert(every_ec_profile_used());
static_assert(count_rows([](const BoardRow& r) {
  return r[col::kBackendType] == kEc && r[col::kVariant] == 1 && r[col::kSecondaryType] == 0 &&
         r[col::kSecondaryVariant] == 0;
}) == 102);

// Boards whose rows carry routing; each has a single row so its routing cannot diverge.
static_assert(rows_with_id(65) == 1 && rows_with_id(66) == 1 && rows_with_id(84) == 1 &&
              rows_with_id(88) == 1 && rows_with_id(90) == 1 && rows_with_id(95) == 1 &&
              rows_with_id(116) == 1 && rows_with_id(117) == 1 && rows_with_id(74) == 1 &&
              rows_with_id(56) == 1);
static_assert(identity_is(65, kEc, 2, 12, kEcDriver, 1));
static_assert(identity_is(84, kEc, 2, 15, kSuperIo2, 1));
static_assert(identity_is(95, kEc, 1, 17, kSecondEc, 1));
static_assert(identity_is(88, kEc, 1, 16, kSuperIo5, 0));
static_assert(identity_is(90, kEc, 1, 19, kChipset4, 11));
static_assert(identity_is(116, kEc, 1, kPlatformAmd, 0, 0) && row_of(116)[col::kLedType] == kChipsetLeds);
static_assert(identity_is(117, kEc, 1, 22, 0, 0) && row_of(117)[col::kLedType] == kEcLeds);
static_assert(count_rows([](const BoardRow& r) { return r[col::kLedType] != 0; }) == 2);
static_assert(identity_is(74, kSuperIo5, 0, 13, kChipset4, 17));
static_assert(identity_is(56, kChipset4, 1, 0, kSuperIo2, 1));
static_assert(identity_is(55, kChipset4, 1, 1, 0, 0));
static_assert(identity_is(100, kSuperIo5, 0, 16, 0, 0));
static_assert(identity_is(38, kSuperIo1, 5, 13, 0, 0) && identity_is(4, kSuperIo1, 1, 0, 0, 0));
static_assert(identity_is(101, kSuperIo1, 5, 18, 0, 0) && identity_is(103, kSuperIo1, 5, 19, 0, 0) &&
              identity_is(105, kSuperIo1, 5, 20, 0, 0));
static_assert(identity_is(21, kSuperIo2, 1, 2, 0, 0) && identity_is(48, kSuperIo2, 0, 3, 0, 0));
static_assert(rows_with_id(53) == 1 && row_of(53)[col::kBackendType] == kSuperIo1);

// Secondary back-ends: the chipset serves two rows, the type-5 chip one, the dedicated EC driver
// and the second EC one board each.
static_assert(count_rows([](const BoardRow& r) { return r[col::kSecondaryType] == kChipset4; }) == 2);
static_assert(count_rows([](const BoardRow& r) { return r[col::kSecondaryType] == kSuperIo5; }) == 1);
static_assert(count_rows([](const BoardRow& r) { return r[col::kSecondaryType] == kEcDriver; }) == 1);
static_assert(count_rows([](const BoardRow& r) { return r[col::kSecondaryType] == kSecondEc; }) == 1);
// A secondary that serves nothing would only cost a configuration step.
static_assert(all_rows([](const BoardRow& r) {
  return r[col::kSecondaryType] == 0 || routes_anything_to_secondary(r);
}));
// Exactly one row sends a family to a secondary it does not have: board 66's GPIO.
static_assert(count_rows([](const BoardRow& r) {
  return r[col::kSecondaryType] == 0 && routes_anything_to_secondary(r);
}) == 1);
static_assert(row_of(66)[col::kGpioSource] == kRouteSecondary && row_of(66)[col::kSecondaryType] == 0);

// The expander boards, all Super I/O boards.
static_assert(count_rows([](const BoardRow& r) { return r[col::kGpioSource] == kRouteExpander; }) == 5);
static_assert(all_rows([](const BoardRow& r) {
  int32_t id = r[col::kBoardId];
  bool expander_id = id == 74 || id == 101 || id == 103 || id == 105 || id == 118;
  bool super_io = r[col::kBackendType] == kSuperIo1 || r[col::kBackendType] == kSuperIo5;
  return expander_id == (r[col::kGpioSource] == kRouteExpander) && (!expander_id || super_io);
}));

// Split GPIO continues the EC's single set on the second chip.
static_assert(row_of(84)[col::kGpioSource] == kRouteSplit && row_of(90)[col::kGpioSource] == kRouteSplit);

// Per-channel routing of the mixed boards.
static_assert(secondary_channels(84, Family::kVoltage, 19) == channels({2, 3, 4, 6}));
static_assert(secondary_channels(84, Family::kFan, 14) == 0x3FFF);
static_assert(secondary_channels(84, Family::kTemperature, 8) == 0xFF);
// Current 6 reads the temperature block's mode, which on this board names the type-2 chip; that
// chip has no current inputs, so the channel reports unsupported either way.
static_assert(secondary_channels(84, Family::kCurrent, 7) == channels({6}));
static_assert(row_of(84)[col::kCpuTemperatureSource] == kEc);
static_assert(secondary_channels(65, Family::kFan, 14) == channels({7, 8}));
static_assert(secondary_channels(65, Family::kVoltage, 19) == channels({11, 12}));
static_assert(secondary_channels(65, Family::kTemperature, 8) == channels({4, 5}));
static_assert(secondary_channels(65, Family::kCurrent, 7) == 0);
static_assert(row_of(65)[col::kGpioSource] == kEc);
// The second EC of board 95 has these inputs and nothing else; everything else stays on the first.
static_assert(secondary_channels(95, Family::kVoltage, 19) == channels({5, 6, 9, 10, 13, 14, 15, 16, 17}));
static_assert(secondary_channels(95, Family::kCurrent, 7) == channels({2, 3, 4, 5}));
static_assert(secondary_channels(95, Family::kFan, 14) == 0x3FFF);
static_assert(secondary_channels(95, Family::kTemperature, 8) == 0);

}  // namespace zeb
