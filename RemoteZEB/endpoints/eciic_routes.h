// SPDX-License-Identifier: MIT
// EC I2C routes: the bus clock, quick commands, receive and send, and reads and writes of up to 32 bytes
// at a one-byte ("byte") or two-byte ("word") register offset on the bus behind the embedded controller.
#pragma once

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace rzeb {

struct ServerState;

void zebv1_eciic_frequency_post(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_eciic_quick_get(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_eciic_quick_post(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_eciic_receive_get(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_eciic_send_post(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_eciic_byte_get(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_eciic_byte_post(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_eciic_word_get(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_eciic_word_post(ServerState& state, const httplib::Request& req, httplib::Response& res);

}  // namespace rzeb
