// SPDX-License-Identifier: MIT
// Stand-ins for the board's flash tools, installed in <root>/fw/tools under the names the shell makes of
// "fw\AFUWINx64.exe" and "fw\ecburnwinx64.exe". Each records its working folder and arguments, one line
// per run, in a file beside the root.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/rzeb_server.h"

namespace rzebtest {

inline const std::string kBiosTool = "fwAFUWINx64.exe";
inline const std::string kEcTool = "fwecburnwinx64.exe";

class FakeTools {
 public:
  explicit FakeTools(const TempRoot& root) : root_(root) {}

  // A tool that records its run and exits with exit_code.
  void install(const std::string& name, int exit_code) const {
    write_tool(name, record_line(name) + "exit " + std::to_string(exit_code) + "\n");
  }
  // A tool that records its run, then waits (at most a minute) until release(name).
  void install_waiting(const std::string& name) const {
    write_tool(name, record_line(name) + "touch '" + flag(name, "started") + "'\n" + "i=0\nwhile [ ! -e '" +
                         flag(name, "release") +
                         "' ] && [ $i -lt 1200 ]; do\n"
                         "  sleep 0.05; i=$((i+1))\ndone\nexit 0\n");
  }
  // "<working folder>|<arguments>" per run.
  std::string runs(const std::string& name) const {
    const std::string file = "../" + name + ".runs";
    return root_.exists(file) ? root_.read(file) : "";
  }
  bool wait_until_started(const std::string& name) const {
    for (int i = 0; i < 1000; ++i) {
      if (root_.exists("../" + name + ".started")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void release(const std::string& name) const { root_.write("../" + name + ".release", ""); }

 private:
  std::string flag(const std::string& name, const std::string& what) const {
    return root_.base() + "/" + name + "." + what;
  }
  std::string record_line(const std::string& name) const {
    return "#!/bin/sh\necho \"$(pwd)|$*\" >> '" + flag(name, "runs") + "'\n";
  }
  void write_tool(const std::string& name, const std::string& script) const {
    const std::string relative = "fw/tools/" + name;
    root_.write(relative, script);
    ::chmod(root_.path(relative).c_str(), 0755);
  }

  const TempRoot& root_;
};

}  // namespace rzebtest
