// SPDX-License-Identifier: MIT
// zebtool doctor: what stands between the library and a real board, one line per check with the fix.
// The board name, its table row and port access are the library's own answers (ZEB_Board_FindTableRow,
// ZEB_API_ProbePortAccess: the simulator's on a simulated board); the rest it reads from /proc and /dev
// below ZEB_PROC_ROOT and ZEB_DEV_ROOT (default the real ones), so that its findings can be tried on fake
// trees. It never reads or writes a port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "json_writer.h"
#include "kernel_drivers.h"
#include "zebapi.h"

namespace zebtool {
namespace {

// Runs a fixed series of checks and reports each as a Finding with a level, a detail and, where
// something is wrong, a fix. examine() collects them from the privilege, lock, product, server and
// driver checks, and report() prints them as text or JSON. The order of the levels matters: their
// values index kLevelNames, the highest one is the overall result, and that number becomes the
// exit status.
enum class Level { kOk, kWarn, kFail };
constexpr const char* kLevelNames[] = {"ok", "warn", "fail"};

struct Finding {
  std::string check;
  Level level;
  std::string detail;
  std::string fix;  // what to do, for warn and fail
};

// A variable that is set but empty counts as unset; otherwise the paths built from it would start
// at the root folder.
std::string root_of(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// A file that is missing or unreadable gives an empty string. The callers then find no lines in
// it, so this case looks the same as an empty file.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value after "<name>:" in /proc/self/status, "" when absent.
std::string status_field(const std::string& status, const std::string& name) {
  std::istringstream lines(status);
  // The name must start the line and be followed by the colon, so a longer field name that merely
  // begins with it does not match.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(name + ":", 0) == 0) {
      std::string value = line.substr(name.size() + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      return value;
    }
  return "";
}

bool simulated() {
  const char* product = std::getenv("ZEBAPI_SIM");
  return product != nullptr && *product != '\0';
}

// Port access as the library obtains it: its own attempt (port privilege, else /dev/port), never a guess
// from capability bits, which miss a seccomp filter, a kernel without iopl and a locked-down kernel.
Finding privileges(const std::string& proc, const std::string& dev) {
  // The Uid line lists the real id first and the effective one second; the effective one is shown.
  // Without that line both keep their -1.
  std::istringstream uids(status_field(read_file(proc + "/self/status"), "Uid"));
  long real = -1, effective = -1;
  uids >> real >> effective;
  struct stat st {};
  // Only a character device counts. The result just words the detail; the verdict comes from the
  // library's probe below.
  const bool dev_port = stat((dev + "/port").c_str(), &st) == 0 && S_ISCHR(st.st_mode);
  const int32_t status = ZEB_API_ProbePortAccess();
  std::string detail = "uid " + std::to_string(effective) + ", " +
                       (simulated() ? "simulated board: the simulator's ports" : dev_port ? "/dev/port present" : "no /dev/port");
  if (status == NOERROR) return {"privileges", Level::kOk, detail + ", port access granted to the library", ""};
  detail += std::string(", port access refused (") + status_name(status) + ")";
  // This status means the kernel offers neither way to the ports, which no privilege can change,
  // so the advice is about the kernel. Other refusals get the advice on privileges.
  if (status == DRIVER_NOT_FOUND)
    return {"privileges", Level::kFail, detail, "this kernel has no iopl and no /dev/port: a kernel with CONFIG_X86_IOPL_IOPERM or CONFIG_DEVPORT"};
  return {"privileges", Level::kFail, detail,
          "run as root (sudo) with CAP_SYS_RAWIO, and let a service's system-call filter allow iopl (@raw-io) or keep /dev/port"};
}

Finding lock_folder() {
  const char* env = std::getenv("ZEBAPI_LOCK_DIR");
  const std::string dir = env != nullptr && *env != '\0' ? env : "/run/lock";
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return {"lock", Level::kFail, dir + " is missing", "create it, or set ZEBAPI_LOCK_DIR to a folder every user of the board shares"};
  const std::string file = dir + "/MutexForZEB";
  // A missing lock file is normal before the first use and is no warning, whereas the missing
  // folder above is a failure.
  if (stat(file.c_str(), &st) != 0)
    return {"lock", Level::kOk, dir + " (no lock file yet: the first user creates it)", ""};
  std::string detail = file + " owned by uid " + std::to_string(st.st_uid) + " mode " +
                       [&] { char m[8]; std::snprintf(m, sizeof m, "%04o", st.st_mode & 07777); return std::string(m); }();
  // Both rights are asked for, so a file that this user can only read still gives the warning.
  if (access(file.c_str(), R_OK | W_OK) != 0)
    return {"lock", Level::kWarn, detail, "this user cannot write the lock: run as its owner's group or remove the stale file while no program uses the board"};
  return {"lock", Level::kOk, detail, ""};
}

// Edit distance between two names, counting insertions, deletions and replacements, with a single
// row instead of the full table. For "ab" and "b" the row goes from 0 1 to 1 1 and then to 2 1, so
// the distance is 1.
size_t distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous row's value at j - 1, which the inner loop has already overwritten by the
    // time it is needed; up saves the next one before row[j] changes.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// The board name and its row as ZEB_API_Init finds them: the library's own query and match.
Finding product() {
  char name[80] = {};
  int32_t index = -1;
  const int32_t status = ZEB_Board_FindTableRow(name, &index);
  const std::string source = simulated() ? "simulated board" : "SMBIOS board name";
  // NOT_SUPPORT is let through because the board then has a name that matched no row, and the
  // search for similar names below can still help.
  if (status != NOERROR && status != NOT_SUPPORT)
    return {"product", Level::kFail, std::string("no ") + source + " (" + status_name(status) + ")",
            "the library identifies the board by it (/sys/class/dmi/id/board_name): check the BIOS, or run on a simulated board (ZEBAPI_SIM)"};
  // The distance comes first in the pair, so sorting puts the closest names in front and orders
  // equal distances by name.
  std::vector<std::pair<size_t, std::string>> rows;
  char row[80] = {};
  int32_t backend = 0, variant = 0, platform = 0, board = 0, secondary = 0;
  // The table's length is not known here; the loop ends at the first index the library refuses. An
  // index still at -1 equals no i, so every row is then collected for the comparison.
  for (int32_t i = 0; ZEB_Board_GetTableRow(i, row, &backend, &variant, &platform, &board, &secondary) == NOERROR; ++i) {
    if (i == index)
      return {"product", Level::kOk, "'" + std::string(name) + "' is table row " + std::to_string(i) + " (" + row + ", back-end " +
                                         std::to_string(backend) + ", " + source + ")", ""};
    rows.push_back({distance(name, row), row});
  }
  std::sort(rows.begin(), rows.end());
  std::string nearest;
  for (size_t i = 0; i < rows.size() && i < 3; ++i) nearest += (i ? ", " : "") + rows[i].second;
  return {"product", Level::kFail, "'" + std::string(name) + "' matches no table row; nearest: " + nearest, "the board is not supported as it names itself; if it is one of the nearest, its BIOS names it differently"};
}

Finding server(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval timeout{2, 0};
  // Limits the wait for an answer to 2 seconds, so a program that accepts the connection but stays
  // silent is reported as not answering instead of blocking the command.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string answer;
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET /qv/v1/scan/804173 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buffer[256];
      // A single read is enough because only the status line at the start of the answer is
      // examined.
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) answer.assign(buffer, static_cast<size_t>(n));
    }
  }
  if (fd >= 0) close(fd);
  const std::string where = "rzeb on 127.0.0.1:" + std::to_string(port);
  // Every other outcome is a warning and not a failure, since the library works without the REST
  // interface.
  if (answer.rfind("HTTP/1.1 200", 0) == 0) return {"rzeb", Level::kOk, where + " answers", ""};
  if (!answer.empty()) return {"rzeb", Level::kWarn, where + " answers: " + answer.substr(0, answer.find('\r')), "another program may hold the port"};
  return {"rzeb", Level::kWarn, where + " does not answer", "systemctl status rzeb (only needed for the REST interface)"};
}

// The first command unloads the module now, the second keeps it from being loaded automatically at
// later boots. tee runs under sudo because a plain redirection would be opened by the user's own
// shell.
std::string fix_for(const std::string& module) {
  return "sudo modprobe -r " + module + "; echo 'blacklist " + module + "' | sudo tee /etc/modprobe.d/zeb-" + module + ".conf";
}

void driver_findings(const std::string& proc, std::vector<Finding>& out) {
  const std::string modules = read_file(proc + "/modules");
  bool any = false;
  std::istringstream modules_lines(modules);
  for (std::string line; std::getline(modules_lines, line);) {
    const std::string module = line.substr(0, line.find(' '));
    const zeb::KernelDriver* d = zeb::kernel_driver_in(module);
    // The lookup alone is not enough: the module's name must equal the table's name exactly, or a
    // module with a merely similar name would be reported.
    if (d == nullptr || module != d->module) continue;
    out.push_back({"driver", Level::kWarn, module + " is loaded: the " + d->what + " has two users that corrupt each other's accesses", fix_for(module)});
    any = true;
  }
  // A driver's claim shows in /proc/ioports under its own name; bus bridges and reserved ranges that
  // merely contain the chips' ports are not users of them.
  std::istringstream lines(read_file(proc + "/ioports"));
  for (std::string line; std::getline(lines, line);) {
    unsigned long first = 0, last = 0;
    char owner[128] = {};
    // The leading blank in the format skips the indentation of nested ranges, and 127 characters
    // plus the terminator fill owner exactly. A line of another shape is ignored.
    if (std::sscanf(line.c_str(), " %lx-%lx : %127[^\n]", &first, &last, owner) != 3) continue;
    const zeb::KernelDriver* claimant = zeb::kernel_driver_in(owner);
    if (claimant == nullptr) continue;
    char range[32];
    std::snprintf(range, sizeof range, "%04lx-%04lx", first, last);
    // A claimed range is a failure, while a module that is only loaded is a warning. One driver
    // can appear in both lists.
    out.push_back({"ports", Level::kFail, std::string(range) + " claimed by " + owner + " (" + claimant->what + ")",
                   fix_for(claimant->module)});
    any = true;
  }
  // Added only when both searches found nothing, so the drivers always leave at least one line in
  // the report.
  if (!any) out.push_back({"drivers", Level::kOk, "no kernel driver claims the chips' ports or drives them", ""});
}

std::vector<Finding> examine(int port) {
  const std::string proc = root_of("ZEB_PROC_ROOT", "/proc");
  const std::string dev = root_of("ZEB_DEV_ROOT", "/dev");
  // The elements of a braced list are evaluated from left to right, so the checks run and appear
  // in this order, with the drivers last.
  std::vector<Finding> out = {privileges(proc, dev), lock_folder(), product(), server(port)};
  driver_findings(proc, out);
  return out;
}

int report(const std::vector<Finding>& findings, bool json) {
  Level worst = Level::kOk;
  // Starts from kOk, so an empty list would count as ok.
  for (const Finding& f : findings) worst = std::max(worst, f.level);
  if (json) {
    JsonWriter w;
    w.begin_object().key("worst").string(kLevelNames[static_cast<int>(worst)]).key("checks").begin_array();
    for (const Finding& f : findings) {
      w.begin_object().key("check").string(f.check).key("level").string(kLevelNames[static_cast<int>(f.level)]);
      w.key("detail").string(f.detail).key("fix").string(f.fix).end_object();
    }
    w.end_array().end_object();
  } else {
    for (const Finding& f : findings)
      std::printf("%-4s %-10s %s%s%s\n", kLevelNames[static_cast<int>(f.level)], f.check.c_str(), f.detail.c_str(),
                  f.fix.empty() ? "" : " -> ", f.fix.c_str());
  }
  return static_cast<int>(worst);  // 0 ok, 1 warnings, 2 a failure
}

}  // namespace

void add_doctor_commands(CLI::App& app, Context& ctx) {
  struct Options {
    bool json = false;
    int port = 6105;
  };
  // Shared with the callback, which runs after this function has returned.
  auto o = std::make_shared<Options>();
  CLI::App* d = app.add_subcommand("doctor", "what stands between the library and this board: privileges, lock, "
                                             "product name, rzeb, kernel drivers on the same chips (exit 0 ok, 1 warn, 2 fail)");
  add_json_flag(d, o->json);
  d->add_option("--port", o->port, "rzeb's port")->check(CLI::Range(1, 65535));
  // Calls the checks directly and not through with_library, so the status is the worst level from
  // 0 to 2 and not a library status.
  d->callback([&ctx, o] { ctx.status = report(examine(o->port), o->json); });
}

}  // namespace zebtool
