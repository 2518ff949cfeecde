// SPDX-License-Identifier: MIT
// Port-trace shorthands for the type-1 Super I/O tests.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/sim_control.h"

namespace sio1test {

using zeb::sim::Access;
using zeb::sim::TraceEntry;
using Trace = std::vector<TraceEntry>;

// Builds the port accesses a test expects. W and R make one single-byte entry each, the helpers
// below pair them as an index write followed by a data access at the next port, and cat and append
// chain the pairs in order, ready to compare with the recorded trace.
inline TraceEntry W(uint16_t port, uint8_t v) { return {Access::PortWrite, port, 1, v, true}; }
inline TraceEntry R(uint16_t port, uint8_t v) { return {Access::PortRead, port, 1, v, true}; }

inline void append(Trace& t, const Trace& more) { t.insert(t.end(), more.begin(), more.end()); }

// Configuration accesses at index port p.
inline Trace enter(uint16_t p = 0x2E) { return {W(p, 0x87), W(p, 0x87)}; }
inline Trace leave(uint16_t p = 0x2E) { return {W(p, 0xAA)}; }
inline Trace cfg_write(uint8_t reg, uint8_t v, uint16_t p = 0x2E) { return {W(p, reg), W(p + 1, v)}; }
inline Trace cfg_read(uint8_t reg, uint8_t v, uint16_t p = 0x2E) { return {W(p, reg), R(p + 1, v)}; }

// Monitor accesses at address port a.
inline Trace bank(uint8_t b, uint16_t a) { return {W(a, 0x4E), W(a + 1, b)}; }
// Neither monitor access selects a bank, so a test puts bank() before it wherever the library
// switches.
inline Trace mon_read(uint8_t reg, uint8_t v, uint16_t a) { return {W(a, reg), R(a + 1, v)}; }
inline Trace mon_write(uint8_t reg, uint8_t v, uint16_t a) { return {W(a, reg), W(a + 1, v)}; }

inline Trace cat(std::initializer_list<Trace> parts) {
  Trace t;
  for (const Trace& p : parts) append(t, p);
  return t;
}

}  // namespace sio1test
