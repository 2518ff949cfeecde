// SPDX-License-Identifier: MIT
// Taking a JSON request body through a route's checker, with the answers every body route gives when
// the body cannot be used.
#pragma once

#include <string_view>

#include "json/json_parser.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace rzeb {

// How a route's debug lines join the parser call's name and its result: "json_parser_string:5" or
// "json_parser_string=5".
enum class ParseLog { kColon, kEquals };

// Feeds the whole body to a parser with the checker and its record. False, with the answer set, when
// the body cannot be used: 500 with the route's UNKNOWN_ERROR envelope under `path` when no parser can
// be started, 400 without a body when the body is not JSON, is refused by the checker or is incomplete.
// Only after true may the handler act on the record.
bool take_json_body(const httplib::Request& req, httplib::Response& res, json_parser_callback checker,
                    void* record, std::string_view path, ParseLog log = ParseLog::kColon);

}  // namespace rzeb
