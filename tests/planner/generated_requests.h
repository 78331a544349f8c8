// Seeded planning cases for comparing planning paths with each other: the
// seed entities (sometimes with changed figures) and requests varied around
// the demonstration project, most of them valid, some infeasible, a few
// failing validation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "domain/entity.h"
#include "domain/seeds.h"
#include "planner/request.h"

namespace generated_requests {

// The codes in a generated request are picked from this same entity list, so the two travel
// together: the request planned against another list could name entities that are absent there or
// carry other figures.
struct PlanningCase {
  planner::NewProjectPlanRequest request;
  std::vector<domain::InternalEntity> entities;
};

class CaseGenerator {
 public:
  // One seed gives one fixed sequence of cases. The draws go through the helpers below instead of
  // the standard distributions, whose results may differ between library implementations, while
  // mt19937_64 itself is fixed by the standard.
  explicit CaseGenerator(std::uint64_t seed) : rng_(seed) {}

  // The entities are varied before the request is built, because request_for reads their roles,
  // revenue and capacity to choose codes. Each call continues the same random stream, so the third
  // case of a seed is reached only after drawing the first two.
  PlanningCase next() {
    PlanningCase c;
    c.entities = domain::seed_26_entities();
    if (chance(0.5)) vary_entities(c.entities);
    c.request = request_for(c.entities);
    return c;
  }

 private:
  // Keeps the top 53 bits, which a double holds exactly, and scales them by 2^-53: the result runs
  // from 0 up to, but not including, 1.
  double unit() { return static_cast<double>(rng_() >> 11) * 0x1p-53; }
  double between(double lo, double hi) { return lo + (hi - lo) * unit(); }
  // The strict comparison makes chance(0) never true and chance(1) always true. Each call uses up
  // one draw, whichever way it falls.
  bool chance(double p) { return unit() < p; }
  // Gives 0 to n - 1. n must not be 0, so a list has to be non-empty before its size is passed in.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
  // Either any double or one on whole cents.
  double amount(double value) {
    // Cents are cut off toward zero, not rounded: 1234.567 becomes 123456 and then 1234.56. The
    // value times 100 has to fit in 64 bits.
    return chance(0.5) ? static_cast<double>(static_cast<std::int64_t>(value * 100)) / 100 : value;
  }

  // Every figure has its own draw, so an entity may have none, some or all of them changed.
  // Revenue and capacity are scaled from their present values by separate factors, so the room
  // between them moves too; the carryover is replaced outright.
  void vary_entities(std::vector<domain::InternalEntity>& entities) {
    for (domain::InternalEntity& e : entities) {
      if (chance(0.5)) e.vat_credit_carryover = amount(between(0, 600000));
      if (chance(0.3)) e.current_recognized_revenue = amount(e.current_recognized_revenue * between(0.5, 1.3));
      if (chance(0.3)) e.annual_capacity_limit = amount(e.annual_capacity_limit * between(0.4, 1.4));
      if (chance(0.2)) e.external_cost_penetration_ratio = between(0.4, 0.95);
      if (chance(0.2)) e.evidence_quality = between(0.6, 1.0);
      if (chance(0.2)) e.risk_score = between(0.05, 0.4);
      if (chance(0.2)) e.cit_rate = chance(0.5) ? 0.15 : 0.2;
      if (chance(0.1)) e.stamp_duty_rate = 0.0005;
      if (chance(0.1)) e.restructure_role = chance(0.5) ? "集中往来主体" : "单一往来";
      if (chance(0.05)) e.is_independent_legal_entity = !e.is_independent_legal_entity;
    }
  }

  // Keeps the order of the entity list and returns an empty list when no entity has the role.
  // Callers index the result with below(size), so they need at least one match.
  std::vector<std::string> codes_of(const std::vector<domain::InternalEntity>& entities, domain::BusinessRole role) {
    std::vector<std::string> codes;
    for (const domain::InternalEntity& e : entities)
      if (e.role == role) codes.push_back(e.code);
    return codes;
  }

  // The order of the steps matters: amount and rate come first because the choice of main
  // contractor depends on both, and the contract amount then scales the evidence and the packages.
  // An added or moved draw changes everything drawn after it, in this case and in later ones of
  // the seed.
  planner::NewProjectPlanRequest request_for(const std::vector<domain::InternalEntity>& entities) {
    using C = domain::SubProjectCategory;
    planner::NewProjectPlanRequest r;
    r.project_name = "生成测算项目";
    r.project_code = "GEN-" + std::to_string(below(1000));
    const std::vector<std::string> class_a = codes_of(entities, domain::BusinessRole::A);
    // Nine in ten contracts fall between 12 and 58 million; the rest reach up to 110 million,
    // where fewer entities have room.
    r.contract_gross_amount = amount(chance(0.9) ? between(12000000, 58000000) : between(58000000, 110000000));
    r.main_vat_rate = chance(0.8) ? 0.09 : 0.03;
    // Mostly a main contractor with room for the contract.
    std::vector<std::string> roomy;
    // Room is measured net of VAT: a gross contract of 21,800,000 at 0.09 needs more than
    // 20,000,000 between recognized revenue and the capacity limit. Exactly equal room does not
    // count.
    for (const domain::InternalEntity& e : entities) {
      if (e.role == domain::BusinessRole::A && e.is_independent_legal_entity &&
          e.annual_capacity_limit - e.current_recognized_revenue > r.contract_gross_amount / (1 + r.main_vat_rate)) {
        roomy.push_back(e.code);
      }
    }
    // The fallback draws from all class-A codes without looking at room or independence, which
    // also covers an empty roomy list. An empty list short-circuits the chance call, so that path
    // uses one draw fewer.
    r.main_contractor_code =
        !roomy.empty() && chance(0.8) ? roomy[below(roomy.size())] : class_a[below(class_a.size())];
    r.is_cross_region = chance(0.3);
    r.objective = static_cast<planner::PlanningObjective>(below(4));
    r.exclude_non_independent_branch = chance(0.7);
    r.prioritize_hub_entities = chance(0.7);

    planner::TaxEvidenceInput& e = r.tax_evidence;
    // The 0.03 rate always comes with full evidence for the simplified method; at 0.09 it is added
    // in three cases out of ten.
    if (r.main_vat_rate < 0.05 || chance(0.3)) {
      e.contract_signed_date = "2026-03-01";
      e.simplified_basis = planner::SimplifiedTaxBasis::LaborOnly;
      e.qualification_evidence_ref = "QUAL-1";
      e.manually_confirmed = true;
    }
    // Receipts and subcontract payments are drawn apart, up to 30% and 20% of the contract, so the
    // payments can exceed the receipts. Reference and confirmation are drawn apart too, which
    // gives partly evidenced amounts.
    if (chance(0.5)) {
      e.tax_period = "2026-03";
      e.period_gross_receipts = amount(between(0, 0.3) * r.contract_gross_amount);
      if (chance(0.8)) e.qualifying_subcontract_paid_gross = amount(between(0, 0.2) * r.contract_gross_amount);
      if (chance(0.7)) e.subcontract_evidence_ref = "SUBC-1";
      e.amount_evidence_confirmed = chance(0.5);
    }
    if (chance(0.3)) {
      e.prepayment_paid_gross = amount(between(0, 600000));
      if (chance(0.7)) e.prepayment_voucher_ref = "VOUCHER-1";
    }

    // Each category appears once, then zero to three repeats are added, so a request has four to
    // seven packages.
    std::vector<C> categories = {C::Material, C::Labor, C::Equipment, C::Subcontract};
    for (std::size_t extra = below(4); extra > 0; --extra) categories.push_back(static_cast<C>(below(4)));
    // Shares of the contract; now and then more than the contract (invalid).
    const double total_share = chance(0.04) ? 1.2 : between(0.3, 0.95);
    // The weights split the total share between the packages. Each is at least 0.2, so the sum
    // used as divisor cannot be zero.
    std::vector<double> weights;
    double weight_sum = 0;
    for (std::size_t i = 0; i < categories.size(); ++i) {
      weights.push_back(between(0.2, 1.0));
      weight_sum += weights.back();
    }
    for (std::size_t i = 0; i < categories.size(); ++i) {
      planner::SubProjectInput p;
      p.id = "SUB-" + std::to_string(i + 1);
      p.name = "工作包" + std::to_string(i + 1);
      p.category = categories[i];
      // With a contract of 20,000,000, a total share of 0.5 and a weight of 0.5 out of 2.0, the
      // package gets 2,500,000. Cutting to cents can leave the packages slightly under the total
      // share.
      p.total_amount_gross = amount(r.contract_gross_amount * total_share * weights[i] / weight_sum);
      // One package in ten sits exactly on an end of the range, 0 or 1, which a plain draw would
      // hardly ever hit.
      p.internal_ratio = chance(0.1) ? (chance(0.5) ? 0.0 : 1.0) : between(0.3, 1.0);
      p.max_single_entity_share = chance(0.1) ? 1.0 : chance(0.15) ? between(0.05, 0.5) : between(0.5, 1.0);
      p.prefer_high_deduction_mode = chance(0.5);
      // The cast relies on categories and roles being numbered alike, so that the preferred codes
      // belong to the class serving this category.
      if (chance(0.08)) {
        const std::vector<std::string> same_class = codes_of(entities, static_cast<domain::BusinessRole>(p.category));
        // One to three codes are drawn, but a repeated one is dropped, so the list may end up
        // shorter than the number of draws.
        for (std::size_t k = 1 + below(3); k > 0; --k) {
          const std::string& code = same_class[below(same_class.size())];
          if (std::find(p.preferred_entity_codes.begin(), p.preferred_entity_codes.end(), code) ==
              p.preferred_entity_codes.end()) {
            p.preferred_entity_codes.push_back(code);
          }
        }
      }
      r.sub_projects.push_back(std::move(p));
    }
    return r;
  }

  // All draws share this one engine, which is what makes a case depend on the seed and on every
  // draw before it.
  std::mt19937_64 rng_;
};

// The seed entities with a contract small enough that every independent
// class-A entity has room to be the main contractor: the most variants a
// search over the seeds can meet.
inline PlanningCase every_class_a_qualifies() {
  // No random draws here, so the case is the same on each call. The contract is about
  // 18,666,666.67 gross, or 17,125,382.26 net at 0.09, and the four packages add up to 16,400,000,
  // which stays below it.
  PlanningCase c;
  c.entities = domain::seed_26_entities();
  planner::NewProjectPlanRequest& r = c.request;
  r.project_name = "全员可作主包测算";
  r.project_code = "GEN-ALL-A";
  r.main_contractor_code = "A06";
  r.contract_gross_amount = 56000000.0 / 3;
  r.main_vat_rate = 0.09;
  r.objective = planner::PlanningObjective::Balanced;
  r.exclude_non_independent_branch = true;
  r.prioritize_hub_entities = true;
  using C = domain::SubProjectCategory;
  const struct {
    C category;
    double amount, ratio, share;
    bool high;
  } packages[] = {{C::Material, 7200000.0, 0.85, 0.45, true},
                  {C::Labor, 4400000.0, 0.9, 0.65, false},
                  {C::Equipment, 1700000.0, 0.85, 0.55, true},
                  {C::Subcontract, 3100000.0, 0.8, 0.5, true}};
  // The counter is raised while the id is built, so id and name of a package agree: SUB-01 goes
  // with 工作包1.
  int i = 0;
  for (const auto& p : packages) {
    planner::SubProjectInput s;
    s.id = "SUB-0" + std::to_string(++i);
    s.name = "工作包" + std::to_string(i);
    s.category = p.category;
    s.total_amount_gross = p.amount;
    s.internal_ratio = p.ratio;
    s.max_single_entity_share = p.share;
    s.prefer_high_deduction_mode = p.high;
    r.sub_projects.push_back(std::move(s));
  }
  return c;
}

}  // namespace generated_requests
