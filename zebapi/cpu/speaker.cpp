// SPDX-License-Identifier: MIT
// Tones on the PC speaker: timer channel 2 drives it through the gate and output bits of port 0x61.
// No back-end owns these ports, so the exports take no library lock; a caller that sounds tones from
// several threads serialises them itself.
#include <cmath>
#include <cstdint>

#include "access/primitives.h"
#include "core/state.h"
#include "cpu/speaker_notes.h"

namespace zeb {
namespace {

constexpr double kTimerHz = 1193180.0;
constexpr uint16_t kTimerControlPort = 0x43;
constexpr uint16_t kChannel2Port = 0x42;
constexpr uint16_t kSystemControlPort = 0x61;
constexpr uint8_t kChannel2SquareWave = 0xB6;  // channel 2, low then high byte, mode 3, binary
constexpr uint8_t kSpeakerBits = 0x03;         // timer gate and speaker data
constexpr double kLowestBeepHz = 500.0;
constexpr double kHighestBeepHz = 10000.0;
constexpr int32_t kSlowestBpm = 20;
constexpr int32_t kFastestBpm = 1000;
constexpr int32_t kSlowestBeatMs = 3000;
constexpr int32_t kFastestBeatMs = 60;

int32_t speaker_entry() {
  if (!initialised()) return INITIAL_ERROR;
  return state().primary.avail_speaker == 0 ? NOT_SUPPORT : NOERROR;
}

bool beep_frequency_ok(double hz) { return hz >= kLowestBeepHz && hz <= kHighestBeepHz; }

// The wait of a note: beat x beats x 1000 microseconds, computed in double precision as its conversion
// to 64 bits is.
double note_wait_us(int32_t beat_ms, double beats) { return beat_ms * beats * 1000.0; }

// Beats whose wait an int64 of microseconds holds at every tempo, the slowest included (NaN and the
// infinities do not). The bound is the argument's own, whatever the tempo now: as with a frequency.
bool beats_ok(double beats) { return std::fabs(note_wait_us(kSlowestBeatMs, beats)) < 0x1p63; }

// A failed read of port 0x61 leaves the gate as it is, for the reason given at tone_off.
void tone_on(double hz) {
  const auto divisor = static_cast<uint32_t>(kTimerHz / hz);
  io_write_byte(kTimerControlPort, kChannel2SquareWave);
  io_write_byte(kChannel2Port, static_cast<uint8_t>(divisor & 0xFF));
  io_write_byte(kChannel2Port, static_cast<uint8_t>((divisor >> 8) & 0xFF));
  uint8_t control = 0;
  if (io_read_byte(kSystemControlPort, &control) == 0) return;
  if ((control | kSpeakerBits) != control) io_write_byte(kSystemControlPort, control | kSpeakerBits);
}

// Port 0x61 also holds the parity and channel-check enables: when its read fails, writing back a
// guess could switch those on, so nothing is written.
void tone_off() {
  uint8_t control = 0;
  if (io_read_byte(kSystemControlPort, &control) == 0) return;
  io_write_byte(kSystemControlPort, control & static_cast<uint8_t>(~kSpeakerBits));
}

int32_t beat_ms_for(int32_t bpm) {
  if (bpm < kSlowestBpm) return kSlowestBeatMs;
  if (bpm > kFastestBpm) return kFastestBeatMs;
  return 60000 / bpm;
}

}  // namespace
}  // namespace zeb

using namespace zeb;

extern "C" {

ZEB_EXPORT int32_t ZEB_HWM_SetMetronome(int32_t bpm) {
  if (int32_t status = speaker_entry(); status != NOERROR) return status;
  state().primary.beat_ms = beat_ms_for(bpm);
  return NOERROR;
}

ZEB_EXPORT int32_t ZEB_HWM_PlayNote(int32_t octave, int32_t note, int32_t sharp, double beats) {
  if (int32_t status = speaker_entry(); status != NOERROR) return status;
  const Note* n = find_note(octave, note, sharp);
  if (n == nullptr || !beats_ok(beats)) return UNAVAILABLE_SOUND;
  tone_on(n->hertz);
  io_wait(static_cast<int64_t>(note_wait_us(state().primary.beat_ms, beats)));
  tone_off();
  return NOERROR;
}

ZEB_EXPORT int32_t ZEB_HWM_SetBeep(double hz, int32_t seconds) {
  if (int32_t status = speaker_entry(); status != NOERROR) return status;
  if (seconds < 1 || !beep_frequency_ok(hz)) return UNAVAILABLE_SOUND;
  tone_on(hz);
  io_wait(static_cast<int64_t>(seconds) * 1000000);
  tone_off();
  return NOERROR;
}

ZEB_EXPORT int32_t ZEB_HWM_StartBeep(double hz) {
  if (int32_t status = speaker_entry(); status != NOERROR) return status;
  if (!beep_frequency_ok(hz)) return UNAVAILABLE_SOUND;
  tone_on(hz);
  return NOERROR;
}

ZEB_EXPORT int32_t ZEB_HWM_StopBeep(void) {
  if (int32_t status = speaker_entry(); status != NOERROR) return status;
  tone_off();
  return NOERROR;
}

}  // extern "C"
