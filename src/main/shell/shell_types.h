// The records the shell moves between the state, the jobs and the services,
// gathered in one place, plus the shell's own small records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ai/contract_baseline.h"
#include "ai/drafting.h"
#include "ai/endpoint.h"
#include "ai/pareto.h"
#include "ai/planning_review.h"
#include "data_agent/agent.h"
#include "db/app_database.h"
#include "db/chat_records.h"
#include "domain/endpoint.h"
#include "domain/entity.h"
#include "local_access/preferences.h"
#include "planner/plan.h"
#include "planner/request.h"
#include "updater/check.h"
#include "updater/config.h"
#include "updater/install.h"
#include "updater/offline.h"

namespace app {

using domain::ExistingProject;
using domain::InternalEntity;
using planner::NewProjectPlanRequest;
using planner::NewProjectPlanResponse;
using planner::PlanningObjective;
using planner::SubProjectInput;
using planner::TaxEvidenceInput;

using ai::AiNaturalLanguageProjectDraft;
using ai::ContractImportAnalysisResult;
using domain::AiModelEndpoint;
// A local contract reading (`record`) with the text it was read from (`text`).
using ai::ContractReading;
using db::AgentChatMessage;
using db::AgentChatSession;
using db::AgentCitation;
using db::SavedPlanRecord;
using local_access::ThemeChoice;
using updater::AvailableUpdateInfo;
using updater::OfflinePackagePreview;
using updater::UpdateChannel;
using updater::UpdateInstallOutcome;
using updater::UpdaterConfig;

using ai::AiPlanningReviewResult;
using ai::AlgorithmicOptimizationReport;

using data_agent::AgentSystemSnapshot;
using data_agent::AgentTurnReply;

// One endpoint probe: endpoint id, reachable, message.
struct ProbeEntry {
  std::int64_t endpoint_id = 0;
  bool reachable = false;
  std::string message;
};

}  // namespace app
