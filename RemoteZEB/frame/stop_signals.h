// What the server does when it is asked to stop (SIGTERM from systemd or kill, SIGINT from Ctrl-C).
#pragma once

#include <memory>

namespace rzeb {

class WatchdogKeeper;

// Takes SIGTERM and SIGINT away from every thread and answers them on a thread of their own: the
// watchdog the server keeps is disarmed and logged, then the process ends by the same signal, so a
// supervisor still sees what stopped it. Call before any other thread starts: threads started earlier
// could still take the signal and end the process without the disarm. A crash or SIGKILL ends the
// process with no chance to disarm, and the watchdog then goes on protecting the board.
void stop_cleanly_on_signals(std::shared_ptr<WatchdogKeeper> watchdog);

}  // namespace rzeb
