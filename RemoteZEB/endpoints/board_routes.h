// SPDX-License-Identifier: MIT
// Version, board identity and discovery: answered from the start-up snapshot, never from the library.
#pragma once

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace rzeb {

struct ServerState;

void zebv1_scan(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_api_version_get(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_board_get(ServerState& state, const httplib::Request& req, httplib::Response& res);

}  // namespace rzeb
