#include "frame/routes.h"

#include <httplib.h>

#include <algorithm>
#include <regex>
#include <vector>

#include "accounts/account_routes.h"
#include "endpoints/board_routes.h"
#include "endpoints/gpio_routes.h"
#include "endpoints/wdt_routes.h"

namespace rzeb {
namespace {

constexpr Route kRouteTable[] = {
    {Method::kGet, "/qv/v1/scan/804173", zebv1_scan},
    {Method::kPost, "/qv/v1/zeb/api/login", zebv1_api_login_post},
    {Method::kPost, "/qv/v1/zeb/api/logout", zebv1_api_logout_post},
    {Method::kGet, "/qv/v1/zeb/api/permission", zebv1_api_permission_get},
    {Method::kPost, "/qv/v1/zeb/api/permission(?:/(add|update|delete|on|off))", zebv1_api_permission_post},
    {Method::kGet, "/qv/v1/zeb/api/version", zebv1_api_version_get},
    {Method::kGet, "/qv/v1/zeb/board(?:/(bios|ec|platform))?", zebv1_board_get},
    {Method::kGet, "/qv/v1/zeb/gpio(?:/([1-9]|1[0-6])(?:/([1-8]))?)?", zebv1_gpio_get},
    {Method::kPost, "/qv/v1/zeb/gpio(?:/([1-9]|1[0-6])(?:/([1-8]))?)", zebv1_gpio_post},
    {Method::kPost, "/qv/v1/zeb/wdt", zebv1_wdt_post},
    {Method::kGet, "/qv/v1/zeb/wdt", zebv1_wdt_get},
};

static_assert(std::string_view(kRouteTable[0].pattern) == kScanPath);

}  // namespace

std::span<const Route> route_table() { return kRouteTable; }

namespace {

struct LargeBodyRoute {
  std::regex pattern;
  size_t limit;
};

// Compiled once; most paths take the JSON limit without a single match.
const std::vector<LargeBodyRoute>& large_body_routes() {
  static const std::vector<LargeBodyRoute> routes = [] {
    std::vector<LargeBodyRoute> out;
    for (const Route& route : kRouteTable)
      if (route.body_limit != kJsonBodyLimit) out.push_back({std::regex(route.pattern), route.body_limit});
    return out;
  }();
  return routes;
}

}  // namespace

size_t body_limit(std::string_view path) {
  for (const LargeBodyRoute& route : large_body_routes())
    if (std::regex_match(path.begin(), path.end(), route.pattern)) return route.limit;
  return kJsonBodyLimit;
}

size_t largest_body_limit() {
  size_t largest = kJsonBodyLimit;
  for (const Route& route : kRouteTable) largest = std::max(largest, route.body_limit);
  return largest;
}

void register_routes(httplib::Server& server, ServerState& state, bool firmware_routes) {
  for (const Route& route : route_table()) {
    if (route.group == RouteGroup::kFirmware && !firmware_routes) continue;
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
