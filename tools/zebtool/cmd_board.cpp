// SPDX-License-Identifier: MIT
// Board table and identity.
#include <cstdio>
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

const char* backend_name(int32_t type) {
  return type >= 0 && type < static_cast<int32_t>(std::size(kBackendNames)) ? kBackendNames[type] : "unknown";
}

struct TableRow {
  std::string product;
  int32_t backend = 0, variant = 0, platform = 0, board_id = 0, secondary = 0;
};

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

int boards(bool json) {
  if (json) {
    JsonWriter w;
    w.begin_array();
    for_each_row([&](const TableRow& r) {
      w.begin_object();
      w.key("product").string(r.product);
      w.key("backend").integer(r.backend).key("backend_name").string(backend_name(r.backend));
      w.key("variant").integer(r.variant).key("platform").integer(r.platform).key("board_id").integer(r.board_id);
      w.key("secondary").integer(r.secondary).key("secondary_name").string(backend_name(r.secondary));
      w.end_object();
    });
    w.end_array();
    return NOERROR;
  }
  std::printf("%-14s %-20s %-8s %-9s %-6s %s\n", "product", "back-end", "variant", "platform", "board",
              "secondary");
  for_each_row([](const TableRow& r) {
    const std::string backend = std::to_string(r.backend) + " " + backend_name(r.backend);
    const std::string secondary = r.secondary == 0 ? "0" : std::to_string(r.secondary) + " " + backend_name(r.secondary);
    std::printf("%-14s %-20s %-8d %-9d %-6d %s\n", r.product.c_str(), backend.c_str(), r.variant, r.platform,
                r.board_id, secondary.c_str());
  });
  return NOERROR;
}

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
  std::string texts[std::size(kTexts)];
  int32_t text_status[std::size(kTexts)] = {};
  std::string ec_version, second_ec;
  bool has_boots = false, has_platform_version = false, has_gpio = false;
  int32_t boots = 0, platform_version = 0, sets = 0;
  std::vector<int32_t> pins;
};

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
    info.pins.push_back(ZEB_GPIO_TotalNumber(s, &pins) == NOERROR ? pins : 0);
  }
  return info;
}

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
  std::printf("%-16s %d set(s):", "GPIO", info.sets);
  for (int32_t pins : info.pins) std::printf(" %d", pins);
  std::printf(" pin(s)\n");
}

int info(bool json) {
  if (int32_t status = init_library(); status != NOERROR) return status;
  int32_t worst = NOERROR;
  const Info i = read_info(worst);
  json ? print_info_json(i) : print_info_text(i);
  return worst;
}

}  // namespace

void add_board_commands(CLI::App& app, Context& ctx) {
  auto json = std::make_shared<bool>(false);
  CLI::App* b = app.add_subcommand("boards", "the built-in board table: product prefix, back-end (number and "
                                             "name), variant, platform code, board id, secondary back-end");
  add_json_flag(b, *json);
  b->callback([&ctx, json] { ctx.status = boards(*json); });

  auto info_json = std::make_shared<bool>(false);
  CLI::App* i = app.add_subcommand("info", "library version, identity texts, EC version, boot counter, "
                                           "platform version and GPIO layout of this board");
  add_json_flag(i, *info_json);
  i->callback([&ctx, info_json] { ctx.status = info(*info_json); });
}

}  // namespace zebtool
