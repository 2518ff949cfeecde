// SPDX-License-Identifier: MIT
#include "frame/gate.h"

#include <spdlog/spdlog.h>
#include <strings.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "endpoints/metrics_routes.h"
#include "frame/envelope.h"
#include "frame/routes.h"
#include "frame/server_state.h"
#include "http/connection.h"
#include "util/log_text.h"

namespace rzeb {
namespace {

constexpr std::array<std::string_view, 3> kOpenDocPrefixes = {"/index.html", "/index.yaml", "/swagger-ui/"};

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// HEAD is a GET without the body: whoever may GET a path may HEAD it.
bool method_allowed(int32_t permission, const std::string& method) {
  const bool reading = method == "GET" || method == "HEAD";
  switch (permission) {
    case kPermRead: return reading;
    case kPermWrite: return method == "POST";
    case kPermReadWrite: return reading || method == "POST";
    case kPermAdmin: return true;
    default: return false;
  }
}

using HandlerResponse = httplib::Server::HandlerResponse;

// A line about a request; one about a request without a valid key only within the log budget.
void log_request_line(ServerState& state, const httplib::Request& req, bool keyless,
                      spdlog::level::level_enum level, const std::string& line) {
  if (keyless && !state.log_budget.admit(req.remote_addr, line.size() + LogBudget::kLineLayoutBytes)) return;
  spdlog::log(level, "{}", line);
}

// The file mount resolves "." and ".." itself, so a path like /swagger-ui/../notes.txt would pass the
// open prefix and still serve a file outside it. No route or document needs such a segment; the path
// here is already percent-decoded, so every encoding of a dot segment arrives as one.
bool has_dot_segment(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

// How the request says its body ends, or nothing when it says it in a way two HTTP parsers could read
// differently (a proxy in front of the server must not see another request than the server).
std::optional<BodyFraming> body_framing(const httplib::Request& req) {
  BodyFraming framing;
  if (!frame_body(req.get_header_value_count("Content-Length"), req.get_header_value("Content-Length"),
                  req.get_header_value_count("Transfer-Encoding"), req.get_header_value("Transfer-Encoding"),
                  framing))
    return std::nullopt;
  return framing;
}

// Answers what cannot be served before the key is looked at: a request whose framing is unclear, whose
// body is larger than its route takes, or whose path walks out of its folder. Admits the body otherwise.
bool refuse_request_form(const httplib::Request& req, httplib::Response& res) {
  const std::optional<BodyFraming> framing = body_framing(req);
  if (!framing) {
    close_after_answer(res);
    set_body(res, 400, "Bad Request");
    return true;
  }
  const size_t limit = body_limit(req.path);
  admit_request_body(*framing, limit);
  if (framing->length_given && framing->length > limit) {
    close_after_answer(res);  // the rest of the body is never read
    set_body(res, 413, "Payload Too Large");
    return true;
  }
  if (has_dot_segment(req.path)) {
    set_body(res, 400, "Bad Request");
    return true;
  }
  return false;
}

// The metrics route also takes the key as a bearer token, which is how Prometheus's own authorization
// setting sends it.
std::string metrics_key(const httplib::Request& req) {
  std::string key = req.get_header_value("X-API-Key");
  if (!key.empty()) return key;
  constexpr std::string_view kBearer = "Bearer ";
  const std::string authorization = req.get_header_value("Authorization");
  if (authorization.size() > kBearer.size() && strncasecmp(authorization.c_str(), kBearer.data(), kBearer.size()) == 0)
    key = authorization.substr(kBearer.size());
  return key;
}

// Paths that need no key with authentication on (besides the scan path, which needs none in any mode).
bool is_open_path(std::string_view path) {
  if (path == kLoginPath || path == kLogoutPath) return true;
  for (std::string_view prefix : kOpenDocPrefixes)
    if (starts_with(path, prefix)) return true;
  return false;
}

// Who holds the request's key.
struct Caller {
  bool known = false;
  std::string name;
  int32_t permission = kPermNone;
};

Caller caller_of(ServerState& state, const httplib::Request& req) {
  // The digest is the costly part of the lookup: computed before the store's lock is taken.
  const std::string key = req.path == kMetricsPath ? metrics_key(req) : req.get_header_value("X-API-Key");
  const std::string digest = key.empty() ? std::string() : key_digest(key);
  Caller caller;
  // The lookup and the permission read are one store operation: a login or a permission change on
  // another thread cannot change the record in between.
  UserStore::Guard guard = state.store.lock_for_lookup();
  caller.known = state.store.holder_of_key(guard, digest, caller.name, caller.permission);
  return caller;
}

HandlerResponse check_key(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  const std::string_view path = req.path;
  if (is_open_path(path)) return HandlerResponse::Unhandled;
  const Caller caller = caller_of(state, req);
  if (!caller.known) {
    spdlog::debug("is_valid_key:{}", log_field(caller.name));
    answer_unauthorized(res);
    return HandlerResponse::Handled;
  }
  // The metrics are a reading like any other: a write-only key does not open them.
  const bool allowed = starts_with(path, kPermissionPrefix) ? caller.permission == kPermAdmin
                                                            : method_allowed(caller.permission, req.method);
  if (allowed) return HandlerResponse::Unhandled;
  spdlog::debug("final 401:{}", log_field(caller.name));
  answer_unauthorized(res);
  return HandlerResponse::Handled;
}

HandlerResponse without_auth(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  const std::string_view path = req.path;
  if (path == kLoginPath || path == kLogoutPath || path == kAuthOffPath) {
    res.status = 200;
    return HandlerResponse::Handled;
  }
  if (path == kAuthOnPath) return HandlerResponse::Unhandled;
  if (starts_with(path, kPermissionPrefix)) {
    log_request_line(state, req, true, spdlog::level::warn, fmt::format("{}: 401", kPermissionPrefix));
    answer_unauthorized(res);
    return HandlerResponse::Handled;
  }
  return HandlerResponse::Unhandled;
}

}  // namespace

void answer_unauthorized(httplib::Response& res) {
  res.status = 401;
  res.set_header("WWW-Authenticate", "Bearer realm=\"my_realm\"");
  res.set_content("Unauthorized", "text/plain");
}

HandlerResponse gate(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  if (spdlog::should_log(spdlog::level::debug))
    spdlog::debug("set_pre_routing_handler: {}", log_field(req.path));
  res.set_header("Access-Control-Allow-Origin", "*");
  res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, OPTIONS");
  res.set_header("Access-Control-Allow-Headers", "Origin, Content-Type, X-API-Key");
  if (refuse_request_form(req, res)) return HandlerResponse::Handled;
  if (req.method == "OPTIONS") {
    res.status = 200;
    return HandlerResponse::Handled;
  }
  if (req.path == kScanPath) return HandlerResponse::Unhandled;
  const HandlerResponse verdict =
      state.do_auth_check.load() ? check_key(state, req, res) : without_auth(state, req, res);
  // Without its routes a firmware upload would be read whole only to be answered 404.
  const bool firmware_served = state.maintenance.firmware && state.maintenance.firmware->loaded();
  if (verdict == HandlerResponse::Unhandled && !firmware_served && is_firmware_path(req.path)) {
    res.status = 404;
    return HandlerResponse::Handled;
  }
  return verdict;
}

// A body is logged only for a caller with a key, on a route that needs one: whatever else reaches the
// server can be sent by anybody, and so is neither written out nor allowed more than its log budget.
// The body goes on a line of its own, indented, so that no line the client wrote begins a line of the
// log.
void log_answer(ServerState& state, const httplib::Request& req, const httplib::Response& res) {
  if (res.status == 200) return;
  const std::string_view path = req.path;
  const bool keyed_route = req.method != "OPTIONS" && path != kScanPath && !is_open_path(path);
  const bool known = caller_of(state, req).known;
  const std::string line =
      !known || !keyed_route || req.body.empty() || starts_with(path, kPermissionPrefix)
          ? fmt::format("Error in URI: {}: {} | No Request Body", log_field(path), res.status)
          : fmt::format("Error in URI: {}: {} | Request Body: \n\t{}", log_field(path), res.status,
                        body_for_log(req.body));
  log_request_line(state, req, !known, spdlog::level::err, line);
}

int answer_expectation(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  // The gate runs on an answer of its own: a request it lets through gets its headers when it passes
  // the gate again, before the routes.
  httplib::Response answer;
  if (gate(state, req, answer) == HandlerResponse::Unhandled) return 100;
  // The client may send the body after all, or not: where the next request would start is unknown.
  close_after_answer(answer);
  res = std::move(answer);
  if (res.status == -1) res.status = 200;
  return res.status;
}

void install_gate(httplib::Server& server, ServerState& state) {
  server.set_pre_routing_handler(
      [&state](const httplib::Request& req, httplib::Response& res) { return gate(state, req, res); });
  server.set_expect_100_continue_handler([&state](const httplib::Request& req, httplib::Response& res) {
    return answer_expectation(state, req, res);
  });
  server.set_post_routing_handler([&state](const httplib::Request& req, httplib::Response& res) {
    state.metrics.count_answer(req.path, res.status);
    log_answer(state, req, res);
  });
}

}  // namespace rzeb
