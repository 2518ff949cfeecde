// SPDX-License-Identifier: MIT
// The metrics route: the board's readings and the server's own state in the Prometheus text format.
#pragma once

#include <string_view>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace rzeb {

struct ServerState;

inline constexpr std::string_view kMetricsPath = "/qv/v1/zeb/metrics";

void zebv1_metrics_get(ServerState& state, const httplib::Request& req, httplib::Response& res);

}  // namespace rzeb
