// Shared texts and the arena the saved-plan listing reads payloads into.
#include "db/shared_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/wait_until.h"

namespace db {
namespace {

TEST(SharedText, CopiesShareOneTextAndCompareByContent) {
  const SharedText made(std::string(100, 'p'));
  const SharedText copy = made;  // NOLINT(performance-unnecessary-copy-initialization): the copy is under test
  EXPECT_EQ(copy.view().data(), made.view().data());
  EXPECT_EQ(copy.view(), std::string(100, 'p'));
  EXPECT_EQ(SharedText("same"), SharedText(std::string("same")));
  EXPECT_FALSE(SharedText("same") == SharedText("other"));
  EXPECT_EQ(SharedText(), SharedText(""));
  EXPECT_TRUE(SharedText().view().empty());
}

// Texts land back to back in blocks, spill into new blocks, and outlive the
// arena and every other text of their block.
TEST(TextArena, TextsOutliveTheArenaAndTheirNeighbours) {
  const std::size_t large = TextArena::kBlockBytes / 4 + 1;
  std::vector<std::string> texts;
  for (int i = 0; i < 12; ++i) texts.push_back(std::string(700000 + i, static_cast<char>('a' + i)));
  texts.push_back("");
  texts.push_back("短文本");
  texts.push_back(std::string(large, 'L'));  // storage of its own
  std::vector<SharedText> copies;
  std::optional<TextArena> arena(std::in_place);
  for (const std::string& t : texts) copies.push_back(arena->copy(t));
  arena.reset();

  // Eleven texts of 0.7 MB fill an 8 MiB block; the twelfth starts a new one.
  EXPECT_EQ(copies[1].view().data(), copies[0].view().data() + texts[0].size());
  EXPECT_NE(copies[11].view().data(), copies[10].view().data() + texts[10].size());
  const SharedText kept = copies[5];
  copies.erase(copies.begin(), copies.begin() + 12);
  EXPECT_EQ(kept.view(), texts[5]);
  ASSERT_EQ(copies.size(), 3u);
  EXPECT_TRUE(copies[0].view().empty());
  EXPECT_EQ(copies[1].view(), "短文本");
  EXPECT_EQ(copies[2].view(), texts.back());
}

// A listing that expects many blocks gets them made ahead by the supply's
// threads; the texts are the same whichever made their block, and a supply
// that ends unused (a failed check) lets its threads and blocks go.
TEST(TextArena, BlocksMadeAheadHoldTheSameTexts) {
  const std::size_t per_block = 11;
  const std::size_t blocks = 20;
  const std::string text(700000, 'x');
  std::vector<SharedText> copies;
  std::size_t ahead = 0;
  {
    const std::shared_ptr<BlockSupply> supply = BlockSupply::start(40 * TextArena::kBlockBytes);
    ASSERT_NE(supply, nullptr);
    TextArena arena(supply);
    for (std::size_t i = 0; i < blocks * per_block; ++i) {
      // A reader slower than the threads, as SQLite is: its next block is
      // ready by the time it needs one.
      if (i % per_block == 0) {
        ASSERT_TRUE(testing_support::wait_until([&] { return supply->ready() > 0; }, "a block made ahead"));
      }
      std::string own = text;
      own[i % own.size()] = static_cast<char>('a' + i % 26);
      copies.push_back(arena.copy(own));
      ASSERT_EQ(copies.back().view(), own);
    }
    ahead = arena.blocks_made_ahead();
  }
  EXPECT_EQ(ahead, blocks) << "every block the reader started came from the supply";
  for (std::size_t i = 0; i < copies.size(); ++i) {
    EXPECT_EQ(copies[i].view()[i % text.size()], static_cast<char>('a' + i % 26)) << i;
  }
  EXPECT_NE(BlockSupply::start(1000 * TextArena::kBlockBytes), nullptr);
  EXPECT_EQ(BlockSupply::start(BlockSupply::kFrom - 1), nullptr);
  TextArena small(BlockSupply::start(BlockSupply::kFrom - 1));
  EXPECT_EQ(small.copy("短").view(), "短");
  EXPECT_EQ(small.blocks_made_ahead(), 0u);
}

// take() waited for a block still in the making, on helpers that run at a
// lower priority than the reader: busy frames could starve them, and the
// listing with them.
TEST(BlockSupply, TakeNeverWaitsForABlockInTheMaking) {
  std::atomic<bool> answered{false};
  std::atomic<int> making{0};
  auto supply = BlockSupply::start(BlockSupply::kFrom, [&](const std::atomic<bool>& stop) {
    making.fetch_add(1);
    // Held until the reader has its answer; a reader that waits for this
    // block gets it after a while instead of none.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!answered && !stop && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::make_shared<char>('b');
  });
  ASSERT_NE(supply, nullptr);
  ASSERT_TRUE(testing_support::wait_until([&] { return making.load() > 0; }, "a helper to begin a block"));
  EXPECT_EQ(supply->take(), nullptr);
  answered = true;
}

// A helper still making a block when the supply goes drops it and is
// joined: the supply's end waits for no block to be finished.
TEST(BlockSupply, EndsWithHelpersInTheMiddleOfABlock) {
  std::atomic<int> making{0};
  std::atomic<int> stopped{0};
  auto supply = BlockSupply::start(BlockSupply::kFrom, [&](const std::atomic<bool>& stop) -> std::shared_ptr<char> {
    making.fetch_add(1);
    EXPECT_TRUE(testing_support::wait_until([&] { return stop.load(); }, "the supply's end to stop its helper"));
    stopped.fetch_add(1);
    return nullptr;
  });
  ASSERT_NE(supply, nullptr);
  ASSERT_TRUE(testing_support::wait_until([&] { return making.load() > 0; }, "a helper to begin a block"));
  supply.reset();
  EXPECT_EQ(stopped.load(), making.load());
}

}  // namespace
}  // namespace db
