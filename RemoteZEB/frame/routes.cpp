// SPDX-License-Identifier: MIT
#include "frame/routes.h"

#include <httplib.h>

#include <algorithm>
#include <regex>
#include <vector>

#include "accounts/account_routes.h"
#include "endpoints/board_routes.h"
#include "endpoints/eciic_routes.h"
#include "endpoints/gpio_routes.h"
#include "endpoints/hwm_routes.h"
#include "endpoints/metrics_routes.h"
#include "endpoints/smbus_routes.h"
#include "endpoints/wdt_routes.h"
#include "maintenance/firmware_routes.h"
#include "maintenance/log_routes.h"
#include "maintenance/power_routes.h"

namespace rzeb {
namespace {

// Lists the server's routes and answers questions about paths from that one list. register_routes
// hands the entries to the HTTP library in order, binding each handler to the shared state.
// body_limit and is_firmware_path work from the path alone, matching it against small subsets of
// the table that compile_routes builds on first use. An entry that leaves out its last fields is
// in group kAlways with the JSON limit. The expressions do part of the input checking: the first
// hex group takes only even numbers, so 0x4E matches and 0x4F does not, and a GPIO set is 1 to 16.
constexpr Route kRouteTable[] = {
    {Method::kGet, "/qv/v1/scan/804173", zebv1_scan, RouteGroup::kAlways, kKeylessBodyLimit},
    {Method::kPost, "/qv/v1/zeb/api/login", zebv1_api_login_post, RouteGroup::kAlways, kKeylessBodyLimit},
    {Method::kPost, "/qv/v1/zeb/api/logout", zebv1_api_logout_post, RouteGroup::kAlways, kKeylessBodyLimit},
    {Method::kGet, "/qv/v1/zeb/api/permission", zebv1_api_permission_get},
    {Method::kPost, "/qv/v1/zeb/api/permission(?:/(add|update|delete|on|off))", zebv1_api_permission_post},
    {Method::kGet, "/qv/v1/zeb/api/version", zebv1_api_version_get},
    {Method::kGet, "/qv/v1/zeb/board(?:/(bios|ec|platform))?", zebv1_board_get},
    {Method::kGet, "/qv/v1/zeb/gpio(?:/([1-9]|1[0-6])(?:/([1-8]))?)?", zebv1_gpio_get},
    {Method::kPost, "/qv/v1/zeb/gpio(?:/([1-9]|1[0-6])(?:/([1-8]))?)", zebv1_gpio_post},
    {Method::kPost, "/qv/v1/zeb/wdt", zebv1_wdt_post},
    {Method::kGet, "/qv/v1/zeb/wdt", zebv1_wdt_get},
    {Method::kPost, "/qv/v1/zeb/eciic/frequency(?:/(50|100|400))", zebv1_eciic_frequency_post},
    {Method::kGet, "/qv/v1/zeb/eciic/quick(?:/(0x[0-9A-Fa-f]?[02468ACEace]))", zebv1_eciic_quick_get},
    {Method::kPost, "/qv/v1/zeb/eciic/quick(?:/(0x[0-9A-Fa-f]?[02468ACEace]))", zebv1_eciic_quick_post},
    {Method::kGet, "/qv/v1/zeb/eciic/receive(?:/(0x[0-9A-Fa-f]?[02468ACEace]))", zebv1_eciic_receive_get},
    {Method::kPost, "/qv/v1/zeb/eciic/send(?:/(0x[0-9A-Fa-f]?[02468ACEace]))(?:/0x([0-9A-Fa-f]{1,2}))",
     zebv1_eciic_send_post},
    {Method::kGet, "/qv/v1/zeb/eciic/byte(?:/(0x[0-9A-Fa-f]?[02468ACEace]))(?:/0x([0-9A-Fa-f]{1,2}))(?:/([1-3]?[0-9]))",
     zebv1_eciic_byte_get},
    {Method::kPost, "/qv/v1/zeb/eciic/byte(?:/(0x[0-9A-Fa-f]?[02468ACEace]))(?:/0x([0-9A-Fa-f]{1,2}))(?:/([1-3]?[0-9]))",
     zebv1_eciic_byte_post},
    {Method::kGet, "/qv/v1/zeb/eciic/word(?:/(0x[0-9A-Fa-f]?[02468ACEace]))(?:/0x([0-9A-Fa-f]{1,4}))(?:/([1-3]?[0-9]))",
     zebv1_eciic_word_get},
    {Method::kPost, "/qv/v1/zeb/eciic/word(?:/(0x[0-9A-Fa-f]?[02468ACEace]))(?:/0x([0-9A-Fa-f]{1,4}))(?:/([1-3]?[0-9]))",
     zebv1_eciic_word_post},
    {Method::kGet, "/qv/v1/zeb/smbus", zebv1_smbus_get},
    {Method::kGet, "/qv/v1/zeb/smbus/byte(?:/(0x[0-9A-Fa-f]?[02468ACEace]))(?:/0x([0-9A-Fa-f]{1,2}))",
     zebv1_smbus_byte_get},
    {Method::kPost, "/qv/v1/zeb/smbus/byte(?:/(0x[0-9A-Fa-f]?[02468ACEace]))(?:/0x([0-9A-Fa-f]{1,2}))(?:/0x([0-9A-Fa-f]{1,2}))",
     zebv1_smbus_byte_post},
    {Method::kGet, "/qv/v1/zeb/smbus/word(?:/(0x[0-9A-Fa-f]?[02468ACEace]))(?:/0x([0-9A-Fa-f]{1,2}))",
     zebv1_smbus_word_get},
    {Method::kPost, "/qv/v1/zeb/smbus/word(?:/(0x[0-9A-Fa-f]?[02468ACEace]))(?:/0x([0-9A-Fa-f]{1,2}))(?:/0x([0-9A-Fa-f]{1,4}))",
     zebv1_smbus_word_post},
    {Method::kGet, "/qv/v1/zeb/smbus/block(?:/(0x[0-9A-Fa-f]?[02468ACEace]))(?:/0x([0-9A-Fa-f]{1,2}))(?:/([1-3]?[0-9]))",
     zebv1_smbus_block_get},
    {Method::kPost, "/qv/v1/zeb/smbus/block(?:/(0x[0-9A-Fa-f]?[02468ACEace]))(?:/0x([0-9A-Fa-f]{1,2}))(?:/([1-3]?[0-9]))",
     zebv1_smbus_block_post},
    {Method::kGet, "/qv/v1/zeb/hwm", zebv1_hwm_get},
    {Method::kGet, "/qv/v1/zeb/hwm/temperature", zebv1_hwm_temperature_get},
    {Method::kGet, "/qv/v1/zeb/hwm/temperature(?:/(cpu|system|system2|system3|psu1|psu2))",
     zebv1_hwm_temperature_single_get},
    {Method::kGet, "/qv/v1/zeb/hwm/voltage", zebv1_hwm_voltage_get},
    {Method::kGet, "/qv/v1/zeb/hwm/voltage(?:/(vcore|vccddr|3p3v|vcc|12v|24v|vbat|ccm|3vsb|avsb|psuvin|psuvout))",
     zebv1_hwm_voltage_single_get},
    {Method::kGet, "/qv/v1/zeb/hwm/fan", zebv1_hwm_fan_get},
    {Method::kGet, "/qv/v1/zeb/hwm/fan/speed(?:/(cpu|system|system2|system3|aux|aux2|aux3|psu1|psu2))",
     zebv1_hwm_fan_speed_get},
    {Method::kPost, "/qv/v1/zeb/hwm/fan/speed(?:/(cpu|system|system2|system3|aux|aux2|aux3|psu1|psu2))",
     zebv1_hwm_fan_speed_post},
    {Method::kGet, "/qv/v1/zeb/hwm/fan/smart(?:/(cpu|system|system2|system3|aux|aux2|aux3|psu1|psu2))",
     zebv1_hwm_fan_smart_get},
    {Method::kPost, "/qv/v1/zeb/hwm/fan/smart(?:/(cpu|system|system2|system3|aux|aux2|aux3|psu1|psu2))",
     zebv1_hwm_fan_smart_post},
    {Method::kPost, "/qv/v1/zeb/power/reboot", zebv1_power_reboot},
    {Method::kPost, "/qv/v1/zeb/power/off", zebv1_power_off},
    {Method::kPost, "/qv/v1/zeb/firmware/upload(?:/(ec|bios))", nullptr, RouteGroup::kFirmware,
     kFirmwareUploadLimit, zebv1_firmware_upload},
    {Method::kPost, "/qv/v1/zeb/firmware/delete(?:/(ec|bios))", zebv1_firmware_delete, RouteGroup::kFirmware},
    {Method::kPost, "/qv/v1/zeb/firmware/update(?:/(ec|bios))", zebv1_firmware_update, RouteGroup::kFirmware},
    {Method::kGet, "/qv/v1/zeb/firmware(?:/(bios|ec))?", zebv1_firmware, RouteGroup::kFirmware},
    {Method::kGet, "/qv/v1/zeb/log/([0-9])", zebv1_log_file},
    {Method::kGet, "/qv/v1/zeb/metrics", zebv1_metrics_get},
};

// The scan path is written both here and in the header. The build stops if the two texts differ or
// if another entry is put first in the table.
static_assert(std::string_view(kRouteTable[0].pattern) == kScanPath);

// The HTTP library hands a body reader to POST handlers only (register_routes).
constexpr bool streaming_routes_are_posts() {
  // register_routes looks at streaming before it looks at the method, so a GET entry with a
  // streaming handler would be registered as a POST without this check.
  for (const Route& route : kRouteTable)
    if (route.streaming != nullptr && route.method != Method::kPost) return false;
  return true;
}
// gcc's AddressSanitizer makes a function's address no constant; every other build checks.
#ifndef __SANITIZE_ADDRESS__
static_assert(streaming_routes_are_posts());
#endif

}  // namespace

std::span<const Route> route_table() { return kRouteTable; }

namespace {

struct CompiledRoute {
  std::regex pattern;
  const Route* route;
};

// Keeps the table's order, which first_match relies on to find the earliest entry. wanted is a
// plain function pointer, so a lambda passed here cannot capture anything.
std::vector<CompiledRoute> compile_routes(bool (*wanted)(const Route&)) {
  std::vector<CompiledRoute> out;
  // By reference, because the address of the entry is kept; a copy would be gone after each turn
  // of the loop.
  for (const Route& route : kRouteTable)
    if (wanted(route)) out.push_back({std::regex(route.pattern), &route});
  return out;
}

// Tries the expressions in turn and needs one to cover the whole path; a trailing slash is enough
// to miss. The result points into the given vector, so that must outlive it, as the static vectors
// below do.
const CompiledRoute* first_match(const std::vector<CompiledRoute>& routes, std::string_view path) {
  for (const CompiledRoute& route : routes)
    if (std::regex_match(path.begin(), path.end(), route.pattern)) return &route;
  return nullptr;
}

// Compiled once: the few routes whose limit is not the JSON one.
const std::vector<CompiledRoute>& other_body_routes() {
  // Holds scan, login and logout with the keyless limit and the firmware upload with its own. The
  // first caller compiles them; C++ makes other threads wait until that is done.
  static const std::vector<CompiledRoute> routes =
      compile_routes([](const Route& route) { return route.body_limit != kJsonBodyLimit; });
  return routes;
}

const std::vector<CompiledRoute>& firmware_group_routes() {
  // Selected by group alone, so it holds these routes even when register_routes was told to leave
  // them out.
  static const std::vector<CompiledRoute> routes =
      compile_routes([](const Route& route) { return route.group == RouteGroup::kFirmware; });
  return routes;
}

}  // namespace

size_t body_limit(std::string_view path) {
  constexpr std::string_view kApiPrefix = "/qv/v1/";
  // The table is asked first because the login path also starts with the API prefix: it gets 4096
  // bytes here, while /qv/v1/zeb/gpio/3 falls through to 16384 and /index.html to 4096.
  if (const CompiledRoute* match = first_match(other_body_routes(), path)) return match->route->body_limit;
  return path.substr(0, kApiPrefix.size()) == kApiPrefix ? kJsonBodyLimit : kKeylessBodyLimit;
}

bool is_firmware_path(std::string_view path) { return first_match(firmware_group_routes(), path) != nullptr; }

size_t largest_body_limit() {
  // Starts at the JSON limit since body_limit also gives it to API paths that match no entry.
  size_t largest = kJsonBodyLimit;
  for (const Route& route : kRouteTable) largest = std::max(largest, route.body_limit);
  return largest;
}

// The registered handlers keep a reference to state, so it must live as long as the server can
// call them.
void register_routes(httplib::Server& server, ServerState& state, bool firmware_routes) {
  for (const Route& route : route_table()) {
    if (route.group == RouteGroup::kFirmware && !firmware_routes) continue;
    // Comes before the plain case because a streaming entry has a null handler, which must never
    // be wrapped and called.
    if (route.streaming) {
      // The third parameter, the content reader, selects the overload of Post that leaves the body
      // unread for the handler.
      server.Post(route.pattern,
                  [&state, fn = route.streaming](const httplib::Request& req, httplib::Response& res,
                                                 const httplib::ContentReader& read_body) {
                    fn(state, req, res, read_body);
                  });
      continue;
    }
    auto handler = [&state, fn = route.handler](const httplib::Request& req, httplib::Response& res) {
      fn(state, req, res);
    };
    if (route.method == Method::kGet)
      server.Get(route.pattern, handler);
    else
      server.Post(route.pattern, handler);
  }
}

}  // namespace rzeb
