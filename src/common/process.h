// The child-process seam: posix_spawn with an argv array (never a shell),
// stdin from /dev/null, stdout and stderr drained together so neither pipe
// can stall the child. Safe to call from job threads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace common {

// The running children of some callers (the file dialogs), so that shutdown
// can end them: a dialog left open would outlive the program. Safe from any
// thread.
class ProcessGroupRegistry {
 public:
  // Notes a child's process group; false once end_all() ran, and the
  // runner then ends the child at once.
  bool enter(pid_t group);
  // Forgets the group; called before the child is reaped, so a reused id is
  // never signalled.
  void leave(pid_t group);
  // Kills every noted group (SIGKILL), and every later one as it starts.
  void end_all();

 private:
  std::mutex mutex_;
  std::vector<pid_t> groups_;
  bool ended_ = false;
};

struct ProcessSpec {
  // argv[0] containing "/" is run as given, otherwise looked up on PATH.
  std::vector<std::string> argv;
  std::optional<std::string> working_directory;
  // Killed (SIGKILL) once this has passed; absent: wait for the end.
  std::optional<std::chrono::milliseconds> timeout;
  // Each of stdout and stderr keeps at most this many bytes; the rest is
  // still drained (so the child never blocks) but dropped.
  std::size_t max_output_bytes = std::size_t{64} * 1024 * 1024;
  // When set, the child's group is noted there while it runs.
  std::shared_ptr<ProcessGroupRegistry> registry = nullptr;
};

struct ProcessOutcome {
  bool started = false;  // false: the program could not be started
  bool timed_out = false;
  int exit_code = -1;  // -1 when killed by a signal or not started
  std::string stdout_text;
  std::string stderr_text;
  bool output_truncated = false;  // a stream went over max_output_bytes
  bool succeeded() const { return started && !timed_out && exit_code == 0; }
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Blocks until the child has exited (or was killed at the time-out). A
  // program that cannot be started gives started == false, never an error.
  virtual ProcessOutcome run(const ProcessSpec& spec) const = 0;
};

// The posix_spawn runner. The child runs in its own process group, and a
// time-out kills the whole group. Safe from any thread.
std::shared_ptr<const ProcessRunner> posix_process_runner();

}  // namespace common
