// SPDX-License-Identifier: MIT
// Log download: the server's current or a rotated log file, as plain text.
#pragma once

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace rzeb {

struct ServerState;

void zebv1_log_file(ServerState& state, const httplib::Request& req, httplib::Response& res);

}  // namespace rzeb
