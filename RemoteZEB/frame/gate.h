// SPDX-License-Identifier: MIT
// The request gate (pre-routing) and the answer log (post-routing) every request passes.
#pragma once

#include <httplib.h>

namespace rzeb {

struct ServerState;

// Cross-origin headers on every answer, preflight answers, then the key and permission check. Handled
// means the answer is final and neither the documentation mount nor a route runs.
httplib::Server::HandlerResponse gate(ServerState& state, const httplib::Request& req,
                                      httplib::Response& res);

// Logs every answer whose status is not 200, within the caller's log budget when the request carries no
// valid key. Bodies are logged only for key holders on routes that need a key, never for login and
// permission requests, whose bodies carry passwords.
void log_answer(ServerState& state, const httplib::Request& req, const httplib::Response& res);

// The gate's refusal: 401, a Bearer challenge and "Unauthorized".
void answer_unauthorized(httplib::Response& res);

// A request that announces its body (Expect: 100-continue) and that the gate refuses gets the refusal at
// once, its body never invited, and the connection closes after it. Returns the status to answer with,
// 100 when the request may go on.
int answer_expectation(ServerState& state, const httplib::Request& req, httplib::Response& res);

void install_gate(httplib::Server& server, ServerState& state);

}  // namespace rzeb
