// SPDX-License-Identifier: MIT
// What an SMBus or EC I2C transaction costs: the simulated bus time (the fixed waits between register
// accesses and the polls, which pace real hardware and which the simulator skips rather than spins
// through) against the real CPU time of the library and the simulated device together. The counters
// "bus_us" (simulated microseconds per transaction, or per byte for the EEPROM cases) and the benchmark's
// own CPU time per iteration show the library's part next to the bus time.
//
//   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-release --target bus_bench -j2
//   build-release/bench/bus_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "sim/sim_control.h"
#include "zebapi.h"

namespace {

// Platform 2 (Intel-style controller) with the EEPROM at 0xA0 on both buses and a register device at 0x50.
constexpr const char* kBoard = "ZB-EC112A";

class SimulatedBoard {
 public:
  SimulatedBoard() {
    ::setenv("ZEBAPI_SIM", kBoard, 1);
    ::unsetenv("ZEBAPI_SIM_STATE");
    ::unsetenv("ZEBAPI_SIM_REALTIME");
    ::unsetenv("ZEBAPI_SIM_CONFIG");
    if (::getenv("ZEBAPI_LOCK_DIR") == nullptr && ::mkdtemp(lock_dir_) != nullptr) {
      ::setenv("ZEBAPI_LOCK_DIR", lock_dir_, 1);
      made_dir_ = true;
    }
    status_ = ZEB_API_Init();
    if (status_ == NOERROR && !zeb::sim::set("smbus.dev.0x50", "regs")) status_ = UNKNOWN_ERROR;
    if (status_ == NOERROR && !zeb::sim::set("eciic.dev.0x50", "regs")) status_ = UNKNOWN_ERROR;
  }
  ~SimulatedBoard() {
    ZEB_API_Uninit();
    if (!made_dir_) return;
    ::unlink((std::string(lock_dir_) + "/MutexForZEB").c_str());
    ::rmdir(lock_dir_);
  }
  bool ready() const { return status_ == NOERROR; }

 private:
  char lock_dir_[32] = "/tmp/zeb-bench-XXXXXX";
  bool made_dir_ = false;
  int32_t status_ = NOERROR;
};

SimulatedBoard& board() {
  static SimulatedBoard b;
  return b;
}

int64_t skipped_us() { return std::stoll(zeb::sim::get("time.skipped_us").value_or("0")); }

// Runs op each iteration; reports the simulated bus time per unit (a transaction or a byte).
template <class Op>
void measure(benchmark::State& state, int units_per_op, Op op) {
  if (!board().ready()) return state.SkipWithError("no simulated board");
  const int64_t before = skipped_us();
  for (auto _ : state) {
    if (op() != NOERROR) return state.SkipWithError("transaction failed");
  }
  const double units = static_cast<double>(state.iterations()) * units_per_op;
  state.counters["bus_us"] = static_cast<double>(skipped_us() - before) / units;
  state.SetItemsProcessed(static_cast<int64_t>(units));
}

void BM_SmbusByteRead(benchmark::State& state) {
  uint8_t v = 0;
  measure(state, 1, [&] { return ZEB_SMBus_ByteData(1, 0x50, 0x10, &v); });
}
BENCHMARK(BM_SmbusByteRead);

void BM_SmbusWordWrite(benchmark::State& state) {
  int32_t w = 0xBEEF;
  measure(state, 1, [&] { return ZEB_SMBus_WordData(0, 0x50, 0x10, &w); });
}
BENCHMARK(BM_SmbusWordWrite);

void BM_SmbusBlockRead32(benchmark::State& state) {
  uint8_t data[32];
  measure(state, 1, [&] { return ZEB_SMBus_Block(1, 0x50, 0x00, 32, data); });
}
BENCHMARK(BM_SmbusBlockRead32);

void BM_SmbusEepromReadPerByte(benchmark::State& state) {
  uint8_t data[64];
  measure(state, 64, [&] { return ZEB_SMBus_Read_EEPROM(0xA0, 0x0100, 64, data); });
}
BENCHMARK(BM_SmbusEepromReadPerByte);

void BM_SmbusEepromWritePerByte(benchmark::State& state) {
  uint8_t data[64] = {};
  measure(state, 64, [&] { return ZEB_SMBus_Write_EEPROM(0xA0, 0x0100, 64, data); });
}
BENCHMARK(BM_SmbusEepromWritePerByte);

void BM_EcIicByteRead(benchmark::State& state) {
  uint8_t v = 0;
  measure(state, 1, [&] { return ZEB_EC_IIC_Byte_Addr_Read(0x50, 0x10, &v, 1); });
}
BENCHMARK(BM_EcIicByteRead);

void BM_EcIicWordRead32(benchmark::State& state) {
  uint8_t data[32];
  measure(state, 1, [&] { return ZEB_EC_IIC_Word_Addr_Read(0xA0, 0x0100, data, 32); });
}
BENCHMARK(BM_EcIicWordRead32);

}  // namespace

BENCHMARK_MAIN();
