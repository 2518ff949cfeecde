// SPDX-License-Identifier: MIT
// Every reading of the board in the Prometheus text exposition format, for node_exporter's textfile
// collector: printed, or written atomically into a file (a temporary file beside it, then renamed, so
// the collector never reads half a file).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "commands.h"
#include "exposition.h"
#include "readings.h"
#include "zebapi.h"

namespace zebtool {
namespace {

// Writes the text to a temporary file in the target's folder, readable by all (the collector runs as
// another user), flushed, then renamed over the target.
int32_t write_atomically(const std::string& path, const std::string& text) {
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    std::fprintf(stderr, "zebtool metrics: cannot create a file beside %s: %s\n", path.c_str(), std::strerror(errno));
    return WRITE_ERROR;
  }
  bool ok = fchmod(fd, 0644) == 0;
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  const int saved = errno;
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return NOERROR;
  std::fprintf(stderr, "zebtool metrics: cannot write %s: %s\n", path.c_str(), std::strerror(ok ? errno : saved));
  unlink(temp.c_str());
  return WRITE_ERROR;
}

}  // namespace

void add_metrics_commands(CLI::App& app, Context& ctx) {
  auto output = std::make_shared<std::string>();
  CLI::App* m = app.add_subcommand("metrics", "every reading in the Prometheus text format (zeb_* metrics with "
                                              "board and sensor labels), for node_exporter's textfile collector");
  m->add_option("-o,--output", *output,
                "write into this file atomically (a temporary file beside it, then renamed) instead of stdout");
  m->callback([&ctx, output] {
    ctx.status = with_library([&] {
      int32_t worst = NOERROR;
      const std::string text = zebreadings::board_exposition(read_all(worst));
      if (output->empty()) {
        std::fputs(text.c_str(), stdout);
        return worst;
      }
      const int32_t status = write_atomically(*output, text);
      return status != NOERROR ? status : worst;
    });
  });
}

}  // namespace zebtool
