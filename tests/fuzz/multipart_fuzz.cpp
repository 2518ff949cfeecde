// SPDX-License-Identifier: MIT
// libFuzzer target for the multipart reader that firmware uploads go through. The first byte of the input
// chooses the size of the pieces, the rest is the body of a form with the boundary "XyZ".
//
// Each run checks that the body read in those pieces gives the same parts, the same verdict and the same
// completeness as the body read whole, and that a whole form read back equals the parts it was built
// from when the input is turned into one.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/json_oracle.h"
#include "http/multipart.h"

namespace {

using fuzz::Fail;

struct Read {
  std::vector<std::pair<std::string, std::string>> parts;
  bool fed = true;
  bool complete = false;
  bool operator==(const Read&) const = default;
};

Read read(std::string_view body, size_t piece) {
  Read r;
  rzeb::MultipartReader reader(
      "XyZ",
      [&](std::string_view name) {
        r.parts.emplace_back(std::string(name), "");
        return true;
      },
      [&](std::string_view bytes) {
        r.parts.back().second.append(bytes);
        return true;
      });
  for (size_t at = 0; at < body.size() && r.fed; at += piece) r.fed = reader.feed(body.substr(at, piece));
  r.complete = reader.complete();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (read(body, piece) != read(body, body.size() + 1)) Fail("the pieces change what is read");

  // The input as the value of one part: it comes back unchanged unless it holds the delimiter itself.
  const std::string form =
      "--XyZ\r\nContent-Disposition: form-data; name=\"v\"\r\n\r\n" + std::string(body) + "\r\n--XyZ--\r\n";
  const Read r = read(form, piece);
  const bool has_delimiter = ("\r\n" + std::string(body) + "\r\n").find("\r\n--XyZ") != std::string::npos;
  if (!has_delimiter && (!r.complete || r.parts.size() != 1 || r.parts[0].second != body))
    Fail("a value does not come back");
  return 0;
}
