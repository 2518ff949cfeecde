// SPDX-License-Identifier: MIT
// What the server does when it is asked to stop (SIGTERM from systemd or kill, SIGINT from Ctrl-C).
#pragma once

#include <memory>

namespace rzeb {

struct ServerState;

// Takes SIGTERM and SIGINT away from every thread and answers them on a thread of their own: a firmware
// flash that runs is waited for (a board whose flash is cut off may not start again) and no new one
// starts, the watchdog the server keeps is disarmed and logged, then the process ends by the same
// signal, so a supervisor still sees what stopped it. Call before any other thread starts: threads started earlier
// could still take the signal and end the process without the disarm. A crash or SIGKILL ends the
// process with no chance to disarm, and the watchdog then goes on protecting the board.
// The state must live until the process ends.
void stop_cleanly_on_signals(ServerState& state);

}  // namespace rzeb
