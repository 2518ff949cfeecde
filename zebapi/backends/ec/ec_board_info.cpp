// SPDX-License-Identifier: MIT
// Board information kept by the embedded controller: firmware version, revision, boot counter and
// platform version. Read at each call, under the library lock, so a text never mixes two firmware states.
#include <cstdio>
#include <cstring>
#include <string>

#include "access/platform.h"
#include "backends/ec/ec_access.h"
#include "backends/ec_driver/ec_driver.h"
#include "core/entry.h"

namespace zeb {
namespace {

// Turns identity bytes held in EC RAM into text or packed integers for the exported calls. Each
// call builds an Entry, adds its preconditions, picks the context to work on and gives run a
// lambda that reads the RAM and fills the caller's output. format_version and read_be32 do the
// shared decoding. ZEB_Board_GetECInfo dispatches on a selector and hands selector 0 on to
// ZEB_Board_GetECVersion.
constexpr int32_t kRevisionBoard = 65;
constexpr int32_t kSelectorVersion = 0;
constexpr int32_t kSelectorRevision = 16;
constexpr int32_t kSelectorSecondEc = 128;
// Form 2 is the longer text with 21 characters, so 22 bytes hold it and its terminator. Callers of
// the version functions must supply at least that much.
constexpr size_t kVersionTextSize = 22;

bool is_ec(const BoardContext* c) { return c != nullptr && (c->backend_type == kEc || c->backend_type == kSecondEc); }

// Form 1 "R01.E02 (08/16/2024)" or, with bit 7 of the build byte, form 2 "40816T01 (08/16/2024)".
void format_version(const BoardContext& ec, char* out, bool form1_only) {
  const uint8_t build = ec_ram_read(ec, 0x1F);
  if (!form1_only && (build & 0x80) != 0) {
    const uint8_t year = ec_ram_read(ec, 0x2D);
    const uint8_t month = ec_ram_read(ec, 0x2E);
    const uint8_t day = ec_ram_read(ec, 0x2F);
    // The bytes keep decimal digits in their nibbles, so hex formatting prints them as dates:
    // 0x24, 0x08, 0x16 with build 0x81 give "40816T01 (08/16/2024)".
    std::snprintf(out, kVersionTextSize, "%X%02X%02XT%02X (%02X/%02X/20%02X)", year & 0x0F, month, day,
                  build & 0x0F, month, day, year);
    return;
  }
  const uint8_t major = ec_ram_read(ec, 0x1D);
  const uint8_t minor = ec_ram_read(ec, 0x1E);
  const uint8_t month = ec_ram_read(ec, 0x2E);
  const uint8_t day = ec_ram_read(ec, 0x2F);
  const uint8_t year = ec_ram_read(ec, 0x2D);
  std::snprintf(out, kVersionTextSize, "R%02X.E%02X (%02X/%02X/20%02X)", major, minor, month, day, year);
}

// Reads four EC RAM bytes, most significant first, into one value.
uint32_t read_be32(const BoardContext& ec, uint8_t most_significant) {
  uint32_t v = 0;
  // Offsets run downwards: a start of 0x4B reads 0x4B, 0x4A, 0x49, 0x48, and bytes 00 00 01 02
  // make 0x102, or 258.
  for (int i = 0; i < 4; ++i) v = (v << 8) | ec_ram_read(ec, static_cast<uint8_t>(most_significant - i));
  return v;
}

}  // namespace
}  // namespace zeb

using namespace zeb;

extern "C" {

ZEB_EXPORT int32_t ZEB_Board_GetECVersion(char* text) {
  Entry e;
  e.needs(&BoardContext::avail_board).check(text != nullptr);
  BoardContext& p = state().primary;
  // The primary wins when it is a kEc context, else a kEc secondary is taken. A kSecondEc context
  // is not considered here; selector 128 of ZEB_Board_GetECInfo reads that one.
  e.on(p.backend_type == kEc ? &p : (p.secondary != nullptr && p.secondary->backend_type == kEc ? p.secondary : nullptr));
  return e.run([&](BoardContext& ec) {
    format_version(ec, text, false);
    return NOERROR;
  });
}

ZEB_EXPORT int32_t ZEB_Board_GetECInfo(int32_t selector, char* text) {
  if (!initialised()) return INITIAL_ERROR;
  if (text == nullptr) return INVALID_PARAMETER;
  // Emptied before the support checks, so a refusal further down leaves an empty string instead of
  // stale text.
  text[0] = '\0';
  BoardContext& p = state().primary;
  const BoardContext* s = p.secondary;
  // Wider than the test in ZEB_Board_GetECVersion, since driver-backed and second ECs count too.
  // The selected case still decides whether its own EC is present.
  const bool has_ec = p.backend_type == kEc || p.backend_type == kEcDriver ||
                      (s != nullptr && (s->backend_type == kEc || s->backend_type == kEcDriver || s->backend_type == kSecondEc));
  Entry e;
  e.needs(&BoardContext::avail_board).refuse_if(!has_ec, NOT_SUPPORT);
  // Checked before the switch, so a board without an EC answers with the Entry's status even for
  // an unknown selector.
  if (!e.ok()) return e.status();
  switch (selector) {
    case kSelectorVersion:
      return ZEB_Board_GetECVersion(text);
    case kSelectorRevision:
      return e.on_primary().run([&](BoardContext& c) -> int32_t {
        if (c.board_id != kRevisionBoard) return NOT_SUPPORT;
        const uint8_t revision = ec_ram_read(c, 0x0D);
        // Revisions 1 to 4 become the letters A to D, so 3 gives "C". Other values put "Err" in
        // the buffer along with the error code.
        if (revision < 1 || revision > 4) {
          std::snprintf(text, 4, "Err");
          return READ_ERROR;
        }
        text[0] = static_cast<char>('A' + revision - 1);
        text[1] = '\0';
        return NOERROR;
      });
    case kSelectorSecondEc:
      if (s != nullptr && s->backend_type == kEcDriver && s->variant == kEcDriverVariant)
        return e.on(p.secondary).run([&](BoardContext& c) { return ec_driver_version_text(c, text); });
      if (s == nullptr || s->backend_type != kSecondEc) return NOT_SUPPORT;
      return e.on(p.secondary).run([&](BoardContext& ec) {
        // With form1_only set, bit 7 of the build byte is ignored and the text stays in form 1.
        format_version(ec, text, true);
        return NOERROR;
      });
    default:
      return INVALID_PARAMETER;
  }
}

ZEB_EXPORT int32_t ZEB_Get_Boot_Counter(int32_t* count) {
  Entry e;
  e.check(count != nullptr);
  return e.on_primary().run([&](BoardContext& c) -> int32_t {
    if (!is_ec(&c)) return NOT_SUPPORT;
    const uint32_t v = read_be32(c, 0x4B);
    // A counter of zero is taken as not provided, and *count is left as it was.
    if (v == 0) return NOT_SUPPORT;
    *count = static_cast<int32_t>(v);
    return NOERROR;
  });
}

ZEB_EXPORT int32_t ZEB_Get_Platform_Version(int32_t* version) {
  Entry e;
  e.check(version != nullptr);
  return e.on_primary().run([&](BoardContext& c) -> int32_t {
    // The platform's board-version string takes precedence over the EC, so this path also works on
    // a primary without one.
    if (c.avail_platform_version == 1) {
      std::string text;
      int32_t status = platform().identity(IdentityField::BoardVersion, text);
      if (status != NOERROR) return status;
      // Characters as unsigned bytes: a signed one above 0x7F would smear ones over the others.
      uint32_t v = 0;
      // The first character lands in the top byte and missing ones count as zero: "V1.0" gives
      // 0x56312E30, "A1" gives 0x41310000.
      for (size_t i = 0; i < 4; ++i) v = (v << 8) | (i < text.size() ? static_cast<uint8_t>(text[i]) : 0u);
      *version = static_cast<int32_t>(v);
      return NOERROR;
    }
    if (!is_ec(&c)) return NOT_SUPPORT;
    // Only the bytes at 0x47 and 0x46 count. The mask comes before the zero test, so content in
    // the two lower bytes alone still means not supported.
    const uint32_t v = read_be32(c, 0x47) & 0xFFFF0000u;
    if (v == 0) return NOT_SUPPORT;
    *version = static_cast<int32_t>(v);
    return NOERROR;
  });
}

}  // extern "C"
