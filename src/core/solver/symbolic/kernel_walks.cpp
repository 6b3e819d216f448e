// Occurrence walks, kernel collectors, node replacement and affine forms of
// the transcendental inverter.
#include <array>
#include <cmath>
#include <span>
#include <string>

#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"
#include "core/solver/symbolic/transcendental.hpp"
#include "core/validated/ball.hpp"

namespace vortanix::transcendental {

namespace {

bool is_leaf(NodeKind k) {
  return k == NodeKind::Symbol || k == NodeKind::Integer || k == NodeKind::Rational ||
         k == NodeKind::Float;
}

std::string_view func_name(const ExprPool& pool, ExprId id) {
  // Dereferences the view without a check, so id must be a Func node.
  return pool.func_view(id)->head.name();
}

// occurs_in_depth looks only below a node and answers false for var itself, hence the separate
// comparison.
bool depends(const ExprPool& pool, ExprId e, ExprId var) {
  return e == var || occurs_in_depth(pool, e, var, 0);
}

// The walk shared by the two has_* questions; `target` picks the names.
template <class Target>
bool has_target_of_var(const ExprPool& pool, ExprId expr, ExprId var, std::uint64_t d,
                       Target target) {
  // False is a firm answer, while true can also mean that the walk gave up. A target function
  // counts only if an argument depends on var: exp(2) does not, exp(x) does.
  const NodeKind k = pool.kind(expr);
  if (is_leaf(k)) return false;
  if (k == NodeKind::Func && target(func_name(pool, expr))) {
    const auto fv = *pool.func_view(expr);
    for (ExprId a : fv.args)
      if (depends(pool, a, var)) return true;
  }
  if (k != NodeKind::Add && k != NodeKind::Mul && k != NodeKind::Pow && k != NodeKind::Func)
    return true;  // not looked into: may hold one
  for (ExprId c : pool.children(expr)) {
    // Beyond the depth limit the answer is true, the cautious side for callers that refuse on
    // true.
    if (d + 1 > kMaxDepth) return true;
    if (has_target_of_var(pool, c, var, d + 1, target)) return true;
  }
  return false;
}

ExprId int_node(const ExprPool& pool, int v) { return pool.integer(v); }

enum class Collector { Trig, Exp, ExpLog };

// The meaning of kind depends on the collector that produced it; target_kind assigns the numbers.
struct CollectRecord {
  ExprId node;
  std::uint8_t kind;
  ExprId argument;
};

// For Trig the numbers are 0 sin, 1 cos, 2 tan, and trig_value_in_domain relies on 2 being tan.
// For ExpLog, 1 marks both spellings of the logarithm and becomes the flag set in
// collect_exp_log_kernels.
std::optional<std::uint8_t> target_kind(Collector c, std::string_view name) {
  switch (c) {
    case Collector::Trig:
      if (name == "sin") return 0;
      if (name == "cos") return 1;
      if (name == "tan") return 2;
      return std::nullopt;
    case Collector::Exp:
      if (name == "exp") return 0;
      return std::nullopt;
    case Collector::ExpLog:
      if (name == "exp") return 0;
      if (name == "log" || name == "ln") return 1;
      return std::nullopt;
  }
  return std::nullopt;
}

// ExpLog objects only to exp or log inside a kernel's argument. The other collectors object to
// every name in is_invertible_name, so exp(sin(x)) is refused by Exp but not by ExpLog.
bool nested_test(Collector c, const ExprPool& pool, ExprId arg, ExprId var) {
  if (c == Collector::ExpLog) return has_exp_log_of_var(pool, arg, var, 0);
  return has_invertible_of_var(pool, arg, var, 0);
}

// Records each target function of var together with its argument. False means the expression has a
// shape the collector cannot handle, and out may then hold part of the kernels. With Exp, x +
// exp(2*x) records exp(2*x), while exp(exp(x)) returns false.
bool collect(Collector c, ExprId expr, ExprId var, const ExprPool& pool, std::uint64_t d,
             std::vector<CollectRecord>& out) {
  if (d > kMaxDepth) return false;
  const NodeKind k = pool.kind(expr);
  if (is_leaf(k)) return true;
  if (k == NodeKind::Add || k == NodeKind::Mul || k == NodeKind::Pow) {
    for (ExprId op : pool.children(expr))
      if (!collect(c, op, var, pool, d + 1, out)) return false;
    return true;
  }
  // occurs_in_depth answers true for the node kinds it does not look into, so any such node makes
  // the collection fail.
  if (k != NodeKind::Func) return !occurs_in_depth(pool, expr, var, d);
  const auto f = *pool.func_view(expr);
  bool dependent = false;
  for (ExprId a : f.args)
    if (depends(pool, a, var)) dependent = true;
  const auto kind = target_kind(c, f.head.name());
  const auto walk_args = [&] {
    for (ExprId a : f.args)
      if (!collect(c, a, var, pool, d + 1, out)) return false;
    return true;
  };
  // A function whose arguments are free of var acts as a constant, so sin(2) is no obstacle and is
  // not recorded.
  if (!dependent) return walk_args();
  if (kind) {
    if (f.args.size() != 1) return false;
    if (nested_test(c, pool, f.args[0], var)) return false;
    out.push_back({expr, *kind, f.args[0]});
    return true;
  }
  // Only Exp looks through other functions of var. It finds exp(x) inside sqrt(exp(x)), but
  // refuses log(x), because log is on the invertible list. Trig and ExpLog refuse both kinds of
  // function.
  if (c == Collector::Exp && !is_invertible_name(f.head.name())) return walk_args();
  return false;
}

// Factors split into those holding `s` and the others, in order.
struct FactorSplit {
  std::vector<ExprId> dependent;
  std::vector<ExprId> others;
};
FactorSplit split_factors(const ExprPool& pool, std::span<const ExprId> factors, ExprId s) {
  FactorSplit out;
  for (ExprId f : factors) (depends(pool, f, s) ? out.dependent : out.others).push_back(f);
  return out;
}

ExprId others_product(const ExprPool& pool, const std::vector<ExprId>& others) {
  // The empty product is 1, so callers can multiply by the result without a special case.
  if (others.empty()) return int_node(pool, 1);
  return pool.mul(others);
}

// The exact value of a rational as a double, truncated toward zero.
double truncated_double(const BigRat& q) { return q.to_double(); }

}  // namespace

// Recognizes number nodes only. An expression that merely equals zero, such as an unevaluated
// difference, is not detected.
bool is_zero_number(const ExprPool& pool, ExprId id) {
  return visit(
      pool, id, [](const view::Integer& i) { return i.value.is_zero(); },
      [](const view::Rational& r) { return r.value.is_zero(); },
      [](const view::Float& f) { return f.value.to_double(MPFR_RNDN) == 0.0; },
      [](const auto&) { return false; });
}

bool is_one_number(const ExprPool& pool, ExprId id) {
  return visit(
      pool, id, [](const view::Integer& i) { return i.value == 1L; },
      [](const view::Rational& r) { return r.value == BigRat(BigInt(1)); },
      [](const view::Float& f) { return f.value.to_double(MPFR_RNDN) == 1.0; },
      [](const auto&) { return false; });
}

// Reports whether var occurs strictly below expr: for expr == var the answer is false, since var
// is a leaf. Where the walk cannot look, or runs past kMaxDepth, it says true, so only false is
// proof.
bool occurs_in_depth(const ExprPool& pool, ExprId expr, ExprId var, std::uint64_t depth) {
  const NodeKind k = pool.kind(expr);
  if (is_leaf(k)) return false;
  if (k != NodeKind::Add && k != NodeKind::Mul && k != NodeKind::Pow && k != NodeKind::Func)
    return true;  // piecewise, predicates, quantifiers, O(...), root sums: not looked into
  for (ExprId c : pool.children(expr)) {
    if (c == var || depth + 1 > kMaxDepth) return true;
    if (occurs_in_depth(pool, c, var, depth + 1)) return true;
  }
  return false;
}

// Unlike occurs_in_depth, this counts expr itself as an occurrence.
bool contains_var(ExprId expr, ExprId var, const ExprPool& pool, std::uint64_t depth) {
  return depth > kMaxDepth || expr == var || occurs_in_depth(pool, expr, var, depth);
}

bool has_exp_log_of_var(const ExprPool& pool, ExprId expr, ExprId var, std::uint64_t depth) {
  return has_target_of_var(pool, expr, var, depth, [](std::string_view n) {
    return n == "exp" || n == "log" || n == "ln";
  });
}

bool has_invertible_of_var(const ExprPool& pool, ExprId expr, ExprId var, std::uint64_t depth) {
  return has_target_of_var(pool, expr, var, depth, is_invertible_name);
}

// sqrt is not in this list, which is why the Exp collector may look through it.
bool is_invertible_name(std::string_view name) {
  static constexpr std::array<std::string_view, 16> kNames = {
      "ln",   "exp",  "log",  "sin",  "cos",   "tan",   "asin",  "acos",
      "atan", "sinh", "cosh", "tanh", "asinh", "acosh", "atanh", "lambert_w"};
  for (std::string_view n : kNames)
    if (n == name) return true;
  return false;
}

// Records are copied to out even when the walk fails, so the return value has to be tested before
// out is used.
bool collect_trig_kernels(ExprId expr, ExprId var, const ExprPool& pool, std::uint64_t depth,
                          std::vector<TrigOccurrence>& out) {
  std::vector<CollectRecord> r;
  const bool ok = collect(Collector::Trig, expr, var, pool, depth, r);
  for (const auto& c : r) out.push_back({c.node, c.kind, c.argument});
  return ok;
}

bool collect_exp_kernels(ExprId expr, ExprId var, const ExprPool& pool, std::uint64_t depth,
                         std::vector<KernelOccurrence>& out) {
  std::vector<CollectRecord> r;
  const bool ok = collect(Collector::Exp, expr, var, pool, depth, r);
  // The flag tells logarithms from exponentials. This collector gathers only exp, so it is false
  // throughout.
  for (const auto& c : r) out.push_back({c.node, c.argument, false});
  return ok;
}

bool collect_exp_log_kernels(ExprId expr, ExprId var, const ExprPool& pool, std::uint64_t depth,
                             std::vector<KernelOccurrence>& out) {
  std::vector<CollectRecord> r;
  const bool ok = collect(Collector::ExpLog, expr, var, pool, depth, r);
  for (const auto& c : r) out.push_back({c.node, c.argument, c.kind == 1});
  return ok;
}

// Fails only when the depth limit is passed. The replacement is not searched again, so it may
// itself contain target without causing a loop.
std::optional<ExprId> replace_node(ExprId expr, ExprId target, ExprId replacement,
                                   const ExprPool& pool, std::uint64_t depth) {
  // Compared before the depth test, so a target sitting just past the limit is still replaced.
  if (expr == target) return replacement;
  if (depth > kMaxDepth) return std::nullopt;
  using R = std::optional<ExprId>;
  // The operands replaced in turn, then put together by `make`.
  auto rebuilt = [&](std::span<const ExprId> ops, auto make) -> R {
    std::vector<ExprId> kids;
    for (ExprId c : ops) {
      auto r = replace_node(c, target, replacement, pool, depth + 1);
      if (!r) return std::nullopt;
      kids.push_back(*r);
    }
    return make(std::move(kids));
  };
  return visit(
      pool, expr,
      [&](const view::Add& a) {
        return rebuilt(a.terms, [&](std::vector<ExprId> k) { return pool.add(std::move(k)); });
      },
      [&](const view::Mul& m) {
        return rebuilt(m.factors, [&](std::vector<ExprId> k) { return pool.mul(std::move(k)); });
      },
      [&](const view::Pow& p) {
        const ExprId ops[] = {p.base, p.exp};
        return rebuilt(ops, [&](std::vector<ExprId> k) { return pool.pow(k[0], k[1]); });
      },
      [&](const view::Func& f) {
        return rebuilt(f.args,
                       [&](std::vector<ExprId> k) { return pool.func(f.head, std::move(k)); });
      },
      [&](const auto&) -> R { return expr; });
}

// Writes expr as coefficient·var + rest, with both parts free of var, or gives nothing. For 2*(x +
// 3) the inner sum splits into 1 and 3, and the outer factor makes them 2·1 and 2·3. Powers and
// functions that hold var are not split.
std::optional<Affine> linear_split(ExprId expr, ExprId var, const ExprPool& pool) {
  if (expr == var) return Affine{int_node(pool, 1), int_node(pool, 0)};
  if (!occurs_in_depth(pool, expr, var, 0)) return Affine{int_node(pool, 0), expr};
  const NodeKind k = pool.kind(expr);
  if (k == NodeKind::Add) {
    std::vector<ExprId> cs, rs;
    for (ExprId t : *pool.as_add(expr)) {
      auto s = linear_split(t, var, pool);
      if (!s) return std::nullopt;
      cs.push_back(s->coefficient);
      rs.push_back(s->rest);
    }
    return Affine{sum_of_terms(cs, pool), sum_of_terms(rs, pool)};
  }
  if (k == NodeKind::Mul) {
    FactorSplit fs = split_factors(pool, *pool.as_mul(expr), var);
    // Two factors holding var would generally give a product of higher degree, so no attempt is
    // made.
    if (fs.dependent.size() >= 2) return std::nullopt;
    if (fs.dependent.empty()) return Affine{int_node(pool, 0), expr};
    auto s = linear_split(fs.dependent[0], var, pool);
    if (!s) return std::nullopt;
    const ExprId g = others_product(pool, fs.others);
    return Affine{pool.mul({g, s->coefficient}), pool.mul({g, s->rest})};
  }
  return std::nullopt;
}

// Same decomposition as linear_split, but with a depth limit, with powers of trivial exponent
// resolved, and with products by 0 and 1 simplified.
std::optional<Affine> affine_in_symbol(ExprId expr, ExprId u, const ExprPool& pool,
                                       std::uint64_t depth) {
  if (depth > kMaxDepth) return std::nullopt;
  if (expr == u) return Affine{int_node(pool, 1), int_node(pool, 0)};
  if (!occurs_in_depth(pool, expr, u, 0)) return Affine{int_node(pool, 0), expr};
  using R = std::optional<Affine>;
  return visit(
      pool, expr,
      [&](const view::Add& a) -> R {
        std::vector<ExprId> cs, rs;
        for (ExprId t : a.terms) {
          auto s = affine_in_symbol(t, u, pool, depth + 1);
          if (!s) return std::nullopt;
          cs.push_back(s->coefficient);
          rs.push_back(s->rest);
        }
        return Affine{sum_of_terms(cs, pool), sum_of_terms(rs, pool)};
      },
      [&](const view::Mul& m) -> R {
        FactorSplit fs = split_factors(pool, m.factors, u);
        if (fs.dependent.size() >= 2) return std::nullopt;
        if (fs.dependent.empty()) return Affine{int_node(pool, 0), expr};
        auto s = affine_in_symbol(fs.dependent[0], u, pool, depth + 1);
        if (!s) return std::nullopt;
        const ExprId g = others_product(pool, fs.others);
        // Keeps a zero part as a plain 0 and not a product g·0, so that is_zero_number can still
        // recognize it without relying on simplification by the pool.
        const auto scaled = [&](ExprId c) {
          if (is_zero_number(pool, c)) return int_node(pool, 0);
          if (is_one_number(pool, c)) return g;
          return pool.mul({g, c});
        };
        return Affine{scaled(s->coefficient), scaled(s->rest)};
      },
      [&](const view::Pow& p) -> R {
        const BigInt* xi = pool.integer_view(p.exp);
        if (xi == nullptr || !xi->fits_i64()) return std::nullopt;
        const std::int64_t v = xi->to_i64();
        if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
        // The power 0 contributes the constant 1 and the power 1 is its base. Beyond these, a
        // power is accepted only if its base is free of u.
        if (v == 0) return Affine{int_node(pool, 0), int_node(pool, 1)};
        if (v == 1) return affine_in_symbol(p.base, u, pool, depth + 1);
        if (contains_var(p.base, u, pool, 0)) return std::nullopt;
        return Affine{int_node(pool, 0), expr};
      },
      [](const auto&) -> R { return std::nullopt; });
}

// Where a split exists, its coefficient decides; otherwise plain occurrence does. A coefficient
// that is zero but not a literal zero still counts as dependent.
bool is_independent_of(ExprId expr, ExprId var, const ExprPool& pool) {
  if (auto s = linear_split(expr, var, pool)) return is_zero_number(pool, s->coefficient);
  return expr != var && !occurs_in_depth(pool, expr, var, 0);
}

// Looks for k free of var with p = k·argument. It tries identity, then equal var-dependent
// factors, then a comparison of affine parts. Only the second step can give a symbolic k: p = a*x
// against x returns a.
std::optional<ExprId> proportionality_factor(ExprId p, ExprId argument, ExprId var,
                                             const ExprPool& pool) {
  if (p == argument) return int_node(pool, 1);
  if (auto factors = pool.as_mul(p)) {
    FactorSplit fs = split_factors(pool, *factors, var);
    if (fs.dependent.empty()) return std::nullopt;
    const ExprId dep = fs.dependent.size() == 1 ? fs.dependent[0] : pool.mul(fs.dependent);
    if (dep == argument) return others_product(pool, fs.others);
  }
  auto pa = linear_split(p, var, pool);
  auto pb = linear_split(argument, var, pool);
  if (!pa || !pb) return std::nullopt;
  auto a1 = walk::to_exact_rational(pool, pa->coefficient);
  auto b1 = walk::to_exact_rational(pool, pb->coefficient);
  // A zero coefficient in argument would make the ratio undefined, so it is excluded before the
  // division.
  if (!a1 || !b1 || b1->is_zero()) return std::nullopt;
  const BigRat k = *a1 / *b1;
  auto a0 = walk::to_exact_rational(pool, pa->rest);
  auto b0 = walk::to_exact_rational(pool, pb->rest);
  if (a0 && b0) {
    // The constant terms must have the same ratio as the coefficients. For 4x + 6 against 2x + 3,
    // k is 2 and 6 = 2·3, so 2 is returned; 4x + 5 would be rejected.
    if (*a0 == k * *b0) return rational_to_expr(k, pool);
    return std::nullopt;
  }
  const bool a0_zero = is_zero_number(pool, pa->rest), b0_zero = is_zero_number(pool, pb->rest);
  if (a0_zero && b0_zero) return rational_to_expr(k, pool);
  if (b0_zero) return std::nullopt;
  // Symbolic constants are compared by building k·rest and testing for the same node. Equal values
  // written in different forms are thus not matched.
  if (pool.mul({rational_to_expr(k, pool), pb->rest}) == pa->rest) return rational_to_expr(k, pool);
  return std::nullopt;
}

// Solves a·u + b = c as (c - b)·a⁻¹; for 2u + 3 = 7 that is (7 - 3)·2⁻¹. No test for a zero a is
// made, so the caller must exclude it.
ExprId solve_affine(ExprId a, ExprId b, ExprId c, const ExprPool& pool) {
  const ExprId minus_one = int_node(pool, -1);
  return pool.mul({pool.add({c, pool.mul({minus_one, b})}), pool.pow(a, minus_one)});
}

// Drops literal integer zeros, which the affine splits produce for every term without the
// variable. A single survivor is returned bare, and an empty sum is 0.
ExprId sum_of_terms(const std::vector<ExprId>& terms, const ExprPool& pool) {
  std::vector<ExprId> kept;
  for (ExprId t : terms) {
    const BigInt* v = pool.integer_view(t);
    if (v != nullptr && v->is_zero()) continue;
    kept.push_back(t);
  }
  if (kept.empty()) return int_node(pool, 0);
  if (kept.size() == 1) return kept[0];
  return pool.add(std::move(kept));
}

// Whole numbers become Integer nodes, which integer_view and thus the zero test in sum_of_terms
// depend on.
ExprId rational_to_expr(const BigRat& q, const ExprPool& pool) {
  if (q.is_integer()) return pool.integer_big(q.num());
  return pool.rational_of(q);
}

// Only values that reduce to an exact rational are judged; others are Undecided. The tangent takes
// every real value, while sine and cosine need [-1, 1], so 3/2 is Outside for them.
DomainAnswer trig_value_in_domain(std::uint8_t kind, ExprId v, const ExprPool& pool) {
  auto q = walk::to_exact_rational(pool, v);
  if (!q) return DomainAnswer::Undecided;
  if (kind == 2) return DomainAnswer::Inside;
  if (!std::isfinite(truncated_double(*q))) return DomainAnswer::Outside;
  // Compared exactly: a value a hair above 1 has no real arc.
  const BigRat one(BigInt(1));
  return (*q <= one && *q >= -one) ? DomainAnswer::Inside : DomainAnswer::Outside;
}

// Decides whether W has a real value at f, that is whether f ≥ -1/e ≈ -0.3679. So -1/3 is Inside
// and -2/5 is Outside.
DomainAnswer lambert_argument_in_domain(ExprId f, const ExprPool& pool) {
  auto q = walk::to_exact_rational(pool, f);
  if (!q) return DomainAnswer::Undecided;
  // W is real on all of [0, ∞), however large f is; only a huge negative f
  // (far below -1/e) is outside.
  if (q->sign() >= 0) return DomainAnswer::Inside;
  if (!std::isfinite(truncated_double(*q))) return DomainAnswer::Outside;
  // f rational and -1/e irrational never meet, so refining parts them; the
  // precision needed grows with the size of f.
  const std::uint64_t limit = 64 + 4 * q->bit_length();
  for (std::uint64_t prec = 128; prec <= std::max<std::uint64_t>(limit, 128) * 2; prec *= 2) {
    if (!ball_prec_ok(prec)) break;
    const auto p = static_cast<std::uint32_t>(prec);
    auto e = ball::exp(ArbBall::from_f64(-1.0, p));
    if (!e) break;
    const ArbBall bound = e->neg();
    const ArbBall fb = ArbBall::from_rational(*q, p);
    const ArbBall diff = ArbBall::sub(fb, bound);
    if (!diff.is_finite()) break;
    // An answer is given only when the whole difference ball lies on one side of 0. Otherwise the
    // loop repeats with doubled precision.
    if (diff.lo().sign() > 0) return DomainAnswer::Inside;
    if (diff.hi().sign() < 0) return DomainAnswer::Outside;
  }
  // Reached when the precision bound is exhausted or a ball could not be computed, so the caller
  // has to handle an open answer even for a rational f.
  return DomainAnswer::Undecided;
}

}  // namespace vortanix::transcendental
