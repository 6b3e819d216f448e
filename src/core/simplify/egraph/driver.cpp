#include "core/simplify/egraph/driver.hpp"

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/stack_guard.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/simplify/egraph/post_passes.hpp"
#include "core/simplify/egraph/read_back.hpp"
#include "core/simplify/egraph/term_writer.hpp"
#include "core/simplify/simplify.hpp"
#include "trellune/engine/egraph.hpp"

namespace vortanix::simplify::egraph {

namespace {

// Deeper inputs run on a large stack: the writer and the passes recurse once
// per level.
constexpr std::uint32_t kInPlaceDepth = 256;

bool negative_powers_admissible(const ExprPool& pool, const std::unordered_set<ExprId>& nodes) {
  for (ExprId id : nodes) {
    const auto pw = pool.as_pow(id);
    if (!pw || !is_negative_number(pool, pw->second)) continue;
    switch (vortanix::egraph::number_zero_class(pool, pw->first)) {
      case 0:
        return false;
      case 1:
        break;
      default:
        // A compound base the zero test proves zero would let the engine
        // cancel b * b^-1 to 1; undecided bases go through.
        if (zero_test::is_zero(pool, pw->first) == ZeroVerdict::Zero) return false;
    }
  }
  return true;
}

Derivation node_limit_exceeded(ExprId expr) {
  return Derivation{expr, {RewriteStep{{}, "egraph_node_limit_exceeded", expr, expr}}};
}

// Steps that say why the engine's part is missing from a result.
constexpr const char* kEngineSkipped = "egraph_engine_skipped";
constexpr const char* kBudgetStop = "egraph_budget_exceeded";

enum class EngineOutcome : std::uint8_t {
  Ran,      // the run ended; its term read back or not
  Refused,  // the engine would not read the program it was given
  Stopped,  // the budget ran out or a cancellation came
};

struct EngineRun {
  std::optional<ExprId> term;
  EngineOutcome outcome = EngineOutcome::Ran;
};

// The extracted term, or nothing when the run failed, was stopped, or left
// no text that reads back. Other failures of the run (a primitive refusing a
// value, say) leave the input to the passes unreported.
EngineRun run_engine(ExprId expr, const ExprPool& pool, const EgraphConfig& config) {
  TermWriter writer(pool);
  const std::string term = expr_to_term_text(writer, expr);
  const std::string program = build_program_text(term, config);
  trellune::EGraph engine;
  engine.set_interrupt([] { return !budget::checkpoint().has_value(); });
  auto outputs = engine.parse_and_run_program(std::nullopt, program);
  if (budget::spent()) return {std::nullopt, EngineOutcome::Stopped};
  if (!outputs) {
    const bool refused = outputs.error().as<trellune::ParseError>() != nullptr;
    return {std::nullopt, refused ? EngineOutcome::Refused : EngineOutcome::Ran};
  }
  if (outputs->empty()) return {};
  const ReadBack back = term_text_to_expr(outputs->back(), pool, writer.leaf_ids);
  if (!back.ok) return {};
  return {back.id, EngineOutcome::Ran};
}

Derivation simplify_here(ExprId expr, const ExprPool& pool, const EgraphConfig& config) {
  if (walk::has_noncommutative_symbol(pool, expr)) return simplify::simplify(expr, pool);
  std::unordered_set<ExprId> nodes;
  count_dag_nodes(pool, expr, nodes);
  if (!negative_powers_admissible(pool, nodes)) return simplify::simplify(expr, pool);
  if (config.node_limit && nodes.size() > *config.node_limit) return node_limit_exceeded(expr);
  if (term_size(pool, expr, kMaxTermNodes) > kMaxTermNodes) return node_limit_exceeded(expr);
  if (!budget::checkpoint()) return Derivation{expr, {RewriteStep{{}, kBudgetStop, expr, expr}}};

  std::vector<RewriteStep> notes;
  const EngineRun run = run_engine(expr, pool, config);
  if (run.outcome == EngineOutcome::Refused)
    notes.push_back(RewriteStep{{}, kEngineSkipped, expr, expr});
  ExprId value = run.term.value_or(expr);
  value = post_fold_powers_and_sqrt(value, pool);
  value = post_collect_like_terms(value, pool);
  value = post_basic_rules(value, pool);
  // The engine and the passes only shrink; should some corner of the passes
  // not, the input stands.
  if (value != expr && expr_cost(pool, value) > expr_cost(pool, expr)) value = expr;
  Derivation out{value, std::move(notes)};
  if (value != expr) out.steps.push_back(RewriteStep{{}, "egraph_simplify", expr, value});
  // A stop keeps what the finished work reached (every pass leaves an equal
  // expression at each node), and says that more might have been done.
  if (run.outcome == EngineOutcome::Stopped || budget::spent())
    out.steps.push_back(RewriteStep{{}, kBudgetStop, value, value});
  return out;
}

struct BigStackCall {
  ExprId expr;
  const ExprPool& pool;
  const EgraphConfig& config;
  Derivation result;
};

// Every child in declaration order, the kinds the pool's own walkers skip
// (branches, predicates, quantifiers, root sums) included.
std::vector<ExprId> all_children(const ExprPool& pool, ExprId id) {
  using Ids = std::vector<ExprId>;
  return visit(
      pool, id,
      [](const view::Piecewise& p) {
        Ids out;
        for (const auto& [cond, value] : p.branches) {
          out.push_back(cond);
          out.push_back(value);
        }
        out.push_back(p.default_value);
        return out;
      },
      [](const view::Predicate& p) { return Ids(p.args.begin(), p.args.end()); },
      [](const view::Forall& q) { return Ids{q.var, q.body}; },
      [](const view::Exists& q) { return Ids{q.var, q.body}; },
      [](const view::RootSum& r) { return Ids{r.poly, r.var, r.body}; },
      [&](const auto&) {
        const IdList kids = pool.children(id);
        return Ids(kids.begin(), kids.end());
      });
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

}  // namespace

Derivation egraph_simplify(ExprId expr, const ExprPool& pool, const EgraphConfig& config) {
  if (pool.depth(expr) <= kInPlaceDepth) return simplify_here(expr, pool, config);
  BigStackCall call{expr, pool, config, {}};
  kernel::run_on_big_stack(
      [](void* ctx) {
        auto* c = static_cast<BigStackCall*>(ctx);
        c->result = simplify_here(c->expr, c->pool, c->config);
      },
      &call);
  return std::move(call.result);
}

void count_dag_nodes(const ExprPool& pool, ExprId root, std::unordered_set<ExprId>& set) {
  walk::pre_order_until(root, set, [&](ExprId id, std::vector<ExprId>& next) {
    const std::vector<ExprId> kids = all_children(pool, id);
    next.insert(next.end(), kids.rbegin(), kids.rend());
    return false;
  });
}

bool is_negative_number(const ExprPool& pool, ExprId id) {
  if (const BigInt* i = pool.integer_view(id)) return i->sign() < 0;
  if (const BigRat* r = pool.rational_view(id)) return r->sign() < 0;
  if (const BigFloat* f = pool.float_view(id)) return !f->is_nan() && f->sign() < 0;
  return false;
}

std::uint64_t expr_cost(const ExprPool& pool, ExprId root) {
  walk::Memo<std::uint64_t> cost;
  return walk::post_order(
      root, cost, [] {},
      [&](ExprId id, std::vector<ExprId>& kids) {
        const std::vector<ExprId> all = all_children(pool, id);
        kids.insert(kids.end(), all.begin(), all.end());
      },
      [&](ExprId id) {
        const std::vector<ExprId> kids = all_children(pool, id);
        const NodeKind kind = pool.kind(id);
        const bool n_ary = kind == NodeKind::Add || kind == NodeKind::Mul;
        std::uint64_t total = n_ary && kids.size() > 1 ? kids.size() - 1 : 1;
        if (n_ary && kids.size() == 1) total = 0;
        for (ExprId k : kids) total = saturating_add(total, cost.at(k));
        return total;
      });
}

}  // namespace vortanix::simplify::egraph

namespace vortanix::egraph {

int number_zero_class(const ExprPool& pool, ExprId id) {
  return visit(
      pool, id, [](const view::Integer& n) { return n.value.is_zero() ? 0 : 1; },
      [](const view::Float& f) { return !f.value.is_nan() && f.value.is_zero() ? 0 : 1; },
      [](const view::Symbol&) { return 1; }, [](const view::Rational&) { return 1; },
      [](const auto&) { return 2; });
}

Derivation simplify_forward(ExprId expr, const ExprPool& pool) {
  return simplify::egraph::egraph_simplify(expr, pool, EgraphConfig{});
}

Derivation simplify_with_forward(ExprId expr, const ExprPool& pool, const EgraphConfig& config) {
  return simplify::egraph::egraph_simplify(expr, pool, config);
}

}  // namespace vortanix::egraph
