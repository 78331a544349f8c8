/*
 * Exercises write_all and read_full over real pipes: transfers larger than the pipe, errors, and
 * signals that arrive during a blocked call. One side runs in a thread, since a pipe blocks when
 * it is full or empty. The results are compared only after that thread is joined.
 */
#include "common/fd_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace common {
namespace {

using namespace std::chrono_literals;

// Owns both descriptors; -1 marks an end as closed, so close_write() may run early and again from
// the destructor without closing a reused number.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    close_write();
  }
  void close_write() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
};

// SIGUSR1 with a handler installed without SA_RESTART, so a blocked read or
// write returns EINTR.
class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGUSR1, &action, &previous_);
  }
  ~InterruptingSignal() { ::sigaction(SIGUSR1, &previous_, nullptr); }

 private:
  struct sigaction previous_ {};
};

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  // Repeats every 251 bytes, which does not divide 4096, so a page that is lost or out of place
  // changes the content.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131) % 251);
  return s;
}

TEST(FdIo, WholeBuffersCrossAPipeInShortPieces) {
  Pipe p;
  const std::string sent = pattern(300000);  // several times what the pipe holds
  int written = -1;
  std::thread writer([&] {
    written = write_all(p.write_end, sent);
    // Without this close the reader, whose buffer is 10 bytes larger than the data, would wait
    // forever for the rest.
    p.close_write();
  });
  std::string got(sent.size() + 10, '\0');
  const ssize_t n = read_full(p.read_end, got.data(), got.size());
  writer.join();
  EXPECT_EQ(written, 0);
  ASSERT_EQ(n, static_cast<ssize_t>(sent.size())) << "the end of the file ends the read";
  got.resize(sent.size());
  EXPECT_EQ(got, sent);
}

TEST(FdIo, FailuresReportTheErrno) {
  Pipe p;
  // The two report differently: write_all returns the errno value, read_full returns -1 and leaves
  // it in errno.
  EXPECT_EQ(write_all(p.read_end, "x"), EBADF);
  char byte = 0;
  // Cleared so that the EBADF checked below cannot be left over from the write.
  errno = 0;
  EXPECT_EQ(read_full(p.write_end, &byte, 1), -1);
  EXPECT_EQ(errno, EBADF);
}

// The signal is sent while the other side most likely waits on the pipe; if
// it comes early the transfer is merely not interrupted.
TEST(FdIo, ASignalDoesNotCutATransferShort) {
  InterruptingSignal handler;
  {
    Pipe p;
    std::string got(5, '\0');
    ssize_t n = 0;
    std::thread reader([&] { n = read_full(p.read_end, got.data(), got.size()); });
    std::this_thread::sleep_for(20ms);
    ::pthread_kill(reader.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(write_all(p.write_end, "hello"), 0);
    reader.join();
    EXPECT_EQ(n, 5);
    EXPECT_EQ(got, "hello");
  }
  {
    Pipe p;
    const int capacity = ::fcntl(p.write_end, F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    const std::string sent = pattern(static_cast<std::size_t>(capacity) + 4096);
    // Fills the pipe to the brim, so the 4096 bytes the thread writes next have to wait until the
    // read below makes room.
    ASSERT_EQ(write_all(p.write_end, sent.data(), static_cast<std::size_t>(capacity)), 0);
    int written = -1;
    std::thread writer([&] { written = write_all(p.write_end, sent.data() + capacity, 4096); });
    std::this_thread::sleep_for(20ms);
    ::pthread_kill(writer.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(20ms);
    std::string got(sent.size(), '\0');
    EXPECT_EQ(read_full(p.read_end, got.data(), got.size()), static_cast<ssize_t>(sent.size()));
    writer.join();
    EXPECT_EQ(written, 0);
    EXPECT_EQ(got, sent);
  }
}

}  // namespace
}  // namespace common
