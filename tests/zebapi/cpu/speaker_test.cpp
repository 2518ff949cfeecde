// SPDX-License-Identifier: MIT
// Speaker tones: the timer programming, the note table, the tempo, and what the simulated speaker heard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cpu/speaker_notes.h"
#include "sim/sim_control.h"
#include "sim/speaker_model.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;
using sim::Access;
using sim::ToneRecord;
using sim::TraceEntry;
using zebtest::boot;
using zebtest::port_trace;
using zebtest::row_with_id;

namespace {

// Checks the speaker exports from three sides: the returned status, the port accesses in the
// trace, and the tones the speaker model recorded. The fixture boots a board, then empties the
// tone record and the trace, so a test sees what its own calls cause. The helper below narrows the
// trace to timer ports 0x42 and 0x43 and control port 0x61; an empty result shows that a refused
// call never reached the speaker. Durations come from the tones' simulated nanosecond stamps, and
// the tempo lives in the shared state as beat_ms.
std::vector<TraceEntry> speaker_accesses() {
  std::vector<TraceEntry> out;
  for (const TraceEntry& e : port_trace())
    if (e.address == 0x42 || e.address == 0x43 || e.address == 0x61) out.push_back(e);
  return out;
}

class Speaker : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(boot(row_with_id(112)), NOERROR);
    ASSERT_TRUE(sim::set("speaker.clear", "1"));
    sim::trace_enable(true);
    sim::trace_clear();
  }
  // Tracing is a switch of the simulator, not of the fixture, so it would stay on for whichever
  // test runs next.
  void TearDown() override { sim::trace_enable(false); }
};

TEST(SpeakerNotes, TableRunsFromLowCToHighCInEqualTemperament) {
  EXPECT_DOUBLE_EQ(kNotes.front().hertz, 130.81);
  EXPECT_DOUBLE_EQ(kNotes.back().hertz, 1046.5);
  for (const Note& n : kNotes) {
    // Semitones above C, indexed by note number. Notes count from 1 (C) to 7 (B), so entry 0 is
    // only padding.
    static constexpr int kSemitone[] = {0, 0, 2, 4, 5, 7, 9, 11};
    // Distance in semitones from the A of octave 0, which is 440 Hz. Low C (octave -1, note 1)
    // gives -12 + 0 + 0 - 9 = -21, and 440 x 2^(-21/12) is 130.81.
    const int from_a = 12 * n.octave + kSemitone[n.note] + n.sharp - 9;
    EXPECT_NEAR(n.hertz, 440.0 * std::pow(2.0, from_a / 12.0), 0.005) << n.octave << " " << n.note;
  }
}

TEST_F(Speaker, BeepOfFiveHundredHertzProgramsItsDivisorAndSoundsOneSecond) {
  ASSERT_EQ(ZEB_HWM_SetBeep(500.0, 1), NOERROR);
  // The timer counts at 1193182 Hz, so 500 Hz needs divisor 2386 = 0x0952, sent low byte first
  // after control word 0xB6. Port 0x61 is read before it is written both times: bits 0 and 1 go on
  // to start the tone and off to end it.
  EXPECT_EQ(speaker_accesses(), (std::vector<TraceEntry>{{Access::PortWrite, 0x43, 1, 0xB6, true},
                                                         {Access::PortWrite, 0x42, 1, 0x52, true},
                                                         {Access::PortWrite, 0x42, 1, 0x09, true},
                                                         {Access::PortRead, 0x61, 1, 0x00, true},
                                                         {Access::PortWrite, 0x61, 1, 0x03, true},
                                                         {Access::PortRead, 0x61, 1, 0x03, true},
                                                         {Access::PortWrite, 0x61, 1, 0x00, true}}));
  const std::vector<ToneRecord> tones = sim::recorded_tones();
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_NEAR(tones[0].frequency, 500.0, 1.0);
  EXPECT_NEAR((tones[0].stop_ns - tones[0].start_ns) / 1e9, 1.0, 0.01);
}

TEST_F(Speaker, BeepLimitsAreInclusiveAndOthersAreUnavailableSounds) {
  struct Case {
    double hz;
    int32_t seconds;
    int32_t status;
  };
  // The accepted case must stay last: the trace is cleared before every case, and the checks after
  // the loop read what the last one left.
  const Case cases[] = {{440.0, 1, UNAVAILABLE_SOUND},
                        {499.99, 1, UNAVAILABLE_SOUND},
                        {10000.01, 1, UNAVAILABLE_SOUND},
                        {500.0, 0, UNAVAILABLE_SOUND},
                        {10000.0, 1, NOERROR}};
  for (const Case& c : cases) {
    sim::trace_clear();
    EXPECT_EQ(ZEB_HWM_SetBeep(c.hz, c.seconds), c.status) << c.hz;
    if (c.status != NOERROR) {
      EXPECT_TRUE(speaker_accesses().empty()) << c.hz;
    }
  }
  const auto accesses = speaker_accesses();
  ASSERT_GE(accesses.size(), 3u);
  // 1193182 / 10000 is 119.3, cut to 119 = 0x0077. Entry 0 is the control word, so the divisor
  // bytes are entries 1 and 2.
  EXPECT_EQ(accesses[1].value, 0x77u);  // divisor 119
  EXPECT_EQ(accesses[2].value, 0x00u);
}

TEST_F(Speaker, NoteHoldsForItsBeatsAtTheTempo) {
  // A beat lasts 60000 / 120 = 500 ms, the length expected of the one-beat note below.
  ASSERT_EQ(ZEB_HWM_SetMetronome(120), NOERROR);
  sim::trace_clear();
  ASSERT_EQ(ZEB_HWM_PlayNote(0, 6, 0, 1), NOERROR);
  const auto accesses = speaker_accesses();
  ASSERT_GE(accesses.size(), 3u);
  // 1193182 / 440 is 2711.8; the divisor is cut to 2711 = 0x0A97, not rounded up.
  EXPECT_EQ(accesses[1].value, 0x97u);  // divisor 2711
  EXPECT_EQ(accesses[2].value, 0x0Au);
  const std::vector<ToneRecord> tones = sim::recorded_tones();
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_NEAR(tones[0].frequency, 440.0, 1.0);
  EXPECT_NEAR((tones[0].stop_ns - tones[0].start_ns) / 1e6, 500.0, 5.0);
}

TEST_F(Speaker, MetronomeClampsItsTempo) {
  // A beat is 60000 / bpm in whole milliseconds, with bpm held to 20..1000. So 999 gives 60 (from
  // 60.06), 1001 counts as 1000, and zero or a negative tempo counts as 20, which also keeps the
  // division away from zero.
  const std::pair<int32_t, int32_t> cases[] = {{120, 500}, {400, 150}, {999, 60}, {1000, 60}, {1001, 60},
                                               {20, 3000}, {19, 3000}, {0, 3000}, {-5, 3000}};
  for (const auto& [bpm, beat] : cases) {
    ASSERT_EQ(ZEB_HWM_SetMetronome(bpm), NOERROR);
    EXPECT_EQ(state().primary.beat_ms, beat) << bpm;
  }
}

TEST_F(Speaker, NotesTheScaleDoesNotHoldAreRefused) {
  // In order: E sharp, B sharp, a double sharp, the D above the top C, an octave too low, one too
  // high, and note number 0.
  const int32_t cases[][3] = {{0, 3, 1}, {0, 7, 1}, {0, 1, 2}, {2, 2, 0}, {-2, 1, 0}, {3, 1, 0}, {0, 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(ZEB_HWM_PlayNote(c[0], c[1], c[2], 1), UNAVAILABLE_SOUND);
  EXPECT_TRUE(speaker_accesses().empty());
  // A sharp of octave 1 lies 13 semitones above 440 Hz, hence 932.33; the G below lies 2 under it,
  // hence 392.00.
  ASSERT_EQ(ZEB_HWM_PlayNote(1, 6, 1, 1), NOERROR);
  ASSERT_EQ(ZEB_HWM_PlayNote(0, 5, 0, 1), NOERROR);
  const auto tones = sim::recorded_tones();
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_NEAR(tones[0].frequency, 932.33, 1.0);
  EXPECT_NEAR(tones[1].frequency, 392.00, 1.0);
}

// Beats that make no wait a 64-bit count of microseconds holds, at the slowest tempo, are out of range
// like a frequency or a note: refused before the speaker is touched. The longest that fits still plays.
TEST_F(Speaker, BeatsNoWaitCanHoldAreRefused) {
  ASSERT_EQ(ZEB_HWM_SetMetronome(20), NOERROR);  // 3000 ms a beat
  sim::trace_clear();
  // A beat is 3e6 microseconds here and a signed 64-bit count ends near 9.22e18, so the limit is
  // about 3.07e12 beats: 3.1e12 is just over it, 3e12 just under.
  for (double beats : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300, 3.1e12})
    EXPECT_EQ(ZEB_HWM_PlayNote(0, 6, 0, beats), UNAVAILABLE_SOUND) << beats;
  EXPECT_TRUE(speaker_accesses().empty());
  // 9e18 microseconds take the simulated clock to its end: in a child, whose board is its own copy.
  EXPECT_EXIT(
      {
        const int64_t before = sim::now_ns();
        const bool played = ZEB_HWM_PlayNote(0, 6, 0, 3e12) == NOERROR && sim::recorded_tones().size() == 1;
        _exit(played && sim::now_ns() > before ? 0
                                               : 1);  // no exit handlers: the test folders are the parent's
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Speaker, StartedBeepSoundsUntilStoppedAndStopKeepsTheOtherBits) {
  state().primary.beat_ms = 0;
  sim::fail_port(0x61, false, 0);
  // Sets two bits of the control port that the speaker does not use, so that the final 0x0C shows
  // they survived both start and stop.
  ASSERT_EQ(ZEB_Write_IO_Byte(0x61, 0x0C), NOERROR);
  ASSERT_EQ(ZEB_HWM_StartBeep(440.0), UNAVAILABLE_SOUND);
  ASSERT_EQ(ZEB_HWM_StartBeep(1000.0), NOERROR);
  EXPECT_EQ(sim::get("speaker.sounding"), "1");
  sim::advance_us(250'000);
  ASSERT_EQ(ZEB_HWM_StartBeep(2000.0), NOERROR);  // only retunes
  sim::advance_us(250'000);
  ASSERT_EQ(ZEB_HWM_StopBeep(), NOERROR);
  EXPECT_EQ(sim::get("speaker.port61"), "0x0C");
  const auto tones = sim::recorded_tones();
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_NEAR(tones[0].frequency, 1000.0, 1.0);
  EXPECT_NEAR(tones[1].frequency, 2000.0, 4.0);  // divisor 596: the timer cannot do better
  // Measured from the first tone's start to the second's stop: two stretches of 250 ms, with no
  // gap added by the retuning.
  EXPECT_NEAR((tones[1].stop_ns - tones[0].start_ns) / 1e6, 500.0, 5.0);
  EXPECT_EQ(ZEB_HWM_StopBeep(), NOERROR);  // nothing sounding
}

TEST_F(Speaker, FailedReadOfTheControlPortWritesNothingBack) {
  sim::fail_port(0x61, false, -1);
  EXPECT_EQ(ZEB_HWM_StopBeep(), NOERROR);
  sim::fail_port(0x61, false, 0);
  // Without a valid reading the other bits of the port are unknown, and writing back a guess would
  // change them. The stop therefore skips its write, yet still reports NOERROR.
  for (const TraceEntry& e : speaker_accesses()) EXPECT_NE(e.kind, Access::PortWrite);
}

TEST_F(Speaker, PlayNoteBeforeAnyTempoSwitchesOnAndOffAtOnce) {
  // With a beat of 0 ms, four beats are still no wait at all: the tone is recorded, but lasts
  // under a millisecond.
  state().primary.beat_ms = 0;
  ASSERT_EQ(ZEB_HWM_PlayNote(0, 1, 0, 4), NOERROR);
  const auto tones = sim::recorded_tones();
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_LT(tones[0].stop_ns - tones[0].start_ns, 1'000'000);
}

TEST_F(Speaker, RecordedTonesRenderToAWaveFile) {
  ASSERT_EQ(ZEB_HWM_SetBeep(1000.0, 1), NOERROR);
  zebtest::TempDir dir;
  const std::string path = dir.path() + "/tones.wav";
  std::string error;
  ASSERT_TRUE(sim::write_tones_wav(path, &error)) << error;
  std::ifstream in(path, std::ios::binary);
  std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  // After the 44-byte header comes one byte per sample, at 22050 samples a second.
  EXPECT_NEAR(static_cast<double>(wav.size() - 44), 22050.0, 50.0);  // one second of samples
  int rising = 0;  // square-wave periods: 1000 in one second
  // Starts at 45 because each sample is compared with the one before it, and the first sample sits
  // at 44. A change that arrives at 0xC0, the high level, counts as one period.
  for (size_t i = 45; i < wav.size(); ++i)
    rising += wav[i - 1] != wav[i] && static_cast<uint8_t>(wav[i]) == 0xC0;
  EXPECT_NEAR(rising, 1000, 5);
}

TEST_F(Speaker, UnsupportedOrUninitialisedSpeakerLeavesTheTempo) {
  // A tempo of 120 would store 500, so a beat still at 150 shows that the refused call stored
  // nothing.
  state().primary.beat_ms = 150;
  state().primary.avail_speaker = 0;
  EXPECT_EQ(ZEB_HWM_SetMetronome(120), NOT_SUPPORT);
  EXPECT_EQ(ZEB_HWM_PlayNote(0, 1, 0, 1), NOT_SUPPORT);
  EXPECT_EQ(ZEB_HWM_SetBeep(500, 1), NOT_SUPPORT);
  EXPECT_EQ(ZEB_HWM_StartBeep(500), NOT_SUPPORT);
  EXPECT_EQ(ZEB_HWM_StopBeep(), NOT_SUPPORT);
  EXPECT_EQ(state().primary.beat_ms, 150);
  EXPECT_TRUE(speaker_accesses().empty());
  // Support is restored first, so that the errors below can come only from the uninitialised
  // state.
  state().primary.avail_speaker = 1;
  state().initialised.store(-1);
  EXPECT_EQ(ZEB_HWM_SetMetronome(120), INITIAL_ERROR);
  EXPECT_EQ(ZEB_HWM_StopBeep(), INITIAL_ERROR);
}

}  // namespace
