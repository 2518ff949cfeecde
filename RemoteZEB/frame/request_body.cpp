// SPDX-License-Identifier: MIT
#include "frame/request_body.h"

#include <httplib.h>
#include <spdlog/spdlog.h>

#include "frame/envelope.h"
#include "frame/library.h"

namespace rzeb {

// Passes the whole request body through json::parse_body and turns its verdict into an answer: a
// failure sets the response and returns false, acceptance leaves res untouched. Values the checker
// stored before a failure are not undone here.
bool take_json_body(const httplib::Request& req, httplib::Response& res, json_parser_callback checker,
                    void* record, std::string_view path, ParseLog log) {
  const json::BodyResult r = json::parse_body(req.body, checker, record);
  const bool colon = log == ParseLog::kColon;
  switch (r.verdict) {
    case json::BodyVerdict::kStartFailed:
      set_body(res, 500, compact_envelope(path, UNKNOWN_ERROR, ERRMSG[UNKNOWN_ERROR]));
      return false;
    case json::BodyVerdict::kRejected:
      if (colon)
        spdlog::debug("json_parser_string:{}", r.parse_result);
      else
        spdlog::debug("json_parser_string={}", r.parse_result);
      res.status = 400;
      return false;
    case json::BodyVerdict::kIncomplete:
      if (colon)
        spdlog::debug("json_parser_is_done:{}", r.done);
      else
        spdlog::debug("json_parser_is_done={}", r.done);
      res.status = 400;
      return false;
    // A verdict with no case in this switch would reach the return true below, so a new one needs
    // its own.
    case json::BodyVerdict::kAccepted: break;
  }
  return true;
}

}  // namespace rzeb
