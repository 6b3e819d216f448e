#pragma once
// The engine program of one simplification: the pooled expression written as
// a term of the program's Expr datatype, and the rule sets and schedule
// around it.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/kernel/pool.hpp"
#include "core/simplify/egraph/egraph_config.hpp"

namespace vortanix::simplify::egraph {

using vortanix::egraph::EgraphConfig;

// The state of one rendering. Every opaque node becomes one engine variable
// ("a0", "a1", ... in order of first occurrence); the two maps are inverse.
struct TermWriter {
  explicit TermWriter(const ExprPool& p) : pool(p) {}
  const ExprPool& pool;
  std::unordered_map<ExprId, std::string> leaf_names;
  std::unordered_map<std::string, ExprId> leaf_ids;
};

// The term text of `id`; new opaque leaves are entered into the writer. The
// text is a tree walk: call term_size first where the input may share much.
std::string expr_to_term_text(TermWriter& writer, ExprId id);

// The number of constructor applications and leaves in the term text of `id`
// (a k-operand sum counts k - 1 Add nodes), counted over the DAG and
// saturating at `cap` + 1, so that a heavily shared input is priced without
// walking its tree.
std::uint64_t term_size(const ExprPool& pool, ExprId id, std::uint64_t cap);

// The whole program around the term text.
std::string build_program_text(const std::string& term, const EgraphConfig& config);

}  // namespace vortanix::simplify::egraph
