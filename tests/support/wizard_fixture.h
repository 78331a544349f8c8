// For the project builder's tests: a signed-in page fixture whose
// recalculations are counted (the real planning service wrapped before the
// state is built), and a contract reading to import.
#pragma once

#include "support/page_fixture.h"

namespace app::testing {

// Wraps the planning service of `fixture` (before signed_in()).
inline void count_recalculations(PageFixture& fixture, int& counter) {
  const auto real = fixture.h.services.plan_project;
  fixture.h.services.plan_project = [&counter, real](const NewProjectPlanRequest& r, const Entities& e) {
    ++counter;
    return real(r, e);
  };
}

// Signed in with the seeds and the feasible plan on the project builder; the
// count starts after that setup.
class CountedPlanning {
 public:
  CountedPlanning() { count_recalculations(fixture, recalculations); }

  QorvTaxPlannerApp& app() {
    if (!app_) {
      app_ = &fixture.signed_in();
      use_feasible_plan(*app_);
      app_->page = NavPage::ProjectBuilder;
      recalculations = 0;
    }
    return *app_;
  }

  PageFixture fixture;
  int recalculations = 0;

 private:
  QorvTaxPlannerApp* app_ = nullptr;
};

// A local reading of "合同.pdf" (3000 万, main contractor A06, 1234
// characters), in place of the contract extraction.
inline common::Result<ContractReading> fake_contract_reading(const Entities&, const std::string&) {
  ContractReading r;
  r.record.source_file_name = "合同.pdf";
  r.record.source_format = "PDF";
  r.record.project_name = "导入项目";
  r.record.main_contractor_code = "A06";
  r.record.contract_gross_wan = 3000.0;
  r.record.extracted_char_count = 1234;
  r.text = "合同正文";
  return r;
}

}  // namespace app::testing
