// SPDX-License-Identifier: MIT
#include "maintenance/log_routes.h"

#include <httplib.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "frame/envelope.h"
#include "frame/server_state.h"

namespace rzeb {
namespace {

// Index 0 is the file the logger writes now; 1 to 9 its rotated predecessors, 1 the newest.
std::string log_file_path(const std::string& folder, char index) {
  return index == '0' ? folder + "rzeblog.log" : folder + "rzeblog." + index + ".log";
}

}  // namespace

void zebv1_log_file(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  const std::string index = req.matches.size() > 1 ? req.matches[1].str() : std::string();
  if (index.size() != 1) return set_body(res, 404, "Log file not found");
  const std::string path = log_file_path(state.maintenance.log_folder, index[0]);
  spdlog::debug("logfile path: {}", path);
  // A folder of that name would open, but is no log file.
  struct stat st {};
  std::ifstream in;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) in.open(path, std::ios::binary);
  if (!in.is_open()) return set_body(res, 404, "Log file not found");
  std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return set_body(res, 404, "Log file not found");
  set_body(res, 200, content);
}

}  // namespace rzeb
