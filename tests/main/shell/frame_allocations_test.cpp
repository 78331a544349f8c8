// Allocations made by the UI thread in the frames after a sign-in over many
// saved plans: a frame that copies the listing makes one or more per row.
// A program of its own, since it replaces the global allocation functions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "main/shell/app_state.h"
#include "support/entities.h"
#include "support/shell_fakes.h"

namespace {
// Counted only on the thread that asks, while it asks.
thread_local bool counting = false;
thread_local std::size_t counted = 0;
}  // namespace

// Out of line, so that the compiler does not pair a new expression with the
// free inside.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (counting) ++counted;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace app {
namespace {

constexpr std::size_t kPlans = 10000;

// Rows whose strings are past the short-string size, as real ones are.
testing::StoreData& fill(testing::StoreData& store) {
  store.entities = {testing_support::entity("A01"), testing_support::entity("A06")};
  store.saved_plans.reserve(kPlans);
  for (std::size_t k = 0; k < kPlans; ++k) {
    SavedPlanRecord r;
    r.id = static_cast<std::int64_t>(kPlans - k);
    r.project_code = "QORV-ARCHIVE-" + std::to_string(k);
    r.project_name = "城市更新片区综合整治工程第" + std::to_string(k) + "标段";
    r.main_contractor_name = "中建某某工程局有限公司";
    r.created_at = "2025-03-04 05:06:07";
    r.payload_json = std::string(R"({"request":{"tax_evidence":{"tax_period":"2025-03"}}})");
    store.saved_plans.push_back(std::move(r));
  }
  return store;
}

template <class Step>
std::size_t allocations_in(Step step) {
  counted = 0;
  counting = true;
  step();
  counting = false;
  return counted;
}

// The frame that installs the sign-in's lists, and the frames while the
// agent's index is read and when it arrives, stay far below one allocation
// a saved plan. (A question's own frame still copies the rows into its
// job's snapshot.)
TEST(FrameAllocationsTest, NoSignInFrameCopiesTheSavedPlans) {
  testing::Harness h;
  h.load_in_background = true;
  fill(*h.store);
  QorvTaxPlannerApp& app = h.signed_in_app();
  h.spawner->run_oldest();  // the load, off the frames

  const std::size_t installing = allocations_in([&] { (void)app.begin_frame(FrameInput{}); });
  ASSERT_EQ(app.saved_plans.size(), kPlans);
  ASSERT_EQ(h.spawner->pending(), 1u);
  const std::size_t while_reading = allocations_in([&] { (void)app.begin_frame(FrameInput{}); });
  h.spawner->run_oldest();  // the index, off the frames
  const std::size_t index_arrives = allocations_in([&] { (void)app.begin_frame(FrameInput{}); });
  ASSERT_NE(app.saved_plan_index, nullptr);
  ASSERT_TRUE(app.saved_plan_index->covers(app.saved_plans));

  const std::pair<const char*, std::size_t> frames[] = {{"installing the lists", installing},
                                                        {"while the index is read", while_reading},
                                                        {"the index arrives", index_arrives}};
  for (const auto& [what, n] : frames) EXPECT_LT(n, kPlans / 4) << what;
}

}  // namespace
}  // namespace app
