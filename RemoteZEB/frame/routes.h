// SPDX-License-Identifier: MIT
// The route table: every route of the server, in registration order, from this one place.
//
// A route is a method, a path expression that must match the whole path (capture groups reach the handler
// through req.matches) and a handler. For each method the first matching route runs, so the order here is
// the order of the server's route list. An area adds its routes by declaring its handlers in its own
// header and appending their entries to kRouteTable in routes.cpp, at their place in the list.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace httplib {
class Server;
struct Request;
struct Response;
class ContentReader;
}  // namespace httplib

namespace rzeb {

struct ServerState;

// Fixed paths the gate needs besides the table.
inline constexpr int scankey = 804173;
inline constexpr std::string_view kScanPath = "/qv/v1/scan/804173";
inline constexpr std::string_view kLoginPath = "/qv/v1/zeb/api/login";
inline constexpr std::string_view kLogoutPath = "/qv/v1/zeb/api/logout";
inline constexpr std::string_view kPermissionPrefix = "/qv/v1/zeb/api/permission";
inline constexpr std::string_view kAuthOnPath = "/qv/v1/zeb/api/permission/on";
inline constexpr std::string_view kAuthOffPath = "/qv/v1/zeb/api/permission/off";

using RouteHandler = void (*)(ServerState&, const httplib::Request&, httplib::Response&);
// A handler that reads the body itself, as it arrives, through the reader; the HTTP library reads none of
// it before the handler runs.
using StreamingRouteHandler = void (*)(ServerState&, const httplib::Request&, httplib::Response&,
                                       const httplib::ContentReader&);

enum class Method { kGet, kPost };

// Firmware routes are served only while the firmware store could be read at start-up.
enum class RouteGroup { kAlways, kFirmware };

// Request bodies are small JSON documents unless a route says otherwise (an image upload). The routes
// anybody may call without a key (login, logout, scan) and the documents take only what they need: a
// login's JSON; a body beyond it is refused from its declared length, unread.
inline constexpr size_t kJsonBodyLimit = 16 * 1024;
inline constexpr size_t kKeylessBodyLimit = 4 * 1024;

struct Route {
  Method method;
  const char* pattern;
  RouteHandler handler;  // null when streaming is set
  RouteGroup group = RouteGroup::kAlways;
  size_t body_limit = kJsonBodyLimit;
  StreamingRouteHandler streaming = nullptr;
};

std::span<const Route> route_table();

// The largest body a request to this path may send: the limit of a route whose expression matches it,
// the JSON limit for every other path of the API, the keyless limit for every path outside it (the
// documents).
size_t body_limit(std::string_view path);
// The largest body any route takes.
size_t largest_body_limit();

// Whether the path is one of a firmware route, whatever the method.
bool is_firmware_path(std::string_view path);

// Registers the table in order; firmware routes only when firmware_routes is true.
void register_routes(httplib::Server& server, ServerState& state, bool firmware_routes);

}  // namespace rzeb
