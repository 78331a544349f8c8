// The child-process seam: posix_spawn with an argv array (never a shell),
// stdin from /dev/null, stdout and stderr drained together so neither pipe
// can stall the child. Safe to call from job threads.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace common {

struct ProcessSpec {
  // argv[0] containing "/" is run as given, otherwise looked up on PATH.
  std::vector<std::string> argv;
  std::optional<std::string> working_directory;
  // Killed (SIGKILL) once this has passed; absent: wait for the end.
  std::optional<std::chrono::milliseconds> timeout;
};

struct ProcessOutcome {
  bool started = false;    // false: the program could not be started
  bool timed_out = false;
  int exit_code = -1;      // -1 when killed by a signal or not started
  std::string stdout_text;
  std::string stderr_text;
  bool succeeded() const { return started && !timed_out && exit_code == 0; }
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  virtual ProcessOutcome run(const ProcessSpec& spec) const = 0;
};

// The posix_spawn runner.
std::shared_ptr<const ProcessRunner> posix_process_runner();

}  // namespace common
