// SPDX-License-Identifier: MIT
// The simulated PC speaker: timer channel 2 and port 0x61, recording every tone on simulated time.
#pragma once

#include <string>
#include <vector>

#include "sim/modules.h"

namespace zeb::sim {

extern const DeviceModule kSpeakerModule;

// The recorded tones, oldest first (at most the latest kMaxTones); a tone still sounding ends now.
std::vector<ToneRecord> recorded_tones();

// Renders the recorded tones, with the silences between them, as an 8-bit mono WAV file; false
// with a reason when there is nothing to render or the file cannot be written.
bool write_tones_wav(const std::string& path, std::string* error);

}  // namespace zeb::sim
