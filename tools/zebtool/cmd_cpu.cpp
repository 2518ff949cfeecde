// SPDX-License-Identifier: MIT
// The processor information record, readable.
#include <cstdio>

#include "commands.h"
#include "zebapi.h"

namespace zebtool {
namespace {

// Prints the processor record that the library fills in one call, then adds readings taken live.
// The temperature comes from the monitor channel first and from the record's own getter only where
// that channel is not supported. Entries and cache texts that are empty get a placeholder instead
// of a blank line.
void print_list(const char* label, const char (*entries)[ZEB_CPU_TEXT_SIZE], int32_t count) {
  std::printf("%s (%d):\n", label, count);
  for (int32_t i = 0; i < count; ++i)
    std::printf("  %s\n", entries[i][0] != '\0' ? entries[i] : "(unnamed bit)");
}

int cpu() {
  static CpuInfo info;  // 12 KB of texts: kept off the stack
  // Everything below reads the record, so a failure here ends the command before a line is
  // printed.
  if (int32_t status = report("ZEB_New_CPU_Obj", ZEB_New_CPU_Obj(&info)); status != NOERROR) return status;

  std::printf("%-16s %s\n", "Vendor", info.vendor);
  std::printf("%-16s %d\n", "Family", info.family);
  std::printf("%-16s 0x%02X\n", "Model", static_cast<unsigned>(info.model));
  std::printf("%-16s %d\n", "Stepping", info.stepping);
  std::printf("%-16s %d\n", "Type", info.type);
  // Zero stands for a limit that could not be determined and is not shown as 0 C.
  if (info.tj_max != 0)
    std::printf("%-16s %d C\n", "TjMax", info.tj_max);
  else
    std::printf("%-16s unknown\n", "TjMax");
  // Through the monitor's processor channel, which says when the sensor cannot be read (no MSR access)
  // rather than making a temperature of nothing.
  double celsius = 0;
  const int32_t temperature = ZEB_HWM_CPUTemperature(1, &celsius);
  if (temperature == NOERROR)
    std::printf("%-16s %.0f C\n", "Temperature", celsius);
  else if (temperature == NOT_SUPPORT)
    std::printf("%-16s %lld C\n", "Temperature", static_cast<long long>(info.get_temperature()));
  else
    std::printf("%-16s unreadable\n", "Temperature");
  std::printf("%-16s %.4f V\n", "Core voltage", info.get_voltage());
  std::printf("%-16s %lld MHz\n", "Core frequency", static_cast<long long>(info.get_frequency()));
  const char* caches[] = {info.cache_l1, info.cache_l2, info.cache_l3};
  for (int level = 1; level <= 3; ++level) {
    const char* text = caches[level - 1];
    std::printf("L%d cache%-8s %s\n", level, "", text[0] != '\0' ? text : "(none)");
  }
  print_list("Descriptors", info.descriptors, info.descriptor_count);
  print_list("Features", info.features, info.feature_count);
  // NOT_SUPPORT has been answered by the fallback above and counts as success. Any other failure
  // becomes the command's status, but only after the rest of the record has been printed.
  return temperature == NOT_SUPPORT ? NOERROR : report("ZEB_HWM_CPUTemperature", temperature);
}

}  // namespace

void add_cpu_commands(CLI::App& app, Context& ctx) {
  app.add_subcommand("cpu", "processor: vendor, family, model and stepping, TjMax, temperature, core voltage and "
                            "frequency, caches, descriptors and features")
      ->callback([&ctx] { ctx.status = with_library(cpu); });
}

}  // namespace zebtool
