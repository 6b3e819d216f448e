/*
 * Evaluates expressions to complex balls and uses them to sift solution candidates.
 * eval_complex_ball and eval_node call each other down the expression, with a memo shared by all
 * lookups of one check. Polynomials are then evaluated at the resulting balls: a residual that
 * excludes 0 refutes a candidate, while one that contains 0 merely fails to refute it.
 * refuted_by_residuals applies this to partial assignments, and verify_solutions to full tuples,
 * which it also deduplicates.
 */
#include "core/solver/symbolic/complex_ball.hpp"

#include <mpfr.h>

#include <cmath>

#include "core/budget/budget.hpp"
#include "core/kernel/visit.hpp"

namespace vortanix::solver {

namespace {

ArbBall zero_ball() { return ArbBall::zero(kBallPrec); }

ArbBall mid_negated(const ArbBall& b) { return b.neg(); }

// The point 0 exactly (a radius of 0 and a midpoint whose double is 0).
bool is_exact_zero(const ArbBall& b) {
  return !b.rad().is_nan() && b.rad().is_zero() && b.mid_f64() == 0.0;
}

// This and the next three tests answer true only when the endpoint proves the sign. False means
// unproven, not the opposite: a ball [-1, 1] or one with a NaN endpoint fails all four.
bool lo_nonnegative(const ArbBall& b) {
  const BigFloat lo = b.lo();
  return !lo.is_nan() && lo.sign() >= 0;
}
bool hi_nonpositive(const ArbBall& b) {
  const BigFloat hi = b.hi();
  return !hi.is_nan() && hi.sign() <= 0;
}
bool lo_positive(const ArbBall& b) {
  const BigFloat lo = b.lo();
  return !lo.is_nan() && lo.sign() > 0;
}
bool hi_negative(const ArbBall& b) {
  const BigFloat hi = b.hi();
  return !hi.is_nan() && hi.sign() < 0;
}

// A value that does not contain 0 in some part proves a non-zero residual;
// a part that is not finite proves nothing either way.
enum class Residual { Vanishes, NonZero, Unknown };
// Finiteness is tested first, because a part that is not finite must not count as evidence.
// Vanishes says only that both parts contain 0, which a wide ball does easily.
Residual residual_of(const ComplexBall& v) {
  if (!v.is_finite()) return Residual::Unknown;
  if (!v.re.contains_zero() || !v.im.contains_zero()) return Residual::NonZero;
  return Residual::Vanishes;
}

// The polynomial at the given balls; nothing when a slot has no ball or a
// power cannot be enclosed.
std::optional<ComplexBall> poly_at(const GbPoly& p, std::span<const std::optional<ComplexBall>> x) {
  ComplexBall acc = ComplexBall::exact_zero();
  for (const auto& [e, c] : p.terms) {
    ComplexBall t = ComplexBall::from_rational(c);
    for (std::size_t j = 0; j < e.size(); ++j) {
      // Skipped before the slot lookup, so a variable without a ball matters only in terms that
      // really use it.
      if (e[j] == 0) continue;
      if (j >= x.size() || !x[j]) return std::nullopt;
      auto w = ComplexBall::pow_int(*x[j], e[j]);
      if (!w) return std::nullopt;
      t = ComplexBall::mul(t, *w);
    }
    acc = ComplexBall::add(acc, t);
  }
  return acc;
}

// Bounds the largest possible distance between points of the two balls, not the distance of the
// midpoints. Balls wider than 2^-64 therefore never merge, even a ball with itself.
bool below_merge_gap(const ArbBall& a, const ArbBall& b) {
  const BigFloat m = ArbBall::sub(a, b).mag_upper();
  if (m.is_nan()) return false;
  return mpfr_cmp_d(m.inner(), std::ldexp(1.0, -64)) < 0;
}

bool same_point(const std::vector<ComplexBall>& a, const std::vector<ComplexBall>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (!below_merge_gap(a[k].re, b[k].re) || !below_merge_gap(a[k].im, b[k].im)) return false;
  return true;
}

// Children go back through eval_complex_ball, so shared subexpressions are computed once. Symbolic
// means the expression has a form this evaluator does not handle; Numeric means the form is
// handled but no ball could be computed. verify_solutions treats the two very differently.
BallResult eval_node(ExprId e, BallMemo& memo, const ExprPool& pool) {
  return visit(
      pool, e,
      [](const view::Integer& i) -> BallResult {
        return ComplexBall{ArbBall::from_integer(i.value, kBallPrec), zero_ball()};
      },
      [](const view::Rational& r) -> BallResult { return ComplexBall::from_rational(r.value); },
      [](const view::Float& f) -> BallResult {
        return ComplexBall{ArbBall::from_f64(f.value.to_double(MPFR_RNDN), kBallPrec), zero_ball()};
      },
      [&](const view::Add& a) -> BallResult {
        ComplexBall acc = ComplexBall::exact_zero();
        for (ExprId t : a.terms) {
          auto v = eval_complex_ball(t, memo, pool);
          // The first failing operand decides the kind of failure for the whole sum; later
          // operands are not looked at.
          if (!v) return v;
          acc = ComplexBall::add(acc, *v);
        }
        return acc;
      },
      [&](const view::Mul& m) -> BallResult {
        ComplexBall acc = ComplexBall::exact_one();
        for (ExprId t : m.factors) {
          auto v = eval_complex_ball(t, memo, pool);
          if (!v) return v;
          acc = ComplexBall::mul(acc, *v);
        }
        return acc;
      },
      [&](const view::Pow& p) -> BallResult {
        const BigInt* xi = pool.integer_view(p.exp);
        // Only literal integer exponents are evaluated. A root written as a power with a rational
        // exponent is Symbolic, while the function sqrt is handled below.
        if (xi == nullptr || !xi->fits_i64()) return std::unexpected(EvalFailure::Symbolic);
        auto base = eval_complex_ball(p.base, memo, pool);
        if (!base) return base;
        auto w = ComplexBall::pow_int(*base, xi->to_i64());
        if (!w) return std::unexpected(EvalFailure::Numeric);
        return *w;
      },
      [&](const view::Func& f) -> BallResult {
        if (f.head.name() != "sqrt" || f.args.size() != 1)
          return std::unexpected(EvalFailure::Symbolic);
        auto a = eval_complex_ball(f.args[0], memo, pool);
        if (!a) return a;
        auto s = ComplexBall::sqrt(*a);
        if (!s) return std::unexpected(EvalFailure::Numeric);
        return *s;
      },
      [](const auto&) -> BallResult { return std::unexpected(EvalFailure::Symbolic); });
}

}  // namespace

ComplexBall ComplexBall::exact_zero() { return {zero_ball(), zero_ball()}; }
ComplexBall ComplexBall::exact_one() { return {ArbBall::from_f64(1.0, kBallPrec), zero_ball()}; }

ComplexBall ComplexBall::from_rational(const BigRat& q) {
  return {ArbBall::from_rational(q, kBallPrec), zero_ball()};
}

ComplexBall ComplexBall::add(const ComplexBall& a, const ComplexBall& b) {
  return {ArbBall::add(a.re, b.re), ArbBall::add(a.im, b.im)};
}

ComplexBall ComplexBall::mul(const ComplexBall& a, const ComplexBall& b) {
  // Two real balls (the common case): one product, the imaginary part stays
  // an exact 0.
  // (An exact ball holding 0 is 0 itself, however tiny a double would read.)
  const auto zero = [](const ArbBall& v) { return v.is_exact() && v.contains_zero(); };
  if (zero(a.im) && zero(b.im)) return {ArbBall::mul(a.re, b.re), zero_ball()};
  return {ArbBall::sub(ArbBall::mul(a.re, b.re), ArbBall::mul(a.im, b.im)),
          ArbBall::add(ArbBall::mul(a.re, b.im), ArbBall::mul(a.im, b.re))};
}

// Square and multiply. For e = 5 the result starts as z; the base becomes z², then z⁴, where the
// remaining bit is 1 and the result becomes z·z⁴ = z⁵.
std::optional<ComplexBall> ComplexBall::pow_int(const ComplexBall& z, std::int64_t e) {
  // Power 0 is exactly one for any base, including a ball that contains 0.
  if (e == 0) return exact_one();
  if (e < 0) {
    // Negating INT64_MIN would overflow, so this exponent is turned away before the recursion.
    if (e == INT64_MIN) return std::nullopt;
    auto w = pow_int(z, -e);
    if (!w) return std::nullopt;
    // The reciprocal of w is its conjugate divided by |w|². If either division gives no ball, the
    // power has none.
    const ArbBall norm = ArbBall::add(ArbBall::mul(w->re, w->re), ArbBall::mul(w->im, w->im));
    auto re = ArbBall::div(w->re, norm);
    auto im = ArbBall::div(mid_negated(w->im), norm);
    if (!re || !im) return std::nullopt;
    return ComplexBall{std::move(*re), std::move(*im)};
  }
  auto k = static_cast<std::uint64_t>(e);
  ComplexBall base = z;
  ComplexBall result = (k & 1) ? base : exact_one();
  // Stopping at k = 1 avoids a last squaring that no bit would use and that could only widen or
  // overflow the ball.
  while (k > 1) {
    budget::poll();
    base = mul(base, base);
    k >>= 1;
    if (k & 1) result = mul(result, base);
  }
  return result;
}

// For quantities that cannot be negative mathematically, such as |z| + a, but whose ball may dip
// below 0 through rounding. The square root would otherwise see negative points.
ArbBall clamp_nonnegative(const ArbBall& b) {
  const BigFloat lo = b.lo();
  if (!lo.is_nan() && lo.sign() >= 0) return b;
  const BigFloat hi = b.hi();
  const BigFloat zero(0.0, kBallPrec);
  return ArbBall::from_endpoints(zero.inner(), hi.inner(), kBallPrec);
}

std::optional<ComplexBall> ComplexBall::sqrt(const ComplexBall& z) {
  const ArbBall& a = z.re;
  const ArbBall& b = z.im;
  // A zero imaginary part and a real part of known sign keep the root on one axis with the other
  // part exactly 0. For z = -4 the result is 0 + 2i.
  if (is_exact_zero(b)) {
    if (lo_nonnegative(a)) {
      auto r = ball::sqrt(a);
      if (!r) return std::nullopt;
      return ComplexBall{std::move(*r), zero_ball()};
    }
    if (hi_nonpositive(a)) {
      auto r = ball::sqrt(a.neg());
      if (!r) return std::nullopt;
      return ComplexBall{zero_ball(), std::move(*r)};
    }
  }
  const ArbBall half = ArbBall::from_f64(0.5, kBallPrec);
  // General case: with r = |z|, the root has real part sqrt((r + a)/2) and imaginary part ±sqrt((r
  // - a)/2). For 3 + 4i, r is 5 and the parts are sqrt(4) = 2 and sqrt(1) = 1.
  auto r = ball::sqrt(clamp_nonnegative(ArbBall::add(ArbBall::mul(a, a), ArbBall::mul(b, b))));
  if (!r) return std::nullopt;
  auto p = ball::sqrt(clamp_nonnegative(ArbBall::mul(ArbBall::add(*r, a), half)));
  auto q = ball::sqrt(clamp_nonnegative(ArbBall::mul(ArbBall::sub(*r, a), half)));
  if (!p || !q) return std::nullopt;
  // The principal root's imaginary part takes the sign of b. If b is exactly 0 and a straddles 0,
  // the root lies on the nonnegative real or imaginary axis, so +q is enough.
  if (is_exact_zero(b) || lo_positive(b)) return ComplexBall{std::move(*p), std::move(*q)};
  if (hi_negative(b)) return ComplexBall{std::move(*p), q->neg()};
  // b straddles 0: the imaginary part is ±q.
  return ComplexBall{std::move(*p), ArbBall::hull(*q, q->neg())};
}

// Failures are remembered as well as balls. The entry is inserted only after eval_node returns,
// since the recursion adds to the same map and could invalidate an iterator held across it.
BallResult eval_complex_ball(ExprId expr, BallMemo& memo, const ExprPool& pool) {
  if (auto it = memo.find(expr); it != memo.end()) return it->second;
  budget::poll();
  BallResult r = eval_node(expr, memo, pool);
  memo.emplace(expr, r);
  return r;
}

bool refuted_by_residuals(std::span<const GbPoly> basis, const Assignment& values,
                          const ExprPool& pool) {
  BallMemo memo;
  std::vector<std::optional<ComplexBall>> balls(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A variable that is unassigned or cannot be evaluated leaves its slot empty. Basis
    // polynomials using it are passed over, so false means not refuted rather than confirmed.
    if (!values[i]) continue;
    auto v = eval_complex_ball(*values[i], memo, pool);
    if (v) balls[i] = std::move(*v);
  }
  for (const GbPoly& p : basis) {
    auto v = poly_at(p, balls);
    if (v && residual_of(*v) == Residual::NonZero) return true;
  }
  return false;
}

// Each tuple is dropped, kept unverified, or kept as verified. Each push to out comes with one
// entry in balls_out, and dropped or duplicate tuples add to neither, so the two lists stay
// aligned.
std::expected<std::vector<std::vector<ExprId>>, NoneSurvived> verify_solutions(
    std::span<const std::vector<ExprId>> tuples, std::span<const GbPoly> equations, std::uint64_t n,
    const ExprPool& pool, std::vector<std::vector<ComplexBall>>* balls_out) {
  auto unverified = [&] {
    if (balls_out) balls_out->emplace_back();
  };
  // One memo serves all tuples, as candidates often share subexpressions.
  BallMemo memo;
  std::vector<std::vector<ExprId>> out;
  std::vector<std::vector<ComplexBall>> verified;
  for (const auto& tuple : tuples) {
    budget::poll();
    std::vector<ComplexBall> balls;
    bool symbolic = false, numeric = false;
    for (ExprId v : tuple) {
      auto b = eval_complex_ball(v, memo, pool);
      if (!b) {
        (b.error() == EvalFailure::Symbolic ? symbolic : numeric) = true;
        break;
      }
      balls.push_back(std::move(*b));
    }
    // A numeric failure drops the tuple, whereas a symbolic one, such as a free parameter, keeps
    // it unchecked. Evaluation stops at the first failure, so just one of the flags can be set.
    if (numeric) continue;
    if (symbolic || tuple.size() < n) {
      out.push_back(tuple);
      unverified();
      continue;
    }
    std::vector<std::optional<ComplexBall>> slots(balls.begin(), balls.end());
    bool dropped = false, undecided = false;
    for (const GbPoly& eq : equations) {
      auto v = poly_at(eq, slots);
      // All slots are filled here, so a missing value means that some power could not be enclosed
      // or that the equation uses a slot beyond the tuple.
      if (!v) {
        dropped = true;
        break;
      }
      const Residual r = residual_of(*v);
      if (r == Residual::NonZero) {
        dropped = true;
        break;
      }
      if (r == Residual::Unknown) undecided = true;
    }
    if (dropped) continue;
    // A residual that is not finite neither refutes nor verifies: keep the
    // tuple, outside the merge list.
    if (undecided) {
      out.push_back(tuple);
      unverified();
      continue;
    }
    bool duplicate = false;
    // Compares with verified tuples only, so tuples kept unverified are never merged. Of several
    // equal tuples the first one stays.
    for (const auto& old : verified)
      if (same_point(balls, old)) {
        duplicate = true;
        break;
      }
    if (duplicate) continue;
    // The copy has to be made before balls is moved into verified on the next line.
    if (balls_out) balls_out->push_back(balls);
    verified.push_back(std::move(balls));
    out.push_back(tuple);
  }
  // No candidates at all is an ordinary empty result; the error is reserved for candidates that
  // were all eliminated.
  if (!tuples.empty() && out.empty()) return std::unexpected(NoneSurvived{});
  return out;
}

}  // namespace vortanix::solver
