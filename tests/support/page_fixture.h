// A signed-in workbench for page tests: the shell harness (fake clock,
// recording spawner, fake account, temporary HOME) over a real provisioned
// business database, with the real planning engine and Pareto search.
#pragma once

#include <gtest/gtest.h>

#include "db/provision.h"
#include "main/shell/app_state.h"
#include "support/demo_sandbox.h"
#include "support/shell_fakes.h"

namespace app::testing {

class PageFixture {
 public:
  PageFixture() {
    const ShellServices real = default_services();
    h.services.plan_project = real.plan_project;
    h.services.run_pareto = real.run_pareto;
    h.services.simplified_tax_eligible = real.simplified_tax_eligible;
    h.services.validate_endpoint_url = real.validate_endpoint_url;
    h.services.open_store = real.open_store;
  }

  // Creates the database with the built-in seeds, signs in and opens it.
  QorvTaxPlannerApp& signed_in() {
    const auto created = db::provision_database(resolve_db_path().string());
    EXPECT_TRUE(created.ok()) << created.error();
    return h.signed_in_app();
  }

  Harness h;
};

}  // namespace app::testing
