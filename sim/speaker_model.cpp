// SPDX-License-Identifier: MIT
// Timer channel 2 counts down from the divisor at the timer clock; while port 0x61 opens its gate
// (bit 0) and connects its output to the speaker (bit 1), the speaker sounds the square wave.
#include "sim/speaker_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "sim/sim_control.h"

namespace zeb::sim {
namespace {

// Turns guest writes to three I/O ports into a list of tones stamped with simulated time. Port
// writes arrive at SpeakerPorts, which updates the SpeakerSim inside SimState; a tone starts or
// stops when the gate bits change, and a divisor load during a tone splits it in two. Tones sit in
// a ring indexed by a running count, and tones_of copies them out in order for the text listing
// and the WAV renderer. The property handlers and the two public functions at the end read that
// same state.
constexpr uint16_t kChannel2 = 0x42;
constexpr uint16_t kControl = 0x43;
constexpr uint16_t kSystemControl = 0x61;
constexpr double kTimerClockHz = 1193182.0;  // the crystal's 14.31818 MHz divided by 12
constexpr uint8_t kSpeakerBits = 0x03;
constexpr uint8_t kChannelField = 0xC0;
constexpr uint8_t kChannel2Select = 0x80;
constexpr int kWavRate = 22050;
constexpr int64_t kLongestRenderNs = 600'000'000'000LL;  // ten minutes of sound at most

// A divisor of 0 stands for 65536, the longest count, giving about 18.2 Hz; 1193 gives about
// 1000.15 Hz.
double frequency_of(uint16_t divisor) { return kTimerClockHz / (divisor == 0 ? 65536.0 : divisor); }

bool speaker_on(const SpeakerSim& sp) { return (sp.port61 & kSpeakerBits) == kSpeakerBits; }

// Needs at least one recorded tone: with a count of 0 the subtraction wraps around.
ToneRecord& latest(SpeakerSim& sp) { return sp.tones[(sp.tone_count - 1) % kMaxTones]; }

void start_tone(SpeakerSim& sp) {
  // The modulo overwrites the oldest entry once the ring is full. The stop time stays 0 until
  // stop_tone or tones_of fills it in.
  sp.tones[sp.tone_count % kMaxTones] = {frequency_of(sp.divisor), now_ns(), 0};
  ++sp.tone_count;
  sp.sounding = 1;
}

void stop_tone(SpeakerSim& sp) {
  if (!sp.sounding) return;
  latest(sp).stop_ns = now_ns();
  sp.sounding = 0;
}

void write_port61(SpeakerSim& sp, uint8_t value) {
  // Taken before the port is overwritten, so that only a change of state acts: going from 0x01 to
  // 0x03 starts a tone, while writing 0x03 again leaves it running.
  const bool was_on = speaker_on(sp);
  sp.port61 = value;
  if (!was_on && speaker_on(sp)) start_tone(sp);
  if (was_on && !speaker_on(sp)) stop_tone(sp);
}

// A new divisor while the speaker sounds is a new tone.
void load_divisor(SpeakerSim& sp, uint16_t divisor) {
  sp.divisor = divisor;
  if (sp.sounding) {
    // The running tone must be closed first, because start_tone advances the count and latest
    // would then point at the new entry.
    stop_tone(sp);
    start_tone(sp);
  }
}

class SpeakerPorts final : public PortDevice {
 public:
  uint32_t read(SimState& s, uint16_t port, int) override {
    if (port == kSystemControl) return s.speaker.port61;
    return 0xFF;  // the count latch is not modelled
  }
  void write(SimState& s, uint16_t port, int, uint32_t value) override {
    SpeakerSim& sp = s.speaker;
    const auto v = static_cast<uint8_t>(value);
    if (port == kSystemControl) {
      write_port61(sp, v);
    } else if (port == kControl) {
      // The top two bits pick the channel: 0xB6 & 0xC0 is 0x80, so it counts here, while 0x36
      // addresses channel 0 and is ignored.
      if ((v & kChannelField) == kChannel2Select) {
        sp.control = v;
        // A control write restarts the byte pair, so the next data byte is taken as the low one
        // even if a high byte was due.
        sp.high_next = 0;
      }
    } else if (port == kChannel2) {
      if (!sp.high_next) {
        sp.low_byte = v;
        sp.high_next = 1;
      } else {
        sp.high_next = 0;
        // The divisor changes only when the high byte arrives: 0xA9 then 0x04 loads 0x04A9, which
        // is 1193.
        load_divisor(sp, static_cast<uint16_t>(sp.low_byte | (v << 8)));
      }
    }
  }
};

SpeakerPorts g_ports;

void init(SimState& s, const BoardHardware&) {
  s.speaker = {};
  s.speaker.divisor = 1193;  // what firmware leaves behind: about 1 kHz
}

void attach(const BoardHardware&) {
  map_ports(kChannel2, kControl, &g_ports);
  map_ports(kSystemControl, kSystemControl, &g_ports);
}

void put_le(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::vector<ToneRecord> tones_of(const SpeakerSim& sp) {
  std::vector<ToneRecord> out;
  const uint32_t kept = std::min<uint32_t>(sp.tone_count, kMaxTones);
  // Running numbers map to slots by modulo, so after kMaxTones + 3 tones the walk begins at slot
  // 3, the oldest one left.
  for (uint32_t i = sp.tone_count - kept; i < sp.tone_count; ++i) out.push_back(sp.tones[i % kMaxTones]);
  // Closes the tone in the copy alone; the simulated record stays open and keeps sounding.
  if (sp.sounding && !out.empty()) out.back().stop_ns = now_ns();
  return out;
}

std::string describe_tones(const SpeakerSim& sp) {
  std::string text;
  for (const ToneRecord& t : tones_of(sp)) {
    char line[96];
    std::snprintf(line, sizeof line, "%s%.2f Hz at %.3f s for %.3f s", text.empty() ? "" : "\n", t.frequency,
                  t.start_ns / 1e9, (t.stop_ns - t.start_ns) / 1e9);
    text += line;
  }
  return text;
}

bool render_wav(const std::vector<ToneRecord>& tones, const std::string& path, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (tones.empty()) return fail("the speaker has played nothing");
  const int64_t origin = tones.front().start_ns;
  // Expects closed tones, as tones_of delivers them. Capping before the multiplication below keeps
  // the product near 1.3e16, well within 64 bits.
  const int64_t span = std::min(tones.back().stop_ns - origin, kLongestRenderNs);
  const auto samples = static_cast<size_t>(span * kWavRate / 1'000'000'000LL);
  std::string pcm(samples, static_cast<char>(0x80));  // unsigned 8-bit silence
  for (const ToneRecord& t : tones) {
    const auto first = static_cast<size_t>((t.start_ns - origin) * kWavRate / 1'000'000'000LL);
    // Clamped to the buffer; a tone starting beyond the cap gets first >= last and draws nothing.
    const auto last =
        std::min(samples, static_cast<size_t>((t.stop_ns - origin) * kWavRate / 1'000'000'000LL));
    for (size_t i = first; i < last; ++i) {
      // Phase counts from the tone's own first sample, so every tone begins with its high half. At
      // 1000 Hz a period is about 22 samples, half at 0xC0 and half at 0x40, equally far from
      // silence.
      const double phase = std::fmod((i - first) * t.frequency / kWavRate, 1.0);
      pcm[i] = static_cast<char>(phase < 0.5 ? 0xC0 : 0x40);
    }
  }
  std::string wav = "RIFF";
  // The RIFF size leaves out its own eight-byte header: 4 for "WAVE", 24 for the format chunk and
  // 8 for the data header make 36.
  put_le(wav, static_cast<uint32_t>(36 + pcm.size()), 4);
  wav += "WAVEfmt ";
  put_le(wav, 16, 4);
  put_le(wav, 1, 2);  // PCM
  put_le(wav, 1, 2);  // mono
  put_le(wav, kWavRate, 4);
  put_le(wav, kWavRate, 4);  // bytes per second
  put_le(wav, 1, 2);         // block alignment
  put_le(wav, 8, 2);         // bits per sample
  wav += "data";
  put_le(wav, static_cast<uint32_t>(pcm.size()), 4);
  wav += pcm;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  // Flushing here brings out errors that buffering would otherwise hide until the file closes.
  if (!file.write(wav.data(), static_cast<std::streamsize>(wav.size())) || !file.flush())
    return fail("cannot write " + path);
  return true;
}

bool set(SimState& s, std::string_view key, std::string_view value, std::string* error) {
  if (key == "speaker.wav") return render_wav(tones_of(s.speaker), std::string(value), error);
  if (key == "speaker.clear" && value == "1") {
    // Saved before the reset, since a tone in progress must reappear as the first entry, starting
    // now, for a later stop to close.
    const bool sounding = s.speaker.sounding;
    s.speaker.tone_count = 0;
    s.speaker.sounding = 0;
    if (sounding) start_tone(s.speaker);
    return true;
  }
  if (error != nullptr) *error = "unknown or read-only property: " + std::string(key);
  return false;
}

std::optional<std::string> get(SimState& s, std::string_view key) {
  const SpeakerSim& sp = s.speaker;
  if (key == "speaker.tones") return describe_tones(sp);
  if (key == "speaker.count") return std::to_string(sp.tone_count);
  if (key == "speaker.sounding") return std::to_string(sp.sounding);
  if (key == "speaker.divisor") return std::to_string(sp.divisor);
  if (key == "speaker.port61") {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", sp.port61);
    return buf;
  }
  return std::nullopt;
}

}  // namespace

std::vector<ToneRecord> recorded_tones() {
  BlockLock hold;
  return tones_of(block().speaker);
}

// The lock is held just while recorded_tones copies, so rendering and file output run without it.
bool write_tones_wav(const std::string& path, std::string* error) {
  return render_wav(recorded_tones(), path, error);
}

const DeviceModule kSpeakerModule = {
    "speaker.",
    init,
    attach,
    set,
    get,
    "speaker.tones (read only)                                                 the latest tones: frequency, "
    "start, length\n"
    "speaker.count, speaker.sounding, speaker.divisor, speaker.port61 (read only)  tones so far, tone now, "
    "timer 2, port 0x61\n"
    "speaker.clear = 1                                                         forgets the recorded tones\n"
    "speaker.wav = FILE                                                        renders the recorded tones to "
    "a WAV file",
};

}  // namespace zeb::sim
