// SPDX-License-Identifier: MIT
// Cost of one export of the library on a simulated EC board whose RAM is reached through the I/O window at
// 0xE300: a GPIO read there is a single port access, so the entry checks and the library lock make up most
// of it. The raw port read (no lock) and ZEB_API_GetVersion (entry checks only) are the references.
//
//   cmake -S . -B build-lock -DZEB_BUILD_SERVER=OFF -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-lock --target library_bench -j2
//   build-lock/bench/library_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "zebapi.h"

namespace {

// Board 112 (common EC profile): GPIO set 1 data register at EC RAM 0x2C, port 0xE32C.
constexpr const char* kWindowEcBoard = "ZB-EC112A";
constexpr uint16_t kGpioDataPort = 0xE32C;

// The simulated board and a private lock directory, chosen before the library's first call.
class SimulatedBoard {
 public:
  SimulatedBoard() {
    ::setenv("ZEBAPI_SIM", kWindowEcBoard, 1);
    ::unsetenv("ZEBAPI_SIM_STATE");
    ::unsetenv("ZEBAPI_SIM_REALTIME");
    if (::getenv("ZEBAPI_LOCK_DIR") == nullptr && ::mkdtemp(lock_dir_) != nullptr) {
      ::setenv("ZEBAPI_LOCK_DIR", lock_dir_, 1);
      made_dir_ = true;
    }
    status_ = ZEB_API_Init();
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

bool board_ready(benchmark::State& state) {
  static SimulatedBoard board;
  if (!board.ready()) state.SkipWithError("ZEB_API_Init failed on the simulated board");
  return board.ready();
}

void BM_GetVersion(benchmark::State& state) {
  if (!board_ready(state)) return;
  char version[16];
  for (auto _ : state) {
    benchmark::DoNotOptimize(ZEB_API_GetVersion(version));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GetVersion);

void BM_RawPortRead(benchmark::State& state) {
  if (!board_ready(state)) return;
  uint8_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ZEB_Read_IO_Byte(kGpioDataPort, &value));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RawPortRead);

void BM_GpioRead(benchmark::State& state) {
  if (!board_ready(state)) return;
  uint8_t levels = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ZEB_GPIO_Read(1, &levels));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GpioRead);
// Two threads of one process contending for the lock.
BENCHMARK(BM_GpioRead)->Threads(2)->UseRealTime();

void BM_GpioReadPin(benchmark::State& state) {
  if (!board_ready(state)) return;
  uint8_t level = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ZEB_GPIO_ReadPin(1, 3, &level));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GpioReadPin);

}  // namespace

BENCHMARK_MAIN();
