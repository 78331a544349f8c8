// [SECTION] Chat store: conversations and messages of the data agent.
#include "common/json_reader.h"
#include "common/text.h"
#include "db/app_database.h"
#include "db/schema.h"

namespace db {
namespace {

// Both limits count code points, not bytes, so a cut cannot split a multi-byte UTF-8 character; 36
// common Chinese characters take 108 bytes.
constexpr std::size_t kTitleCodePoints = 36;
constexpr std::size_t kRetitleCodePoints = 24;

}  // namespace

std::string citations_to_json(const std::vector<AgentCitation>& citations) {
  // ordered_json keeps the keys in insertion order; plain nlohmann::json would sort them and put
  // "label" before "target_id".
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const AgentCitation& c : citations) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["kind"] = c.kind;
    object["target_id"] = c.target_id;
    object["label"] = c.label;
    array.push_back(std::move(object));
  }
  return common::json::dump(array);
}

std::vector<AgentCitation> citations_from_json(const std::string& text) {
  auto parsed = common::json::parse(text);
  // Damaged text gives an empty list rather than a failure, so list_agent_messages can still show
  // the message it belongs to.
  if (!parsed.ok() || !parsed->is_array()) return {};
  std::vector<AgentCitation> out;
  for (const common::json::Node& item : parsed->items) {
    if (!item.is_object()) return {};
    for (const char* key : {"kind", "target_id", "label"}) {
      // Counts repeats before the lookups below, which yield one node per key and so could not
      // reveal a second. With "kind" given twice, seen reaches 2 and the whole list is dropped; a
      // missing key leaves 0 and is caught by the null checks.
      int seen = 0;
      for (const auto& member : item.members) seen += member.key == key ? 1 : 0;
      if (seen > 1) return {};  // a repeated field is a damaged citation
    }
    const common::json::Node* kind = item.find("kind");
    const common::json::Node* target = item.find("target_id");
    const common::json::Node* label = item.find("label");
    // The null tests must come first, as the type tests dereference the same pointers. One bad
    // item also discards the good ones already in out: the result is the full list or nothing.
    if (kind == nullptr || target == nullptr || label == nullptr || !kind->is_string() || !target->is_string() ||
        !label->is_string()) {
      return {};
    }
    out.push_back({kind->text, target->text, label->text});
  }
  return out;
}

// The two inserting methods run this before preparing their statements, which would not compile
// without the tables. The reading methods probe with has_table instead, so listing never writes.
common::Status AppDatabase::ensure_chat_tables() { return conn_.exec(kChatBatch); }

common::Result<AgentChatSession> AppDatabase::create_agent_session(const std::string& title) {
  // Checked before ensure_chat_tables, because creating the tables is itself a write that a
  // running snapshot must hold off.
  QORV_RETURN_IF_ERROR(writable());
  QORV_RETURN_IF_ERROR(ensure_chat_tables());
  const std::string now = local_now_text();
  // Trimming first keeps leading blanks from using up the 36 code points, and turns a blank title
  // into an empty one that takes the default. That default is also what append_agent_message looks
  // for when it retitles.
  std::string cut = common::take_code_points(common::trim(title), kTitleCodePoints);
  if (cut.empty()) cut = kDefaultChatTitle;
  QORV_ASSIGN_OR_RETURN(
      auto stmt, conn_.prepare("INSERT INTO agent_chat_sessions (title, created_at, updated_at) VALUES (?1, ?2, ?3)"));
  QORV_RETURN_IF_ERROR(stmt.bind_all(cut, now, now));
  QORV_RETURN_IF_ERROR(stmt.run());
  return AgentChatSession{conn_.last_insert_rowid(), cut, now, now, 0};
}

common::Result<AgentChatMessage> AppDatabase::append_agent_message(std::int64_t session_id, const std::string& role,
                                                                   const std::string& content,
                                                                   const std::optional<std::string>& data_card,
                                                                   const std::optional<std::string>& source_model,
                                                                   const std::vector<AgentCitation>& citations) {
  QORV_RETURN_IF_ERROR(writable());
  QORV_RETURN_IF_ERROR(ensure_chat_tables());
  // One clock reading serves both the message and its conversation's updated_at, so the two stamps
  // agree.
  const std::string now = local_now_text();
  const std::string citations_text = citations_to_json(citations);
  QORV_ASSIGN_OR_RETURN(
      auto insert, conn_.prepare("INSERT INTO agent_chat_messages (session_id, role, content, data_card, source_model, "
                                 "citations_json, created_at)\n"
                                 "    VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
  QORV_RETURN_IF_ERROR(insert.bind_all(session_id, role, content, data_card, source_model, citations_text, now));
  QORV_RETURN_IF_ERROR(insert.run());
  AgentChatMessage message{
      conn_.last_insert_rowid(), session_id, role, content, data_card, source_model, citations, now};

  if (role == "user") {
    const std::string retitle = common::take_code_points(common::trim(content), kRetitleCodePoints);
    if (!retitle.empty()) {
      // The title changes only while it is still the default: the first non-blank user message
      // names the conversation and later ones leave that name alone. The literal in the SQL must
      // stay equal to kDefaultChatTitle, or new conversations would keep the default title. The
      // parameters are numbered, so bind_all follows ?1, ?2, ?3 and not their order in the text.
      QORV_ASSIGN_OR_RETURN(auto update,
                            conn_.prepare("UPDATE agent_chat_sessions\n"
                                          "    SET updated_at = ?2,\n"
                                          "        title = CASE WHEN title = '新问数对话' THEN ?3 ELSE title END\n"
                                          "    WHERE id = ?1"));
      QORV_RETURN_IF_ERROR(update.bind_all(session_id, now, retitle));
      QORV_RETURN_IF_ERROR(update.run());
    }
  } else {
    QORV_ASSIGN_OR_RETURN(auto update, conn_.prepare("UPDATE agent_chat_sessions SET updated_at = ?2 WHERE id = ?1"));
    QORV_RETURN_IF_ERROR(update.bind_all(session_id, now));
    QORV_RETURN_IF_ERROR(update.run());
  }
  return message;
}

common::Result<std::vector<AgentChatSession>> AppDatabase::list_agent_sessions() {
  // The chat tables appear with the first chat write, so a database without them simply has no
  // conversations.
  QORV_ASSIGN_OR_RETURN(const bool exists, has_table("agent_chat_sessions"));
  if (!exists) return std::vector<AgentChatSession>{};
  // The count is a subquery so that a conversation without messages is still listed, with 0.
  // Stamps have a resolution of one second; for equal ones the higher id, the later insert, comes
  // first. The limit applies after the sort, so it drops the least recently updated.
  QORV_ASSIGN_OR_RETURN(auto stmt,
                        conn_.prepare("SELECT s.id, s.title, s.created_at, s.updated_at,\n"
                                      "       (SELECT COUNT(*) FROM agent_chat_messages m WHERE m.session_id = s.id)\n"
                                      "FROM agent_chat_sessions s\n"
                                      "ORDER BY s.updated_at DESC, s.id DESC\n"
                                      "LIMIT 100"));
  std::vector<AgentChatSession> sessions;
  while (true) {
    QORV_ASSIGN_OR_RETURN(const bool has_row, stmt.step());
    if (!has_row) return sessions;
    AgentChatSession s;
    QORV_ASSIGN_OR_RETURN(s.id, stmt.column_int64(0));
    // Text that is not UTF-8 shows with U+FFFD: one such row must not hide
    // every other conversation.
    QORV_ASSIGN_OR_RETURN(s.title, stmt.column_text_replacing(1));
    QORV_ASSIGN_OR_RETURN(s.created_at, stmt.column_text_replacing(2));
    QORV_ASSIGN_OR_RETURN(s.updated_at, stmt.column_text_replacing(3));
    QORV_ASSIGN_OR_RETURN(auto count, stmt.column_int64(4));
    // SQLite integers are signed; the guard keeps a negative value from wrapping to a huge
    // unsigned count.
    s.message_count = count > 0 ? static_cast<std::uint64_t>(count) : 0;
    sessions.push_back(std::move(s));
  }
}

common::Result<std::vector<AgentChatMessage>> AppDatabase::list_agent_messages(std::int64_t session_id) {
  QORV_ASSIGN_OR_RETURN(const bool exists, has_table("agent_chat_messages"));
  if (!exists) return std::vector<AgentChatMessage>{};
  // Ordered by id and not by created_at, since a question and its answer can fall within the same
  // second.
  QORV_ASSIGN_OR_RETURN(
      auto stmt,
      conn_.prepare("SELECT id, session_id, role, content, data_card, source_model, citations_json, created_at\n"
                    "FROM agent_chat_messages\n"
                    "WHERE session_id = ?1\n"
                    "ORDER BY id ASC"));
  QORV_RETURN_IF_ERROR(stmt.bind_all(session_id));
  std::vector<AgentChatMessage> messages;
  while (true) {
    QORV_ASSIGN_OR_RETURN(const bool has_row, stmt.step());
    if (!has_row) return messages;
    AgentChatMessage m;
    // As for the conversations: bad bytes show as U+FFFD, never hide the
    // other messages.
    QORV_ASSIGN_OR_RETURN(auto citations, stmt.column_text_replacing(6));
    // A bad byte inside a label has already become U+FFFD here, which is valid in a JSON string,
    // so the citation survives; only text with a broken structure loses its citations.
    m.citations = citations_from_json(citations);
    QORV_ASSIGN_OR_RETURN(m.id, stmt.column_int64(0));
    QORV_ASSIGN_OR_RETURN(m.session_id, stmt.column_int64(1));
    QORV_ASSIGN_OR_RETURN(m.role, stmt.column_text_replacing(2));
    QORV_ASSIGN_OR_RETURN(m.content, stmt.column_text_replacing(3));
    QORV_ASSIGN_OR_RETURN(m.data_card, stmt.column_optional_text_replacing(4));
    QORV_ASSIGN_OR_RETURN(m.source_model, stmt.column_optional_text_replacing(5));
    QORV_ASSIGN_OR_RETURN(m.created_at, stmt.column_text_replacing(7));
    messages.push_back(std::move(m));
  }
}

common::Result<bool> AppDatabase::agent_session_exists(std::int64_t session_id) {
  QORV_ASSIGN_OR_RETURN(const bool exists, has_table("agent_chat_sessions"));
  if (!exists) return false;
  // The arrival of a row is the answer; the selected 1 is not read. Unlike the listing, this also
  // finds conversations beyond the newest 100.
  QORV_ASSIGN_OR_RETURN(auto stmt, conn_.prepare("SELECT 1 FROM agent_chat_sessions WHERE id = ?1"));
  QORV_RETURN_IF_ERROR(stmt.bind_all(session_id));
  QORV_ASSIGN_OR_RETURN(const bool has_row, stmt.step());
  return has_row;
}

common::Status AppDatabase::delete_agent_session(std::int64_t id) {
  QORV_RETURN_IF_ERROR(writable());
  QORV_ASSIGN_OR_RETURN(const bool exists, has_table("agent_chat_sessions"));
  // With no table there is nothing to delete, which counts as success, as does an id that matches
  // no row.
  if (!exists) return common::Status::Ok();
  QORV_ASSIGN_OR_RETURN(auto tx, sql::Transaction::begin(conn_));
  // Messages go before their conversation, so no message row refers to a deleted one even between
  // the two statements. Both use ?1 for the conversation's id, so one bind serves either. A
  // failure returns before the commit, and neither deletion takes effect.
  for (const char* sql :
       {"DELETE FROM agent_chat_messages WHERE session_id = ?1", "DELETE FROM agent_chat_sessions WHERE id = ?1"}) {
    QORV_ASSIGN_OR_RETURN(auto stmt, conn_.prepare(sql));
    QORV_RETURN_IF_ERROR(stmt.bind_all(id));
    QORV_RETURN_IF_ERROR(stmt.run());
  }
  return tx.commit();
}

}  // namespace db
