/*
 * Solves an equation, given as an expression equal to 0, whose variable sits inside a single sin,
 * cos, tan, exp or log application. Each strategy finds that application, replaces it with a
 * stand-alone symbol u, solves what remains for u, then inverts the function and the affine
 * argument a·x + b around it. The strategies run as trig, Lambert, exp/log; an empty attempt
 * passes the equation on, while any outcome, even NotHandled, ends the search. The exp/log route
 * reads the equation as an exact rational polynomial in u, built by the recursive coefficient
 * collector.
 */
#include "core/solver/symbolic/transcendental.hpp"

#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/budget/budget.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"

namespace vortanix::transcendental {

namespace {

// Degree k stays marked as written even if the sum cancels to 0, so u − u leaves degree 1 marked
// with a zero coefficient.
void add_to(UPoly& m, std::uint32_t k, const BigRat& c) {
  m.written.set(k);
  m.coeffs.set_coeff(k, m.coeffs.coeff(k) + c);
}

// m += multiplier·p, p's written degrees becoming m's.
void add_scaled(UPoly& m, const UPoly& p, const BigRat& multiplier) {
  m.written |= p.written;
  if (multiplier == BigRat(BigInt(1))) {
    FlintQPoly::add(m.coeffs, m.coeffs, p.coeffs);
    return;
  }
  FlintQPoly t;
  FlintQPoly::scalar_mul(t, p.coeffs, multiplier);
  FlintQPoly::add(m.coeffs, m.coeffs, t);
}

// The start value for products. Degree 0 has to be marked as written, because poly_mul treats a
// factor with nothing written as zero and would return an empty product.
UPoly kernel_one() {
  UPoly p;
  add_to(p, 0, BigRat(BigInt(1)));
  return p;
}

// The highest written degree; only for a polynomial with one.
std::uint32_t top_written(const UPoly& p) {
  // The loop has no lower bound of its own: with no bit set, k would wrap below 0. poly_mul
  // therefore tests none() first.
  std::uint32_t k = kMaxKernelDegree;
  while (!p.written.test(k)) --k;
  return k;
}

// The extra bit per written degree makes cancelled coefficients count too.
std::uint64_t size_of(const UPoly& p) {
  std::uint64_t bits = 0;
  for (std::uint32_t k = 0; k <= kMaxKernelDegree; ++k)
    if (p.written.test(k)) bits += p.coeffs.coeff(k).bit_length() + 1;
  return bits;
}

// The operands' size is reported to the budget before the multiplication, so the check comes ahead
// of the expensive step.
std::optional<UPoly> checked_mul(const UPoly& a, const UPoly& b) {
  budget::poll_size(size_of(a) + size_of(b));
  return poly_mul(a, b);
}

// P^n by squaring; constant bases grow only in their coefficients, which the
// size check bounds.
std::optional<UPoly> poly_pow(UPoly base, std::uint64_t n) {
  // With n = 0 the result is 1 whatever the base. For n = 5, binary 101, acc takes base, skips
  // base², then takes base⁴.
  UPoly acc = kernel_one();
  while (n > 0) {
    budget::poll();
    if (n & 1) {
      auto r = checked_mul(acc, base);
      if (!r) return std::nullopt;
      acc = std::move(*r);
    }
    n >>= 1;
    // The square after the last bit is never used, and forming it could exceed the degree limit
    // and reject a power that fits.
    if (n > 0) {
      auto sq = checked_mul(base, base);
      if (!sq) return std::nullopt;
      base = std::move(*sq);
    }
  }
  return acc;
}

// Repeats of one node count once, so sin(x)² + sin(x) still qualifies when both uses share an id.
// No application, or two different ones, gives nullopt.
template <class Occ>
std::optional<Occ> single_record(std::vector<Occ>& found) {
  std::unordered_set<ExprId> seen;
  std::vector<Occ> unique;
  for (const Occ& o : found)
    if (seen.insert(o.node).second) unique.push_back(o);
  if (unique.size() != 1) return std::nullopt;
  return unique[0];
}

// e2 may still contain the variable outside u. Each strategy tests that itself: trig and exp_log
// refuse it, while lambert needs it in the coefficient of u.
struct Isolated {
  ExprId a, b;  // argument = a·x + b
  ExprId e2;    // the equation with the application replaced by u
  ExprId u;
};

std::optional<Isolated> isolate(ExprId node, ExprId argument, ExprId equation, ExprId var,
                                std::string_view symbol, const ExprPool& pool, bool nonzero_slope) {
  auto split = linear_split(argument, var, pool);
  if (!split) return std::nullopt;
  if (nonzero_slope && is_zero_number(pool, split->coefficient)) return std::nullopt;
  const ExprId u = pool.symbol(symbol, Domain::Real, true);
  auto e2 = replace_node(equation, node, u, pool, 0);
  if (!e2) return std::nullopt;
  return Isolated{split->coefficient, split->rest, *e2, u};
}

// -q/p exactly when both are exact and p ≠ 0, else the quotient node.
ExprId neg_quotient(ExprId q, ExprId p, const ExprPool& pool) {
  // Callers rule out a p recognised as zero first, since the fallback node would hold 0 to the
  // power −1. Example: q = −3, p = 2 gives 3/2.
  auto qv = walk::to_exact_rational(pool, q);
  auto pv = walk::to_exact_rational(pool, p);
  if (qv && pv && !pv->is_zero()) return rational_to_expr(-(*qv / *pv), pool);
  const ExprId minus_one = pool.integer(-1);
  return pool.mul({pool.mul({minus_one, q}), pool.pow(p, minus_one)});
}

using Attempt = std::optional<Outcome>;  // nullopt: the strategy does not apply

// The inversions below know the real solutions only: a value outside the real
// range of sin, exp or x·eˣ means no solution for a real variable, but a
// complex variable has solutions there, so it is left to the other routes.
bool complex_variable(ExprId var, const ExprPool& pool) {
  const auto s = pool.symbol_view(var);
  return s && s->domain == Domain::Complex;
}

// Reads the equation as c·u + r = 0. For 2·sin(3x + 1) − 1, c = 2 and r = −1, so v = 1/2 and 3x +
// 1 = asin(1/2).
Attempt trig(ExprId equation, ExprId var, const ExprPool& pool) {
  std::vector<TrigOccurrence> found;
  if (!collect_trig_kernels(equation, var, pool, 0, found)) return std::nullopt;
  auto rec = single_record(found);
  if (!rec) return std::nullopt;
  auto iso = isolate(rec->node, rec->argument, equation, var, "__u_trig__", pool, false);
  if (!iso) return std::nullopt;
  auto form = affine_in_symbol(iso->e2, iso->u, pool, 0);
  if (!form) return std::nullopt;
  // A variable left outside the application, as in sin(x) + x, would make v depend on x, and the
  // inversion would not isolate it.
  if (!is_independent_of(form->coefficient, var, pool) || !is_independent_of(form->rest, var, pool))
    return std::nullopt;
  if (is_zero_number(pool, form->coefficient)) return std::nullopt;
  const ExprId v = neg_quotient(form->rest, form->coefficient, pool);
  // Only a definite Outside stops here; an undecided symbolic value still gets its inverse node.
  // sin(x) = 2 yields an empty solution list for a real variable.
  if (trig_value_in_domain(rec->kind, v, pool) == DomainAnswer::Outside)
    return complex_variable(var, pool) ? Outcome{outcome::NotHandled{}} : outcome::Solved{};
  // The collector's kind is the index, so this order must match its numbering.
  static constexpr std::string_view kInverse[] = {"asin", "acos", "atan"};
  const ExprId w = pool.func(kInverse[rec->kind], {v});
  return outcome::Solved{{solve_affine(iso->a, iso->b, w, pool)}};
}

// Matches k·A·exp(A) + r = 0, where A is the exponent, so A = W(−r/k). For x·exp(2x) − 3, the
// coefficient x is 1/2 of A = 2x, hence f = 6 and x = W(6)/2.
Attempt lambert(ExprId equation, ExprId var, const ExprPool& pool) {
  std::vector<KernelOccurrence> found;
  if (!collect_exp_kernels(equation, var, pool, 0, found)) return std::nullopt;
  auto rec = single_record(found);
  if (!rec) return std::nullopt;
  auto iso = isolate(rec->node, rec->argument, equation, var, "__e_lambert__", pool, true);
  if (!iso) return std::nullopt;
  auto form = affine_in_symbol(iso->e2, iso->u, pool, 0);
  if (!form) return std::nullopt;
  if (!is_independent_of(form->rest, var, pool)) return std::nullopt;
  if (contains_var(form->coefficient, iso->u, pool, 0)) return std::nullopt;
  auto k = proportionality_factor(form->coefficient, rec->argument, var, pool);
  // k is divided by next, so it must be non-zero, and it must be free of the variable for f to be
  // a constant.
  if (!k || contains_var(*k, var, pool, 0) || is_zero_number(pool, *k)) return std::nullopt;
  const ExprId f = neg_quotient(form->rest, *k, pool);
  // For real x, x·eˣ never falls below −1/e, so a smaller f has no real solution.
  if (lambert_argument_in_domain(f, pool) == DomainAnswer::Outside)
    return complex_variable(var, pool) ? Outcome{outcome::NotHandled{}} : outcome::Solved{};
  return outcome::Solved{{solve_affine(iso->a, iso->b, pool.func("lambert_w", {f}), pool)}};
}

// Gives a root only for perfect squares: 9 gives 3, 8 leaves remainder 4 and gives nullopt. The
// sign test comes first because GMP does not accept a negative operand here.
std::optional<BigInt> exact_sqrt(const BigInt& n) {
  if (n.sign() < 0) return std::nullopt;
  BigInt r, rem;
  mpz_sqrtrem(r.raw(), rem.raw(), n.raw());
  if (!rem.is_zero()) return std::nullopt;
  return r;
}

// Roots of c0 + c1 u (+ c2 u²) that are rational; nullopt when not handled.
std::optional<std::vector<BigRat>> rational_roots(const std::vector<BigRat>& c) {
  // The last coefficient must be non-zero and the degree at most 2; exp_log ensures both. An empty
  // list means no real root, whereas nullopt means the roots are irrational.
  const std::size_t d = c.size() - 1;
  if (d == 0) return std::vector<BigRat>{};
  if (d == 1) return std::vector<BigRat>{-(c[0] / c[1])};
  const BigRat disc = c[1] * c[1] - BigRat(BigInt(4)) * c[2] * c[0];
  if (disc.sign() < 0) return std::vector<BigRat>{};
  // A fraction in lowest terms is a rational square only if both parts are squares: 9/4 gives 3/2,
  // while 5 is left unhandled.
  auto sn = exact_sqrt(disc.num());
  auto sm = exact_sqrt(disc.den());
  if (!sn || !sm) return std::nullopt;
  const BigRat s(*sn, *sm);
  const BigRat two_a = BigRat(BigInt(2)) * c[2];
  std::vector<BigRat> out{(-c[1] + s) / two_a};
  // A double root is listed once: u² − 2u + 1 has discriminant 0 and gives just 1.
  if (!disc.is_zero()) out.push_back((-c[1] - s) / two_a);
  return out;
}

// Accepts a polynomial in u of degree at most 2 with numeric coefficients. For log(x + 1)² − 1, u²
// − 1 has roots 1 and −1, so x + 1 is exp(1) or exp(−1). A symbolic parameter makes the collector
// fail.
Attempt exp_log(ExprId equation, ExprId var, const ExprPool& pool) {
  std::vector<KernelOccurrence> found;
  if (!collect_exp_log_kernels(equation, var, pool, 0, found)) return std::nullopt;
  auto rec = single_record(found);
  if (!rec) return std::nullopt;
  auto iso = isolate(rec->node, rec->argument, equation, var, "__u_kernel__", pool, false);
  if (!iso) return std::nullopt;
  const ExprId e2 = iso->e2;
  if (e2 == var || e2 == rec->node || occurs_in_depth(pool, e2, var, 0) ||
      occurs_in_depth(pool, e2, rec->node, 0))
    return std::nullopt;
  UPoly map;
  if (!poly_coefficients(e2, iso->u, pool, BigRat(BigInt(1)), 0, map)) return std::nullopt;
  // Every coefficient zero: the equation holds whatever the variable is.
  if (map.coeffs.is_zero()) return outcome::Identity{};
  // This is the degree after cancellation, not the highest written one, so a cubic term that
  // cancels does not count.
  const std::int64_t d = map.coeffs.degree();
  if (d > 2) return std::nullopt;
  std::vector<BigRat> c = map.coeffs.coefficients();
  auto roots = rational_roots(c);
  if (!roots) return std::nullopt;
  // No real root u of the quadratic: no real solution, but complex ones.
  if (roots->empty() && complex_variable(var, pool)) return outcome::NotHandled{};
  std::vector<ExprId> values;
  for (const BigRat& r : *roots) {
    ExprId w;
    if (rec->is_log) {
      w = pool.func("exp", {rational_to_expr(r, pool)});
    } else {
      // A real exponential is positive, so other roots are dropped. For a complex variable they do
      // have solutions, and the whole equation is given up rather than answered in part.
      if (r.sign() <= 0) {
        if (complex_variable(var, pool)) return outcome::NotHandled{};
        continue;
      }
      w = pool.func("log", {rational_to_expr(r, pool)});
    }
    values.push_back(solve_affine(iso->a, iso->b, w, pool));
  }
  return outcome::Solved{std::move(values)};
}

}  // namespace

// The limit applies to written degrees, so a cancelled top term still counts. It is tested before
// the shifts below, which would otherwise lose bits past the end.
std::optional<UPoly> poly_mul(const UPoly& a, const UPoly& b) {
  UPoly out;
  if (a.written.none() || b.written.none()) return out;
  if (top_written(a) + top_written(b) > kMaxKernelDegree) return std::nullopt;
  // Marks every sum of written degrees: {0, 2} times {1} gives {1, 3}.
  for (std::uint32_t i = 0; i <= kMaxKernelDegree; ++i)
    if (a.written.test(i)) out.written |= b.written << i;
  FlintQPoly::mul(out.coeffs, a.coeffs, b.coeffs);
  return out;
}

// Adds multiplier·expr to map. On false, map may already hold some terms and must be discarded.
// For 3·(u + 2) the product is built apart, then added as 3u + 6.
bool poly_coefficients(ExprId expr, ExprId u, const ExprPool& pool, BigRat multiplier,
                       std::uint64_t depth, UPoly& map) {
  if (depth > kMaxDepth) return false;
  if (expr == u) {
    add_to(map, 1, multiplier);
    return true;
  }
  return visit(
      pool, expr,
      [&](const view::Integer& i) {
        add_to(map, 0, multiplier * BigRat(i.value));
        return true;
      },
      [&](const view::Rational& r) {
        add_to(map, 0, multiplier * r.value);
        return true;
      },
      [&](const view::Float& f) {
        // Digits beyond double precision are rounded away before the conversion to a rational.
        const double v = f.value.to_double(MPFR_RNDN);
        auto q = BigRat::from_double(v);
        if (!std::isfinite(v) || !q) return false;
        add_to(map, 0, multiplier * *q);
        return true;
      },
      [&](const view::Add& a) {
        for (ExprId t : a.terms)
          if (!poly_coefficients(t, u, pool, multiplier, depth + 1, map)) return false;
        return true;
      },
      [&](const view::Mul& m) {
        UPoly prod = kernel_one();
        for (ExprId t : m.factors) {
          UPoly f;
          if (!poly_coefficients(t, u, pool, BigRat(BigInt(1)), depth + 1, f)) return false;
          auto p = checked_mul(prod, f);
          if (!p) return false;
          prod = std::move(*p);
        }
        add_scaled(map, prod, multiplier);
        return true;
      },
      [&](const view::Pow& pw) {
        const BigInt* n = pool.integer_view(pw.exp);
        // Negative, fractional and symbolic exponents are refused, since they do not give a
        // polynomial of known degree.
        if (n == nullptr || !n->fits_u32()) return false;
        UPoly base;
        if (!poly_coefficients(pw.base, u, pool, BigRat(BigInt(1)), depth + 1, base)) return false;
        auto p = poly_pow(std::move(base), static_cast<std::uint64_t>(n->to_i64()));
        if (!p) return false;
        add_scaled(map, *p, multiplier);
        return true;
      },
      [](const auto&) { return false; });
}

Outcome solve(ExprId equation, ExprId var, const ExprPool& pool) {
  if (auto r = trig(equation, var, pool)) return std::move(*r);
  if (auto r = lambert(equation, var, pool)) return std::move(*r);
  if (auto r = exp_log(equation, var, pool)) return std::move(*r);
  return outcome::NotHandled{};
}

}  // namespace vortanix::transcendental
