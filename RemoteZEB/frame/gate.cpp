#include "frame/gate.h"

#include <spdlog/spdlog.h>

#include <array>
#include <string_view>

#include "frame/routes.h"
#include "frame/server_state.h"

namespace rzeb {
namespace {

constexpr std::array<std::string_view, 3> kOpenDocPrefixes = {"/index.html", "/index.yaml", "/swagger-ui/"};

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool method_allowed(int32_t permission, const std::string& method) {
  switch (permission) {
    case kPermRead: return method == "GET";
    case kPermWrite: return method == "POST";
    case kPermReadWrite: return method == "GET" || method == "POST";
    case kPermAdmin: return true;
    default: return false;
  }
}

using HandlerResponse = httplib::Server::HandlerResponse;

HandlerResponse check_key(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  const std::string_view path = req.path;
  if (path == kLoginPath || path == kLogoutPath) return HandlerResponse::Unhandled;
  for (std::string_view prefix : kOpenDocPrefixes)
    if (starts_with(path, prefix)) return HandlerResponse::Unhandled;

  const std::string key = req.get_header_value("X-API-Key");
  std::string name;
  int32_t permission = kPermNone;
  {
    // The lookup and the permission read are one store operation: a login or a permission change on
    // another thread cannot change the record in between.
    UserStore::Guard guard = state.store.lock();
    if (!state.store.is_valid_key(guard, key, name)) {
      guard.unlock();
      spdlog::debug("is_valid_key:{}", name);
      answer_unauthorized(res);
      return HandlerResponse::Handled;
    }
    permission = state.store.find(guard, name)->permission;
  }
  const bool allowed = starts_with(path, kPermissionPrefix) ? permission == kPermAdmin
                                                            : method_allowed(permission, req.method);
  if (allowed) return HandlerResponse::Unhandled;
  spdlog::debug("final 401:{}", name);
  answer_unauthorized(res);
  return HandlerResponse::Handled;
}

HandlerResponse without_auth(const httplib::Request& req, httplib::Response& res) {
  const std::string_view path = req.path;
  if (path == kLoginPath || path == kLogoutPath || path == kAuthOffPath) {
    res.status = 200;
    return HandlerResponse::Handled;
  }
  if (path == kAuthOnPath) return HandlerResponse::Unhandled;
  if (starts_with(path, kPermissionPrefix)) {
    spdlog::warn("{}: 401", kPermissionPrefix);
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
  spdlog::debug("set_pre_routing_handler: {}", req.path);
  res.set_header("Access-Control-Allow-Origin", "*");
  res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, OPTIONS");
  res.set_header("Access-Control-Allow-Headers", "Origin, Content-Type, X-API-Key");
  if (req.method == "OPTIONS") {
    res.status = 200;
    return HandlerResponse::Handled;
  }
  if (req.path == kScanPath) return HandlerResponse::Unhandled;
  return state.do_auth_check.load() ? check_key(state, req, res) : without_auth(req, res);
}

void log_answer(const httplib::Request& req, const httplib::Response& res) {
  if (res.status == 200) return;
  const std::string_view path = req.path;
  if (req.body.empty() || path == kLoginPath || starts_with(path, kPermissionPrefix)) {
    spdlog::error("Error in URI: {}: {} | No Request Body", req.path, res.status);
  } else {
    spdlog::error("Error in URI: {}: {} | Request Body: \n{}", req.path, res.status, req.body);
  }
}

void install_gate(httplib::Server& server, ServerState& state) {
  server.set_pre_routing_handler(
      [&state](const httplib::Request& req, httplib::Response& res) { return gate(state, req, res); });
  server.set_post_routing_handler(log_answer);
}

}  // namespace rzeb
