/*
 * Encloses an expression in a ball by walking its DAG bottom up, and decides predicates by
 * comparing the endpoints of such balls. The public entries first check the nesting depth, then
 * install a memo in thread-local state, then start the recursion. Operands are evaluated through
 * eval_node, which consults the memo and leaves the work on a new node to compute_node. Values and
 * decisions call each other: a piecewise needs its conditions decided, a relation needs its two
 * sides enclosed. A part that cannot be enclosed travels up as an empty optional, and becomes
 * Undecided where a decision was asked for.
 */
#include "core/validated/interval_eval.hpp"

#include <unordered_map>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"

namespace vortanix::interval_eval {
namespace {

// The balls of the nodes evaluated so far by this thread's current top-level
// call: a subterm shared by many parents is evaluated once, so the walk
// follows the DAG, not its tree. The budget is polled as nodes are evaluated.
struct Memo {
  // Failures are stored too, as empty optionals, so a shared subterm that cannot be enclosed is
  // not tried again. The key is the node alone, without context or pool, so the entries hold for
  // one top-level call only.
  std::unordered_map<ExprId, std::optional<ArbBall>> balls;
  std::size_t evaluated = 0;
};
// Null outside a top-level call. eval_node dereferences it unchecked, so a MemoScope must be alive
// on this thread before the recursion starts.
thread_local Memo* t_memo = nullptr;

// Installs a fresh memo for one top-level call (and restores the caller's:
// a kernel may evaluate another expression from inside one).
class MemoScope {
 public:
  MemoScope() : saved_(std::exchange(t_memo, &memo_)) {}
  ~MemoScope() { t_memo = saved_; }
  // t_memo points into this object, so it must stay where it was built.
  MemoScope(const MemoScope&) = delete;
  MemoScope& operator=(const MemoScope&) = delete;

 private:
  Memo memo_;
  Memo* saved_;
};

std::optional<ArbBall> compute_node(const Context& ctx, ExprId e, const ExprPool& pool);

std::optional<ArbBall> eval_node(const Context& ctx, ExprId e, const ExprPool& pool) {
  Memo& m = *t_memo;
  if (const auto it = m.balls.find(e); it != m.balls.end()) return it->second;
  if (++m.evaluated % walk::kPollEvery == 0) budget::poll();
  auto b = compute_node(ctx, e, pool);
  // Stored only after the recursion, which may itself insert and rehash the map; an iterator kept
  // from the lookup above could be invalid by now.
  m.balls.emplace(e, b);
  return b;
}

Decision decide_node(const Context& ctx, ExprId e, const ExprPool& pool);

std::optional<ArbBall> eval_pow(const Context& ctx, ExprId base_id, ExprId exp,
                                const ExprPool& pool) {
  auto base = eval_node(ctx, base_id, pool);
  if (!base) return std::nullopt;
  // An integer exponent is read straight from the pool, not through a ball of the context's
  // precision, which might be too short to hold it: 5 needs 3 bits. Exponents beyond 64 bits are
  // refused.
  if (const BigInt* n = pool.integer_view(exp)) {
    if (!n->fits_i64()) return std::nullopt;
    return ball::powi(*base, n->to_i64());
  }
  auto exponent = eval_node(ctx, exp, pool);
  if (!exponent) return std::nullopt;
  // ball::pow itself sends an exact integer exponent to the integer power.
  return ball::pow(*base, *exponent);
}

// Combines the operands from left to right and gives up at the first one without a ball, so a zero
// factor does not rescue a product with an unbound symbol. With no operands the start value comes
// back: 0 for a sum, 1 for a product.
template <class Fold>
std::optional<ArbBall> fold(const Context& ctx, std::span<const ExprId> ops, const ExprPool& pool,
                            ArbBall acc, Fold step) {
  for (ExprId op : ops) {
    auto b = eval_node(ctx, op, pool);
    if (!b) return std::nullopt;
    acc = step(acc, *b);
  }
  return acc;
}

std::optional<ArbBall> eval_func(const Context& ctx, view::Func f, const ExprPool& pool) {
  if (f.args.empty()) return std::nullopt;
  std::vector<ArbBall> args;
  args.reserve(f.args.size());
  for (ExprId a : f.args) {
    auto b = eval_node(ctx, a, pool);
    if (!b) return std::nullopt;
    // b is a copy of the memo's entry, so moving from it leaves the memo intact.
    args.push_back(std::move(*b));
  }
  return ball::eval_function(f.head, args);
}

// Branches are tried in order and the first True one gives the value; values of branches passed
// over are not evaluated and may lack a ball. For the condition x < 0, a ball [1, 2] moves on to
// the next branch, while [-1, 1] ends with nothing, since either side could apply.
std::optional<ArbBall> eval_piecewise(const Context& ctx, view::Piecewise pw,
                                      const ExprPool& pool) {
  for (const auto& [cond, value] : pw.branches) {
    switch (decide_node(ctx, cond, pool)) {
      case Decision::False:
        continue;
      case Decision::Undecided:
        return std::nullopt;
      case Decision::True:
        return eval_node(ctx, value, pool);
    }
  }
  return eval_node(ctx, pw.default_value, pool);
}

std::optional<ArbBall> compute_node(const Context& ctx, ExprId e, const ExprPool& pool) {
  const std::uint32_t p = ctx.prec();
  using Ball = std::optional<ArbBall>;
  return visit(
      pool, e,
      [&](const view::Symbol&) -> Ball {
        // Bindings come before the built-in pi, so a caller that binds the pi symbol gets its own
        // ball.
        const ArbBall* b = ctx.lookup(e);
        if (b != nullptr) return *b;
        if (walk::is_pi_symbol(pool, e)) return ArbBall::pi(p);  // the engines' pi
        return std::nullopt;
      },
      [&](const view::Integer& n) -> Ball { return ArbBall::from_integer(n.value, p); },
      [&](const view::Rational& q) -> Ball { return ArbBall::from_rational(q.value, p); },
      // The constant at its own full precision, rounded to p with the gap.
      [&](const view::Float& f) -> Ball { return ArbBall::from_float(f.value, p); },
      [&](const view::Add& a) { return fold(ctx, a.terms, pool, ArbBall::zero(p), ArbBall::add); },
      [&](const view::Mul& m) {
        return fold(ctx, m.factors, pool, ArbBall::from_f64(1.0, p), ArbBall::mul);
      },
      [&](const view::Pow& pw) { return eval_pow(ctx, pw.base, pw.exp, pool); },
      [&](const view::Func& f) { return eval_func(ctx, f, pool); },
      [&](const view::Piecewise& pw) { return eval_piecewise(ctx, pw, pool); },
      [&](const view::Predicate&) -> Ball {
        // A predicate used as a value counts as 1 or 0; an undecided one has no ball.
        switch (decide_node(ctx, e, pool)) {
          case Decision::True:
            return ArbBall::from_f64(1.0, p);
          case Decision::False:
            return ArbBall::from_f64(0.0, p);
          case Decision::Undecided:
            return std::nullopt;
        }
        internal_fault("interval_eval: unknown decision");
      },
      // Forall, Exists, BigO, RootSum
      [](const auto&) -> Ball { return std::nullopt; });
}

Decision negate(Decision d) {
  if (d == Decision::True) return Decision::False;
  if (d == Decision::False) return Decision::True;
  return Decision::Undecided;
}

Decision decide_relation(const Context& ctx, PredicateKind kind, std::span<const ExprId> args,
                         const ExprPool& pool) {
  if (args.size() != 2) return Decision::Undecided;
  const auto a = eval_node(ctx, args[0], pool);
  if (!a) return Decision::Undecided;
  const auto b = eval_node(ctx, args[1], pool);
  if (!b) return Decision::Undecided;
  const BigFloat al = a->lo(), ah = a->hi(), bl = b->lo(), bh = b->hi();
  // Comparisons with NaN are false, so NaN parts leave the answer undecided.
  const bool below = mpfr_less_p(ah.inner(), bl.inner());     // a < b throughout
  const bool above = mpfr_greater_p(al.inner(), bh.inner());  // a > b throughout
  // These two allow touching endpoints. For a = [1, 2] and b = [2, 3], at_most holds but below
  // does not: a <= b is True, a > b is False, and a < b stays Undecided.
  const bool at_most = mpfr_lessequal_p(ah.inner(), bl.inner());
  const bool at_least = mpfr_greaterequal_p(al.inner(), bh.inner());
  // Equality is proved only for two exact balls at one point. Two balls [1, 2] may hold different
  // values, so even x = x is Undecided while x ranges over [1, 2].
  const bool same_point =
      a->is_exact() && b->is_exact() && mpfr_equal_p(a->mid().inner(), b->mid().inner());
  auto pick = [](bool yes, bool no) {
    return yes ? Decision::True : no ? Decision::False : Decision::Undecided;
  };
  // Each relation is paired with the test that refutes it throughout both balls; when neither
  // holds, the answer is Undecided.
  switch (kind) {
    case PredicateKind::Lt:
      return pick(below, at_least);
    case PredicateKind::Le:
      return pick(at_most, above);
    case PredicateKind::Gt:
      return pick(above, at_most);
    case PredicateKind::Ge:
      return pick(at_least, below);
    case PredicateKind::Eq:
      return pick(same_point, below || above);
    case PredicateKind::Ne:
      return pick(below || above, same_point);
    default:
      return Decision::Undecided;
  }
}

Decision decide_node(const Context& ctx, ExprId e, const ExprPool& pool) {
  const auto pv = pool.predicate_view(e);
  if (!pv) return Decision::Undecided;
  switch (pv->kind) {
    case PredicateKind::True:
      return Decision::True;
    case PredicateKind::False:
      return Decision::False;
    case PredicateKind::And:
      // The first operand that is not True settles the answer, so an Undecided ahead of a False
      // yields Undecided. An empty conjunction is True; below, an empty disjunction is False.
      for (ExprId a : pv->args) {
        const Decision d = decide_node(ctx, a, pool);
        if (d != Decision::True) return d;
      }
      return Decision::True;
    case PredicateKind::Or:
      for (ExprId a : pv->args) {
        const Decision d = decide_node(ctx, a, pool);
        if (d != Decision::False) return d;
      }
      return Decision::False;
    case PredicateKind::Not:
      if (pv->args.empty()) return Decision::Undecided;
      return negate(decide_node(ctx, pv->args[0], pool));
    default:
      return decide_relation(ctx, pv->kind, pv->args, pool);
  }
}

}  // namespace

// A precision out of range is a fault, not an empty result, so the evaluation reads prec() without
// checking it again.
Context::Context(std::uint32_t prec) : prec_(prec) {
  if (!ball_prec_ok(prec)) internal_fault("precision out of range");
}

void Context::bind(ExprId symbol, ArbBall ball) {
  bindings_.insert_or_assign(symbol, std::move(ball));
}

// The pointer leads into the map, and binding the symbol again overwrites the ball behind it;
// compute_node copies the ball at once.
const ArbBall* Context::lookup(ExprId symbol) const {
  const auto it = bindings_.find(symbol);
  return it == bindings_.end() ? nullptr : &it->second;
}

std::expected<std::optional<ArbBall>, DepthLimit> evaluate(const Context& ctx, ExprId expr,
                                                           const ExprPool& pool) {
  // The check must come before the walk, which recurses once per nesting level.
  if (auto d = pool.check_depth(expr); !d) return std::unexpected(d.error());
  MemoScope scope;
  return eval_node(ctx, expr, pool);
}

// Merges the depth error with the ordinary empty result; callers that must tell them apart use
// evaluate.
std::optional<ArbBall> eval(const Context& ctx, ExprId expr, const ExprPool& pool) {
  auto r = evaluate(ctx, expr, pool);
  if (!r) return std::nullopt;
  return std::move(*r);
}

Decision decide(const Context& ctx, ExprId expr, const ExprPool& pool) {
  if (!pool.check_depth(expr)) return Decision::Undecided;
  MemoScope scope;
  return decide_node(ctx, expr, pool);
}

}  // namespace vortanix::interval_eval
