// SPDX-License-Identifier: MIT
#include "endpoints/board_routes.h"

#include <httplib.h>

#include <string>
#include <string_view>

#include "frame/envelope.h"
#include "frame/library.h"
#include "frame/server_state.h"

namespace rzeb {
namespace {

// Builds the version, board and discovery answers by copying text out of state.snapshot into
// hand-written JSON. A board request picks one row of kGroups by the group captured from the URL,
// then walks that row's slots, both ends included. When there is nothing to report, the board and
// discovery handlers share one 500 answer.
struct SlotRange {
  std::string_view group;
  int first, last;
};
// Slot 0 (the library version) has its own route and is never part of the board answer.
constexpr SlotRange kGroups[] = {{"", 1, 7}, {"bios", 1, 2}, {"ec", 3, 3}, {"platform", 4, 7}};

void answer_not_supported(httplib::Response& res, std::string_view group) {
  set_body(res, 500, spaced_envelope("/board/" + std::string(group), NOT_SUPPORT, ERRMSG[NOT_SUPPORT]));
}

}  // namespace

void zebv1_api_version_get(ServerState& state, const httplib::Request&, httplib::Response& res) {
  set_body(res, 200, "{\"api_version\":\"" + json_escape(state.snapshot.slot(0)) + "\"}");
}

void zebv1_board_get(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  const std::string group = req.matches.size() > 1 ? req.matches[1].str() : std::string();
  // Row 0 is the fallback, so a group that matches no row is answered like a plain request, with
  // slots 1 to 7.
  SlotRange range = kGroups[0];
  for (const SlotRange& candidate : kGroups)
    if (candidate.group == group) range = candidate;

  std::string body = "{";
  for (int slot = range.first; slot <= range.last; ++slot) {
    const std::string_view text = state.snapshot.slot(slot);
    if (text.empty()) continue;
    if (body.size() > 1) body += ',';
    body += "\"" + std::string(boardidx[slot]) + "\":\"" + json_escape(text) + "\"";
  }
  // Length 1 means only the opening brace was written, because each slot in the range was empty;
  // for "ec" that is slot 3 alone.
  if (body.size() == 1) {
    answer_not_supported(res, group);
    return;
  }
  body += '}';
  set_body(res, 200, body);
}

void zebv1_scan(ServerState& state, const httplib::Request&, httplib::Response& res) {
  const std::string_view name = state.snapshot.slot(4);
  if (name.empty()) {
    answer_not_supported(res, "");
    return;
  }
  set_body(res, 200,
           "{\"boardname\":\"" + json_escape(name) + "\",\"servicetype\":\"RemoteZEB\",\"uuid\":\"tbd\"}");
}

}  // namespace rzeb
