#pragma once
// Execution of resolved desugared commands, the scheduler and rule search.
#include "trellune/engine/egraph.hpp"
#include "trellune/engine/run_report.hpp"

namespace trellune {

// One command after the runner's rebuild.
EngineResult<void> execute_command(EGraph& egraph, ResolvedDesugaredCommand command);
EngineResult<RunReport> run_schedule(EGraph& egraph, const ResolvedSchedule& schedule);
// One iteration of a rule set.
EngineResult<RunReport> run_rules_once(EGraph& egraph, const Span& span,
                                       const ResolvedRunConfig& config);
// Success when the facts have a match; CheckError otherwise.
EngineResult<void> check_facts(EGraph& egraph, const Span& span,
                               const std::vector<ResolvedFact>& facts);

}  // namespace trellune
