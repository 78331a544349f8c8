// Chat store: titles, retitling, time stamps, citations, ordering, deletion.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "common/text.h"
#include "db/app_database.h"
#include "support/db_fixture.h"
#include "support/fake_clock.h"
#include "support/result_matchers.h"

namespace db {
namespace {

using namespace std::chrono;
using testing_support::IsOk;

// Local time in a zone eight hours east of UTC for every test here.
class ChatStore : public testing::Test {
 protected:
  // POSIX writes offsets west of Greenwich as positive, so "CST-8" is eight hours ahead of UTC. TZ
  // is process-wide, hence the restore in TearDown. The fixture's members, store_ among them, are
  // built before this runs.
  void SetUp() override {
    // The text is copied into old_tz_ at once, because the pointer from getenv may go stale after
    // setenv.
    if (const char* tz = std::getenv("TZ")) old_tz_ = tz;
    ::setenv("TZ", "CST-8", 1);
  }
  void TearDown() override {
    // An unset TZ must be unset again and not set to an empty text, which would select UTC instead
    // of the system's zone. The empty optional records that case.
    if (old_tz_)
      ::setenv("TZ", old_tz_->c_str(), 1);
    else
      ::unsetenv("TZ");
  }

  // ASSERT_THAT needs a void function, so a failure is recorded with EXPECT_THAT and a default
  // session keeps the caller running.
  AgentChatSession create(const std::string& title) {
    auto s = store_.db().create_agent_session(title);
    EXPECT_THAT(s, IsOk());
    return s.ok() ? *s : AgentChatSession{};
  }
  // Leaves the data card and source model unset; tests that need them call append_agent_message
  // directly.
  AgentChatMessage append(std::int64_t session, const std::string& role, const std::string& content,
                          const std::vector<AgentCitation>& citations = {}) {
    auto m = store_.db().append_agent_message(session, role, content, std::nullopt, std::nullopt, citations);
    EXPECT_THAT(m, IsOk());
    return m.ok() ? *m : AgentChatMessage{};
  }
  // Reads the session back through the listing, which is capped at 100 sessions, so an id beyond
  // the cap is reported as a failure here even though it is stored.
  AgentChatSession listed(std::int64_t id) {
    auto sessions = store_.db().list_agent_sessions();
    EXPECT_THAT(sessions, IsOk());
    if (sessions.ok())
      for (const auto& s : *sessions)
        if (s.id == id) return s;
    ADD_FAILURE() << "session " << id << " not listed";
    return {};
  }
  // Changes the file through a second connection, to plant column values directly. A failed ASSERT
  // leaves only this helper, and the calling test goes on.
  void exec(const std::string& sql) {
    auto conn = sql::Connection::open(store_.path(), 0x2);
    ASSERT_THAT(conn, IsOk());
    ASSERT_THAT(conn->exec(sql.c_str()), IsOk());
  }

  std::optional<std::string> old_tz_;
  // 23:30 UTC on 1 March is 07:30 on 2 March in the test zone, so a stamp written in UTC would
  // differ in both day and hour. Must stay declared before store_, whose initializer uses it.
  std::shared_ptr<testing_support::FakeClock> clock_ =
      std::make_shared<testing_support::FakeClock>(sys_days{year{2026} / 3 / 1} + hours{23} + minutes{30});
  testing_support::TempDatabase store_{clock_};
};

// The count is in pieces, not bytes: repeat("税", 40) is 40 characters but 120 bytes of UTF-8.
std::string repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST_F(ChatStore, NewSessionTitlesAndLocalTime) {
  // Titles are trimmed at both ends, U+3000 included, and a blank result becomes the default
  // title. The limit is 36 characters: 40 copies keep 36, or 108 bytes, so no character is split.
  const std::pair<std::string, std::string> cases[] = {
      {"", "新问数对话"},
      {"   ", "新问数对话"},
      {"\u3000\u3000", "新问数对话"},
      {repeat("税", 40), repeat("税", 36)},
      {"\u3000年度问数\u3000", "年度问数"},
  };
  for (const auto& [title, expected] : cases) {
    const AgentChatSession s = create(title);
    EXPECT_EQ(s.title, expected) << title;
    // The clock stands still in this loop, so the five sessions share one stamp.
    EXPECT_EQ(s.created_at, "2026-03-02 07:30:00");
    EXPECT_EQ(s.updated_at, s.created_at);
    EXPECT_EQ(s.message_count, 0u);
    EXPECT_EQ(listed(s.id), s);
  }
}

TEST_F(ChatStore, UserQuestionsRetitleOnlyTheDefaultTitleOnce) {
  const AgentChatSession s = create("");
  clock_->advance(seconds{5});
  // Trimming comes before the cut to 24 characters. Cutting the padded text first would spend two
  // of the 24 on spaces and leave only 22 copies.
  append(s.id, "user", "  " + repeat("问", 30) + "  ");
  EXPECT_EQ(listed(s.id).title, repeat("问", 24));
  EXPECT_EQ(listed(s.id).updated_at, "2026-03-02 07:30:05");

  clock_->advance(seconds{5});
  // The title is no longer the default one, so a second question leaves it alone but still moves
  // updated_at.
  append(s.id, "user", "第二个问题");
  EXPECT_EQ(listed(s.id).title, repeat("问", 24));
  EXPECT_EQ(listed(s.id).updated_at, "2026-03-02 07:30:10");

  const AgentChatSession named = create("自定标题");
  append(named.id, "user", "问题");
  EXPECT_EQ(listed(named.id).title, "自定标题");
}

TEST_F(ChatStore, AssistantAndBlankUserMessages) {
  const AgentChatSession s = create("");
  clock_->advance(seconds{3});
  // An answer moves updated_at but does not give the session a title.
  append(s.id, "assistant", "回答");
  EXPECT_EQ(listed(s.id).title, "新问数对话");
  EXPECT_EQ(listed(s.id).updated_at, "2026-03-02 07:30:03");

  clock_->advance(seconds{3});
  // A blank question is stored untrimmed and counted, yet changes neither title nor updated_at:
  // the clock is at 07:30:06 while the session stays at 07:30:03.
  const AgentChatMessage blank = append(s.id, "user", " \u3000 ");
  EXPECT_EQ(blank.content, " \u3000 ");
  EXPECT_EQ(listed(s.id).title, "新问数对话");
  EXPECT_EQ(listed(s.id).updated_at, "2026-03-02 07:30:03");
  EXPECT_EQ(listed(s.id).message_count, 2u);
  EXPECT_EQ(store_.db().list_agent_messages(s.id)->back().content, " \u3000 ");
}

TEST_F(ChatStore, MessagesKeepFieldsAndCitations) {
  const AgentChatSession s = create("证据");
  // The quotes inside the first label make the stored JSON depend on correct escaping.
  const std::vector<AgentCitation> citations = {{"entity", "A01", "A01 \"总包\""},
                                                {"active_sandbox", "sandbox", "当前沙盘"}};
  auto stored = store_.db().append_agent_message(s.id, "assistant", "答复", std::string("卡片"),
                                                 std::string("本地引擎"), citations);
  ASSERT_THAT(stored, IsOk());
  const AgentChatMessage plain = append(s.id, "user", "无引用");

  auto messages = store_.db().list_agent_messages(s.id);
  ASSERT_THAT(messages, IsOk());
  ASSERT_EQ(messages->size(), 2u);
  // Whole-struct equality ties the value returned by the append to what is read back later.
  EXPECT_EQ((*messages)[0], *stored);
  EXPECT_EQ((*messages)[0].created_at, "2026-03-02 07:30:00");
  EXPECT_EQ((*messages)[1], plain);
  EXPECT_EQ((*messages)[1].data_card, std::nullopt);

  // Reads the column itself to pin the stored form: compact, with the keys in the order kind,
  // target_id, label. The id is cast because this call yields pairs of texts.
  auto raw =
      store_.db().load_json_rows_raw("SELECT CAST(id AS TEXT), citations_json FROM agent_chat_messages ORDER BY id");
  ASSERT_THAT(raw, IsOk());
  EXPECT_EQ((*raw)[0].second, R"([{"kind":"entity","target_id":"A01","label":"A01 \"总包\""},)"
                              R"({"kind":"active_sandbox","target_id":"sandbox","label":"当前沙盘"}])");
  // No citations are stored as an empty array, not as NULL or an empty text.
  EXPECT_EQ((*raw)[1].second, "[]");
}

TEST_F(ChatStore, DamagedCitationsReadAsNone) {
  const AgentChatSession s = create("证据");
  // The database is fresh, so these messages get ids 1 to 6, which the statements below rely on.
  for (int i = 0; i < 6; ++i) append(s.id, "assistant", "答复" + std::to_string(i), {{"entity", "A01", "x"}});
  // Rows 1 to 4 are a cut-off array, an object, a number where a text belongs, and text after the
  // array. Row 5 is unusual but readable: an unknown member and trailing spaces are accepted. Row
  // 6 stays as written.
  exec(
      "UPDATE agent_chat_messages SET citations_json = '[{\"kind\":\"entity\"' WHERE id = 1;"
      "UPDATE agent_chat_messages SET citations_json = '{}' WHERE id = 2;"
      "UPDATE agent_chat_messages SET citations_json = '[{\"kind\":1,\"target_id\":\"a\",\"label\":\"b\"}]' WHERE id = "
      "3;"
      "UPDATE agent_chat_messages SET citations_json = '[] x' WHERE id = 4;"
      "UPDATE agent_chat_messages SET citations_json = "
      "'[{\"kind\":\"e\",\"target_id\":\"a\",\"label\":\"b\",\"extra\":[1]}]  ' WHERE id = 5;");
  auto messages = store_.db().list_agent_messages(s.id);
  ASSERT_THAT(messages, IsOk());
  ASSERT_EQ(messages->size(), 6u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE((*messages)[i].citations.empty()) << i;
    EXPECT_EQ((*messages)[i].content, "答复" + std::to_string(i));
  }
  EXPECT_EQ((*messages)[4].citations, (std::vector<AgentCitation>{{"e", "a", "b"}}));
  EXPECT_EQ((*messages)[5].citations.size(), 1u);

  // A blob in a text column is a wrong type, not damaged citations, and fails the whole listing.
  exec("UPDATE agent_chat_messages SET content = x'00' WHERE id = 6;");
  EXPECT_THAT(store_.db().list_agent_messages(s.id), testing_support::FailsContaining("列类型无效"));
}

// A conversation or message whose text was not UTF-8 (a hand-edited file)
// made its whole listing fail: no conversation, or no message of it, showed.
TEST_F(ChatStore, TextThatIsNotUtf8HidesNoOtherRow) {
  const AgentChatSession first = create("第一");
  const AgentChatSession second = create("第二");
  for (int i = 0; i < 3; ++i) {
    // These messages get ids 1 to 3, so the update of id 2 below hits the middle one and leaves a
    // good neighbour on each side.
    auto m = store_.db().append_agent_message(second.id, "assistant", "答复" + std::to_string(i), "卡片", "本地引擎",
                                              {{"entity", "A01", "甲"}});
    ASSERT_THAT(m, IsOk());
  }
  // Casting a blob to TEXT keeps its bytes but gives the value the text type, so it passes the
  // column type check and reaches the UTF-8 handling.
  exec(
      "UPDATE agent_chat_sessions SET title = CAST(x'E7ACAC' || x'FF' AS TEXT) WHERE id = " + std::to_string(first.id) +
      ";"
      "UPDATE agent_chat_messages SET role = CAST(x'C0' AS TEXT), content = CAST(x'E7AD94E5' AS TEXT), "
      "data_card = CAST(x'ED' AS TEXT), source_model = CAST(x'F4908080' AS TEXT), "
      "citations_json = CAST('[{\"kind\":\"entity\",\"target_id\":\"A01\",\"label\":\"' || x'FF' || "
      "'\"}]' AS TEXT), created_at = CAST(x'80' AS TEXT) WHERE id = 2;");

  auto sessions = store_.db().list_agent_sessions();
  ASSERT_THAT(sessions, IsOk());
  ASSERT_EQ(sessions->size(), 2u);
  EXPECT_EQ(listed(first.id).title, "第\xEF\xBF\xBD");
  EXPECT_EQ(listed(second.id).title, "第二");

  auto messages = store_.db().list_agent_messages(second.id);
  ASSERT_THAT(messages, IsOk());
  ASSERT_EQ(messages->size(), 3u);
  const std::string bad = "\xEF\xBF\xBD";
  const AgentChatMessage& middle = (*messages)[1];
  EXPECT_EQ(middle.role, bad);
  // The lone lead byte E5 after a complete character becomes one replacement character; the good
  // text before it is kept.
  EXPECT_EQ(middle.content, "答" + bad);
  EXPECT_EQ(middle.data_card, bad);
  // The expected value comes from sanitize_utf8, so this test does not fix how many replacement
  // characters a four-byte sequence above U+10FFFF yields.
  EXPECT_EQ(middle.source_model, common::sanitize_utf8("\xF4\x90\x80\x80"));
  // A bad byte inside a JSON string costs only that byte: the citation itself survives, unlike the
  // broken JSON in the test above.
  EXPECT_EQ(middle.citations, (std::vector<AgentCitation>{{"entity", "A01", bad}}));
  EXPECT_EQ(middle.created_at, bad);
  for (int i : {0, 2}) {
    EXPECT_EQ((*messages)[i].content, "答复" + std::to_string(i));
    EXPECT_EQ((*messages)[i].data_card, "卡片");
  }
}

TEST_F(ChatStore, ListsTheHundredMostRecentlyUpdated) {
  std::vector<std::int64_t> ids;
  // One second between sessions gives each its own updated_at, so the order does not rest on the
  // id.
  for (int i = 0; i < 101; ++i) {
    ids.push_back(create("会话").id);
    clock_->advance(seconds{1});
  }
  // Refreshing ids[0] makes ids[1] the oldest of 101, and so the one that the limit of 100 leaves
  // out.
  append(ids[0], "assistant", "刷新最早的会话");  // now the most recent
  auto sessions = store_.db().list_agent_sessions();
  ASSERT_THAT(sessions, IsOk());
  ASSERT_EQ(sessions->size(), 100u);
  EXPECT_EQ(sessions->front().id, ids[0]);
  EXPECT_EQ(sessions->front().message_count, 1u);
  for (const auto& s : *sessions) EXPECT_NE(s.id, ids[1]) << "updated longest ago";
  EXPECT_EQ(store_.db().agent_session_exists(ids[1]).value(), true) << "stored though not listed";

  // Two sessions within one second: newest id first.
  const std::int64_t a = create("同秒一").id;
  // The clock has not moved since the append above, so a, b and ids[0] share one updated_at and
  // the higher id goes first.
  const std::int64_t b = create("同秒二").id;
  sessions = store_.db().list_agent_sessions();
  EXPECT_EQ((*sessions)[0].id, b);
  EXPECT_EQ((*sessions)[1].id, a);
}

TEST_F(ChatStore, DeleteRemovesTheSessionAndItsMessagesOnly) {
  const AgentChatSession gone = create("删除");
  const AgentChatSession kept = create("保留");
  append(gone.id, "user", "一");
  append(gone.id, "assistant", "二");
  append(kept.id, "user", "三");
  ASSERT_THAT(store_.db().delete_agent_session(gone.id), IsOk());
  // Listing the messages of a deleted session gives an empty list, not an error.
  EXPECT_TRUE(store_.db().list_agent_messages(gone.id)->empty());
  auto sessions = store_.db().list_agent_sessions();
  ASSERT_EQ(sessions->size(), 1u);
  EXPECT_EQ(sessions->front().id, kept.id);
  EXPECT_EQ(sessions->front().message_count, 1u);
  // Deleting an id that does not exist succeeds and does nothing to the others.
  EXPECT_THAT(store_.db().delete_agent_session(9999), IsOk());
  EXPECT_EQ(store_.db().agent_session_exists(gone.id).value(), false);
  EXPECT_EQ(store_.db().agent_session_exists(kept.id).value(), true);
}

}  // namespace
}  // namespace db
