// SPDX-License-Identifier: MIT
// Test support: every library test runs on the simulated board, chosen before the first library call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/board_table.h"
#include "core/state.h"

namespace zebtest {

// The first table row satisfying pred (fails the test when there is none).
const zeb::BoardRow& row_where(const std::function<bool(const zeb::BoardRow&)>& pred);
const zeb::BoardRow& row_with_id(int board_id);

// Makes the simulated board a fresh board of `product` and runs ZEB_API_Init; its status.
int32_t boot(const std::string& product);
inline int32_t boot(const zeb::BoardRow& row) { return boot(row.product_prefix); }

// Sets a simulator property; the test fails when the simulator refuses it.
void poke(const std::string& key, const std::string& value);
// A simulator property as the simulator shows it, "<none>" when it has none.
std::string peek(const std::string& key);
// A register value as the simulator shows one: 0x and at least two upper-case hexadecimal digits.
std::string hex(uint64_t v);

// A private temporary directory, removed with its contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  // Writes a file below the directory, creating its parent directories.
  void write(const std::string& relative, const std::string& content) const;

 private:
  std::string path_;
};

}  // namespace zebtest

#include <ostream>
#include <vector>

#include "sim/sim_control.h"

namespace zebtest {
// The port accesses of the trace, in order.
std::vector<zeb::sim::TraceEntry> port_trace();
}  // namespace zebtest

namespace zeb::sim {
// Readable trace entries in assertion messages.
inline void PrintTo(const TraceEntry& e, std::ostream* os) { *os << to_string(e); }
}  // namespace zeb::sim
