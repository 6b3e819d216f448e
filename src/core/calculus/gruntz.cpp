// The limit engine; see gruntz.hpp.
#include "core/calculus/gruntz.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/calculus/branch_cut.hpp"
#include "core/calculus/numeric_check.hpp"
#include "core/calculus/root_sum_branch.hpp"
#include "core/calculus/series.hpp"
#include "core/calculus/walk_tests.hpp"
#include "core/diff/diff.hpp"
#include "core/eval/complex_eval.hpp"
#include "core/eval/root_sum.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"
#include "core/simplify/simplify.hpp"
#include "core/validated/interval_eval.hpp"

namespace vortanix::gruntz {

namespace {

constexpr std::uint64_t kLimitCeiling = 100'000;
constexpr std::uint32_t kMaxDepth = 48;
constexpr std::uint32_t kMaxNesting = 10;

using Result = std::expected<ExprId, LimitError>;

Result not_computable() { return std::unexpected(limit_error::NotComputable{}); }


// Functions continuous wherever their value is finite, so a finite value at
// the point is the limit.
bool continuous_head(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "exp",  "log",   "sin",   "cos",   "tan",   "sinh", "cosh", "tanh", "asin",
      "acos", "atan",  "asinh", "acosh", "atanh", "sqrt", "cbrt", "erf",  "erfc",
      "abs",  "gamma", "Si",    "Ci",    "Shi",   "Chi",  "Ei",   "li",   "lambert_w"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Functions bounded on the real line: with an argument that grows they still
// act as a coefficient of lower class.
bool bounded_head(std::string_view name) {
  static constexpr std::string_view kNames[] = {"sin", "cos", "atan", "erf", "erfc", "tanh"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// The asymptotic tails of erfc and log Γ: powers of their argument at
// infinity, so their growth class is the argument's, as for log.
bool tail_head(std::string_view name) {
  return name == series::kErfcTail || name == series::kLogGammaTail;
}

// Real for real x and real symbols: such an argument runs along a cut on
// the real axis (or stays off it), where the principal values are the limit.
bool real_path(const ExprPool& pool, ExprId e, ExprId x) {
  if (e == x || pool.as_rational(e)) return true;
  if (pool.is_imaginary_unit(e)) return false;
  if (auto sym = pool.symbol_view(e)) return sym->domain != Domain::Complex;
  auto all_real = [&](std::span<const ExprId> ops) {
    for (ExprId c : ops)
      if (!real_path(pool, c, x)) return false;
    return true;
  };
  return visit(
      pool, e, [&](const view::Add& a) { return all_real(a.terms); },
      [&](const view::Mul& m) { return all_real(m.factors); },
      [&](const view::Pow& p) { return pool.as_integer(p.exp) && real_path(pool, p.base, x); },
      [&](const view::Func& f) {
        static constexpr std::string_view kReal[] = {"exp",  "sin",  "cos",  "tan",   "atan",
                                                     "sinh", "cosh", "tanh", "asinh", "erf",
                                                     "erfc", "abs",  "Si",   "Shi",   "gamma"};
        return f.args.size() == 1 &&
               std::find(std::begin(kReal), std::end(kReal), f.head.name()) != std::end(kReal) &&
               real_path(pool, f.args[0], x);
      },
      [](const auto&) { return false; });
}

// Whether `hit` holds at some node below `root`, looking below only the nodes
// `enter` admits.
bool found_below(const ExprPool& pool, ExprId root, calc::NodeTest enter, calc::NodeTest hit) {
  return calc::any_below(pool, root, enter, hit);
}

// A function at a point where it has no value: log and the logarithmic
// integrals at 0, li at 1, atanh at ±1, atan and acot at ±i, the poles of Γ,
// the polygammas and the trigonometric quotients, and a negative power of a
// base that is zero (or may be) though not written as 0.
bool has_singular_value(const ExprPool& pool, ExprId v) {
  const BigRat one(BigInt(1)), minus_one(BigInt(-1));
  // Zero, or possibly zero: a value tiny at samples that no rule reduces.
  auto zero_or_unsure = [&](ExprId e) {
    bool uncertain = false;
    return series::is_zero_coefficient(pool, e, &uncertain) || uncertain;
  };
  auto singular = [&](ExprId n) {
    // A division by a constant that is zero in disguise (a + cos(acos(−a))).
    if (auto p = pool.as_pow(n)) {
      auto k = pool.as_rational(p->second);
      return k && k->sign() < 0 && !pool.as_rational(p->first) && zero_or_unsure(p->first);
    }
    auto f = pool.func_view(n);
    if (!f) return false;
    const std::string_view name = f->head.name();
    // Poles the simplifier leaves written out: Γ and the polygammas at 0, −1,
    // −2, …; tan and sec where cos vanishes, cot and csc where sin does.
    auto at_gamma_pole = [&](ExprId arg) {
      auto k = pool.as_rational(simplify::simplify(arg, pool).value);
      return k && k->is_integer() && k->sign() <= 0;
    };
    if (name == "polygamma" && f->args.size() == 2) return at_gamma_pole(f->args[1]);
    if (f->args.size() != 1) return false;
    if ((name == "gamma" || name == "digamma" || name == "trigamma") && at_gamma_pole(f->args[0]))
      return true;
    if (name == "tan" || name == "sec" || name == "cot" || name == "csc") {
      const bool cosine = name == "tan" || name == "sec";
      return zero_or_unsure(pool.func(cosine ? "cos" : "sin", {f->args[0]}));
    }
    const ExprId a = simplify::simplify(f->args[0], pool).value;
    auto q = pool.as_rational(a);
    if (q && q->is_zero() && (name == "log" || name == "Ei" || name == "Ci" || name == "Chi"))
      return true;
    if (q && name == "li" && *q == one) return true;
    if (q && name == "atanh" && (*q == one || *q == minus_one)) return true;
    return (name == "atan" || name == "acot") && !q &&
           (pool.is_imaginary_unit(a) ||
            series::is_zero_coefficient(pool, pool.add({a, pool.imaginary_unit()})));
  };
  return walk::pre_order_children(pool, v, walk::OperandOrder::LastFirst, [&](ExprId n) {
    return singular(n) ? walk::Next::End : walk::Next::Into;
  });
}

// Counts one level of growth comparison in progress; the count goes back also
// on unwinding.
struct NestGuard {
  std::uint32_t& nesting;
  explicit NestGuard(std::uint32_t& n) : nesting(n) { ++nesting; }
  ~NestGuard() { --nesting; }
  NestGuard(const NestGuard&) = delete;
  NestGuard& operator=(const NestGuard&) = delete;
};

// One limit computation: the pool's node count when it began, which bounds
// the nodes it may create (kLimitCeiling, also for its expansions), and the
// growth comparisons in progress.
class Engine {
 public:
  explicit Engine(const ExprPool& pool)
      : pool_(pool),
        zero_(pool.integer(0)),
        one_(pool.integer(1)),
        inf_(pool.pos_infinity()),
        ninf_(calc::neg_infinity(pool)),
        base_(pool.len()),
        ceiling_(base_ > std::numeric_limits<std::uint64_t>::max() - kLimitCeiling
                     ? std::numeric_limits<std::uint64_t>::max()
                     : base_ + kLimitCeiling) {}

  Result limit(ExprId e, ExprId x, ExprId point, LimitDirection dir, std::uint32_t depth) {
    if (depth > kMaxDepth) return std::unexpected(limit_error::DepthExceeded{});
    if (auto s = work_check(); !s) return std::unexpected(s.error());
    // A root sum's body is no operand: only the full test sees x there.
    if (expr::is_free_of(pool_, e, x)) return constant_value(e);
    if (calc::is_pos_infinity(pool_, point) || calc::is_neg_infinity(pool_, point)) {
      ExprId f = calc::is_pos_infinity(pool_, point) ? e : pool_.substitute(e, {{x, neg(x)}});
      if (calc::has_opaque_dependence(pool_, f, x)) {
        auto main = without_root_sums(f, x);
        if (!main)
          return std::unexpected(limit_error::NotComputable{
              "the expression holds a sum over the roots of a polynomial whose terms' growth at "
              "infinity cannot be read"});
        f = *main;
        if (calc::has_opaque_dependence(pool_, f, x)) return not_computable();
      }
      auto r = resolve_cuts(f, x, inf_, 1, depth + 1);
      if (!r) return std::unexpected(r.error());
      return at_infinity(*r, x, depth + 1);
    }
    if (calc::has_opaque_dependence(pool_, e, x)) {
      // Root sums continuous at the point stand for their values there.
      auto at = root_sums_at(e, x, point);
      if (!at || calc::has_opaque_dependence(pool_, *at, x)) return not_computable();
      return limit(*at, x, point, dir, depth + 1);
    }
    if (pool_.occurs(point, x)) return not_computable();
    // log of the variable at 0: −∞ from above; from below it is not real,
    // which makes 0 a pole that only the side from above reaches.
    if (auto f = pool_.func_view(e); f && f->head == fn::log() && f->args.size() == 1 &&
                                     f->args[0] == x && is_integer_zero(point)) {
      if (dir == LimitDirection::Plus) return ninf_;
      if (dir == LimitDirection::TwoSided) return std::unexpected(limit_error::TwoSidedPole{});
      return std::unexpected(limit_error::TwoSidedPole{
          "log(x) has no limit as x tends to 0 from below: for x < 0 it is log|x| + i*pi, "
          "whose real part tends to -oo while its imaginary part stays pi, which is neither a "
          "number nor a real infinity",
          "the limit from above exists: pass direction Plus (\"+\") for -oo"});
    }
    return at_point(e, x, point, dir, depth + 1);
  }

 private:
  const ExprPool& pool_;
  ExprId zero_, one_, inf_, ninf_;
  std::uint64_t base_;
  std::uint64_t ceiling_;
  std::uint32_t nesting_ = 0;

  // An expansion in t under this computation's node ceiling.
  series::Expander expander(ExprId t, std::optional<ExprId> log_t = std::nullopt) const {
    return series::Expander(pool_, t, log_t, ceiling_);
  }

  // The recursion simplifies the same subexpressions (leading coefficients,
  // logarithms of the most rapidly varying terms) many times over.
  mutable std::unordered_map<ExprId, ExprId> simp_memo_;
  ExprId simp(ExprId e) const {
    if (auto it = simp_memo_.find(e); it != simp_memo_.end()) return it->second;
    const ExprId v = simplify::simplify(e, pool_).value;
    simp_memo_.emplace(e, v);
    return v;
  }
  ExprId neg(ExprId e) const { return pool_.mul({pool_.integer(-1), e}); }
  bool is_integer_zero(ExprId e) const {
    auto v = pool_.as_integer(e);
    return v && v->is_zero();
  }
  bool is_inf(ExprId v) const {
    return calc::is_pos_infinity(pool_, v) || calc::is_neg_infinity(pool_, v);
  }
  ExprId signed_inf(int s) const { return s < 0 ? ninf_ : inf_; }

  std::expected<void, LimitError> work_check() const {
    if (budget::is_cancelled())
      return std::unexpected(
          limit_error::Budget{BudgetError{BudgetError::Variant{BudgetError::Cancelled{}}}});
    if (auto r = budget::tick(); !r) return std::unexpected(limit_error::Budget{r.error()});
    if (pool_.len() > base_ && pool_.len() - base_ > kLimitCeiling)
      return std::unexpected(limit_error::DepthExceeded{});
    return {};
  }

  // Roots and positive powers of zero fold to zero, which the simplifier
  // leaves alone.
  ExprId fold_zero_roots(ExprId e) const {
    auto each = [&](std::span<const ExprId> operands) {
      std::vector<ExprId> ops;
      for (ExprId c : operands) ops.push_back(fold_zero_roots(c));
      return ops;
    };
    return visit(
        pool_, e, [&](const view::Add& a) { return pool_.add(each(a.terms)); },
        [&](const view::Mul& m) { return pool_.mul(each(m.factors)); },
        [&](const view::Pow& p) {
          const ExprId fb = fold_zero_roots(p.base);
          auto q = pool_.as_rational(p.exp);
          // A symbolic exponent of known positive sign (a positive symbol) too.
          if (auto zb = pool_.as_rational(simp(fb));
              zb && zb->is_zero() &&
              (q ? q->sign() > 0 : calc::definite_sign(pool_, simp(fold_zero_roots(p.exp))) > 0))
            return zero_;
          return pool_.pow(fb, fold_zero_roots(p.exp));
        },
        [&](const view::Func& f) {
          std::vector<ExprId> args = each(f.args);
          const std::string_view name = f.head.name();
          static constexpr std::string_view kZeroAtZero[] = {
              "sqrt", "cbrt", "erf",   "sin",   "tan", "sinh", "tanh",
              "asin", "atan", "asinh", "atanh", "Si",  "Shi"};
          if (args.size() == 1 &&
              (name == "erfc" || std::find(std::begin(kZeroAtZero), std::end(kZeroAtZero), name) !=
                                     std::end(kZeroAtZero)))
            if (auto z = pool_.as_rational(simp(args[0])); z && z->is_zero())
              return name == "erfc" ? one_ : zero_;
          return pool_.func(f.head, std::move(args));
        },
        [&](const auto&) { return e; });
  }

  Result constant_value(ExprId e) const {
    const ExprId v = simp(fold_zero_roots(simp(e)));
    if (calc::has_zero_division(pool_, v) || has_singular_value(v)) return not_computable();
    return v;
  }

  // --- root sums at +∞ ------------------------------------------------------

  std::vector<ExprId> terms_of(ExprId e) const {
    if (pool_.kind(e) != NodeKind::Add) return {e};
    const IdList kids = pool_.children(e);
    return std::vector<ExprId>(kids.begin(), kids.end());
  }

  // A root sum Σ_{P(r)=0} Σ_j c_j(r)·log(A_j(x, r)), with P and the c_j
  // rational polynomials in r and each A_j ~ ℓ_j·x^(d_j) at +∞ for a positive
  // ℓ_j free of r: for real x > 0, log A_j = d_j·log x + log ℓ_j + log(1 + u)
  // exactly, with u → 0 for every root (arg(ℓ_j·x^(d_j)) = 0 keeps the
  // principal branch), so the sum is Σ_j S_j·(d_j·log x + log ℓ_j) + o(1),
  // S_j = Σ_r c_j(r). Nothing for any other body.
  std::optional<ExprId> root_sum_main_part(ExprId node, ExprId x) const {
    auto rs = pool_.root_sum_view(node);
    if (!rs || !expr::is_free_of(pool_, rs->poly, x)) return std::nullopt;
    auto p = root_sum::rational_coefficients(pool_, rs->poly, rs->var);
    if (!p || p->size() < 2) return std::nullopt;
    const ExprId r = rs->var;
    const ExprId t = pool_.symbol("__lt_reg", Domain::Positive);
    const ExprId inv_t = pool_.pow(t, pool_.integer(-1));
    std::vector<ExprId> out;
    const std::vector<ExprId> terms = terms_of(rs->body);
    for (ExprId term : terms) {
      std::vector<ExprId> coefficient;
      std::optional<ExprId> log_arg;
      for (ExprId f : pool_.mul_factors(term)) {
        if (expr::is_free_of(pool_, f, x)) {
          coefficient.push_back(f);
          continue;
        }
        auto fv = pool_.func_view(f);
        if (log_arg || !fv || fv->head != fn::log() || fv->args.size() != 1) return std::nullopt;
        log_arg = fv->args[0];
      }
      const ExprId c = coefficient.empty() ? one_ : simp(pool_.mul(std::move(coefficient)));
      auto cq = root_sum::rational_coefficients(pool_, c, r);
      if (!cq) return std::nullopt;
      auto sum = root_sum::sum_over_roots(*p, *cq);
      if (!sum) return std::nullopt;
      const ExprId s = pool_.number(*sum);
      if (!log_arg) {
        out.push_back(s);  // a term free of x: c(r) itself
        continue;
      }
      series::Expander ex = expander(t);
      auto lead = ex.leading(simp(pool_.substitute(*log_arg, {{x, inv_t}})), 16);
      if (ex.stop() && ex.stop()->budget) budget::stop(*ex.stop()->budget);
      if (!lead || lead->first > 0) return std::nullopt;
      ExprId ell = simp(lead->second);
      if (!expr::is_free_of(pool_, ell, r) || !expr::is_free_of(pool_, ell, t)) return std::nullopt;
      const int ell_sign = calc::definite_sign(pool_, ell);
      if (ell_sign < 0) {
        // ℓ < 0: each root's logarithm meets the cut as x grows, and keeps
        // ±iπ by the side it approaches it from.
        auto a = root_sum_branch::coefficients_in(pool_, *log_arg, x, r);
        if (!a || a->empty() || static_cast<std::int32_t>(a->size()) - 1 != -lead->first)
          return std::nullopt;
        auto k = root_sum_branch::branch_constant(pool_, *p, *cq, *a);
        if (!k) return std::nullopt;
        out.push_back(*k);
        ell = simp(neg(ell));
      } else if (ell_sign <= 0) {
        return std::nullopt;
      }
      out.push_back(pool_.mul({s, pool_.integer(-lead->first), pool_.func(fn::log(), {x})}));
      out.push_back(pool_.mul({s, pool_.func(fn::log(), {ell})}));
    }
    return out.empty() ? zero_ : simp(pool_.add(std::move(out)));
  }

  // e with each root sum that stands as a term (or a constant multiple of
  // one) replaced by what `replace` gives for it; nothing when a root sum
  // stands anywhere else or `replace` gives nothing.
  template <class Replace>
  std::optional<ExprId> replace_root_sum_terms(ExprId e, ExprId x, Replace&& replace) const {
    std::vector<ExprId> out;
    for (ExprId term : terms_of(e)) {
      if (!calc::has_opaque_dependence(pool_, term, x)) {
        out.push_back(term);
        continue;
      }
      std::vector<ExprId> factors;
      bool replaced = false;
      for (ExprId f : pool_.mul_factors(term)) {
        if (!replaced && pool_.kind(f) == NodeKind::RootSum) {
          std::optional<ExprId> v = replace(f);
          if (!v) return std::nullopt;
          factors.push_back(*v);
          replaced = true;
        } else if (!expr::is_free_of(pool_, f, x)) {
          return std::nullopt;
        } else {
          factors.push_back(f);
        }
      }
      out.push_back(pool_.mul(std::move(factors)));
    }
    return simp(pool_.add(std::move(out)));
  }

  // e with each root sum replaced by its main part at +∞: adding a part that
  // tends to 0 leaves the limit of the rest unchanged.
  std::optional<ExprId> without_root_sums(ExprId e, ExprId x) const {
    return replace_root_sum_terms(e, x, [&](ExprId f) { return root_sum_main_part(f, x); });
  }

  // e with each root sum replaced by its value at the point, where it is
  // continuous there.
  std::optional<ExprId> root_sums_at(ExprId e, ExprId x, ExprId point) const {
    return replace_root_sum_terms(e, x, [&](ExprId f) {
      return root_sum_branch::value_at_point(pool_, f, x, point);
    });
  }

  // --- finite points ------------------------------------------------------

  std::optional<ExprId> direct_substitution(ExprId e, ExprId x, ExprId point) const {
    // Only sums, products, powers and continuous functions of x.
    const bool ok = !found_below(
        pool_, e, [&](ExprId n) { return pool_.occurs(n, x); },
        [&](ExprId n) {
          return visit(
              pool_, n, [](const view::Func& f) { return !continuous_head(f.head.name()); },
              [](const view::Symbol&) { return false; }, [](const view::Add&) { return false; },
              [](const view::Mul&) { return false; }, [](const view::Pow&) { return false; },
              [](const auto&) { return true; });
        });
    if (!ok) return std::nullopt;
    // A function without a value at the point is looked for before the
    // simplifier runs: it cancels log(0) − log(0), and log(−2x) − log(x)
    // at 0 is log 2 + iπ, not 0.
    const ExprId at_point = pool_.substitute(e, {{x, point}});
    if (has_singular_value(at_point)) return std::nullopt;
    const ExprId v = simp(fold_zero_roots(simp(at_point)));
    if (calc::has_zero_division(pool_, v) || pool_.occurs(v, x) || pool_.occurs(v, inf_))
      return std::nullopt;
    if (has_singular_value(v)) return std::nullopt;
    // A value that evaluates (π and e included) must be approached by the
    // samples around the point: a finite value at a pole (tan(π/2) rounds
    // to a large number) or a jump is not the limit. Parameters take sample
    // values, so that a pole hidden behind them (y·log(0)) shows too.
    std::unordered_map<ExprId, double> at = sample_parameters(e, x);
    if (auto value = calc::eval(pool_, v, at); value && std::isnan(*value))
      return complex_samples_agree(e, x, point, v, at) ? std::optional(v) : std::nullopt;
    if (auto value = calc::eval(pool_, v, at)) {
      if (!std::isfinite(*value)) return std::nullopt;
      auto p = calc::eval(pool_, point, at);
      if (!p) return std::nullopt;
      for (double side : {-1.0, 1.0}) {
        at[x] = *p + side * 1e-7;
        auto near = calc::eval(pool_, e, at);
        if (near && std::isfinite(*near) &&
            std::fabs(*near - *value) > 1e-3 * (1.0 + std::fabs(*value)))
          return std::nullopt;
        if (near && std::isinf(*near)) return std::nullopt;
      }
    } else if (!calc::has_symbol(pool_, v)) {
      return std::nullopt;  // a constant that cannot be evaluated
    }
    return v;
  }

  // A value that is not real (log(−2), √−3 along their cuts): the samples
  // on both sides, in complex doubles, must close in on it.
  bool complex_samples_agree(ExprId e, ExprId x, ExprId point, ExprId v,
                             const std::unordered_map<ExprId, double>& at) const {
    ComplexBindings c;
    for (const auto& [k, d] : at) c.emplace(k, Complex(d, 0.0));
    auto value = eval::eval_complex_finite(pool_, v, c);
    auto p = calc::eval(pool_, point, at);
    if (!p) return false;
    // Beyond the complex evaluator (acos(2), atanh(3)): a value whose
    // enclosure is finite; the heads are continuous at their arguments off
    // their cuts, and the cuts were resolved before.
    if (!value) return calc::crossing_sign(pool_, v, calc::CutAxis::Real).has_value();
    for (double side : {-1.0, 1.0}) {
      c[x] = Complex(*p + side * 1e-7, 0.0);
      auto near = eval::eval_complex_finite(pool_, e, c);
      if (!near) continue;
      if (std::abs(*near - *value) > 1e-3 * (1.0 + std::abs(*value))) return false;
    }
    return true;
  }

  // Values for the symbols other than x, of their domains and unlikely to
  // meet a special point of the expression; π stays π.
  std::unordered_map<ExprId, double> sample_parameters(ExprId e, ExprId x) const {
    std::unordered_map<ExprId, double> at;
    double next = 0.7236;
    // In the order the search meets them: the order fixes each one's value.
    found_below(
        pool_, e, [](ExprId) { return true; },
        [&](ExprId n) {
          auto sym = pool_.symbol_view(n);
          if (!sym || n == x || sym->name == "pi" || sym->name == "E" || pool_.is_imaginary_unit(n))
            return false;
          at.emplace(n, sym->domain == Domain::Integer ? std::round(next * 4) + 1 : next);
          next += 0.4142;
          return false;
        });
    return at;
  }

  bool has_singular_value(ExprId v) const { return gruntz::has_singular_value(pool_, v); }

  // The leading term of the series in t of e(point + side·t); nullopt when
  // there is no Laurent series there.
  std::optional<std::pair<std::int32_t, ExprId>> leading_at(ExprId e, ExprId x, ExprId point,
                                                            int side) const {
    const ExprId t = pool_.symbol("__sxp", Domain::Real);
    const ExprId shift = side > 0 ? t : neg(t);
    const ExprId at = pool_.substitute(e, {{x, pool_.add({point, shift})}});
    series::Expander ex = expander(t);
    auto lead = ex.leading(at, 16);
    if (ex.stop() && ex.stop()->budget) budget::stop(*ex.stop()->budget);
    return lead;
  }

  Result from_leading(std::int32_t v, ExprId c, LimitDirection dir) const {
    if (v > 0) return zero_;
    if (v == 0) return constant_value(c);
    const int sign = calc::definite_sign(pool_, simp(c));
    if (sign == 0) return not_computable();
    if (v % 2 == 0) return signed_inf(sign);
    if (dir == LimitDirection::TwoSided) return std::unexpected(limit_error::TwoSidedPole{});
    return signed_inf(dir == LimitDirection::Plus ? sign : -sign);
  }

  Result one_sided(ExprId e, ExprId x, ExprId point, int side, std::uint32_t depth) {
    if (auto lead = leading_at(e, x, point, side))
      return from_leading(lead->first, lead->second, LimitDirection::Plus);
    // x = point ± 1/y with y → +∞.
    const ExprId y = pool_.symbol("__lt_inf", Domain::Positive);
    const ExprId inv = pool_.pow(y, pool_.integer(-1));
    const ExprId moved = pool_.substitute(e, {{x, pool_.add({point, side > 0 ? inv : neg(inv)})}});
    return at_infinity(moved, y, depth + 1);
  }

  // False when every sample on that side is NaN while the other side has
  // real values: the expression is not real there (log, sqrt below 0).
  bool real_side(ExprId e, ExprId x, ExprId point, int side) const {
    auto p = calc::eval(pool_, point, {});
    if (!p || !std::isfinite(*p)) return true;
    for (double h : {0.1, 0.01, 0.001, 0.0001}) {
      auto v = calc::eval(pool_, e, {{x, *p + side * h}});
      if (!v || !std::isnan(*v)) return true;
    }
    for (double h : {0.1, 0.01, 0.001, 0.0001})
      if (auto v = calc::eval(pool_, e, {{x, *p - side * h}}); v && std::isfinite(*v)) return false;
    return true;
  }

  // The factors with a negative integer power go to the denominator, as
  // positive powers; the rest is the numerator.
  std::pair<ExprId, ExprId> split_numer_denom(ExprId e) const {
    std::vector<ExprId> n, d;
    for (ExprId f : pool_.mul_factors(e)) {
      auto p = pool_.as_pow(f);
      auto k = p ? pool_.as_integer(p->second) : std::nullopt;
      if (k && k->sign() < 0 && k->fits_i64())
        d.push_back(pool_.pow(p->first, pool_.integer_big(-*k)));
      else
        n.push_back(f);
    }
    auto product = [&](std::vector<ExprId> v) {
      return v.empty() ? one_ : v.size() == 1 ? v[0] : pool_.mul(std::move(v));
    };
    return {product(std::move(n)), product(std::move(d))};
  }

  bool vanishes_at(ExprId e, ExprId x, ExprId point) const {
    return series::is_zero_coefficient(
        pool_, simp(fold_zero_roots(simp(pool_.substitute(e, {{x, point}})))));
  }

  // L'Hôpital's rule for 0/0: the limit of N′/D′, when it exists, is the
  // limit of N/D. Nothing when the form is not 0/0 or the derivatives do not
  // change it.
  std::optional<Result> lhopital(ExprId e, ExprId x, ExprId point, LimitDirection dir,
                                 std::uint32_t depth) {
    auto [n, d] = split_numer_denom(e);
    if (d == one_ || simp(n) == simp(d)) return std::nullopt;
    if (!vanishes_at(n, x, point) || !vanishes_at(d, x, point)) return std::nullopt;
    auto a = diff::diff(n, x, pool_);
    auto b = diff::diff(d, x, pool_);
    if (!a) return Result(std::unexpected(limit_error::Diff{a.error()}));
    if (!b) return Result(std::unexpected(limit_error::Diff{b.error()}));
    if (a->value == n && b->value == d) return std::nullopt;
    const ExprId q = simp(pool_.mul({a->value, pool_.pow(b->value, pool_.integer(-1))}));
    return limit(q, x, point, dir, depth + 1);
  }

  // --- branch cuts ---------------------------------------------------------

  bool real_path(ExprId e, ExprId x) const { return gruntz::real_path(pool_, e, x); }

  // +1 or −1: the side of the cut the argument g comes from as x tends to
  // the point from `side`, read off the first term of g's series that moves
  // it across the cut's axis; 0: it runs along the axis; nothing: undecided.
  std::optional<int> approach(ExprId g, ExprId x, ExprId point, int side, calc::CutAxis axis) {
    const ExprId t = pool_.symbol("__sxp", Domain::Real);
    // At +∞ the argument is read in t = 1/x, from above.
    const ExprId moved = calc::is_pos_infinity(pool_, point)
                             ? pool_.pow(t, pool_.integer(-1))
                             : pool_.add({point, side > 0 ? t : neg(t)});
    const ExprId at = simp(pool_.substitute(g, {{x, moved}}));
    series::Expander ex = expander(t);
    auto tr = ex.expand(at, 12);
    if (ex.stop() && ex.stop()->budget) budget::stop(*ex.stop()->budget);
    if (!tr) return std::nullopt;
    for (std::size_t k = 0; k < tr->coeffs.size(); ++k) {
      if (tr->val + static_cast<std::int64_t>(k) <= 0) continue;
      auto s = calc::crossing_sign(pool_, simp(tr->coeffs[k]), axis);
      if (!s) return std::nullopt;
      if (*s != 0) return s;
    }
    return std::nullopt;
  }

  // For g that grows without bound near the point: 0 when its leading term
  // is not a negative real multiple (no cut of log or powers is met), ±1 the
  // sign of the first term that moves it off the negative axis, nothing
  // when undecided.
  std::optional<int> far_side(ExprId g, ExprId x, ExprId point, int side) {
    const ExprId t = pool_.symbol("__sxp", Domain::Real);
    const ExprId moved = calc::is_pos_infinity(pool_, point)
                             ? pool_.pow(t, pool_.integer(-1))
                             : pool_.add({point, side > 0 ? t : neg(t)});
    series::Expander ex = expander(t);
    auto tr = ex.expand(simp(pool_.substitute(g, {{x, moved}})), 8);
    if (ex.stop() && ex.stop()->budget) budget::stop(*ex.stop()->budget);
    if (!tr) return std::nullopt;
    std::size_t k = 0;
    while (k < tr->coeffs.size() && series::is_zero_coefficient(pool_, tr->coeffs[k])) ++k;
    if (k == tr->coeffs.size()) return std::nullopt;
    if (tr->val + static_cast<std::int64_t>(k) >= 0) return 0;
    const ExprId lead = simp(tr->coeffs[k]);
    auto im = calc::crossing_sign(pool_, lead, calc::CutAxis::Real);
    auto re = calc::crossing_sign(pool_, lead, calc::CutAxis::Imaginary);
    if (!im || !re) return std::nullopt;
    if (*im != 0 || *re >= 0) return 0;
    for (++k; k < tr->coeffs.size(); ++k) {
      auto s = calc::crossing_sign(pool_, simp(tr->coeffs[k]), calc::CutAxis::Real);
      if (!s) return std::nullopt;
      if (*s != 0) return s;
    }
    return std::nullopt;
  }

  std::map<std::tuple<ExprId, ExprId, ExprId, int>, ExprId> cut_memo_;

  // e with every function whose argument tends into its branch cut replaced
  // by the form that agrees with it on the side the argument comes from (x
  // tending to the point from `side`). Refuses when the side is undecided.
  std::expected<ExprId, LimitError> resolve_cuts(ExprId e, ExprId x, ExprId point, int side,
                                                 std::uint32_t depth) {
    if (!pool_.occurs(e, x)) return e;
    const auto key = std::tuple{e, x, point, side};
    if (auto it = cut_memo_.find(key); it != cut_memo_.end()) return it->second;
    if (depth > kMaxDepth) return std::unexpected(limit_error::DepthExceeded{});
    std::vector<ExprId> kids;
    bool changed = false;
    for (ExprId c : pool_.children(e)) {
      auto k = resolve_cuts(c, x, point, side, depth + 1);
      if (!k) return k;
      changed = changed || *k != c;
      kids.push_back(*k);
    }
    ExprId r = changed ? expr::with_all_children(pool_, e, kids) : e;
    auto resolved = resolve_node(r, x, point, side, depth);
    if (!resolved) return resolved;
    cut_memo_.emplace(key, *resolved);
    return resolved;
  }

  std::expected<ExprId, LimitError> resolve_node(ExprId r, ExprId x, ExprId point, int side,
                                                 std::uint32_t depth) {
    auto axis = calc::cut_axis(pool_, r);
    if (!axis) return r;
    auto p = pool_.as_pow(r);
    const ExprId g = p ? p->first : pool_.func_view(r)->args[0];
    if (!pool_.occurs(g, x)) return r;
    if (*axis == calc::CutAxis::Real && real_path(g, x)) return r;
    const std::string name = p ? std::string("a power") : std::string(pool_.func_view(r)->head.name());
    auto a = limit(g, x, point, side > 0 ? LimitDirection::Plus : LimitDirection::Minus, depth + 1);
    if (a && !is_inf(*a) && pool_.occurs(*a, x)) return r;
    if (!a) {
      if (a.error().is<limit_error::Budget>()) return std::unexpected(a.error());
      return r;  // the later rules meet the same argument
    }
    if (calc::is_pos_infinity(pool_, *a)) return r;
    if (is_inf(*a)) {
      // log and powers of an argument that grows along the negative axis:
      // their forms hold on a whole half-plane, so the side still decides.
      if (name != "log" && name != "sqrt" && name != "a power") return r;
      auto s = far_side(g, x, point, side);
      if (!s)
        return std::unexpected(limit_error::NotComputable{
            "the argument of " + name + " grows along its branch cut, and from which side of "
            "the cut it comes cannot be decided"});
      if (*s == 0) return r;
      auto form = calc::one_side_form(
          pool_, r, calc::CutSite{calc::CutVerdict::On, calc::CutAxis::Real, 0, true}, *s);
      return form ? *form : r;
    }
    // Off the real axis with a parameter in the point: whether the point is
    // on the cut depends on the parameter's value (log(y + i·x) at 0).
    if (!real_path(g, x) && calc::has_symbol(pool_, *a) && has_parameter(*a))
      return std::unexpected(limit_error::NotComputable{
          "whether the argument of " + name +
          " tends to a point on its branch cut depends on the values of the parameters"});
    const calc::CutSite site = calc::locate(pool_, r, *a);
    if (site.verdict == calc::CutVerdict::Off) return r;
    const std::string from = side > 0 ? "above" : "below";
    if (site.verdict == calc::CutVerdict::Undecided)
      return std::unexpected(limit_error::NotComputable{
          "cannot decide whether the argument of " + name +
          " tends to a point on its branch cut"});
    auto s = approach(g, x, point, side, site.axis);
    if (!s)
      return std::unexpected(limit_error::NotComputable{
          "the argument of " + name + " tends to a point on its branch cut, and from which side "
          "of the cut it comes as the variable tends to the point from " + from +
          " cannot be decided"});
    if (*s == 0) return r;
    auto form = calc::one_side_form(pool_, r, site, *s);
    if (!form)
      return std::unexpected(limit_error::NotComputable{
          "the argument of " + name + " tends to a point on its branch cut from off the cut, "
          "where no one-sided value of " + name + " is known"});
    return *form;
  }

  bool has_parameter(ExprId e) const {
    return found_below(
        pool_, e, [](ExprId) { return true; },
        [&](ExprId n) {
          auto sym = pool_.symbol_view(n);
          return sym && sym->name != "pi" && sym->name != "E" && !pool_.is_imaginary_unit(n);
        });
  }

  // A two-sided limit across a branch cut: the two one-sided limits, which
  // must agree.
  Result across_cut(ExprId e, ExprId x, ExprId point, std::uint32_t depth) {
    Result plus = limit(e, x, point, LimitDirection::Plus, depth + 1);
    if (!plus) return plus;
    Result minus = limit(e, x, point, LimitDirection::Minus, depth + 1);
    if (!minus) return minus;
    if (*plus == *minus) return plus;
    if (!is_inf(*plus) && !is_inf(*minus) &&
        series::is_zero_coefficient(pool_, pool_.add({*plus, neg(*minus)})))
      return plus;
    return std::unexpected(limit_error::TwoSidedPole{
        "two-sided limit does not exist: the limits from above and from below differ, since an "
        "argument crosses the branch cut of its function at this point; pass direction Plus or "
        "Minus",
        ""});
  }

  Result at_point(ExprId e, ExprId x, ExprId point, LimitDirection dir, std::uint32_t depth) {
    if (dir == LimitDirection::TwoSided) {
      auto up = resolve_cuts(e, x, point, 1, depth);
      if (!up) return std::unexpected(up.error());
      auto down = resolve_cuts(e, x, point, -1, depth);
      if (!down) return std::unexpected(down.error());
      if (*up != e || *down != e) return across_cut(e, x, point, depth);
    } else {
      auto r = resolve_cuts(e, x, point, dir == LimitDirection::Plus ? 1 : -1, depth);
      if (!r) return std::unexpected(r.error());
      e = *r;
    }
    Result r = at_point_by_series(e, x, point, dir, depth);
    if (r || !r.error().is<limit_error::NotComputable>()) return r;
    // A chain of quotients that never settles ends at the depth bound; that
    // failure says no more than the first one.
    if (auto l = lhopital(e, x, point, dir, depth);
        l && (*l || l->error().is<limit_error::Budget>()))
      return *l;
    return r;
  }

  Result at_point_by_series(ExprId e, ExprId x, ExprId point, LimitDirection dir,
                            std::uint32_t depth) {
    if (auto v = direct_substitution(e, x, point)) return *v;
    if (dir == LimitDirection::Plus) return one_sided(e, x, point, 1, depth);
    if (dir == LimitDirection::Minus) return one_sided(e, x, point, -1, depth);
    if (auto lead = leading_at(e, x, point, 1))
      return from_leading(lead->first, lead->second, LimitDirection::TwoSided);
    Result plus = real_side(e, x, point, 1) ? one_sided(e, x, point, 1, depth) : not_computable();
    Result minus =
        real_side(e, x, point, -1) ? one_sided(e, x, point, -1, depth) : not_computable();
    if (plus && minus) {
      if (*plus == *minus) return plus;
      if (!is_inf(*plus) && !is_inf(*minus) &&
          series::is_zero_coefficient(pool_, pool_.add({*plus, neg(*minus)})))
        return plus;
      if (is_inf(*plus) || is_inf(*minus)) return std::unexpected(limit_error::TwoSidedPole{});
      return not_computable();
    }
    for (const Result* r : {&plus, &minus})
      if (!*r && (*r).error().is<limit_error::Budget>()) return *r;
    if ((plus && is_inf(*plus)) || (minus && is_inf(*minus)))
      return std::unexpected(limit_error::TwoSidedPole{});
    return !plus ? plus : minus;
  }

  // --- +∞ -----------------------------------------------------------------

  // Only exp and log stay: powers with a varying exponent become exp·log,
  // hyperbolic functions exponentials, and log(exp(a)), exp(log(a)) fold.
  ExprId normalize(ExprId e, ExprId x) const {
    std::unordered_map<ExprId, ExprId> memo;
    return normalize_rec(e, x, memo);
  }
  ExprId normalize_rec(ExprId e, ExprId x, std::unordered_map<ExprId, ExprId>& memo) const {
    if (!pool_.occurs(e, x)) return e;
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    auto each = [&](std::span<const ExprId> operands) {
      std::vector<ExprId> ops;
      for (ExprId c : operands) ops.push_back(normalize_rec(c, x, memo));
      return ops;
    };
    const ExprId r = visit(
        pool_, e, [&](const view::Add& a) { return pool_.add(each(a.terms)); },
        [&](const view::Mul& m) { return pool_.mul(each(m.factors)); },
        [&](const view::Pow& p) {
          const ExprId nb = normalize_rec(p.base, x, memo), np = normalize_rec(p.exp, x, memo);
          return pool_.occurs(np, x)
                     ? pool_.func(fn::exp(), {pool_.mul({np, pool_.func(fn::log(), {nb})})})
                     : pool_.pow(nb, np);
        },
        [&](const view::Func& f) { return normalize_func(f, each(f.args), x, memo); },
        [&](const auto&) { return e; });
    memo.emplace(e, r);
    return r;
  }

  // A function of normalised arguments: the hyperbolic functions, roots and
  // log(exp(a)), exp(log(a)) rewritten.
  ExprId normalize_func(const view::Func& f, std::vector<ExprId> args, ExprId x,
                        std::unordered_map<ExprId, ExprId>& memo) const {
    const std::string_view name = f.head.name();
    if (args.size() != 1) return pool_.func(f.head, std::move(args));
    const ExprId a = args[0];
    auto inner = pool_.func_view(a);
    const ExprId ea = pool_.func(fn::exp(), {a});
    const ExprId ema = pool_.func(fn::exp(), {neg(a)});
    const ExprId half = pool_.rational(1, 2);
    auto power = pool_.as_pow(a);
    if (name == "log" && inner && inner->head == fn::exp() && inner->args.size() == 1)
      return inner->args[0];
    if (name == "log" && power && positive_at_infinity(power->first, x)) {
      // log(b^k) = k·log(b) for b > 0.
      return normalize_rec(pool_.mul({power->second, pool_.func(fn::log(), {power->first})}), x,
                           memo);
    }
    if (name == "exp" && inner && inner->head == fn::log() && inner->args.size() == 1)
      return inner->args[0];
    if (name == "sqrt") return pool_.pow(a, half);
    if (name == "cbrt") return pool_.pow(a, pool_.rational(1, 3));
    if (name == "sinh") return pool_.mul({half, pool_.add({ea, neg(ema)})});
    if (name == "cosh") return pool_.mul({half, pool_.add({ea, ema})});
    if (name == "tanh")
      return pool_.mul(
          {pool_.add({ea, neg(ema)}), pool_.pow(pool_.add({ea, ema}), pool_.integer(-1))});
    return pool_.func(f.head, std::move(args));
  }

  // Positive for every large x: the variable, exp of anything real, and
  // products and positive powers of such.
  bool positive_at_infinity(ExprId b, ExprId x) const {
    if (b == x) return true;
    if (auto f = pool_.func_view(b); f && f->head == fn::exp()) return true;
    if (auto m = pool_.as_mul(b)) {
      for (ExprId c : *m)
        if (!positive_at_infinity(c, x) && calc::definite_sign(pool_, c) <= 0) return false;
      return true;
    }
    if (auto p = pool_.as_pow(b)) return positive_at_infinity(p->first, x);
    return !pool_.occurs(b, x) && calc::definite_sign(pool_, b) > 0;
  }

  bool has_exp_or_log(ExprId e, ExprId x) const {
    return found_below(
        pool_, e, [&](ExprId n) { return pool_.occurs(n, x); },
        [&](ExprId n) {
          auto f = pool_.func_view(n);
          return f && (f->head == fn::exp() || f->head == fn::log());
        });
  }

  // Limits at +∞ already found in this run, by expression: the comparisons of
  // growth classes ask for the limits of the same exponents again and again.
  // Only values are kept; an error is found again, as budget stops must be.
  std::unordered_map<ExprId, std::pair<ExprId, ExprId>> at_inf_memo_;  // e → (x, value)

  Result at_infinity(ExprId e, ExprId x, std::uint32_t depth) {
    if (auto it = at_inf_memo_.find(e); it != at_inf_memo_.end() && it->second.first == x)
      return it->second.second;
    Result r = at_infinity_uncached(e, x, depth);
    if (r) at_inf_memo_.emplace(e, std::pair{x, *r});
    return r;
  }

  // erf, erfc and Γ of a growing argument are first taken as they stand (erf
  // as a bounded coefficient, which reads differences of erf at nearby
  // arguments); when that finds nothing, once more in the forms of
  // unfold_at_infinity, for the whole nested computation.
  bool unfold_special_ = false;

  bool has_special(ExprId e, ExprId x) const {
    return found_below(
        pool_, e, [&](ExprId n) { return pool_.occurs(n, x); },
        [&](ExprId n) {
          auto f = pool_.func_view(n);
          if (!f) return false;
          const std::string_view name = f->head.name();
          return name == "erf" || name == "erfc" || name == "gamma";
        });
  }

  Result at_infinity_uncached(ExprId e, ExprId x, std::uint32_t depth) {
    Result r = at_infinity_once(e, x, depth);
    if (!r && !unfold_special_ && r.error().is<limit_error::NotComputable>() && has_special(e, x)) {
      unfold_special_ = true;
      r = at_infinity_once(e, x, depth);
      unfold_special_ = false;
    }
    if (r || !r.error().is<limit_error::NotComputable>()) return r;
    if (auto t = termwise(e, x, depth + 1)) return *t;
    return r;
  }

  // The last resort at +∞: a sum whose terms all have limits, none two
  // infinities of opposite signs, tends to their sum; a product is first
  // multiplied out over its first sum (x·(1 + sin(x)/x) is x + sin(x)).
  std::optional<Result> termwise(ExprId e, ExprId x, std::uint32_t depth) {
    if (depth > kMaxDepth) return std::nullopt;
    ExprId f = simp(e);
    if (pool_.kind(f) == NodeKind::Mul) {
      const IdList factors = pool_.children(f);
      std::vector<ExprId> rest(factors.begin(), factors.end());
      auto sum = std::find_if(rest.begin(), rest.end(), [&](ExprId c) {
        return pool_.kind(c) == NodeKind::Add && pool_.occurs(c, x);
      });
      if (sum == rest.end()) return std::nullopt;
      const IdList terms = pool_.children(*sum);
      rest.erase(sum);
      std::vector<ExprId> spread;
      for (ExprId t : terms) {
        std::vector<ExprId> product = rest;
        product.push_back(t);
        spread.push_back(pool_.mul(std::move(product)));
      }
      f = pool_.add(std::move(spread));
    }
    if (pool_.kind(f) != NodeKind::Add) return std::nullopt;
    std::vector<ExprId> finite;
    int infinite = 0;
    for (ExprId t : pool_.children(f)) {
      auto l = limit(t, x, inf_, LimitDirection::TwoSided, depth + 1);
      if (!l) {
        if (l.error().is<limit_error::Budget>() || l.error().is<limit_error::DepthExceeded>())
          return l;
        return std::nullopt;
      }
      const int s =
          calc::is_pos_infinity(pool_, *l) ? 1 : (calc::is_neg_infinity(pool_, *l) ? -1 : 0);
      if (s != 0 && infinite == -s) return std::nullopt;
      if (s != 0)
        infinite = s;
      else
        finite.push_back(*l);
    }
    if (infinite != 0) {
      // ±∞ plus a part that is not real (log(i/y) = log(i) − log(y)) is no
      // real infinity.
      for (ExprId f : finite)
        if (calc::crossing_sign(pool_, simp(f), calc::CutAxis::Real) != 0)
          return std::nullopt;
      return Result(signed_inf(infinite));
    }
    return constant_value(pool_.add(std::move(finite)));
  }

  Result at_infinity_once(ExprId e, ExprId x, std::uint32_t depth) {
    if (depth > kMaxDepth) return std::unexpected(limit_error::DepthExceeded{});
    if (auto s = work_check(); !s) return std::unexpected(s.error());
    auto unfolded = unfold_at_infinity(normalize(simp(e), x), x, depth + 1);
    if (!unfolded) return std::unexpected(unfolded.error());
    const ExprId f = *unfolded;
    if (!pool_.occurs(f, x)) return constant_value(f);
    if (auto r = bounded_part(f, x, depth + 1)) return *r;
    if (!has_exp_or_log(f, x)) {
      // Algebraic and trigonometric forms: the series in 1/x from above.
      const ExprId t = pool_.symbol("__lt_reg", Domain::Positive);
      const ExprId g = pool_.substitute(f, {{x, pool_.pow(t, pool_.integer(-1))}});
      series::Expander ex = expander(t);
      auto lead = ex.leading(g, 16);
      if (ex.stop() && ex.stop()->budget) budget::stop(*ex.stop()->budget);
      if (lead) return from_leading(lead->first, lead->second, LimitDirection::Plus);
    }
    auto lead = mrv_leading(f, x, depth + 1);
    if (!lead) return std::unexpected(lead.error());
    const auto [k, c] = *lead;
    if (k > 0) return zero_;
    if (k == 0) return limit(c, x, inf_, LimitDirection::TwoSided, depth + 1);
    auto s = sign_at_infinity(c, x, depth + 1);
    if (!s) return std::unexpected(s.error());
    return signed_inf(*s);
  }

  // Functions of an argument a → ±∞ in forms the growth comparison reads:
  // atan(a) = ±π/2 − atan(1/a); erf and erfc through exp(−a²) and the tail
  // of erfc; Γ(a) for a → +∞ through Stirling's form of log Γ.
  std::expected<ExprId, LimitError> unfold_at_infinity(ExprId e, ExprId x, std::uint32_t depth) {
    if (!pool_.occurs(e, x)) return e;
    std::vector<ExprId> kids;
    bool changed = false;
    for (ExprId c : pool_.children(e)) {
      auto k = unfold_at_infinity(c, x, depth);
      if (!k) return k;
      changed = changed || *k != c;
      kids.push_back(*k);
    }
    ExprId r = e;
    if (changed) r = expr::with_all_children(pool_, e, kids);
    auto f = pool_.func_view(r);
    if (!f || f->args.size() != 1) return r;
    const std::string_view name = f->head.name();
    if (name != "atan" &&
        (!unfold_special_ || (name != "erf" && name != "erfc" && name != "gamma")))
      return r;
    const ExprId a = f->args[0];
    auto l = limit(a, x, inf_, LimitDirection::TwoSided, depth + 1);
    if (!l || !is_inf(*l)) return r;
    const bool up = calc::is_pos_infinity(pool_, *l);
    if (name == "atan") {
      const ExprId half_pi =
          pool_.mul({pool_.rational(up ? 1 : -1, 2), walk::pi(pool_)});
      return pool_.add({half_pi, neg(pool_.func("atan", {pool_.pow(a, pool_.integer(-1))}))});
    }
    if (name == "gamma") {
      if (!up) return r;  // poles all the way down: no limit, no growth class
      const ExprId log_a = pool_.func(fn::log(), {a});
      const ExprId stirling = pool_.add(
          {pool_.mul({pool_.add({a, pool_.rational(-1, 2)}), log_a}), neg(a),
           pool_.mul({pool_.rational(1, 2),
                      pool_.func(fn::log(), {pool_.mul({pool_.integer(2),
                                                        walk::pi(pool_)})})}),
           pool_.func(series::kLogGammaTail, {a})});
      return pool_.func(fn::exp(), {stirling});
    }
    // erfc(b) = exp(−b²)·tail(b) for b = ±a → +∞; erf = 1 − erfc; both odd
    // or reflected for a → −∞: erf(a) = −erf(−a), erfc(a) = 2 − erfc(−a).
    const ExprId b = up ? a : neg(a);
    const ExprId small = pool_.mul({pool_.func(fn::exp(), {neg(pool_.pow(b, pool_.integer(2)))}),
                                    pool_.func(series::kErfcTail, {b})});
    if (name == "erfc") return up ? small : pool_.add({pool_.integer(2), neg(small)});
    const ExprId erf_b = pool_.add({one_, neg(small)});
    return up ? erf_b : neg(erf_b);
  }

  // Real and bounded for real x: constants, sin, cos, atan, tanh and erf of
  // anything, and sums, products and positive integer powers of these.
  bool bounded(ExprId e, ExprId x) const {
    if (!pool_.occurs(e, x)) return !calc::has_zero_division(pool_, e);
    auto all_bounded = [&](std::span<const ExprId> ops) {
      for (ExprId c : ops)
        if (!bounded(c, x)) return false;
      return true;
    };
    return visit(
        pool_, e, [&](const view::Add& a) { return all_bounded(a.terms); },
        [&](const view::Mul& m) { return all_bounded(m.factors); },
        [&](const view::Pow& p) {
          auto n = pool_.as_integer(p.exp);
          return n && n->sign() > 0 && bounded(p.base, x);
        },
        [&](const view::Func& f) {
          const std::string_view name = f.head.name();
          return f.args.size() == 1 && real_form(f.args[0]) &&
                 (name == "sin" || name == "cos" || name == "atan" || name == "tanh" ||
                  name == "erf");
        },
        [](const auto&) { return false; });
  }

  // Real for every real value of its symbols: symbols of a real domain,
  // rationals, sums, products, integer powers, and exp, sin, cos and atan of
  // such. sin(I·x) or sin(sqrt(-x)) grow; they are not read as bounded.
  bool real_form(ExprId e) const {
    if (pool_.as_rational(e)) return true;
    if (auto sym = pool_.symbol_view(e)) return sym->domain != Domain::Complex && sym->name != "I";
    auto all_real = [&](std::span<const ExprId> ops) {
      for (ExprId c : ops)
        if (!real_form(c)) return false;
      return true;
    };
    return visit(
        pool_, e, [&](const view::Add& a) { return all_real(a.terms); },
        [&](const view::Mul& m) { return all_real(m.factors); },
        [&](const view::Pow& p) { return pool_.as_integer(p.exp) && real_form(p.base); },
        [&](const view::Func& f) {
          const std::string_view name = f.head.name();
          return f.args.size() == 1 &&
                 (name == "exp" || name == "sin" || name == "cos" || name == "atan") &&
                 real_form(f.args[0]);
        },
        [](const auto&) { return false; });
  }
  bool has_trig(ExprId e, ExprId x) const {
    return found_below(
        pool_, e, [&](ExprId n) { return pool_.occurs(n, x); },
        [&](ExprId n) {
          auto f = pool_.func_view(n);
          return f && (f->head.name() == "sin" || f->head.name() == "cos");
        });
  }

  // A bounded factor with sin or cos in it (an oscillation the growth
  // comparison cannot read) times a part that tends to 0 tends to 0; a
  // bounded term plus a part that tends to ±∞ tends there too. Nothing when
  // the form does not split so.
  std::optional<Result> bounded_part(ExprId e, ExprId x, std::uint32_t depth) {
    const NodeKind k = pool_.kind(e);
    if (k != NodeKind::Add && k != NodeKind::Mul) return std::nullopt;
    std::vector<ExprId> rest;
    bool found = false;
    for (ExprId c : pool_.children(e)) {
      if (pool_.occurs(c, x) && has_trig(c, x) && bounded(c, x))
        found = true;
      else
        rest.push_back(c);
    }
    if (!found || rest.empty()) return std::nullopt;
    const ExprId r = k == NodeKind::Add ? pool_.add(std::move(rest)) : pool_.mul(std::move(rest));
    auto l = limit(r, x, inf_, LimitDirection::TwoSided, depth + 1);
    if (!l) {
      if (l.error().is<limit_error::Budget>() || l.error().is<limit_error::DepthExceeded>())
        return l;
      return std::nullopt;
    }
    if (k == NodeKind::Mul && series::is_zero_coefficient(pool_, *l)) return Result(zero_);
    if (k == NodeKind::Add && is_inf(*l)) return l;
    return std::nullopt;
  }

  // +1 or −1: the sign of c for all large x.
  std::expected<int, LimitError> sign_at_infinity(ExprId c, ExprId x, std::uint32_t depth) {
    if (depth > kMaxDepth) return std::unexpected(limit_error::DepthExceeded{});
    if (!pool_.occurs(c, x)) {
      const int s = calc::definite_sign(pool_, simp(c));
      if (s == 0) return std::unexpected(limit_error::NotComputable{});
      return s;
    }
    auto l = limit(c, x, inf_, LimitDirection::TwoSided, depth + 1);
    if (!l) return std::unexpected(l.error());
    if (calc::is_pos_infinity(pool_, *l)) return 1;
    if (calc::is_neg_infinity(pool_, *l)) return -1;
    if (!series::is_zero_coefficient(pool_, *l)) {
      const int s = calc::definite_sign(pool_, *l);
      if (s == 0) return std::unexpected(limit_error::NotComputable{});
      return s;
    }
    auto lead = mrv_leading(normalize(simp(c), x), x, depth + 1);
    if (!lead) return std::unexpected(lead.error());
    return sign_at_infinity(lead->second, x, depth + 1);
  }

  // --- most rapidly varying subexpressions ---------------------------------

  struct Mrv {
    std::vector<ExprId> items;  // x itself, or exp(g) with g → ±∞
  };

  // log of an mrv element: log x for x, g for exp(g).
  ExprId log_of(ExprId item, ExprId x) const {
    if (item == x) return pool_.func(fn::log(), {x});
    return pool_.func_view(item)->args[0];
  }

  // −1: a grows more slowly, 0: same class, +1: a grows faster.
  std::expected<int, LimitError> compare(ExprId a, ExprId b, ExprId x, std::uint32_t depth) {
    const ExprId q = simp(pool_.mul({log_of(a, x), pool_.pow(log_of(b, x), pool_.integer(-1))}));
    auto l = limit(q, x, inf_, LimitDirection::TwoSided, depth + 1);
    if (!l) return std::unexpected(l.error());
    if (is_inf(*l)) return 1;
    if (series::is_zero_coefficient(pool_, *l)) return -1;
    return 0;
  }

  std::expected<Mrv, LimitError> max_of(Mrv a, Mrv b, ExprId x, std::uint32_t depth) {
    if (a.items.empty()) return b;
    if (b.items.empty()) return a;
    for (ExprId i : a.items)
      if (std::find(b.items.begin(), b.items.end(), i) != b.items.end()) return merged(a, b);
    auto c = compare(a.items[0], b.items[0], x, depth);
    if (!c) return std::unexpected(c.error());
    if (*c > 0) return a;
    if (*c < 0) return b;
    return merged(a, b);
  }
  static Mrv merged(Mrv a, const Mrv& b) {
    for (ExprId i : b.items)
      if (std::find(a.items.begin(), a.items.end(), i) == a.items.end()) a.items.push_back(i);
    return a;
  }

  std::expected<Mrv, LimitError> mrv(ExprId e, ExprId x, std::uint32_t depth) {
    if (depth > kMaxDepth) return std::unexpected(limit_error::DepthExceeded{});
    if (!pool_.occurs(e, x)) return Mrv{};
    if (e == x) return Mrv{{x}};
    using R = std::expected<Mrv, LimitError>;
    auto of_operands = [&](std::span<const ExprId> ops) -> R {
      Mrv acc;
      for (ExprId c : ops) {
        auto m = mrv(c, x, depth + 1);
        if (!m) return m;
        auto next = max_of(std::move(acc), std::move(*m), x, depth + 1);
        if (!next) return next;
        acc = std::move(*next);
      }
      return acc;
    };
    return visit(
        pool_, e, [&](const view::Add& a) { return of_operands(a.terms); },
        [&](const view::Mul& m) { return of_operands(m.factors); },
        [&](const view::Func& f) -> R {
          if (f.head == fn::exp() && f.args.size() == 1) {
            auto inner = mrv(f.args[0], x, depth + 1);
            if (!inner) return inner;
            auto l = limit(f.args[0], x, inf_, LimitDirection::TwoSided, depth + 1);
            if (!l) return std::unexpected(l.error());
            if (!is_inf(*l)) return inner;
            return max_of(Mrv{{e}}, std::move(*inner), x, depth + 1);
          }
          if (f.head != fn::log() && !bounded_head(f.head.name()) && !tail_head(f.head.name())) {
            // Growth of other functions at infinity is unknown here: such a
            // factor is no coefficient of lower class.
            for (ExprId a : f.args) {
              if (!pool_.occurs(a, x)) continue;
              auto l = limit(a, x, inf_, LimitDirection::TwoSided, depth + 1);
              if (!l || is_inf(*l)) return std::unexpected(limit_error::NotComputable{});
            }
          }
          return of_operands(f.args);
        },
        [&](const view::Pow& p) { return mrv(p.base, x, depth + 1); },
        [](const auto&) -> R { return std::unexpected(limit_error::NotComputable{}); });
  }

  // The leading term c·ω^k of e at +∞, ω → 0+ the chosen most rapidly
  // varying quantity; c grows more slowly than any power of ω.
  std::expected<std::pair<std::int32_t, ExprId>, LimitError> mrv_leading(ExprId e, ExprId x,
                                                                         std::uint32_t depth) {
    if (nesting_ >= kMaxNesting) return std::unexpected(limit_error::NotComputable{});
    NestGuard nest(nesting_);
    if (depth > kMaxDepth) return std::unexpected(limit_error::DepthExceeded{});
    if (auto s = work_check(); !s) return std::unexpected(s.error());
    auto omega = mrv(e, x, depth + 1);
    if (!omega) return std::unexpected(omega.error());
    if (omega->items.empty()) return std::pair{0, e};
    std::vector<ExprId> items = omega->items;
    if (std::find(items.begin(), items.end(), x) != items.end()) {
      // Move up one level: x ↦ exp(x) leaves the limit unchanged, and the
      // set moves with the expression, so it is not compared again.
      const std::unordered_map<ExprId, ExprId> up{{x, pool_.func(fn::exp(), {x})}};
      e = normalize(pool_.substitute(e, up), x);
      for (ExprId& item : items) item = normalize(pool_.substitute(item, up), x);
    }
    return rewrite_leading(e, x, std::move(items), depth + 1);
  }

  std::expected<std::pair<std::int32_t, ExprId>, LimitError> rewrite_leading(
      ExprId e, ExprId x, std::vector<ExprId> items, std::uint32_t depth) {
    for (ExprId item : items) {
      auto f = pool_.func_view(item);
      if (!f || f->head != fn::exp() || f->args.size() != 1)
        return std::unexpected(limit_error::NotComputable{});
    }
    // ω = exp(∓g) of the shallowest element, so that ω → 0+.
    std::sort(items.begin(), items.end(),
              [&](ExprId a, ExprId b) { return pool_.depth(a) > pool_.depth(b); });
    const ExprId chosen = items.back();
    const ExprId g = pool_.func_view(chosen)->args[0];
    auto lg = limit(g, x, inf_, LimitDirection::TwoSided, depth + 1);
    if (!lg) return std::unexpected(lg.error());
    const ExprId h = calc::is_pos_infinity(pool_, *lg) ? simp(neg(g)) : g;  // log ω
    std::vector<BigRat> cs;
    for (ExprId item : items) {
      const ExprId gi = pool_.func_view(item)->args[0];
      auto c = limit(simp(pool_.mul({gi, pool_.pow(h, pool_.integer(-1))})), x, inf_,
                     LimitDirection::TwoSided, depth + 1);
      if (!c) return std::unexpected(c.error());
      auto q = pool_.as_rational(*c);
      if (!q || q->is_zero()) return std::unexpected(limit_error::NotComputable{});
      cs.push_back(*q);
    }
    // A common denominator d makes every exponent an integer in ω^(1/d).
    BigInt d(1);
    for (const BigRat& c : cs) {
      d.lcm_assign(c.den());
      if (d.bit_length() > 20) return std::unexpected(limit_error::NotComputable{});
    }
    const ExprId w = pool_.symbol("__lt_reg", Domain::Positive);
    // Roots of ω-powers (√(e^x) = ω^(−1/2)) have no Laurent series in ω;
    // in a root of ω they do, so a failed expansion is tried again there.
    for (long root : {1L, 2L, 3L, 4L, 6L}) {
      const BigInt dd = d * BigInt(root);
      const ExprId log_w = simp(pool_.mul({pool_.number(BigRat(BigInt(1), dd)), h}));
      ExprId rewritten = e;
      for (std::size_t i = 0; i < items.size(); ++i) {
        const BigRat ci = cs[i] * BigRat(dd);
        const ExprId gi = pool_.func_view(items[i])->args[0];
        const ExprId rest = simp(pool_.add({gi, pool_.mul({pool_.number(-ci), log_w})}));
        const ExprId power = pool_.pow(w, pool_.number(ci));
        const ExprId image = series::is_zero_coefficient(pool_, rest)
                                 ? power
                                 : pool_.mul({power, pool_.func(fn::exp(), {rest})});
        rewritten = pool_.substitute(rewritten, {{items[i], image}});
      }
      rewritten = simp(rewritten);
      series::Expander ex = expander(w, log_w);
      auto lead = ex.leading(rewritten, 16);
      if (ex.stop() && ex.stop()->budget)
        return std::unexpected(limit_error::Budget{*ex.stop()->budget});
      if (ex.stop()) return std::unexpected(limit_error::DepthExceeded{});
      if (!lead || pool_.occurs(lead->second, w)) continue;
      return *lead;
    }
    return std::unexpected(limit_error::NotComputable{});
  }
};

// Samples of f near p; the checks below only ever refuse a value.
struct Sampler {
  const ExprPool& pool;
  ExprId e, x;
  std::optional<double> at(double v) const {
    auto r = calc::eval(pool, e, {{x, v}});
    return r;
  }
};

std::optional<std::pair<double, double>> one_sided_estimate(const Sampler& f, double p, int side) {
  std::vector<double> kept;
  for (double h : {0.1, 0.01, 0.001, 0.0001})
    if (auto v = f.at(p + side * h); v && std::isfinite(*v)) kept.push_back(*v);
  if (kept.size() < 3) return std::nullopt;
  const double u = kept.back(), t = std::fabs(u - kept[kept.size() - 2]);
  if (t > (std::fabs(u) + 1) * 0.01) return std::nullopt;
  return std::pair{u, t};
}

// False when samples on the requested side contradict the value.
bool numeric_check(const ExprPool& pool, ExprId e, ExprId x, ExprId point, ExprId value,
                   LimitDirection dir) {
  auto p = calc::eval(pool, point, {});
  if (!p || !std::isfinite(*p)) return true;
  const Sampler f{pool, e, x};
  if (dir != LimitDirection::TwoSided) {
    // No real value on the requested side but some on the other: undefined.
    const int s = dir == LimitDirection::Plus ? 1 : -1;
    bool all_nan = true;
    for (double h : {0.1, 0.01, 0.001, 0.0001}) {
      auto v = f.at(*p + s * h);
      if (!v || !std::isnan(*v)) all_nan = false;
    }
    if (all_nan)
      for (double h : {0.1, 0.01, 0.001, 0.0001})
        if (auto v = f.at(*p - s * h); v && std::isfinite(*v)) return false;
  }
  auto lv = calc::eval(pool, value, {});
  const bool finite = lv && std::isfinite(*lv);
  const auto left = one_sided_estimate(f, *p, -1), right = one_sided_estimate(f, *p, 1);
  if (dir == LimitDirection::TwoSided && left && right &&
      std::fabs(left->first - right->first) > (left->second + right->second) * 20 + 1e-6)
    return false;
  if (!finite) return true;
  for (const auto* est : {dir != LimitDirection::Plus ? &left : nullptr,
                          dir != LimitDirection::Minus ? &right : nullptr})
    if (est != nullptr && *est &&
        std::fabs((*est)->first - *lv) > (*est)->second * 20 + (std::fabs(*lv) + 1) * 1e-6)
      return false;
  return true;
}

// An expression not real by its form, whose value grows: it tends to a real
// infinity only if its imaginary part fades on the way (log(i·x) at 0 keeps
// π/2). Samples in complex doubles; only samples that show an imaginary part
// that stays make it false.
bool real_near(const ExprPool& pool, ExprId e, ExprId x, ExprId point, LimitDirection dir) {
  std::vector<double> xs;
  const int s = dir == LimitDirection::Minus ? -1 : 1;
  if (calc::is_pos_infinity(pool, point) || calc::is_neg_infinity(pool, point)) {
    const double sg = calc::is_pos_infinity(pool, point) ? 1.0 : -1.0;
    xs = {sg * 20, sg * 40, sg * 80};  // exponentials stay within doubles
  } else {
    auto p = calc::eval(pool, point, {});
    if (!p || !std::isfinite(*p)) return true;
    for (double h : {1e-3, 1e-5, 1e-7}) xs.push_back(*p + s * h);
  }
  double last = std::numeric_limits<double>::infinity();
  for (double xv : xs) {
    auto v = eval::eval_complex(pool, e, {{x, Complex(xv, 0.0)}});
    if (!v || !std::isfinite(v->real()) || !std::isfinite(v->imag())) return true;
    // Rounding leaves a trace of an imaginary part on a real value.
    const double im = std::fabs(v->imag()) <= 1e-9 * (1.0 + std::fabs(v->real()))
                          ? 0.0
                          : std::fabs(v->imag());
    if (im > last * 1.000001) return false;
    last = im;
  }
  return last < 1e-6;
}

// A power of zero whose exponent is not a number, and that the input does
// not hold itself: 0^c is 0, 1 or a pole by the sign of c, so it is no value.
bool has_new_symbolic_zero_power(const ExprPool& pool, ExprId v, ExprId expr) {
  return walk::pre_order_children(pool, v, walk::OperandOrder::LastFirst, [&](ExprId n) {
    if (auto p = pool.as_pow(n)) {
      auto zb = pool.as_rational(simplify::simplify(p->first, pool).value);
      if (zb && zb->is_zero() && !pool.as_rational(p->second) && !pool.occurs(expr, n))
        return walk::Next::End;
    }
    return walk::Next::Into;
  });
}

bool has_float(const ExprPool& pool, ExprId e) {
  return found_below(
      pool, e, [](ExprId) { return true; },
      [&](ExprId n) { return pool.kind(n) == NodeKind::Float; });
}

// Integer powers of rationals as the rationals they are ((1/2)^-1 is 2),
// small enough to be written out.
ExprId fold_number_powers(const ExprPool& pool, ExprId e) {
  if (pool.kind(e) == NodeKind::Pow) {
    auto [b, k] = *pool.as_pow(e);
    const ExprId fb = fold_number_powers(pool, b);
    auto q = pool.as_rational(fb);
    if (q && *q == BigRat(BigInt(1)) && !calc::has_zero_division(pool, k) &&
        !pool.occurs(k, pool.pos_infinity()))
      return pool.integer(1);
    auto n = pool.as_integer(k);
    if (q && n && n->fits_i64() && std::llabs(n->to_i64()) <= 64 &&
        (q->num().bit_length() + q->den().bit_length()) * std::llabs(n->to_i64()) <= 4096)
      if (auto r = eval::rational_powi(*q, n->to_i64())) return pool.number(*r);
    return pool.pow(fb, fold_number_powers(pool, k));
  }
  if (pool.children(e).empty()) return e;
  std::vector<ExprId> kids;
  bool changed = false;
  for (ExprId c : pool.children(e)) {
    kids.push_back(fold_number_powers(pool, c));
    changed = changed || kids.back() != c;
  }
  return changed ? expr::with_all_children(pool, e, kids) : e;
}

// A part of e free of var (the largest such parts) that has no value.
bool has_undefined_constant(const ExprPool& pool, ExprId e, ExprId var) {
  bool found = false;
  walk::pre_order_children(pool, e, walk::OperandOrder::LastFirst, [&](ExprId n) {
    if (pool.as_rational(n) || pool.kind(n) == NodeKind::Symbol) return walk::Next::Over;
    if (!expr::is_free_of(pool, n, var)) return walk::Next::Into;
    if (has_singular_value(pool, n) || calc::has_zero_division(pool, n)) {
      found = true;
      return walk::Next::End;
    }
    return walk::Next::Over;
  });
  return found;
}

// Whether a value has a number: a constant at once, a value with parameters
// at one of a few sample values of them. A form without one (Γ(−2)⁻¹, which
// the simplifier keeps written out) is no limit.
bool has_number(const ExprPool& pool, ExprId v) {
  if (calc::is_pos_infinity(pool, v) || calc::is_neg_infinity(pool, v)) return true;
  std::vector<ExprId> params;
  found_below(
      pool, v, [](ExprId) { return true; },
      [&](ExprId n) {
        auto sym = pool.symbol_view(n);
        if (sym && sym->name != "pi" && !pool.is_imaginary_unit(n) &&
            std::find(params.begin(), params.end(), n) == params.end())
          params.push_back(n);
        return false;
      });
  for (double base : {0.7236, 1.3817, 2.6458}) {
    std::unordered_map<ExprId, double> at;
    ComplexBindings c;
    double next = base;
    for (ExprId q : params) {
      const double value =
          pool.symbol_view(q)->domain == Domain::Integer ? std::round(next * 3) + 1 : next;
      at.emplace(q, value);
      c.emplace(q, Complex(value, 0.0));
      next += 0.4142;
    }
    if (auto r = calc::eval(pool, v, at); r && std::isfinite(*r)) return true;
    if (eval::eval_complex_finite(pool, v, c)) return true;
    interval_eval::Context balls(128);
    for (const auto& [q, d] : at) balls.bind(q, ArbBall::from_f64(d, 128));
    balls.bind(walk::pi(pool), ArbBall::pi(128));
    if (auto b = interval_eval::eval(balls, v, pool); b && b->is_finite()) return true;
    if (params.empty()) break;
  }
  // The evaluators have no kernels for the inverse functions off the real
  // line (atanh(2) + iπ/2): a value with the imaginary unit that none of them
  // reads is left to the other checks.
  return walk::constants_used(pool, v).imaginary;
}

}  // namespace

std::expected<ExprId, LimitError> limit(const ExprPool& pool, ExprId expr, ExprId var, ExprId point,
                                        LimitDirection dir) {
  auto r = limit_checked(pool, expr, var, point, dir);
  if (!r) return std::unexpected(std::move(r.error()));
  return r->value;
}

std::expected<CheckedLimit, LimitError> limit_checked(const ExprPool& pool, ExprId expr,
                                                      ExprId var, ExprId point,
                                                      LimitDirection dir,
                                                      CandidateHook replace_candidate) {
  auto r = budget::catch_stop([&] { return Engine(pool).limit(expr, var, point, dir, 0); });
  if (!r) return std::unexpected(limit_error::Budget{r.error()});
  if (!*r) return std::unexpected(std::move(r->error()));
  ExprId v = **r;
  if (replace_candidate != nullptr) v = replace_candidate(pool, v);
  // A double that entered through a rule (a derivative's 2/√π, a constant
  // evaluated by a primitive) would pass for an exact value.
  if (has_float(pool, v) && !has_float(pool, expr))
    return std::unexpected(limit_error::NotComputable{});
  if (!calc::is_pos_infinity(pool, v) && !calc::is_neg_infinity(pool, v)) {
    v = simplify::simplify(fold_number_powers(pool, simplify::simplify(v, pool).value), pool).value;
    if (calc::has_zero_division(pool, v) || has_singular_value(pool, v) ||
        has_new_symbolic_zero_power(pool, v, expr))
      return std::unexpected(limit_error::NotComputable{});
  }
  // A constant part of the input without a value (1/(a + cos(acos(−a))),
  // Γ(−2)) leaves the expression undefined near the point, whatever the
  // rules made of the rest (x + 1/0 at +∞ is no +∞).
  if (has_undefined_constant(pool, expr, var))
    return std::unexpected(limit_error::NotComputable{
        "the expression holds a constant without a value (a division by a quantity that is "
        "zero, or a function at a pole), so it has no limit"});
  // A value still depending on the variable (through a node the engine does
  // not read), or one without a number, is not a limit.
  if (!expr::is_free_of(pool, v, var) || !has_number(pool, v))
    return std::unexpected(limit_error::NotComputable{
        "the candidate value has no numeric value (it holds a function at a pole or a "
        "division by a quantity that is zero), so it is no limit"});
  if (!numeric_check(pool, expr, var, point, v, dir))
    return std::unexpected(limit_error::NotComputable{
        "the numeric check disagrees: double samples of the expression near the point do not "
        "tend to the value the rules found, so it is refused"});
  if ((calc::is_pos_infinity(pool, v) || calc::is_neg_infinity(pool, v)) &&
      !real_path(pool, expr, var) && !real_near(pool, expr, var, point, dir))
    return std::unexpected(limit_error::NotComputable{
        "the expression grows without bound but is not real near the point, so its limit is "
        "no real infinity"});
  // The net under every rule: samples approaching the point, in balls.
  auto checked = budget::catch_stop(
      [&] { return calc::numeric_check::limit(pool, expr, var, point, dir, v); });
  if (!checked) return std::unexpected(limit_error::Budget{checked.error()});
  if (*checked == calc::numeric_check::Verdict::Disagree)
    return std::unexpected(limit_error::NotComputable{
        "the numeric check disagrees: samples of the expression approaching the point do not "
        "tend to the value the rules found, so it is refused"});
  return CheckedLimit{v, *checked == calc::numeric_check::Verdict::Agree};
}

}  // namespace vortanix::gruntz
