// The Risch–Norman driver: the phases in order, the first decline ends the
// attempt, and every solution passes the d/dx F = f gate. The caps bound the
// size of the work, not its time, so the attempt polls the budget between
// phases and inside the elimination; a stop is thrown there (budget::Stop)
// and is no decline: the caller's catch_stop or the engine's entry gets it.
#include <algorithm>
#include <expected>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/integrate/norman/norman.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/walk.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::norman {

namespace {

// Longest operand chain, once per shared node; the walk ends at the first
// node deeper than the limit.
bool deeper_than(ExprId root, std::uint32_t limit, const ExprPool& pool) {
  struct Deeper {};
  walk::Memo<std::uint32_t> depth;
  const auto r = walk::post_order(
      root, depth, [] {},
      [&](ExprId e, std::vector<ExprId>& kids) {
        const auto ops = walk::operands(pool, e);
        kids.assign(ops.begin(), ops.end());
      },
      [&](ExprId e) -> std::expected<std::uint32_t, Deeper> {
        std::uint32_t d = 0;
        for (ExprId c : walk::operands(pool, e)) d = std::max(d, depth.at(c));
        if (d + 1 > limit) return std::unexpected(Deeper{});
        return d + 1;
      });
  return !r;
}

NormanOutcome attempt(const integrate::Integrator& in, ExprId f, ExprId x, const ExprPool& pool) {
  if (deeper_than(f, kMaxDepth, pool))
    return std::unexpected(NormanError::cap("expression nesting depth"));
  budget::poll();
  const ExprId fs = simplify::simplify(f, pool).value;
  budget::poll();
  auto ring = build_tower(fs, x, pool);
  if (!ring) return std::unexpected(ring.error());
  auto fr = to_ring(*ring, fs, pool, 0);
  if (!fr) return std::unexpected(fr.error());
  const MultiPoly& nf = fr->numerator;
  const MultiPoly& df = fr->denominator;
  if (nf.is_zero()) return verify_gate(in, *ring, pool.integer(0), nf, df, x, pool, f);
  budget::poll();
  auto ansatz = build_ansatz(*ring, nf, df);
  if (!ansatz) return std::unexpected(ansatz.error());
  budget::poll();
  auto cols = ansatz_columns(df, *ring, *ansatz);
  if (!cols) return std::unexpected(cols.error());
  budget::poll();
  auto cleared = common_denominator(cols->second, cols->first, nf, df);
  if (!cleared) return std::unexpected(cleared.error());
  budget::poll();
  auto sys = build_linear_system(cleared->numerators, cleared->rhs);
  if (!sys) return std::unexpected(sys.error());
  budget::poll();
  SparseSolution sol = solve_sparse_rational(std::move(*sys));
  if (!sol)
    return std::unexpected(NormanError{sol.error() == Unsolved::Inconsistent
                                           ? NormanError::Kind::AnsatzDidNotClose
                                           : NormanError::Kind::SolverGaveUp,
                                       {}});
  budget::poll();
  const ExprId F = reconstruct_antiderivative(*ring, cols->first, *sol, df, pool);
  budget::poll();
  return verify_gate(in, *ring, F, nf, df, x, pool, f);
}

}  // namespace

NormanOutcome verify_gate(const integrate::Integrator& in, const NormanRing& ring, ExprId F,
                          const MultiPoly& nf, const MultiPoly& df, ExprId x, const ExprPool& pool,
                          ExprId original) {
  if (auto dF = diff::diff(F, x, pool)) {
    const ExprId s = simplify::simplify(dF->value, pool).value;
    if (auto r = to_ring(ring, s, pool, 0)) {
      auto d = RationalFunction::sub(std::move(*r), RingElem{nf, df});
      if (d && d->numerator.is_zero()) return NormanSolution{F, Verified::Exact};
    }
  }
  switch (in.verify_antiderivative(F, original, x, pool)) {
    case engine::Verification::Exact:
      return NormanSolution{F, Verified::Exact};
    case engine::Verification::Numeric:
      return NormanSolution{F, Verified::Numeric};
    case engine::Verification::Unverified:
      break;
  }
  return std::unexpected(NormanError{NormanError::Kind::GateFailed, {}});
}

NormanOutcome integrate_risch_norman(const integrate::Integrator& in, ExprId f, ExprId x,
                                     const ExprPool& pool) {
  return attempt(in, f, x, pool);
}

}  // namespace vortanix::norman
