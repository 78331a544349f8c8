/*
 * Tests the pieces beneath the background jobs one by one: the tracker that decides whether a
 * result still counts, the channels that carry results, and the spawners that run bodies. The
 * tracker hands out a ticket with a shared cancel flag, a generation that tells jobs of one kind
 * apart and an epoch that cancel_all raises; is_current judges a result by these. On the receiving
 * side Empty means that an answer may still come and Disconnected that none will, which is how a
 * picker's caller learns of a dialog that failed.
 */
#include "main/shell/jobs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <stdexcept>
#include <thread>

#include "main/shell/channel.h"
#include "support/fake_clock.h"
#include "support/recording_job_spawner.h"
#include "support/temp_home.h"
#include "support/wait_until.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using testing_support::FakeClock;

// The label is the wording of the running-jobs line, while the name is the identifier that the
// time-out message shows.
TEST(JobKindTest, LabelsNamesAndLimits) {
  EXPECT_STREQ(job_kind_label(JobKind::Contract), "合同导入/解析");
  EXPECT_STREQ(job_kind_label(JobKind::UpdateInstall), "安装更新");
  EXPECT_STREQ(job_kind_name(JobKind::DataAgent), "DataAgent");
  EXPECT_EQ(job_time_limit(JobKind::Probe), 75s);
  EXPECT_EQ(job_time_limit(JobKind::UpdateInstall), 240s);
}

// No cancel_all happens between the two begins, so it is the generation that makes the first
// ticket stale. Starting the second job also sets the first one's flag, which lets a body already
// running notice.
TEST(JobTrackerTest, SecondJobOfAKindSupersedesTheFirst) {
  FakeClock clock;
  JobTracker jobs;
  const JobTicket first = jobs.begin(JobKind::Review, clock.monotonic_now());
  const JobTicket second = jobs.begin(JobKind::Review, clock.monotonic_now());
  EXPECT_TRUE(first.cancel->load());
  EXPECT_FALSE(second.cancel->load());
  EXPECT_GT(second.generation, first.generation);
  EXPECT_FALSE(jobs.is_current(JobKind::Review, first.generation, first.epoch));
  EXPECT_TRUE(jobs.is_current(JobKind::Review, second.generation, second.epoch));
  // One entry per kind: the second job's flag replaces the first one's.
  EXPECT_EQ(jobs.cancel_flags().size(), 1u);
}

TEST(JobTrackerTest, CancelAllRaisesTheEpochButSparesAnInstallation) {
  FakeClock clock;
  JobTracker jobs;
  const JobTicket review = jobs.begin(JobKind::Review, clock.monotonic_now());
  const JobTicket install = jobs.begin(JobKind::UpdateInstall, clock.monotonic_now());
  jobs.cancel_all(CancelScope::AllButInstall);
  // The epoch starts at 0 and goes up by one for a cancel_all, however many jobs it stops.
  EXPECT_EQ(jobs.epoch(), 1u);
  EXPECT_TRUE(review.cancel->load());
  EXPECT_FALSE(install.cancel->load());
  EXPECT_FALSE(jobs.is_current(JobKind::Review, review.generation, review.epoch));
  // The installation's epoch is stale now, yet its result is still wanted.
  EXPECT_TRUE(jobs.is_current(JobKind::UpdateInstall, install.generation, install.epoch));

  // This scope ends the exemption: the same installation ticket, current a moment ago, is now
  // cancelled and stale.
  jobs.cancel_all(CancelScope::Everything);
  EXPECT_TRUE(install.cancel->load());
  EXPECT_FALSE(jobs.is_current(JobKind::UpdateInstall, install.generation, install.epoch));
  EXPECT_FALSE(jobs.any_running());
}

// Suits a job whose thread never started: no body exists to read the flag, so only the tracker's
// entries have to go.
TEST(JobTrackerTest, ForgetRemovesWithoutSettingTheFlag) {
  FakeClock clock;
  JobTracker jobs;
  const JobTicket t = jobs.begin(JobKind::Qa, clock.monotonic_now());
  jobs.forget(JobKind::Qa);
  EXPECT_FALSE(t.cancel->load());
  EXPECT_FALSE(jobs.is_running(JobKind::Qa));
  EXPECT_TRUE(jobs.started_at().empty());
  EXPECT_TRUE(jobs.generations().empty());
}

TEST(JobTrackerTest, TimeOutsAt75And240Seconds) {
  FakeClock clock;
  JobTracker jobs;
  (void)jobs.begin(JobKind::Contract, clock.monotonic_now());
  (void)jobs.begin(JobKind::UpdateInstall, clock.monotonic_now());
  clock.advance(74999ms);
  EXPECT_TRUE(jobs.timed_out(clock.monotonic_now()).empty());
  clock.advance(1ms);  // exactly 75 s
  EXPECT_EQ(jobs.timed_out(clock.monotonic_now()), std::vector<JobKind>{JobKind::Contract});
  // Contract has to leave the tracker, or it would be reported again at the next check and hide
  // whether the installation is on time.
  jobs.cancel(JobKind::Contract);
  // 75 s have passed, so these 164 s bring the total to 239 s, one short of the installation's
  // limit.
  clock.advance(239s - 75s);
  EXPECT_TRUE(jobs.timed_out(clock.monotonic_now()).empty());
  clock.advance(1s);
  EXPECT_EQ(jobs.timed_out(clock.monotonic_now()), std::vector<JobKind>{JobKind::UpdateInstall});
  // A clock that went backwards counts as no time at all.
  EXPECT_TRUE(jobs.timed_out(clock.monotonic_now() - 1000s).empty());
}

TEST(ChannelTest, DisconnectsOnlyWhenEverySenderIsGoneAndDrained) {
  auto [sender, receiver] = Channel<int>::make();
  std::optional<int> value;
  EXPECT_EQ(receiver.try_recv(value), RecvStatus::Empty);
  {
    // The copy dies at the end of this block. The channel must stay open, because the original
    // sender is still there.
    auto copy = sender;
    EXPECT_TRUE(copy.send(7));
  }
  EXPECT_EQ(receiver.try_recv(value), RecvStatus::Message);
  EXPECT_EQ(value, 7);
  value.reset();
  EXPECT_EQ(receiver.try_recv(value), RecvStatus::Empty);
  // Sent before the last sender goes away: the message must still be delivered, and only the read
  // after it may report Disconnected.
  EXPECT_TRUE(sender.send(8));
  { auto gone = std::move(sender); }
  EXPECT_EQ(receiver.try_recv(value), RecvStatus::Message);
  EXPECT_EQ(receiver.try_recv(value), RecvStatus::Disconnected);
}

TEST(ChannelTest, SendsToAGoneReceiverAreDropped) {
  auto [sender, receiver] = Channel<int>::make();
  auto [other_sender, other_receiver] = Channel<int>::make();
  receiver = std::move(other_receiver);  // the first channel has no receiver now
  EXPECT_FALSE(sender.send(1));
  // The second channel's receiver lives on in `receiver`, so moving it did not close that channel.
  EXPECT_TRUE(other_sender.send(2));
}

TEST(ChannelTest, OneShotReportsValueOrClosed) {
  auto [tx, rx] = OneShot<int>::make();
  std::optional<int> value;
  EXPECT_EQ(rx.try_recv(value), RecvStatus::Empty);
  tx.send(3);
  EXPECT_EQ(rx.try_recv(value), RecvStatus::Message);
  EXPECT_EQ(value, 3);
  value.reset();

  // A sender destroyed without sending must close the channel. If it read as Empty, the waiting
  // side would go on polling for an answer that cannot come.
  auto [tx2, rx2] = OneShot<int>::make();
  { auto dropped = std::move(tx2); }
  EXPECT_EQ(rx2.try_recv(value), RecvStatus::Disconnected);
}

// Move assignment has to do two things: close the channel the target held before, and keep the
// incoming one usable, as the value 4 sent through it shows.
TEST(ChannelTest, AOneShotSenderMovedOverClosesItsOldChannel) {
  auto [tx, rx] = OneShot<int>::make();
  auto [other_tx, other_rx] = OneShot<int>::make();
  tx = std::move(other_tx);  // the first channel has no sender now
  std::optional<int> value;
  EXPECT_EQ(rx.try_recv(value), RecvStatus::Disconnected);
  EXPECT_EQ(other_rx.try_recv(value), RecvStatus::Empty);
  tx.send(4);
  EXPECT_EQ(other_rx.try_recv(value), RecvStatus::Message);
  EXPECT_EQ(value, 4);
}

TEST(DetachedThreadSpawnerTest, RunsTheBodyOnAnotherThread) {
  std::latch done(1);
  std::thread::id ran_on;
  ASSERT_TRUE(detached_thread_spawner()
                  ->spawn([&] {
                    // Written before the count-down. A successful try_wait then makes the value
                    // visible to the test's thread, so reading it needs no lock.
                    ran_on = std::this_thread::get_id();
                    done.count_down();
                  })
                  .ok());
  ASSERT_TRUE(testing_support::wait_until([&] { return done.try_wait(); }, "the body to run"));
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(SpawnPickerTest, TheDialogRunsOnTheSpawnerAndAnswersOnceOrCloses) {
  // Fault: the offline-package dialog ran on a detached thread of its own, which no spawner knew and which woke no
  // loop.
  struct Case {
    // pick stands in for the dialog and refused makes the spawner turn the body away. answer is
    // compared only where status is Message; in the other rows it is a filler.
    const char* what;
    std::function<PickedPath()> pick;
    bool refused;
    RecvStatus status;
    PickedPath answer;
  } cases[] = {
      {"chosen", [] { return PickedPath("/tmp/a.zip"); }, false, RecvStatus::Message, "/tmp/a.zip"},
      {"cancelled", [] { return PickedPath(); }, false, RecvStatus::Message, std::nullopt},
      {"dialog throws", []() -> PickedPath { throw std::runtime_error("对话框崩溃"); }, false, RecvStatus::Disconnected,
       std::nullopt},
      {"no thread", [] { return PickedPath("/tmp/a.zip"); }, true, RecvStatus::Disconnected, std::nullopt},
  };
  for (const Case& c : cases) {
    testing_support::TempHome home;  // the panic log of a dialog that throws
    testing_support::RecordingJobSpawner spawner;
    // A refused body is never run, and the sender goes with it, so the receiver finds the channel
    // closed at its first read.
    if (c.refused) spawner.refuse_with("无法创建后台线程：资源不足");
    OneShot<PickedPath>::Receiver rx = spawn_picker(spawner, c.pick);
    // Two layers of optional: the outer one is empty until something is received, the inner one is
    // empty when the user cancelled the dialog.
    std::optional<PickedPath> out;
    if (!c.refused) {
      // Nothing has arrived yet because spawn_picker only queues the dialog; it opens when the
      // spawner runs the body.
      EXPECT_EQ(rx.try_recv(out), RecvStatus::Empty) << c.what;
      ASSERT_EQ(spawner.pending(), 1u) << c.what;
      spawner.run_all();
    }
    EXPECT_EQ(rx.try_recv(out), c.status) << c.what;
    if (c.status == RecvStatus::Message) {
      EXPECT_EQ(*out, c.answer) << c.what;
    }
    EXPECT_EQ(rx.try_recv(out), RecvStatus::Disconnected) << c.what << ": one answer only";
  }
}

}  // namespace
}  // namespace app
