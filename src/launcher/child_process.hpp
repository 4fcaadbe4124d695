// Starting a program as a child process without a shell, waiting for it and collecting its
// exit status and run statistics.
#pragma once

#include <string>
#include <vector>

#include "launcher/statistics.hpp"

namespace vesk::launcher {

struct ChildRequest {
  std::string program;            // the file executed (a relative name is taken from here)
  std::vector<std::string> argv;  // argv[0] first; each entry reaches the child unchanged
  bool idle_priority = false;     // SCHED_IDLE and nice 19
  bool new_session = false;       // own session, away from the launcher's terminal
  bool null_streams = false;      // standard input, output and error on /dev/null
  bool wait = true;               // false: the child is left running and never becomes
                                  // a zombie of the launcher (it is started through an
                                  // intermediate process that ends at once)
  bool collect_io = false;        // read the child's I/O counters before it is reaped
};

struct ChildOutcome {
  bool started = false;  // the program was executed
  int system_error = 0;  // errno of a failed start, or of a failed wait (then exit_code is -3)
  int exit_code = 0;     // the exit status; 128 + signal when a signal ended the child
  int signal = 0;        // the signal that ended the child, 0 when it exited
  ChildStatistics stats;
};

// Starts the child and, when asked, waits for it. While the launcher waits for a child that
// shares its terminal, the terminal's interrupt and quit signals end only the child.
ChildOutcome RunChild(const ChildRequest& request);

}  // namespace vesk::launcher
