// SPDX-License-Identifier: MIT
// Numbers from outside (command-line words, request bodies) converted with range checks: a value that
// does not fit is refused, never wrapped into range.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace rzeb {

// The whole text as a decimal integer: an optional '-', then digits, nothing else. Checkers use it on the
// text of a JSON integer event; the command line uses it for permission words.
std::optional<int32_t> parse_int32(std::string_view text);

// A leading decimal number as atoi reads it (leading white space, optional sign, digits, the rest
// ignored), 0 when the text starts with no number; nullopt only when the number does not fit an int32.
std::optional<int32_t> parse_leading_int32(std::string_view text);

}  // namespace rzeb
