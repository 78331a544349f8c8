// [SECTION] Matching the question
// [SECTION] Sections of the context
// [SECTION] Steps of a turn
// [SECTION] Slices, endpoints and the turn
#include "data_agent/agent.h"

#include <algorithm>
#include <map>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "ai/service_text.h"
#include "common/text.h"
#include "common/threads.h"
#include "common/wan.h"

namespace data_agent {
namespace {

using ai::text::contains;
using ai::text::contains_any;
using ai::text::fixed;
using ai::text::join;
using domain::ExistingProject;
using domain::InternalEntity;

// Name prefixes removed before the short-name match, in this order; the
// fourth is the group's own leading name part.
constexpr std::string_view kNamePrefixes[] = {"四川", "成都", "重庆", "岚序", "广元", "广州", "格尔木"};
// Place and works words of the built-in existing projects, for loose naming.
constexpr std::string_view kProjectTags[] = {"天府新区", "综合管廊", "装配式",   "钢结构",  "产业园",
                                             "安置房",   "滨江",     "市政道路", "下穿隧道"};
// Fixed years, not read from the clock: 今年 and 去年 in a question resolve to them, and projects or
// archives without a year are counted under kThisYear. The two have to be moved on together.
constexpr std::uint16_t kThisYear = 2026;
constexpr std::uint16_t kLastYear = 2025;
// Limits on the chat history sent to the model: the last 6 messages, each cut to 600 code points.
constexpr std::size_t kHistoryMessages = 6;
constexpr std::size_t kHistoryChars = 600;

// Every amount of the agent's texts carries its unit: "12345.68 万".
std::string wan(double yuan) { return common::format_wan(yuan) + " 万"; }

// [SECTION] Matching the question

std::string upper(const std::string& text) {
  // The root locale keeps the mapping independent of the machine's language settings; under
  // Turkish rules "i" would not become "I". The result may differ in length from the input, so
  // positions in one text do not carry over to the other.
  std::string out;
  icu::UnicodeString::fromUTF8(text).toUpper(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

// Floored at zero: a limit of 100 with revenue of 130 gives 0, not -30, so an entity over its
// limit never takes room away from the others in a sum.
double remaining(const InternalEntity& e) {
  return std::max(e.annual_capacity_limit - e.current_recognized_revenue, 0.0);
}

std::string short_name(const std::string& name) {
  std::string_view rest = name;
  // One pass in list order, so prefixes stack only in that order: "四川岚序建设工程" loses 四川, then 岚序,
  // and yields "建设工", while in "岚序四川…" the 四川 stays because its turn has passed. A name made of
  // prefixes alone can end up empty.
  for (std::string_view prefix : kNamePrefixes)
    while (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
  return common::take_code_points(rest, 3);
}

// Empty keys never match: an empty code or name would be found in every question.
bool entity_matches_question(const InternalEntity& e, const std::string& E, const std::string& UE) {
  // The code is compared as stored with the upper-cased question, so an upper-case code is found
  // however the user typed it.
  if (!e.code.empty() && contains(UE, e.code)) return true;
  if (!e.name.empty() && contains(E, e.name)) return true;
  const std::string s = short_name(e.name);
  // A short name needs at least two characters; a single one would turn up in far too many
  // unrelated questions.
  return common::code_point_count(s) >= 2 && contains(E, s);
}

bool project_matches_question(const ExistingProject& p, const std::string& E, const std::string& UE) {
  // Code and id are upper-cased like the question, which makes these two matches case-blind; the
  // name below has to appear as written.
  if (!p.code.empty() && contains(UE, upper(p.code))) return true;
  if (!p.id.empty() && contains(UE, upper(p.id))) return true;
  if (!p.name.empty() && contains(E, p.name)) return true;
  // The tag has to stand in both the question and the project's name, so one place word can select
  // several projects.
  for (std::string_view tag : kProjectTags)
    if (contains(E, tag) && contains(p.name, tag)) return true;
  return false;
}

std::string entity_label(const InternalEntity& e) { return "法人 · " + e.code + " " + e.name; }

// [SECTION] Sections of the context

std::string entity_section(const std::vector<const InternalEntity*>& matched,
                           const std::vector<ExistingProject>& projects, std::vector<AgentCitation>& citations) {
  std::vector<std::string> lines;
  // At most 12 entities are written out and cited, while the heading keeps the full number: 15
  // matches give "共命中 15" above 12 lines.
  for (std::size_t k = 0; k < matched.size() && k < 12; ++k) {
    const InternalEntity& e = *matched[k];
    // The divisor is at least 1.0, so a limit of zero cannot divide by zero. Revenue of 50 million
    // against a limit of 80 million gives 62.5.
    const double usage = e.current_recognized_revenue / std::max(e.annual_capacity_limit, 1.0) * 100.0;
    // The tax rates are held as fractions and scaled here: 0.09 is written as 9.
    std::string line = "• " + e.code + " " + e.name + "（" + domain::business_role_name(e.role) + "类·" +
                       (e.is_independent_legal_entity ? "独立法人" : "非独立分支") + "·" + e.restructure_role +
                       std::string("）：已确认收入 ") + wan(e.current_recognized_revenue) + " / 容量上限 " +
                       wan(e.annual_capacity_limit) + std::string("（剩余 ") + wan(remaining(e)) +
                       std::string("，使用率 ") + fixed(usage, 1) + std::string("%），存量留抵 ") +
                       wan(e.vat_credit_carryover) + "，增值税 " + fixed(e.primary_vat_rate * 100.0, 0) +
                       std::string("% / 企税 ") + fixed(e.cit_rate * 100.0, 0) + std::string("%，往来净头寸 ") +
                       wan(e.net_position) + "（" + e.region + "）";
    std::vector<std::string> led;
    // The projects this entity leads as main contractor, found by exact code. This scans the whole
    // project list for each entity written out, which the cap above keeps bounded.
    for (const auto& p : projects) {
      if (p.main_entity_code != e.code) continue;
      led.push_back(p.code + "《" + p.name + "》[" + p.status + std::string("，合同 ") + wan(p.contract_total) +
                    "，已确认产值 " + wan(p.recognized_revenue) + "]");
    }
    if (!led.empty()) line += "\n  └ 主包在建项目：" + join(led, "；");
    lines.push_back(std::move(line));
    // Citations gather in one list that every step of the turn appends to; kind and code together
    // name the source.
    push_unique_citation(citations, "entity", e.code, entity_label(e));
  }
  return std::string("【关联法人精准核验（共命中 ") + std::to_string(matched.size()) + " 家）】\n" + join(lines, "\n");
}

std::string ranking_section(const std::vector<InternalEntity>& entities, std::vector<AgentCitation>& citations) {
  // Pointers into the snapshot's list, so sorting moves no entity and leaves the snapshot's own
  // order alone. They hold only while that list is unchanged.
  std::vector<const InternalEntity*> carry;
  for (const auto& e : entities)
    if (e.vat_credit_carryover > 0) carry.push_back(&e);
  // Stable, so entities with equal credits keep their snapshot order and the same data gives the
  // same text on every run.
  std::stable_sort(carry.begin(), carry.end(), [](const InternalEntity* a, const InternalEntity* b) {
    return a->vat_credit_carryover > b->vat_credit_carryover;
  });
  std::vector<std::string> carry_items;
  for (std::size_t k = 0; k < carry.size() && k < 6; ++k) {
    const InternalEntity& e = *carry[k];
    push_unique_citation(citations, "entity", e.code, entity_label(e));
    carry_items.push_back(e.code + " " + e.name + std::string("（留抵 ") + wan(e.vat_credit_carryover) + "，剩余容量 " +
                          wan(remaining(e)) + "）");
  }
  // The second ranking starts again from all entities, those without a carryover included, so an
  // entity may appear in both.
  std::vector<const InternalEntity*> room;
  for (const auto& e : entities) room.push_back(&e);
  std::stable_sort(room.begin(), room.end(),
                   [](const InternalEntity* a, const InternalEntity* b) { return remaining(*a) > remaining(*b); });
  std::vector<std::string> room_items;
  // These rows add no citations; only the carryover ranking above does.
  for (std::size_t k = 0; k < room.size() && k < 6; ++k) {
    const InternalEntity& e = *room[k];
    room_items.push_back(e.code + " " + e.name + std::string("（余量 ") + wan(remaining(e)) + " / 上限 " +
                         wan(e.annual_capacity_limit) + "）");
  }
  return "【26 家关联法人关键水位排行】\n• 待消化存量留抵 Top 6：" + join(carry_items, "；") +
         "\n• 剩余可承接容量 Top 6：" + join(room_items, "；");
}

// Unlike the entity section this one has no cap: each matched project gets a line and a citation,
// also when the fallback in project_step passes the whole list.
std::string project_section(const std::vector<const ExistingProject*>& matched, std::vector<AgentCitation>& citations) {
  std::vector<std::string> lines;
  for (const ExistingProject* p : matched) {
    // The same guard as for entities: a contract total of zero is divided as 1.0.
    const double progress = p->recognized_revenue / std::max(p->contract_total, 1.0) * 100.0;
    // A project without a year is shown as 未标注 here, though year_lines counts it under kThisYear.
    const auto year = p->resolved_year();
    // What is left of the recognized output after external cost and tax: 1000 - 700 - 50 = 250. It
    // may be negative and is shown so; the internal trade volume is printed but not deducted.
    const double margin = p->recognized_revenue - p->external_real_cost - p->tax_paid;
    lines.push_back("• " + p->code + "《" + p->name + "》[状态：" + p->status + " | 年度：" +
                    (year ? std::to_string(*year) : std::string("未标注")) + "]：主包 " + p->main_entity_code + " " +
                    p->main_entity_name + std::string("，合同总额 ") + wan(p->contract_total) + "，已确认产值 " +
                    wan(p->recognized_revenue) + std::string("（进度 ") + fixed(progress, 1) + "%），L1 内部交易 " +
                    wan(p->internal_trade_volume) + std::string("，L2 外部真实成本 ") + wan(p->external_real_cost) +
                    std::string("，累计已缴税款 ") + wan(p->tax_paid) + std::string("，当前 L2 穿透余量 ") +
                    wan(margin));
    push_unique_citation(citations, "existing_project", p->code,
                         "存量项目 · " + p->code + std::string(" ") + common::take_code_points(p->name, 10));
  }
  return std::string("【存量在建项目台账核验（共 ") + std::to_string(matched.size()) + " 个项目）】\n" +
         join(lines, "\n");
}

// Running totals of the existing projects of one year; the zero defaults matter because the map
// creates an entry on first use.
struct ProjectYear {
  std::size_t count = 0;
  double contract = 0.0, output = 0.0, tax = 0.0;
};

void cite_archive(const ParsedArchiveMeta& a, std::vector<AgentCitation>& citations) {
  push_unique_citation(citations, "saved_archive", std::to_string(a.archive_id),
                       std::string("历史归档 · #") + std::to_string(a.archive_id) + std::string(" ") +
                           common::take_code_points(a.project_name, 8));
}

// `archives` holds the saved plans of the snapshot in order, without their
// split summaries: only the plans listed read theirs.
std::vector<std::string> year_lines(const std::optional<std::uint16_t>& year, const AgentSystemSnapshot& snapshot,
                                    std::vector<ParsedArchiveMeta>& archives, std::vector<AgentCitation>& citations) {
  // An ordered map, so the years come out ascending wherever it is walked below.
  std::map<std::uint16_t, ProjectYear> project_years;
  for (const auto& p : snapshot.existing_projects) {
    ProjectYear& y = project_years[p.resolved_year().value_or(kThisYear)];
    ++y.count;
    y.contract += p.contract_total;
    y.output += p.recognized_revenue;
    y.tax += p.tax_paid;
  }
  // Holds pointers into `archives`, which therefore must not grow or be reordered for the rest of
  // this function.
  std::map<std::uint16_t, std::vector<ParsedArchiveMeta*>> archive_years;
  for (auto& a : archives) archive_years[a.fiscal_year.value_or(kThisYear)].push_back(&a);

  std::vector<std::string> lines;
  // With a year asked for, both halves write a line even when nothing is found, so the reader and
  // the model are told of the gap rather than left to guess.
  if (year) {
    const std::string y = std::to_string(*year);
    if (const auto it = project_years.find(*year); it != project_years.end()) {
      lines.push_back("• " + y + std::string(" 年度存量在建项目：共 ") + std::to_string(it->second.count) +
                      " 个，合同总额 " + wan(it->second.contract) + std::string("，已确认产值 ") +
                      wan(it->second.output) + "，已缴税款 " + wan(it->second.tax));
    } else {
      // Names the years that do have projects, so that an answer about an empty year can point to
      // them.
      std::vector<std::string> present;
      for (const auto& [py, _] : project_years) present.push_back(std::to_string(py));
      lines.push_back("• " + y + " 年度存量在建项目台账：当前库中无标定为 " + y +
                      " 年的存量在建项目记录（现有存量项目主要集中在 [" + join(present, ", ") + "] 年度）");
    }
    if (const auto it = archive_years.find(*year); it != archive_years.end()) {
      // The totals cover all archives of the year, including those past the five listed below.
      double contract = 0.0, tax = 0.0;
      for (const ParsedArchiveMeta* a : it->second) {
        contract += a->contract_gross_amount;
        tax += a->l2_total_group_tax_cash;
      }
      lines.push_back("• " + y + std::string(" 年度已归档筹划方案：共 ") + std::to_string(it->second.size()) +
                      " 份，总包合同合计 " + wan(contract) + std::string("，模拟 L2 税负合计 ") + wan(tax));
      for (std::size_t k = 0; k < it->second.size() && k < 5; ++k) {
        ParsedArchiveMeta& a = *it->second[k];
        // The offset of `a` within `archives` is its row in saved_plans, because year_step fills
        // one entry per row in the same order; skipping or sorting rows there would pair an
        // archive with another's payload. Reading the summary only here limits this work to five
        // payloads a question.
        a.split_summary =
            archive_split_summary(snapshot.saved_plans[static_cast<std::size_t>(&a - archives.data())].payload());
        lines.push_back(std::string("  └ 归档 #") + std::to_string(a.archive_id) + "《" + a.project_name + "》（" +
                        a.project_code + "，主包 " + a.main_contractor_name + std::string("）：合同 ") +
                        wan(a.contract_gross_amount) + "，内分 " + wan(a.total_internal_allocated_gross) +
                        std::string("，L2 税负 ") + wan(a.l2_total_group_tax_cash) + "，" + a.split_summary);
        cite_archive(a, citations);
      }
    } else {
      // Gives the size of the whole archive as well, so that zero for this year is not read as an
      // empty library.
      lines.push_back("• " + y + std::string(" 年度历史筹划归档：共 0 份（全库共保存 ") +
                      std::to_string(snapshot.saved_plans.size()) + " 份归档方案）");
    }
    return lines;
  }
  // Without a year, each year present gets one summary line and no archive is listed by itself, so
  // no split summary is read.
  for (const auto& [py, p] : project_years) {
    lines.push_back(std::string("• ") + std::to_string(py) + std::string(" 年度存量台账：") + std::to_string(p.count) +
                    " 个项目，合同合计 " + wan(p.contract) + std::string("，已确认产值 ") + wan(p.output) +
                    std::string("，累计缴税 ") + wan(p.tax));
  }
  for (const auto& [ay, list] : archive_years) {
    double contract = 0.0;
    for (const ParsedArchiveMeta* a : list) contract += a->contract_gross_amount;
    lines.push_back(std::string("• ") + std::to_string(ay) + std::string(" 年度已归档筹划方案：") +
                    std::to_string(list.size()) + std::string(" 份，规划合同合计 ") + wan(contract));
    // Up to three archives of each year are cited as samples, though the line above counts them
    // all.
    for (std::size_t k = 0; k < list.size() && k < 3; ++k) cite_archive(*list[k], citations);
  }
  // Empty only when there are neither projects nor archives; year_step then drops the section.
  return lines;
}

// The ratios are fractions: 0.35 is written as 35.0%, and the tax burden keeps two decimals.
// sandbox_step sends this text to the model and also starts the card's section with it.
std::string sandbox_text(const planner::NewProjectPlanResponse& p) {
  return "【当前活动新项目沙盘】《" + p.project_name + "》（" + p.project_code + "），主包 " + p.main_contractor_code +
         " " + p.main_contractor_name + std::string("，合同含税 ") + wan(p.contract_gross_amount) + "，内部拆分 " +
         wan(p.total_internal_allocated_gross) + std::string("（") + fixed(p.overall_internal_ratio * 100.0, 1) +
         "%），动用留抵 " + wan(p.total_carryover_digested) + std::string("，L2 模拟总税负 ") +
         wan(p.l2_total_group_tax_cash) + "（税负率 " + fixed(p.effective_group_tax_burden_rate * 100.0, 2) +
         "%），L2 模型净余量 " + wan(p.l2_projected_group_margin) +
         "，可行性=" + (p.is_feasible ? "全局可行" : "存在超限待核对") + "。";
}

// The first rule quotes the heading 【本轮本地确定性台账核验切片】, which agent_model_messages writes above the
// sections. Change the wording in both places, or the model is pointed at a heading it never sees.
constexpr const char kSystemPrompt[] =
    "你是Zorvik集团『全域财税数据智能体（Data "
    "Agent）』，已实时接入系统全部四类权威台账：26家系统内关联法人主数据、集团存量在建项目台账、历史筹划方案归档库、以"
    "及当前活动新立项沙盘。\n"
    "请严格遵守以下铁律：\n"
    "1. "
    "下面【本轮本地确定性台账核验切片】中的所有金额、税率、进度、容量与留抵数字均由本地高精度引擎实算得出，回答时必须 "
    "100% 忠实引用，严禁心算篡改或编造不存在的项目/公司数据；\n"
    "2. 若用户询问的某年份或某主体在台账中无记录，直接如实告知当前库内数据分布；\n"
    "3. 表达专业、清晰、条理分明，对规划模拟金额注明“模拟测算、非正式申报数据”。";

// [SECTION] Steps of a turn

// The question as asked, and for a follow-up ("它", "该项目", ...)
// the previous user question after it, each also in upper case.
struct AskedText {
  std::string q;   // the trimmed question
  std::string Q;   // q in upper case
  // Names, codes and years are searched in E and UE, so a follow-up inherits its subject. The
  // topic words that open a ranking or a full list are searched in q or Q alone, so the earlier
  // question does not bring those back.
  std::string E;   // q, or q and the previous user question
  std::string UE;  // E in upper case
};

AskedText asked_text(const std::string& question, const std::vector<db::AgentChatMessage>& history) {
  AskedText asked;
  asked.q = common::trim(question);
  asked.Q = upper(asked.q);
  asked.E = asked.q;
  // After "天府新区项目", the question "它的进度呢" gives E = "它的进度呢 天府新区项目", and the place word then finds
  // the project. Matching is by substring, so a pronoun inside a longer word counts too.
  if (contains_any(asked.q, {"它", "这家", "该公司", "此公司", "这个项目", "该项目", "其中", "那"})) {
    std::string previous;
    // Walks back from the newest message and stops at the first one by the user, passing over the
    // assistant's replies. With none, `previous` stays empty and E is only q and a space.
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
      if (it->role == "user") {
        previous = it->content;
        break;
      }
    }
    // The space keeps the end of one question and the start of the other from joining into a false
    // code or year.
    asked.E = asked.q + " " + previous;
  }
  asked.UE = upper(asked.E);
  return asked;
}

// The overview of every list.
std::string overview_section(const AgentSystemSnapshot& snapshot) {
  double capacity = 0, revenue = 0, room = 0, carry = 0, contract = 0, output = 0;
  for (const auto& e : snapshot.entities) {
    capacity += e.annual_capacity_limit;
    revenue += e.current_recognized_revenue;
    // A sum of floored values, so it can exceed capacity minus revenue: limits of 100 and 100 with
    // revenues of 130 and 40 leave 60, not 30.
    room += remaining(e);
    carry += e.vat_credit_carryover;
  }
  for (const auto& p : snapshot.existing_projects) {
    contract += p.contract_total;
    output += p.recognized_revenue;
  }
  return std::string("【全系统实时总览基线】系统内关联法人共 ") + std::to_string(snapshot.entities.size()) +
         " 家（年度总容量上限 " + wan(capacity) + std::string("，已确认收入 ") + wan(revenue) +
         std::string("，剩余可承接容量 ") + wan(room) + "，待消化进项留抵合计 " + wan(carry) +
         std::string("）；存量在建重点项目 ") + std::to_string(snapshot.existing_projects.size()) + " 个（合同总额 " +
         wan(contract) + std::string("，已确认产值 ") + wan(output) + "）；历史已归档筹划方案 " +
         std::to_string(snapshot.saved_plans.size()) + " 条。";
}

// Entities by name or code, else by class, else the rankings;
// none when the question asks for neither.
std::optional<std::string> entity_step(const AgentSystemSnapshot& snapshot, const AskedText& asked,
                                       std::vector<AgentCitation>& citations) {
  std::vector<const InternalEntity*> matched;
  for (const auto& e : snapshot.entities)
    if (entity_matches_question(e, asked.E, asked.UE)) matched.push_back(&e);
  // Classes are tried only when no entity was named, so a question naming one company is not
  // widened to its whole class.
  if (matched.empty()) {
    struct ClassWords {
      domain::BusinessRole role;
      std::string_view letter_word;
      std::initializer_list<std::string_view> words;
    };
    // The letter word is looked up in the upper-cased question, so "a类" counts as "A类"; the
    // Chinese words have no case and are looked up in q.
    const ClassWords classes[] = {{domain::BusinessRole::A, "A类", {"施工总包"}},
                                  {domain::BusinessRole::B, "B类", {"商贸", "建材公司"}},
                                  {domain::BusinessRole::C, "C类", {"劳务公司"}},
                                  {domain::BusinessRole::D, "D类", {"租赁公司", "机械公司"}}};
    for (const auto& c : classes) {
      if (!contains(asked.Q, c.letter_word) && !contains_any(asked.q, c.words)) continue;
      for (const auto& e : snapshot.entities)
        if (e.role == c.role) matched.push_back(&e);
      // The first class found wins: a question with both A类 and B类 lists class A only.
      break;
    }
  }
  // A class word with no entity of that role leaves the list empty, and the question can still get
  // the rankings below.
  if (!matched.empty()) return entity_section(matched, snapshot.existing_projects, citations);
  if (contains_any(asked.q, {"法人", "公司", "留抵", "容量", "余量", "头寸", "排行", "排名"})) {
    return ranking_section(snapshot.entities, citations);
  }
  return std::nullopt;
}

// Projects by code, id, name or place word, else all of them when the
// question is about projects.
std::optional<std::string> project_step(const AgentSystemSnapshot& snapshot, const AskedText& asked,
                                        std::vector<AgentCitation>& citations) {
  std::vector<const ExistingProject*> projects;
  for (const auto& p : snapshot.existing_projects)
    if (project_matches_question(p, asked.E, asked.UE)) projects.push_back(&p);
  // The whole list is the fallback for a general question; once a project is named, these words
  // add nothing.
  if (projects.empty() && contains_any(asked.q, {"项目", "工程", "近况", "在建", "进度", "产值"}))
    for (const auto& p : snapshot.existing_projects) projects.push_back(&p);
  if (projects.empty()) return std::nullopt;
  return project_section(projects, citations);
}

// One year, or the listing of every year, of projects and archives.
std::optional<std::string> year_step(const AgentSystemSnapshot& snapshot, const AskedText& asked,
                                     std::vector<AgentCitation>& citations) {
  // Read from E, so a follow-up can take its year from the previous question. The relative words
  // are tried only when no year is found in figures.
  std::optional<std::uint16_t> year = extract_year_from_str(asked.E);
  bool listing = false;
  if (!year) {
    // clang-format off
    if (contains_any(asked.q, {"今年", "本年"})) year = kThisYear;
    else if (contains_any(asked.q, {"去年", "上年"})) year = kLastYear;
    else listing = contains_any(asked.q, {"年", "归档", "历史方案"});
    // clang-format on
  }
  // Leaves before any archive is touched, so a question without a time aspect costs no payload
  // reads.
  if (!year && !listing) return std::nullopt;
  // Only these sections need the payloads' dates, read at most once.
  std::vector<ParsedArchiveMeta> archives;
  archives.reserve(snapshot.saved_plans.size());
  const ArchiveIndex* index = snapshot.archive_index.get();
  // An index still being read after sign-in is finished here, with the
  // reader already at it, rather than read again row by row.
  if (index && !index->complete() && index->lists(snapshot.saved_plans)) {
    // The thread count follows the cores but stops at four: two cores give 2, sixteen give 4.
    index->read_rest(nullptr, std::min(4u, common::usable_cores()));
  }
  for (std::size_t k = 0; k < snapshot.saved_plans.size(); ++k) {
    const db::SavedPlanRecord& row = snapshot.saved_plans[k];
    // Without an index, or when it has no dates for this row, the row's own payload is parsed, so
    // each plan gets an entry either way.
    const ArchivePayloadDates* known = index ? index->dates_for(k, row) : nullptr;
    archives.push_back(known ? archive_meta_with_dates(row, *known) : parse_archive_dates(row));
  }
  const std::vector<std::string> lines = year_lines(year, snapshot, archives, citations);
  if (lines.empty()) return std::nullopt;
  return "【按年度与历史归档维度核验】\n" + join(lines, "\n");
}

// The sandbox section; with the Pareto line it is also focus when
// the question is about the sandbox or nothing else is. The Pareto line
// reaches the card, never the model.
void sandbox_step(const AgentSystemSnapshot& snapshot, const std::string& q, AgentSlices& out,
                  std::vector<std::string>& focus) {
  if (!snapshot.active_plan) return;
  const planner::NewProjectPlanResponse& plan = *snapshot.active_plan;
  std::string text = sandbox_text(plan);
  // Stores a copy before the Pareto line is added; appending to `text` first would send that line
  // to the model.
  out.sections.push_back(text);
  // When an earlier step has filled the focus and the question has no sandbox word, the sandbox
  // stays out of the card and is not cited, though the model still has it.
  if (!focus.empty() && !contains_any(q, {"当前", "沙盘", "新项目", "帕累托", "方案"})) return;
  if (snapshot.optimization_report && !snapshot.optimization_report->candidates.empty()) {
    // Only the first candidate is shown, in the order the report holds them; the check above makes
    // front() valid.
    const ai::ParetoCandidateSolution& c = snapshot.optimization_report->candidates.front();
    text += "\n• 帕累托 #1 候选：主包 " + c.main_contractor_code + " " + c.main_contractor_name + " + " +
            c.objective_label + std::string("（L2 税负 ") + wan(c.l2_total_group_tax_cash) + "，净余量 " +
            wan(c.l2_projected_group_margin) + std::string("，消化留抵 ") + wan(c.total_carryover_digested) + "）";
  }
  focus.push_back(std::move(text));
  push_unique_citation(out.citations, "active_sandbox", "sandbox", "当前沙盘 · " + plan.project_code);
}

}  // namespace

// [SECTION] Slices, endpoints and the turn

AgentSlices build_agent_slices(const AgentSystemSnapshot& snapshot, const std::vector<db::AgentChatMessage>& history,
                               const std::string& question) {
  const AskedText asked = asked_text(question, history);
  AgentSlices out;
  std::vector<std::string> focus;
  const std::string overview = overview_section(snapshot);
  // The overview goes to the model first in every turn, but to the card only when no step found
  // anything.
  out.sections.push_back(overview);
  // The order here fixes the order of sections, card paragraphs and citations. The three steps
  // share one signature, so another of that shape can be added to the list.
  for (auto* step : {entity_step, project_step, year_step}) {
    std::optional<std::string> section = step(snapshot, asked, out.citations);
    if (!section) continue;
    // Copied for the model first, then moved into the card; the other way round the model would
    // get an emptied string.
    out.sections.push_back(*section);
    focus.push_back(std::move(*section));
  }
  // Has to come last, since it looks at whether the other steps left the focus empty.
  sandbox_step(snapshot, asked.q, out, focus);
  // The evidence card.
  out.evidence_card = focus.empty() ? overview : join(focus, "\n\n");
  return out;
}

std::vector<domain::AiModelEndpoint> callable_agent_endpoints(const AgentSystemSnapshot& snapshot) {
  std::vector<domain::AiModelEndpoint> out;
  for (const auto& e : snapshot.endpoints) {
    if (!e.enabled) continue;
    // The prefix alone would also admit "http://127.0.0.1.example.com"; the
    // URL policy allows plain HTTP to loopback hosts only.
    const bool loopback =
        (e.endpoint_url.starts_with("http://127.0.0.1") || e.endpoint_url.starts_with("http://localhost")) &&
        domain::validate_ai_endpoint_url(e.endpoint_url).ok();
    // Loopback endpoints are used whatever the setting; any other needs allow_external. An https
    // address on localhost fails the prefix test and so counts as external. The snapshot's order
    // is kept.
    if (loopback || snapshot.allow_external) out.push_back(e);
  }
  return out;
}

std::vector<ai::ChatMessage> agent_model_messages(const std::vector<std::string>& sections,
                                                  const std::vector<db::AgentChatMessage>& history,
                                                  const std::string& trimmed_question) {
  std::vector<ai::ChatMessage> messages{{"system", kSystemPrompt}};
  // With 10 messages this starts at 4 and sends 4 to 9. The size check comes first because the
  // subtraction is unsigned and would wrap for a short history.
  const std::size_t first = history.size() > kHistoryMessages ? history.size() - kHistoryMessages : 0;
  for (std::size_t k = first; k < history.size(); ++k) {
    // Any role other than "assistant" is sent as "user", so no stored message can act as a second
    // system prompt.
    messages.push_back({history[k].role == "assistant" ? "assistant" : "user",
                        common::take_code_points(history[k].content, kHistoryChars)});
  }
  // The evidence travels with the current question as the last message, and earlier turns are sent
  // without theirs. `history` is expected to end before this question; otherwise the model would
  // get it twice.
  messages.push_back({"user", "【本轮本地确定性台账核验切片】：\n" + join(sections, "\n\n") + "\n\n【用户问题】：" +
                                  trimmed_question});
  return messages;
}

AgentTurnReply run_data_agent_turn(const ai::ChatContext& ctx, const AgentSystemSnapshot& snapshot,
                                   const std::vector<db::AgentChatMessage>& history, const std::string& question) {
  // Built before any model is called, so a model answer and the local one carry the same card and
  // citations.
  AgentSlices slices = build_agent_slices(snapshot, history, question);
  const std::vector<domain::AiModelEndpoint> endpoints = callable_agent_endpoints(snapshot);
  if (!endpoints.empty()) {
    const auto messages = agent_model_messages(slices.sections, history, common::trim(question));
    common::Result<ai::ChatAnswer> answer = ai::invoke_chat_messages_with_failover(ctx, endpoints, messages);
    // A failed call is not reported as an error but falls through to the local answer. The slices
    // are moved from only inside this branch, so they are still whole below.
    if (answer.ok()) {
      return AgentTurnReply{std::move(answer->text), std::move(slices.evidence_card), std::move(answer->source_label),
                            std::move(slices.citations)};
    }
  }
  // Copies the card into the text, so this has to run before the return below moves the card away.
  std::string content = std::string("已为你检索全系统实时台账（26 家关联法人、") +
                        std::to_string(snapshot.existing_projects.size()) + std::string(" 个存量项目、") +
                        std::to_string(snapshot.saved_plans.size()) + " 份历史归档）：\n\n" + slices.evidence_card +
                        "\n\n提示：当前本机模型网关（127.0.0.1:"
                        "3425）未响应或未开启外部云端授权，以上全部指标均由内置确定性检索算子直接从本地 "
                        "SQLite 台账精确核验得出；启动本地网关后可进一步叠加多轮自然语言深度推演。";
  return AgentTurnReply{std::move(content), std::move(slices.evidence_card), kLocalAgentLabel,
                        std::move(slices.citations)};
}

AgentTurnReply run_data_agent_turn(const AgentSystemSnapshot& snapshot,
                                   const std::vector<db::AgentChatMessage>& history, const std::string& question) {
  // Runs the same turn with the default chat context; the overload above lets a caller supply its
  // own.
  return run_data_agent_turn(ai::default_chat_context(), snapshot, history, question);
}

}  // namespace data_agent
