#include "accounts/user_store.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "frame/atomic_file.h"

namespace rzeb {

std::string calculate_md5(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

bool is_storable_user_name(std::string_view name) {
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ',' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool secrets_equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

namespace {

const std::regex& hex_pattern() {
  static const std::regex pattern("^[0-9a-fA-F]+$");
  return pattern;
}

enum class LineVerdict { kLoaded, kSkipped, kFatal };

LineVerdict parse_line(const std::string& line, UserStore::Table& users) {
  const size_t first = line.find(',');
  const size_t second = first == std::string::npos ? std::string::npos : line.find(',', first + 1);
  if (line.empty() || second == std::string::npos || second + 1 >= line.size()) {
    spdlog::error("Error: Invalid line in file (3)");
    return LineVerdict::kSkipped;
  }
  std::string name = line.substr(0, first);
  std::string hash = line.substr(first + 1, second - first - 1);
  const char* permission_text = line.c_str() + second + 1;
  char* end = nullptr;
  errno = 0;
  const long permission = std::strtol(permission_text, &end, 10);
  if (end == permission_text) {
    spdlog::error("Error: Invalid line in file (2)");
    return LineVerdict::kSkipped;
  }
  if (errno == ERANGE || permission < kPermNone || permission > kPermAdmin || hash.size() != 32 ||
      !std::regex_match(hash, hex_pattern())) {
    spdlog::error("Error: Invalid line in file (1)");
    return LineVerdict::kFatal;
  }
  auto user = std::make_shared<User>();
  user->password_hash = std::move(hash);
  user->permission = static_cast<int32_t>(permission);
  users[std::move(name)] = std::move(user);
  return LineVerdict::kLoaded;
}

}  // namespace

bool UserStore::readUserHashFromFile(const Guard&) {
  std::ifstream file(path_);
  if (!file) {
    spdlog::error("Unable to open file: {}", path_);
    return false;
  }
  users_.clear();
  std::string line;
  while (std::getline(file, line)) {
    // The line holds the password digest, so the trace names the user only.
    spdlog::trace("[DBG]Read: {}", line.substr(0, line.find(',')));
    if (parse_line(line, users_) == LineVerdict::kFatal) return false;
  }
  return true;
}

bool UserStore::writeUserHashToFile(const Guard&) {
  std::string content;
  for (const auto& [name, user] : users_)
    content += name + ',' + user->password_hash + ',' + std::to_string(user->permission) + '\n';
  std::string error;
  if (!replace_file_atomically(path_, content, &error)) {
    spdlog::error("Unable to open file: {} ({})", path_, error);
    return false;
  }
  spdlog::info("Write to {} successfully!", path_);
  return true;
}

bool UserStore::is_valid_key(const Guard&, std::string_view key, std::string& name) const {
  if (key.empty()) return false;
  for (const auto& [user_name, user] : users_) {
    if (!user->api_key.empty() && secrets_equal(user->api_key, key)) {
      name = user_name;
      return true;
    }
  }
  return false;
}

std::shared_ptr<User> UserStore::find(const Guard&, const std::string& name) const {
  auto it = users_.find(name);
  return it == users_.end() ? nullptr : it->second;
}

}  // namespace rzeb
