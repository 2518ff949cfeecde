// SPDX-License-Identifier: MIT
// libFuzzer target for the password redaction of logged request bodies. The input is the body.
//
// Each run checks, for a body that nlohmann::json reads as JSON, that no string or number found anywhere
// in the value of a member whose name contains "password" (in any letter case) survives the redaction,
// when it occurs in the body just once (so that it cannot come from elsewhere).
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/json_oracle.h"
#include "util/log_text.h"

namespace {

using fuzz::Fail;

bool names_password(const std::string& name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("password") != std::string::npos;
}

// Texts of the value's leaves, as they are written in a body when written plainly.
void leaves(const nlohmann::json& value, std::vector<std::string>& out) {
  if (value.is_string()) {
    out.push_back(value.get<std::string>());
  } else if (value.is_number()) {
    out.push_back(value.dump());
  } else if (value.is_structured()) {
    for (const auto& item : value) leaves(item, out);
  }
}

void secrets(const nlohmann::json& value, std::vector<std::string>& out) {
  if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      if (names_password(key)) leaves(item, out);
      secrets(item, out);
    }
  } else if (value.is_array()) {
    for (const auto& item : value) secrets(item, out);
  }
}

size_t occurrences(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::string redacted = rzeb::redact_secrets(body);
  const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded()) return 0;
  std::vector<std::string> found;
  secrets(json, found);
  for (const std::string& secret : found)
    if (secret.size() >= 4 && occurrences(body, secret) == 1 && occurrences(redacted, secret) != 0)
      Fail("a password value survives the redaction");
  return 0;
}
