// posix_spawn behind the child-process seam.
#include "common/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

// Runs a child process to its end and collects its standard output and error through two pipes,
// within an optional deadline. One run goes through fixed stages: spawn the child as leader of its
// own process group, enter that group in the registry, drain both pipes with poll, wait for the
// exit without reaping, leave the registry, then reap. The registry is the state shared between
// runs: under its mutex it lists the live groups, so that one call can kill them all and turn
// later ones away.
extern char** environ;

namespace common {
namespace {

using Clock = std::chrono::steady_clock;

// Owns both descriptors; -1 marks an end as closed, so the destructor and the close methods never
// close one twice.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
  bool open() {
    int fds[2];
    // Close-on-exec so children spawned by other threads never inherit them.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end = fds[0];
    write_end = fds[1];
    return true;
  }
  void close_write() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
  void close_read() {
    if (read_end >= 0) ::close(read_end);
    read_end = -1;
  }
};

struct FileActions {
  posix_spawn_file_actions_t fa;
  FileActions() { posix_spawn_file_actions_init(&fa); }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
};

struct Attributes {
  posix_spawnattr_t attr;
  Attributes() { posix_spawnattr_init(&attr); }
  ~Attributes() { posix_spawnattr_destroy(&attr); }
};

// Keeps at most cap bytes in the text: with cap 10, 8 bytes held and 5 arriving, 2 are appended
// and truncated is set. The flag is only ever raised, so both streams can share it.
void append_capped(std::string& to, const char* data, std::size_t n, std::size_t cap, bool& truncated) {
  if (to.size() >= cap) {
    truncated = truncated || n > 0;
    return;
  }
  const std::size_t room = cap - to.size();
  if (n > room) {
    truncated = true;
    n = room;
  }
  to.append(data, n);
}

// Poll timeout: -1 waits without limit, 0 means the deadline has passed. With 90 s left it gives
// 60000; poll then returns early, the caller finds the deadline still ahead and asks again.
int remaining_ms(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60000));
}

class PosixProcessRunner final : public ProcessRunner {
 public:
  ProcessOutcome run(const ProcessSpec& spec) const override {
    ProcessOutcome out;
    if (spec.argv.empty() || spec.argv.front().empty()) return out;

    Pipe out_pipe, err_pipe;
    if (!out_pipe.open() || !err_pipe.open()) return out;

    FileActions actions;
    posix_spawn_file_actions_addopen(&actions.fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions.fa, out_pipe.write_end, 1);
    posix_spawn_file_actions_adddup2(&actions.fa, err_pipe.write_end, 2);
    if (spec.working_directory) posix_spawn_file_actions_addchdir_np(&actions.fa, spec.working_directory->c_str());

    // Own process group, so a time-out also ends whatever the child started.
    Attributes attributes;
    posix_spawnattr_setflags(&attributes.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes.attr, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // A signal mask and ignored signals survive exec, so both are reset here for the child.
    posix_spawnattr_setsigmask(&attributes.attr, &none);
    posix_spawnattr_setsigdefault(&attributes.attr, &all);

    std::vector<char*> argv;
    argv.reserve(spec.argv.size() + 1);
    // The pointers refer to the strings in spec, which must stay unchanged until the spawn
    // returns.
    for (const auto& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const bool by_path = spec.argv.front().find('/') != std::string::npos;
    const int rc = by_path ? posix_spawn(&pid, argv[0], &actions.fa, &attributes.attr, argv.data(), environ)
                           : posix_spawnp(&pid, argv[0], &actions.fa, &attributes.attr, argv.data(), environ);
    if (rc != 0) return out;
    out.started = true;
    const std::shared_ptr<ProcessGroupRegistry> registry = spec.registry;
    // The registry refuses once end_all() has run; the new child is then killed at once and still
    // drained and reaped below.
    if (registry && !registry->enter(pid)) ::kill(-pid, SIGKILL);
    // While the parent holds a write end, the read below never reports end of file.
    out_pipe.close_write();
    err_pipe.close_write();

    std::optional<Clock::time_point> deadline;
    if (spec.timeout) deadline = Clock::now() + *spec.timeout;

    char buffer[65536];
    bool killed = false;
    while (out_pipe.read_end >= 0 || err_pipe.read_end >= 0) {
      pollfd fds[2];
      int n = 0;
      if (out_pipe.read_end >= 0) fds[n++] = {out_pipe.read_end, POLLIN, 0};
      if (err_pipe.read_end >= 0) fds[n++] = {err_pipe.read_end, POLLIN, 0};
      const int ready = ::poll(fds, static_cast<nfds_t>(n), remaining_ms(deadline));
      if (ready < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // Checked even while output keeps coming, so a chatty child is ended too.
      if (deadline && Clock::now() >= *deadline) {
        if (killed) break;  // the group is gone but someone still holds the pipe
        ::kill(-pid, SIGKILL);
        killed = true;
        out.timed_out = true;
        // One more second to drain what the pipes still hold; a second expiry leaves the loop.
        deadline = Clock::now() + std::chrono::milliseconds(1000);
        continue;
      }
      for (int i = 0; i < n; ++i) {
        if (fds[i].revents == 0) continue;
        const bool is_out = fds[i].fd == out_pipe.read_end;
        // Output beyond the cap is still read and dropped, otherwise the child would block on a
        // full pipe.
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
          (is_out ? out_pipe : err_pipe).close_read();
          continue;
        }
        append_capped(is_out ? out.stdout_text : out.stderr_text, buffer, static_cast<std::size_t>(got),
                      spec.max_output_bytes, out.output_truncated);
      }
    }
    out_pipe.close_read();
    err_pipe.close_read();

    // The child may have closed its pipes and still be running. It is waited
    // for without being reaped, so its group id stays ours until it leaves
    // the registry.
    for (;;) {
      siginfo_t info{};
      const int flags = WEXITED | WNOWAIT | (deadline && !killed ? WNOHANG : 0);
      const int w = ::waitid(P_PID, static_cast<id_t>(pid), &info, flags);
      // With WNOHANG, waitid also returns 0 when nothing has exited; the zeroed info then keeps
      // si_pid at 0.
      if (w == 0 && info.si_pid == pid) break;
      if (w < 0) {
        if (errno == EINTR) continue;
        if (registry) registry->leave(pid);
        return out;
      }
      // Reached only after a WNOHANG wait, which requires a deadline, so the dereference is valid.
      if (Clock::now() >= *deadline) {
        ::kill(-pid, SIGKILL);
        killed = true;
        out.timed_out = true;
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (registry) registry->leave(pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal or by the time-out gets no exit code.
    if (WIFEXITED(status) && !out.timed_out) out.exit_code = WEXITSTATUS(status);
    return out;
  }
};

}  // namespace

bool ProcessGroupRegistry::enter(pid_t group) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ended_) return false;
  groups_.push_back(group);
  return true;
}

void ProcessGroupRegistry::leave(pid_t group) {
  std::lock_guard<std::mutex> lock(mutex_);
  groups_.erase(std::remove(groups_.begin(), groups_.end(), group), groups_.end());
}

// The lock is held while killing, so no group can leave, be reaped and have its id reused in
// between.
void ProcessGroupRegistry::end_all() {
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  for (pid_t group : groups_) ::kill(-group, SIGKILL);
}

std::shared_ptr<const ProcessRunner> posix_process_runner() { return std::make_shared<const PosixProcessRunner>(); }

}  // namespace common
