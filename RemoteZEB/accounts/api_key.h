// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace rzeb {

inline constexpr size_t kApiKeyBytes = 256;
inline constexpr size_t kApiKeyLength = 344;  // Base64 of 256 bytes, ending in "=="

// A fresh API key: 256 bytes from OpenSSL's generator in standard Base64 without line breaks. False, with
// target unchanged, when the generator fails.
bool generateAPIKey(std::string& target);

}  // namespace rzeb
