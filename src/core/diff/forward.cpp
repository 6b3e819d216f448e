// Forward mode: a (value, tangent) pair per distinct node, in one post-order
// walk that polls the budget.
#include <span>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/diff/product_bound.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::diff {
namespace {

using namespace diff_op_error;
using Dual = std::pair<ExprId, ExprId>;  // (primal, tangent)

// Holds the state of one differentiation. The memo's tangents belong to var_, so another variable
// needs a fresh walk.
class DualWalk {
 public:
  DualWalk(ExprId var, const ExprPool& pool) : var_(var), pool_(pool) {}

  // expand names the children a node depends on, and combine builds the node's pair once theirs
  // are in the memo. A failure from poll, expand or combine comes back as the error of the whole
  // run.
  std::expected<Dual, DiffOpError> run(ExprId root) {
    return walk::post_order(
        root, memo_, poll,
        [this](ExprId id, std::vector<ExprId>& kids) { return expand(id, kids); },
        [this](ExprId id) { return combine(id); });
  }

 private:
  static std::expected<void, DiffOpError> poll() {
    if (auto ok = budget::checkpoint(); !ok)
      return std::unexpected(DiffOpError(diff_op_error::Budget{std::move(ok.error())}));
    return {};
  }

  // A pair exists only for nodes the walk has finished, so whatever combine reads through here
  // must have been pushed by expand; the two must be changed together.
  const Dual& of(ExprId id) const { return memo_.at(id); }

  // The children whose pairs `id` needs; none for a leaf or a bound root sum.
  std::expected<void, DiffOpError> expand(ExprId id, std::vector<ExprId>& kids) const {
    const ExprPool& p = pool_;
    using Result = std::expected<void, DiffOpError>;
    // The size test comes before the operands are queued, so an oversized sum or product is
    // refused before its children are walked on its account. Up to 64 operands pass untested; 100
    // operands are checked as 100·99 = 9900.
    auto push = [&kids](std::span<const ExprId> ops) -> Result {
      if (auto ok = check_quadratic_size(ops.size()); !ok) return ok;
      kids.insert(kids.end(), ops.begin(), ops.end());
      return {};
    };
    return visit(
        p, id, [&](const view::Add& a) { return push(a.terms); },
        [&](const view::Mul& m) { return push(m.factors); },
        [&](const view::Pow& pw) -> Result {
          // The exponent is not pushed because a rational constant has no tangent. power() later
          // dereferences as_rational(exp) without a test and relies on this refusal.
          if (!p.as_rational(pw.exp))
            return std::unexpected(DiffOpError(ForwardNonIntegerExponent{}));
          kids.push_back(pw.base);
          return {};
        },
        [&](const view::Func& f) -> Result {
          // function() reads only the first argument, so other arities are turned away here.
          if (f.args.size() != 1)
            return std::unexpected(DiffOpError(ForwardUnknownFunction{std::string(f.head.name())}));
          kids.push_back(f.args[0]);
          return {};
        },
        [&](const view::Piecewise& pw) -> Result {
          // Conditions are not differentiated; combine copies them unchanged, so only the values
          // need pairs.
          for (const auto& [cond, value] : pw.branches) kids.push_back(value);
          kids.push_back(pw.default_value);
          return {};
        },
        [&](const view::RootSum& rs) -> Result {
          // The root sum binds var_ itself, so the whole node is constant in the outer variable.
          // combine repeats this test first, because the body then has no pair to read.
          if (rs.var == var_) return {};
          // If the polynomial contained var_, the roots themselves would move with it, and
          // differentiating only the body would miss that part.
          if (p.occurs(rs.poly, var_))
            return std::unexpected(DiffOpError(RootSumDependsOnVariable{}));
          kids.push_back(rs.body);
          return {};
        },
        [](const auto&) -> Result { return {}; });  // symbols, numbers, relations, quantifiers, O
  }

  std::expected<Dual, DiffOpError> combine(ExprId id) const {
    const ExprPool& p = pool_;
    return visit(
        p, id,
        [&](const view::Symbol&) {
          // The seed of forward mode: tangent 1 for the variable of differentiation, 0 for the
          // other symbols.
          return Dual{id, p.integer(id == var_ ? 1 : 0)};
        },
        [&](const view::Add& a) {
          ExprId P = p.integer(0), T = p.integer(0);
          for (ExprId t : a.terms) {
            const auto& [pv, tv] = of(t);
            P = p.add({P, pv});
            T = p.add({T, tv});
          }
          return Dual{P, T};
        },
        [&](const view::Mul& m) {
          ExprId P = p.integer(1), T = p.integer(0);
          for (ExprId f : m.factors) {
            const auto& [pv, tv] = of(f);
            // T must be updated before P, since the product rule needs the product of the factors
            // already taken. For x·x the pair starts at (1, 0); the first factor gives T = 1, P =
            // x, and the second T = x·1 + x·1 = 2x, P = x².
            T = p.add({p.mul({P, tv}), p.mul({pv, T})});
            P = p.mul({P, pv});
          }
          return Dual{P, T};
        },
        [&](const view::Pow& pw) { return power(pw); },
        [&](const view::Func& f) { return function(f); },
        [&](const view::Piecewise& pw) {
          // Value and tangent are built over the same conditions in the same order, so both switch
          // branches together.
          std::vector<node::Branch> primal, tangent;
          for (const auto& [cond, value] : pw.branches) {
            primal.emplace_back(cond, of(value).first);
            tangent.emplace_back(cond, of(value).second);
          }
          const auto& [dp, dt] = of(pw.default_value);
          return Dual{p.piecewise(std::move(primal), dp), p.piecewise(std::move(tangent), dt)};
        },
        [&](const view::RootSum& rs) {
          if (rs.var == var_) return Dual{id, p.integer(0)};
          // The roots do not depend on var_, as expand has checked, so the derivative passes
          // inside the sum.
          const auto& [bp, bt] = of(rs.body);
          return Dual{p.root_sum(rs.poly, rs.var, bp), p.root_sum(rs.poly, rs.var, bt)};
        },
        [&](const auto&) {
          return Dual{id, p.integer(0)};
        });
  }

  // Applies d(u^q) = q·u^(q−1)·u' for rational q; for x^(1/2) that is (1/2)·x^(−1/2).
  Dual power(const view::Pow& pw) const {
    const ExprPool& p = pool_;
    const ExprId exp = pw.exp;
    const auto& [pv, tv] = of(pw.base);
    const BigRat n = *p.as_rational(exp);
    // These shortcuts avoid needless factors: exponent 0 would otherwise yield 0·u^(−1)·u',
    // bringing in a division by u that the constant 1 does not have.
    if (p.kind(exp) == NodeKind::Integer) {
      if (n == BigRat(BigInt(1))) return {pv, tv};
      if (n.is_zero()) return {p.integer(1), p.integer(0)};
    }
    const ExprId q = p.number(n), r = p.number(n - BigRat(BigInt(1)));
    return {p.pow(pv, q), p.mul({q, p.pow(pv, r), tv})};
  }

  // Chain rule with the inner tangent t as a factor. sqrt and exp reuse the value fu inside their
  // own derivative, as in t/(2·sqrt(u)). A head not matched below is an error, with no fallback to
  // the registry.
  std::expected<Dual, DiffOpError> function(const view::Func& f) const {
    const ExprPool& p = pool_;
    const auto& [u, t] = of(f.args[0]);
    const std::string_view name = f.head.name();
    const ExprId fu = p.func(f.head, {u});
    if (name == "sqrt")
      return Dual{fu, p.mul({t, p.pow(p.mul({p.integer(2), fu}), p.integer(-1))})};
    if (name == "atan")
      return Dual{fu,
                  p.mul({t, p.pow(p.add({p.integer(1), p.pow(u, p.integer(2))}), p.integer(-1))})};
    if (name == "sin") return Dual{fu, p.mul({p.func(fn::cos(), {u}), t})};
    if (name == "cos") return Dual{fu, p.mul({p.integer(-1), p.func(fn::sin(), {u}), t})};
    if (name == "exp") return Dual{fu, p.mul({fu, t})};
    if (name == "log") return Dual{fu, p.mul({t, p.pow(u, p.integer(-1))})};
    return std::unexpected(DiffOpError(ForwardUnknownFunction{std::string(name)}));
  }

  ExprId var_;
  const ExprPool& pool_;
  walk::Memo<Dual> memo_;
};

}  // namespace

// Only the tangent of the root survives; the primal value is dropped after the walk.
std::expected<Derivation, DiffOpError> diff_forward(ExprId expr, ExprId var, const ExprPool& pool) {
  install_argument_derivative();
  DualWalk walk(var, pool);
  auto dual = walk.run(expr);
  if (!dual) return std::unexpected(std::move(dual.error()));
  Derivation simplified = simplify::simplify(dual->second, pool);
  // The first step already shows the simplified derivative, and the simplifier's own steps follow
  // it in the trace.
  Derivation out{simplified.value, {RewriteStep{{}, "diff_forward", expr, simplified.value}}};
  out.steps.insert(out.steps.end(), std::make_move_iterator(simplified.steps.begin()),
                   std::make_move_iterator(simplified.steps.end()));
  return out;
}

}  // namespace vortanix::diff
