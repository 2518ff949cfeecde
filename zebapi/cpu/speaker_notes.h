// SPDX-License-Identifier: MIT
// The notes the speaker plays: three octaves from the C below middle C, and the C above them.
// Equal temperament with A of octave 0 at 440 Hz, rounded to two decimals.
#pragma once

#include <array>
#include <cstdint>

namespace zeb {

struct Note {
  int32_t octave;  // 0 is the octave that begins at middle C
  int32_t note;    // 1 = C ... 7 = B
  int32_t sharp;   // 1: a semitone up
  double hertz;
};

inline constexpr std::array<Note, 37> kNotes = {{
    {-1, 1, 0, 130.81}, {-1, 1, 1, 138.59}, {-1, 2, 0, 146.83}, {-1, 2, 1, 155.56},
    {-1, 3, 0, 164.81}, {-1, 4, 0, 174.61}, {-1, 4, 1, 185.00}, {-1, 5, 0, 196.00},
    {-1, 5, 1, 207.65}, {-1, 6, 0, 220.00}, {-1, 6, 1, 233.08}, {-1, 7, 0, 246.94},  //
    {0, 1, 0, 261.63},  {0, 1, 1, 277.18},  {0, 2, 0, 293.66},  {0, 2, 1, 311.13},
    {0, 3, 0, 329.63},  {0, 4, 0, 349.23},  {0, 4, 1, 369.99},  {0, 5, 0, 392.00},
    {0, 5, 1, 415.30},  {0, 6, 0, 440.00},  {0, 6, 1, 466.16},  {0, 7, 0, 493.88},  //
    {1, 1, 0, 523.25},  {1, 1, 1, 554.37},  {1, 2, 0, 587.33},  {1, 2, 1, 622.25},
    {1, 3, 0, 659.26},  {1, 4, 0, 698.46},  {1, 4, 1, 739.99},  {1, 5, 0, 783.99},
    {1, 5, 1, 830.61},  {1, 6, 0, 880.00},  {1, 6, 1, 932.33},  {1, 7, 0, 987.77},  //
    {2, 1, 0, 1046.50},
}};

// The first entry with these keys, or null.
constexpr const Note* find_note(int32_t octave, int32_t note, int32_t sharp) {
  for (const Note& n : kNotes)
    if (n.octave == octave && n.note == note && n.sharp == sharp) return &n;
  return nullptr;
}

}  // namespace zeb
