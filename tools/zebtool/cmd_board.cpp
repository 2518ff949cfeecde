// SPDX-License-Identifier: MIT
// Board table and identity.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "json_writer.h"
#include "zebapi.h"

namespace zebtool {
namespace {

// The back-end behind each type code of the board table; 7 to 9 are routing codes, not back-ends.
constexpr const char* kBackendNames[] = {
    "none",    "Super I/O type 1", "Super I/O type 2", "EC",      "chipset type 4", "Super I/O type 5",
    "EC driver", "split routing",  "secondary",        "expander", "second EC",
};

// Serves both the primary and the secondary code. The position in the table is the code, so 3
// gives "EC"; a negative code or one past the end gives "unknown".
const char* backend_name(int32_t type) {
  return type >= 0 && type < static_cast<int32_t>(std::size(kBackendNames)) ? kBackendNames[type] : "unknown";
}

struct TableRow {
  std::string product;
  int32_t backend = 0, variant = 0, platform = 0, board_id = 0, secondary = 0;
};

// Asks for rows from index 0 until the library answers anything but NOERROR, so the row count need
// not be known. One TableRow is reused for all rows: a visitor must copy what it wants to keep
// after its call.
template <class Visit>
void for_each_row(Visit visit) {
  TableRow r;
  char product[80] = {};
  for (int32_t i = 0; ZEB_Board_GetTableRow(i, product, &r.backend, &r.variant, &r.platform, &r.board_id,
                                            &r.secondary) == NOERROR;
       ++i) {
    r.product = product;
    visit(r);
  }
}

// What a newcomer picks a board to simulate by. Found by asking the library on a simulated board of
// that product, never on this machine's hardware.
struct Features {
  // Tells a board that could not be probed from one that has none of the features. The struct
  // travels through a pipe as raw bytes, so its members must stay plain values; a std::string
  // would not survive.
  bool probed = false;
  int32_t gpio_sets = 0, leds = 0;
  bool watchdog = false, smart_fan = false, battery = false, ec_i2c = false;
};

// Channels 0 to 8 are tried for a smart fan.
constexpr int32_t kFanChannels = 9;
constexpr int32_t kLedMax = 12;

// Must run in the child made by features_of, with the simulated board already chosen: it starts
// the library and also changes a setting, the I2C frequency.
Features probe_features() {
  Features f;
  if (ZEB_API_Init() != NOERROR) return f;
  f.probed = true;
  // Puts the count back to 0 in case the failed call left something in it.
  if (ZEB_GPIO_TotalSet(&f.gpio_sets) != NOERROR) f.gpio_sets = 0;
  uint8_t min = 0, max = 0;
  // One accepted counting unit is enough to say that the board has a watchdog.
  f.watchdog = ZEB_WDT_GetRange(0, &min, &max) == NOERROR || ZEB_WDT_GetRange(1, &min, &max) == NOERROR;
  // Stops at the first fan that answers, since only a yes or no is wanted.
  for (int32_t fan = 0; fan < kFanChannels && !f.smart_fan; ++fan) {
    int32_t mode = 0, extra = 0, t[4] = {}, d[4] = {};
    const int32_t status = ZEB_HWM_GetSmartfan(static_cast<uint32_t>(fan), &mode, t, d, &extra);
    f.smart_fan = status == NOERROR;  // NOT_READY: a fan under manual duty, without a curve to set
  }
  for (int32_t led = 0; led < kLedMax; ++led) {
    int32_t state = 0;
    // An LED counts when it can be read, whether it is on or off.
    if (ZEB_LED_Get(led, &state) == NOERROR) ++f.leds;
  }
  uint8_t data[14] = {};
  // Success alone is not enough; the first byte must also be nonzero.
  f.battery = ZEB_EC_SmartBattery(0x16, 0x0D, data) == NOERROR && data[0] != 0;
  // Support is found out by setting a frequency, so this probe is a write.
  f.ec_i2c = ZEB_EC_IIC_Set_Frequency(1) == NOERROR;
  return f;
}

// Each board is probed in a child process of its own, on a private simulated board of that product:
// the library chooses its platform once per process.
Features features_of(const std::string& product) {
  // Returned as it is, unprobed, when the pipe or the fork fails; the listing then shows "?" or
  // null for that board.
  Features f;
  int out[2];
  if (::pipe(out) != 0) return f;
  // Writes out pending output first, so that the child does not inherit a copy of it in its stdio
  // buffers.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    // The library's diagnostics about the features a board lacks are no news here.
    if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      ::close(null);
    }
    ::setenv("ZEBAPI_SIM", product.c_str(), 1);
    ::unsetenv("ZEBAPI_SIM_STATE");
    ::unsetenv("ZEBAPI_SIM_CONFIG");
    // The environment has to be complete before this call, because starting the library settles
    // the platform. Removing the state and config variables keeps the caller's own simulation
    // settings out of the probe.
    const Features found = probe_features();
    // The struct is far smaller than what a pipe takes in one piece, so it arrives whole. The
    // child then leaves through _exit, which skips the exit handlers and stdio buffers inherited
    // from the parent.
    [[maybe_unused]] const ssize_t written = ::write(out[1], &found, sizeof found);
    ::_exit(0);
  }
  ::close(out[1]);
  if (child > 0) {
    // The parent has closed its own write end, so a child that dies early causes end of file here
    // and not an endless wait. The short read then resets the features to unprobed.
    if (::read(out[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f = Features{};
    // Waiting collects the ended child; without it each probed board would leave a zombie until
    // the tool exits.
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  ::close(out[0]);
  return f;
}

void json_features(JsonWriter& w, const Features& f) {
  w.key("features");
  if (!f.probed) {
    w.null();
    return;
  }
  w.begin_object().key("gpio_sets").integer(f.gpio_sets).key("watchdog").boolean(f.watchdog);
  w.key("smart_fan").boolean(f.smart_fan).key("leds").integer(f.leds).key("battery").boolean(f.battery);
  w.key("ec_i2c").boolean(f.ec_i2c).end_object();
}

// "?" means the probe failed, "-" that it found nothing. Two GPIO sets, a watchdog and four LEDs
// give "gpio:2 wdt led:4".
std::string text_features(const Features& f) {
  if (!f.probed) return "?";
  std::string out = f.gpio_sets > 0 ? "gpio:" + std::to_string(f.gpio_sets) : "";
  auto add = [&out](bool has, const std::string& name) {
    if (has) out += (out.empty() ? "" : " ") + name;
  };
  add(f.watchdog, "wdt");
  add(f.smart_fan, "smartfan");
  add(f.leds > 0, "led:" + std::to_string(f.leds));
  add(f.battery, "battery");
  add(f.ec_i2c, "eci2c");
  return out.empty() ? "-" : out;
}

// Reads the table without starting the library in this process. With features it forks one child
// per row and waits for it, which is what makes the full listing slow.
int boards(bool json, bool with_features) {
  if (json) {
    JsonWriter w;
    w.begin_array();
    for_each_row([&](const TableRow& r) {
      w.begin_object();
      w.key("product").string(r.product);
      w.key("backend").integer(r.backend).key("backend_name").string(backend_name(r.backend));
      w.key("variant").integer(r.variant).key("platform").integer(r.platform).key("board_id").integer(r.board_id);
      w.key("secondary").integer(r.secondary).key("secondary_name").string(backend_name(r.secondary));
      if (with_features) json_features(w, features_of(r.product));
      w.end_object();
    });
    w.end_array();
    return NOERROR;
  }
  // The widths must match those of the row format below. The features text brings its own leading
  // space, so the column vanishes entirely when it is not wanted.
  std::printf("%-14s %-20s %-8s %-9s %-6s %-20s%s\n", "product", "back-end", "variant", "platform", "board",
              "secondary", with_features ? " features" : "");
  for_each_row([&](const TableRow& r) {
    const std::string backend = std::to_string(r.backend) + " " + backend_name(r.backend);
    // No secondary back-end is shown as a bare 0 here, while the JSON adds the name "none".
    const std::string secondary = r.secondary == 0 ? "0" : std::to_string(r.secondary) + " " + backend_name(r.secondary);
    const std::string features = with_features ? " " + text_features(features_of(r.product)) : "";
    std::printf("%-14s %-20s %-8d %-9d %-6d %-20s%s\n", r.product.c_str(), backend.c_str(), r.variant, r.platform,
                r.board_id, secondary.c_str(), features.c_str());
  });
  return NOERROR;
}

// The common getter signature lets one loop read all the texts. A new row in the table below
// appears in both the text and the JSON output.
struct Text {
  const char* label;
  const char* key;
  int32_t (*get)(char*);
};
constexpr Text kTexts[] = {
    {"Library version", "library_version", ZEB_API_GetVersion},
    {"Platform name", "platform_name", ZEB_Board_GetPlatformName},
    {"Platform type", "platform_type", ZEB_Board_GetPlatformType},
    {"BIOS vendor", "bios_vendor", ZEB_Board_GetBIOSVendor},
    {"BIOS version", "bios_version", ZEB_Board_GetBIOSVersion},
    {"Serial number", "serial_number", ZEB_Board_GetSerialNumber},
};

// What `info` shows; a field the board lacks stays empty (has_* false).
struct Info {
  // Both arrays run parallel to kTexts. The status is kept with the text so that the printers can
  // tell a failed call from an empty string.
  std::string texts[std::size(kTexts)];
  int32_t text_status[std::size(kTexts)] = {};
  std::string ec_version, second_ec;
  bool has_boots = false, has_platform_version = false, has_gpio = false;
  int32_t boots = 0, platform_version = 0, sets = 0;
  std::vector<int32_t> pins;
};

// Despite its name, worst receives the first failure in table order, and later ones do not replace
// it. Only the identity texts count; a missing EC version, boot counter or GPIO does not change
// the exit status.
Info read_info(int32_t& worst) {
  Info info;
  for (size_t i = 0; i < std::size(kTexts); ++i) {
    char buf[80] = {};
    info.text_status[i] = kTexts[i].get(buf);
    if (info.text_status[i] == NOERROR) info.texts[i] = buf;
    if (worst == NOERROR) worst = info.text_status[i];
  }
  char ec_version[32] = {};
  if (ZEB_Board_GetECVersion(ec_version) == NOERROR) info.ec_version = ec_version;
  char second[32] = {};
  if (ZEB_Board_GetECInfo(128, second) == NOERROR) info.second_ec = second;
  info.has_boots = ZEB_Get_Boot_Counter(&info.boots) == NOERROR;
  info.has_platform_version = ZEB_Get_Platform_Version(&info.platform_version) == NOERROR;
  info.has_gpio = ZEB_GPIO_TotalSet(&info.sets) == NOERROR;
  for (int32_t s = 1; info.has_gpio && s <= info.sets; ++s) {
    int32_t pins = 0;
    // A set whose pin count cannot be read is entered as 0, so that entry s-1 still belongs to set
    // s.
    info.pins.push_back(ZEB_GPIO_TotalNumber(s, &pins) == NOERROR ? pins : 0);
  }
  return info;
}

// Keeps every key whatever the board has: a missing value becomes null, and missing GPIO an empty
// array.
void print_info_json(const Info& info) {
  JsonWriter w;
  w.begin_object();
  for (size_t i = 0; i < std::size(kTexts); ++i) {
    w.key(kTexts[i].key);
    info.text_status[i] == NOERROR ? w.string(info.texts[i]) : w.null();
  }
  w.key("ec_version");
  info.ec_version.empty() ? w.null() : w.string(info.ec_version);
  w.key("second_ec_version");
  info.second_ec.empty() ? w.null() : w.string(info.second_ec);
  w.key("boot_counter");
  info.has_boots ? w.integer(info.boots) : w.null();
  w.key("platform_version");
  info.has_platform_version ? w.integer(static_cast<uint32_t>(info.platform_version)) : w.null();
  w.key("gpio_pins").begin_array();
  for (int32_t pins : info.pins) w.integer(pins);
  w.end_array();
  w.end_object();
}

// A failed identity text is shown with its status, whereas the optional fields lose their line
// altogether.
void print_info_text(const Info& info) {
  for (size_t i = 0; i < std::size(kTexts); ++i) {
    if (info.text_status[i] == NOERROR)
      std::printf("%-16s %s\n", kTexts[i].label, info.texts[i].c_str());
    else
      std::printf("%-16s (status %d, %s)\n", kTexts[i].label, info.text_status[i], status_name(info.text_status[i]));
  }
  if (!info.ec_version.empty()) std::printf("%-16s %s\n", "EC version", info.ec_version.c_str());
  if (!info.second_ec.empty()) std::printf("%-16s %s\n", "Second EC", info.second_ec.c_str());
  if (info.has_boots) std::printf("%-16s %d\n", "Boot counter", info.boots);
  if (info.has_platform_version)
    std::printf("%-16s 0x%08X\n", "Platform version", static_cast<uint32_t>(info.platform_version));
  if (!info.has_gpio) {
    std::printf("%-16s not available\n", "GPIO");
    return;
  }
  // Two sets of 8 pins print as "2 set(s): 8 8 pin(s)".
  std::printf("%-16s %d set(s):", "GPIO", info.sets);
  for (int32_t pins : info.pins) std::printf(" %d", pins);
  std::printf(" pin(s)\n");
}

// A failed start returns before anything is printed. After that the output is complete even when a
// text failed, so a nonzero exit status can come with usable output.
int info(bool json) {
  if (int32_t status = init_library(); status != NOERROR) return status;
  int32_t worst = NOERROR;
  const Info i = read_info(worst);
  json ? print_info_json(i) : print_info_text(i);
  return worst;
}

}  // namespace

// The callbacks run during parsing, after this function has returned. Each lambda therefore holds
// its own shared_ptr to the flags, while ctx is held by reference and must outlive the parse.
void add_board_commands(CLI::App& app, Context& ctx) {
  auto json = std::make_shared<bool>(false);
  auto table_only = std::make_shared<bool>(false);
  CLI::App* b = app.add_subcommand(
      "boards", "the built-in board table: product prefix, back-end (number and name), variant, platform code, "
                "board id, secondary back-end, and what each board has when simulated (ZEBAPI_SIM=<product>): "
                "GPIO sets, watchdog, smart fan, LEDs, battery, EC I2C");
  add_json_flag(b, *json);
  b->add_flag("--table-only", *table_only, "leave out the features (they take a simulated start of each board)");
  b->callback([&ctx, json, table_only] { ctx.status = boards(*json, !*table_only); });

  // A flag separate from the one of boards, so that neither subcommand can switch the other to
  // JSON.
  auto info_json = std::make_shared<bool>(false);
  CLI::App* i = app.add_subcommand("info", "library version, identity texts, EC version, boot counter, "
                                           "platform version and GPIO layout of this board");
  add_json_flag(i, *info_json);
  i->callback([&ctx, info_json] { ctx.status = info(*info_json); });
}

}  // namespace zebtool
