// SPDX-License-Identifier: MIT
// libFuzzer target for the user-file reader. The input is the content of the user file, written to a
// file of a private temporary folder before each read.
//
// Each run checks, besides the absence of crashes and undefined behaviour, that every user loaded has a
// 32-digit hexadecimal digest and a permission from 0 to 4 and comes from a line of the file that says
// so, and that a file made only of well-formed lines is read completely, each name with its last line.
#include <spdlog/spdlog.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/user_store.h"
#include "fuzz/json_oracle.h"

namespace {

using fuzz::Fail;

std::filesystem::path g_folder;

std::vector<std::string_view> Lines(std::string_view content) {
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < content.size();) {
    size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    lines.push_back(content.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool IsHexDigest(std::string_view s) {
  return s.size() == 32 && s.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// The line states this user: "name,digest," and then the permission as strtol reads it.
bool LineStates(std::string_view line, const std::string& name, const rzeb::User& user) {
  const std::string head = name + ',' + user.password_hash + ',';
  if (line.substr(0, head.size()) != head) return false;
  const std::string rest(line.substr(head.size()));
  return std::strtol(rest.c_str(), nullptr, 10) == user.permission;
}

// A line of the form the server itself writes: a storable name, a digest and one permission digit.
bool IsWellFormed(std::string_view line) {
  const size_t first = line.find(',');
  if (first == std::string_view::npos || line.size() != first + 1 + 32 + 2) return false;
  const std::string_view name = line.substr(0, first);
  const char permission = line.back();
  return rzeb::is_storable_user_name(name) && IsHexDigest(line.substr(first + 1, 32)) &&
         line[first + 33] == ',' && permission >= '0' && permission <= '4';
}

void RemoveFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Malformed lines are logged; the fuzzer makes nothing but those.
  spdlog::set_level(spdlog::level::off);
  std::string pattern = (std::filesystem::temp_directory_path() / "user-file-fuzz.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) Fail("cannot create a temporary folder");
  g_folder = pattern;
  atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const std::string path = (g_folder / "user.csv").string();
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file) Fail("cannot write the user file");
  }

  rzeb::UserStore store(path);
  auto guard = store.lock();
  const bool read = store.readUserHashFromFile(guard);
  const auto& users = store.users(guard);
  const std::vector<std::string_view> lines = Lines(content);

  for (const auto& [name, user] : users) {
    if (!IsHexDigest(user->password_hash)) Fail("loaded a digest that is not 32 hex digits");
    if (user->permission < rzeb::kPermNone || user->permission > rzeb::kPermAdmin)
      Fail("permission out of range");
    bool stated = false;
    for (std::string_view line : lines) stated = stated || LineStates(line, name, *user);
    if (!stated) Fail("loaded a user no line states");
  }

  bool well_formed = true;
  std::map<std::string, std::string_view> last_line;
  for (std::string_view line : lines) {
    well_formed = well_formed && IsWellFormed(line);
    if (well_formed) last_line[std::string(line.substr(0, line.find(',')))] = line;
  }
  if (!well_formed) return 0;
  if (!read) Fail("a file of well-formed lines was refused");
  if (users.size() != last_line.size()) Fail("not every user of a well-formed file was loaded");
  for (const auto& [name, line] : last_line) {
    const auto it = users.find(name);
    if (it == users.end() || !LineStates(line, name, *it->second)) Fail("a user does not hold its last line");
  }
  return 0;
}
