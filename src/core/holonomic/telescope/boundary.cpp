/*
 * Decides whether the boundary difference of a telescoped sum vanishes, and gives it in closed
 * form when it does not. evaluate_boundary turns the summand, certificate and limits into a list
 * of signed terms, each the value of a hypergeometric expression at k = g·n + h computed by
 * term_at_endpoint. decide then brings the terms to a canonical form, adds those that match, and
 * reads off the verdict: all coefficients cancel, or one exact sample at an integer n is nonzero,
 * or neither is shown and the answer is Unknown. Failures travel as reason strings and also end in
 * Unknown. The arithmetic is exact.
 */
#include "core/holonomic/telescope/boundary.hpp"

#include <fmt/format.h>
#include <gmp.h>

#include <algorithm>
#include <cstdlib>

#include "core/budget/budget.hpp"
#include "core/flint/qpoly.hpp"
#include "core/holonomic/telescope/qfield_expr.hpp"
#include "core/kernel/display.hpp"
#include "core/poly/dense/qlist.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {

namespace {

// Caps on the work. Exceeding one makes the verdict Unknown, or drops a single sampled n, so a cap
// can cost an answer but does not change one.
constexpr std::int64_t kMaxPower = 4096;
constexpr std::int32_t kMaxGammaExponent = 64;
constexpr std::int64_t kMaxPoleIndex = 4096;
// Bounds the number of linear factors written out when one gamma constant is moved into [0, 1).
constexpr std::int64_t kMaxCanonicalShift = 512;
constexpr std::int64_t kMaxSampledArgument = 4096;
constexpr std::uint64_t kMaxCorrections = 256;
// decide tries n = 1 to 16 in search of a nonzero value.
constexpr std::uint64_t kSamples = 16;

BoundaryVerdict unknown(std::string reason) {
  return BoundaryVerdict{BoundaryVerdict::Unknown{std::move(reason)}};
}

std::string text_of(const ExprPool& pool, ExprId e) { return ExprDisplay{pool, e}.to_string(); }

BigInt factorial(std::uint64_t m) {
  BigInt r;
  mpz_fac_ui(r.raw(), m);
  return r;
}

// Rounds toward minus infinity, so -1/2 gives -1 and c - floor(c) stays in [0, 1) for negative c
// too.
BigInt floor_of(const BigRat& c) {
  BigInt f;
  mpz_fdiv_q(f.raw(), mpq_numref(c.raw()), mpq_denref(c.raw()));
  return f;
}

// The linear form g·n + h as an element of Q(n).
QFrac affine(std::int64_t g, const BigRat& h) {
  return QFrac::add(QFrac::mul(QFrac::from_i64(g), QFrac::x()), QFrac::from_rational(h));
}

FlintQPoly qpoly(const RatUniPoly& r) { return FlintQPoly::from_rationals(r.coeffs); }
RatUniPoly to_rat(const FlintQPoly& p) { return RatUniPoly::trim(RatUniPoly{p.coefficients()}); }

// Canonical form: every gamma constant in [0, 1), integer constants with
// slope 0 folded into the coefficient, factors sorted and merged.
std::optional<boundary::BoundaryTerm> canonical(const boundary::BoundaryTerm& t) {
  // Gamma arguments that differ by an integer end up with the same constant, the difference moving
  // into the coefficient. Terms whose ratio is rational for that reason then get equal gamma
  // lists, which is what decide compares.
  boundary::BoundaryTerm out{t.coeff, {}, t.base};
  // The factors taken out of the gammas, as one numerator and denominator:
  // the coefficient is reduced once at the end rather than after each.
  FlintQPoly num = qpoly(RatUniPoly::one()), den = qpoly(RatUniPoly::one());
  bool changed = false;
  for (const boundary::GammaPower& g : t.gammas) {
    const BigInt fl = floor_of(g.constant);
    if (!fl.fits_i64()) return std::nullopt;
    const std::int64_t f = fl.to_i64();
    if (f > kMaxCanonicalShift || f < -kMaxCanonicalShift) return std::nullopt;
    const BigRat c0 = g.constant - BigRat{fl};
    if (g.slope != 0 || !c0.is_zero()) {
      // Γ(x + f) = Γ(x)·∏_{i<f} (x + i), x = slope·n + c0; no factor is zero
      // since slope ≠ 0 or c0 is not an integer.
      FlintQPoly P = qpoly(RatUniPoly::one());
      // For f < 0 the product runs over i = f..-1 and divides: Γ(n - 2) = Γ(n)/((n - 2)(n - 1)).
      const std::int64_t lo = f > 0 ? 0 : f, hi = f > 0 ? f : 0;
      for (std::int64_t i = lo; i < hi; ++i)
        FlintQPoly::mul(
            P, P,
            qpoly(RatUniPoly::trim(RatUniPoly{{c0 + BigRat{BigInt{i}}, BigRat{BigInt{g.slope}}}})));
      // A negative shift and a negative exponent each move P to the other side, and both together
      // cancel out. For Γ(n + 2)^(-1), f = 2 and P = n(n + 1) goes to the denominator.
      const bool below = (f < 0) != (g.exponent < 0);
      for (std::int64_t i = 0; i < std::llabs(g.exponent); ++i) {
        budget::poll();
        FlintQPoly& side = below ? den : num;
        FlintQPoly::mul(side, side, P);
      }
      changed = changed || lo < hi;
      out.gammas.push_back({g.slope, c0, g.exponent});
    } else {
      // Here the argument is the plain integer f, so Γ(f) = (f - 1)! and Γ(4)^2 contributes 36.
      // For f < 1 it is a pole and the term has no value.
      if (f < 1) return std::nullopt;
      auto v = boundary::rat_pow(BigRat{factorial(static_cast<std::uint64_t>(f - 1))}, g.exponent);
      if (!v) return std::nullopt;
      FlintQPoly::scalar_mul(num, num, *v);
      changed = true;
    }
  }
  if (changed) {
    // num/den reduced: the gcd and the exact quotients in FLINT.
    FlintQPoly g;
    // from_coprime takes the pair as already reduced, so the common factor must be divided out
    // first.
    FlintQPoly::gcd(g, num, den);
    FlintQPoly::div(num, num, g);
    FlintQPoly::div(den, den, g);
    out.coeff = QFrac::mul(out.coeff, QFrac::from_coprime(to_rat(num), to_rat(den)));
  }
  // A fixed order puts equal arguments next to each other for the merge below, and lets two gamma
  // lists be compared element by element.
  std::sort(out.gammas.begin(), out.gammas.end(), [](const auto& a, const auto& b) {
    return a.slope != b.slope ? a.slope < b.slope : a.constant < b.constant;
  });
  std::vector<boundary::GammaPower> merged;
  for (auto& g : out.gammas) {
    if (!merged.empty() && merged.back().slope == g.slope && merged.back().constant == g.constant) {
      if (__builtin_add_overflow(merged.back().exponent, g.exponent, &merged.back().exponent))
        return std::nullopt;
    } else {
      merged.push_back(std::move(g));
    }
  }
  // Γ(n)·Γ(n)^(-1) merges to exponent 0 and must go, or the term would not match one without that
  // gamma.
  std::erase_if(merged, [](const auto& g) { return g.exponent == 0; });
  out.gammas = std::move(merged);
  return out;
}

// The exact value of one term at n = N; absent skips this N.
std::optional<BigRat> sample(const boundary::BoundaryTerm& t, std::uint64_t N) {
  // Multiplies coeff(N)·base^N by the gamma factors, each turned into a factorial.
  auto c = QFrac::eval(t.coeff, BigRat{BigInt{N}});
  if (!c) return std::nullopt;
  auto b = boundary::rat_pow(t.base, static_cast<std::int64_t>(N));
  if (!b) return std::nullopt;
  BigRat v = *c * *b;
  bool zero = false;
  for (const auto& g : t.gammas) {
    // Γ at a non-integer argument is not evaluated here, and a huge argument would need a huge
    // factorial; either one drops this N.
    const BigRat a = BigRat{BigInt{g.slope}} * BigRat{BigInt{N}} + g.constant;
    if (!a.is_integer() || !a.num().fits_i64() || a.num().to_i64() > kMaxSampledArgument)
      return std::nullopt;
    const std::int64_t ai = a.num().to_i64();
    // Γ has a pole at 0, -1, -2, …, so a negative exponent makes the term 0 and a positive one
    // leaves it undefined. The loop goes on after a zero because a later factor may still be
    // undefined, and then N must be skipped.
    if (ai <= 0) {
      if (g.exponent > 0) return std::nullopt;
      zero = true;
      continue;
    }
    auto p = boundary::rat_pow(BigRat{factorial(static_cast<std::uint64_t>(ai - 1))}, g.exponent);
    if (!p) return std::nullopt;
    v *= *p;
  }
  if (zero) return BigRat{};
  return v;
}

// Rebuilds coeff(n)·base^n·∏ Γ(slope·n + constant)^exponent as an expression, leaving out a base
// of 1, an exponent of 1 and a zero constant.
ExprId group_expr(const boundary::BoundaryTerm& g, ExprId n, const ExprPool& pool) {
  std::vector<ExprId> factors{qfield::frac_to_expr(pool, n, g.coeff)};
  if (!(g.base == BigRat{BigInt{1}})) factors.push_back(pool.pow(pool.number(g.base), n));
  for (const auto& gp : g.gammas) {
    std::vector<ExprId> parts;
    if (gp.slope == 1)
      parts.push_back(n);
    else if (gp.slope != 0)
      parts.push_back(pool.mul({pool.integer_i64(gp.slope), n}));
    if (!gp.constant.is_zero() || parts.empty()) parts.push_back(pool.number(gp.constant));
    const ExprId arg = parts.size() == 1 ? parts[0] : pool.add(std::move(parts));
    ExprId f = pool.func("gamma", {arg});
    if (gp.exponent != 1) f = pool.pow(f, pool.integer(gp.exponent));
    factors.push_back(f);
  }
  return pool.mul(std::move(factors));
}

}  // namespace

// The names must stay in the order of the variant's alternatives, since the index selects them.
std::string_view BoundaryVerdict::kind() const {
  constexpr std::string_view names[] = {"vanishes", "nonzero", "unknown"};
  return names[value.index()];
}

std::vector<std::string> BoundaryVerdict::describe(const BoundaryVerdict& v,
                                                   const std::string& range) {
  if (v.vanishes())
    return {fmt::format(
        "the boundary difference for {} was proved to vanish in exact arithmetic, so the "
        "homogeneous recurrence sum_i a_i(n)*S(n+i) = 0 holds for the sum; it is a statement "
        "about the integers n at which the summand, the certificate and the sum are all defined",
        range)};
  if (const auto* nz = std::get_if<Nonzero>(&v.value))
    return {fmt::format(
        "the boundary difference for {} does not vanish, so the recurrence for the sum is the "
        "inhomogeneous sum_i a_i(n)*S(n+i) = b(n) with b(n) returned explicitly (b({}) != 0 in "
        "exact arithmetic); the HOMOGENEOUS recurrence is FALSE for this sum",
        range, nz->witness)};
  return {fmt::format(
      "the boundary difference for {} could not be decided ({}); the certificate proves the "
      "telescoping identity in k and NOTHING follows about sum_k F(n,k) until this is discharged "
      "independently",
      range, std::get<Unknown>(v.value).reason)};
}

namespace boundary {

// Testing e = 0 first makes 0^0 equal 1, while zero to a negative power is absent. The cap is
// applied before llabs, so the most negative e never reaches it. (2/3)^(-2) is computed as (3/2)^2
// = 9/4.
std::optional<BigRat> rat_pow(const BigRat& q, std::int64_t e) {
  if (e == 0) return BigRat{BigInt{1}};
  if (e > kMaxPower || e < -kMaxPower) return std::nullopt;
  if (q.is_zero()) {
    if (e < 0) return std::nullopt;
    return BigRat{};
  }
  const BigRat base = e < 0 ? BigRat{BigInt{1}} / q : q;
  return dense::qlist::rat_pow_unchecked(base, static_cast<std::uint64_t>(std::llabs(e)));
}

// Horner's rule at a point that may itself depend on n, such as k = n + 1.
QFrac eval_at(const QFracPoly& p, const QFrac& point) {
  QFrac acc = QFrac::zero();
  for (std::int32_t i = p.degree(); i >= 0; --i)
    acc = QFrac::add(QFrac::mul(acc, point), p.coeffs[static_cast<std::size_t>(i)]);
  return acc;
}

// Writes p = (y - point)^m·q with q(point) ≠ 0 and returns m and q(point). A point with a
// denominator goes through split_root; a polynomial point takes the faster path below. The zero
// polynomial gives {0, 0}.
std::pair<std::uint64_t, QFrac> root_order_and_value(const QFracPoly& p, const QFrac& point) {
  if (!(point.den == RatUniPoly::one())) {
    auto [m, rest] = split_root(p, point);
    return {m, eval_at(rest, point)};
  }
  const QFracPoly t = QFracPoly::trim(p);
  if (t.is_zero()) return {0, QFrac::zero()};
  // Over one denominator L (the product of the distinct ones), the division
  // by y − point runs on FLINT polynomials of Q[x] without a gcd per step.
  FlintQPoly L = qpoly(RatUniPoly::one());
  std::vector<const RatUniPoly*> dens;
  for (const QFrac& c : t.coeffs)
    if (!c.is_zero() &&
        std::none_of(dens.begin(), dens.end(), [&](const RatUniPoly* d) { return *d == c.den; })) {
      dens.push_back(&c.den);
      FlintQPoly::mul(L, L, qpoly(c.den));
    }
  std::vector<FlintQPoly> cur(t.coeffs.size());
  FlintQPoly tmp;
  for (std::size_t i = 0; i < t.coeffs.size(); ++i) {
    if (t.coeffs[i].is_zero()) continue;
    // L is a product that contains this denominator, so the quotient is exact and cur[i] becomes L
    // times the original coefficient.
    FlintQPoly::div(tmp, L, qpoly(t.coeffs[i].den));
    FlintQPoly::mul(cur[i], qpoly(t.coeffs[i].num), tmp);
  }
  const FlintQPoly P = qpoly(point.num);
  std::uint64_t m = 0;
  // Synthetic division, where the last carry is the remainder and so the value at the point. For
  // y^2 - n·y at n the first pass leaves remainder 0 and quotient y; the second leaves n, giving m
  // = 1 and value n.
  while (cur.size() >= 2) {
    budget::poll();
    const std::size_t d = cur.size() - 1;
    std::vector<FlintQPoly> q(d);
    FlintQPoly carry = cur[d];
    for (std::size_t i = d; i-- > 0;) {
      q[i] = carry;
      FlintQPoly::mul(tmp, carry, P);
      FlintQPoly::add(carry, cur[i], tmp);
    }
    // The carry is L times the wanted value, so L is divided back out here.
    if (!carry.is_zero()) return {m, QFrac::make(to_rat(carry), to_rat(L))};
    cur = std::move(q);
    ++m;
  }
  // Only a constant is left, the nonzero leading coefficient, so the point was the sole root.
  return {m, QFrac::make(to_rat(cur[0]), to_rat(L))};
}

// The same division in Q(n) arithmetic, but it returns the cofactor polynomial instead of its
// value. When the remainder is nonzero, cur is left as it was before the failed division.
std::pair<std::uint64_t, QFracPoly> split_root(const QFracPoly& p, const QFrac& point) {
  QFracPoly cur = QFracPoly::trim(p);
  if (cur.is_zero()) return {0, {}};
  std::uint64_t m = 0;
  while (cur.degree() >= 1) {
    const std::int32_t d = cur.degree();
    std::vector<QFrac> q(static_cast<std::size_t>(d), QFrac::zero());
    QFrac carry = cur.coeffs[static_cast<std::size_t>(d)];
    for (std::int32_t i = d - 1; i >= 0; --i) {
      q[static_cast<std::size_t>(i)] = carry;
      carry = QFrac::add(cur.coeffs[static_cast<std::size_t>(i)], QFrac::mul(carry, point));
    }
    if (!carry.is_zero()) break;
    cur = QFracPoly::trim(QFracPoly{std::move(q)});
    ++m;
  }
  return {m, std::move(cur)};
}

// Value of mult(n, k)·F(n + s, k) at k = g·n + h. Think of k = g·n + h + ε: each factor
// contributes a power of ε and a leading coefficient, Y adds up the powers, and the value is
// finite and nonzero only if they total 0. The result is Zero, a BoundaryTerm in n alone, or
// Failed with a reason.
EndpointValue term_at_endpoint(const QFrac2& mult, const HyperTerm& F, std::int64_t s,
                               std::int64_t g, std::int64_t h) {
  // The order at the point and the leading value there do not depend on
  // whether num and den share a factor, so the product is not reduced.
  QFracPoly rho_num = QFracPoly::shift(F.rational.num, s);
  QFracPoly rho_den = QFracPoly::shift(F.rational.den, s);
  if (!(mult == QFrac2::one())) {
    const QFracPoly one = QFracPoly::one();
    rho_num = rho_num == one ? mult.num : QFracPoly::mul(mult.num, rho_num);
    rho_den = rho_den == one ? mult.den : QFracPoly::mul(mult.den, rho_den);
  }
  const QFrac2 rho{std::move(rho_num), std::move(rho_den)};
  if (rho.is_zero()) return Zero{};
  const QFrac p = affine(g, BigRat{BigInt{h}});
  auto [u, N] = root_order_and_value(rho.num, p);
  auto [v, D] = root_order_and_value(rho.den, p);
  // N and D are what remains after the zeros at p are divided out, so their ratio is the leading
  // coefficient of rho in ε.
  QFrac c = *QFrac::div(N, D);
  // u and v are bounded by the degrees in k, far below 2^63.
  std::int64_t Y = static_cast<std::int64_t>(u) - static_cast<std::int64_t>(v);
  auto A = rat_pow(F.z, g), B = rat_pow(F.z, h), C = rat_pow(F.w, s);
  if (!A || !B || !C) return Failed{"an exponential factor has an unmanageable exponent"};
  // z^k splits into (z^g)^n·z^h and w^(n + s) into w^n·w^s: the parts with n go to the base, the
  // constants to the coefficient.
  BoundaryTerm out{QFrac::mul(c, QFrac::from_rational(*B * *C)), {}, F.w * *A};
  for (const GammaFactor& gf : F.gammas) {
    if (gf.e > kMaxGammaExponent || gf.e < -kMaxGammaExponent)
      return Failed{"a gamma factor has an unmanageable exponent"};
    // Substituting n + s and k = g·n + h into a·n + b·k + c gives slope V = a + b·g and constant U
    // + c, with U = b·h + a·s.
    std::int64_t bg = 0, V = 0, bh = 0, as = 0, U = 0;
    if (__builtin_mul_overflow(gf.b, g, &bg) || __builtin_add_overflow(gf.a, bg, &V) ||
        __builtin_mul_overflow(gf.b, h, &bh) || __builtin_mul_overflow(gf.a, s, &as) ||
        __builtin_add_overflow(bh, as, &U))
      return Failed{"a gamma argument overflowed"};
    const BigRat arg = BigRat{BigInt{U}} + gf.c;
    // Only an argument free of n can sit at a pole for every n; with V ≠ 0 the gamma stays
    // symbolic.
    if (V == 0 && arg.is_integer() && arg.sign() <= 0) {
      // With b = 0, moving k does not leave the pole, so there is no expansion in ε.
      if (gf.b == 0) return Failed{"the summand has a gamma factor at a pole independent of k"};
      const BigInt mm = -arg.num();
      if (!mm.fits_i64() || mm.to_i64() > kMaxPoleIndex)
        return Failed{"a gamma pole index is too large"};
      const std::int64_t m = mm.to_i64();
      // Γ(−m + b·ε) ≈ (−1)^m / (m!·b·ε)
      const BigRat lead = BigRat{BigInt{m % 2 == 0 ? 1 : -1}} /
                          (BigRat{factorial(static_cast<std::uint64_t>(m))} * BigRat{BigInt{gf.b}});
      // lead is nonzero and the exponent is already capped, so rat_pow has a value here.
      out.coeff = QFrac::mul(out.coeff, QFrac::from_rational(*rat_pow(lead, gf.e)));
      // Γ^e brings ε^(-e). For 1/Γ(n - k + 1) at k = n + 1 the argument is 0, so m = 0 and Y rises
      // by 1, and with no other contribution the value is zero.
      Y -= gf.e;
    } else {
      out.gammas.push_back({V, arg, gf.e});
    }
  }
  // Judged only after all factors are counted, since a pole in one can be cancelled by a zero in
  // another.
  if (Y < 0)
    return Failed{
        fmt::format("the value is unbounded there (pole of order {}), so the telescoped "
                    "sum has no finite boundary value",
                    -Y)};
  if (Y > 0 || out.coeff.is_zero()) return Zero{};
  return out;
}

// Vanishing is proved by cancellation of canonical forms, and non-vanishing by a single exact
// nonzero sample. An empty list of terms counts as vanishing.
BoundaryVerdict decide(const std::vector<BoundaryTerm>& terms, ExprId n, const ExprPool& pool) {
  std::vector<BoundaryTerm> groups;
  for (const BoundaryTerm& t : terms) {
    budget::poll();
    auto c = canonical(t);
    if (!c) return unknown("a boundary term could not be put in canonical hypergeometric form");
    // Terms with the same base and gamma list differ only by a rational function of n, so adding
    // their coefficients adds the terms.
    auto it = std::find_if(groups.begin(), groups.end(), [&](const BoundaryTerm& g) {
      return g.base == c->base && g.gammas == c->gammas;
    });
    if (it == groups.end())
      groups.push_back(std::move(*c));
    else
      it->coeff = QFrac::add(it->coeff, c->coeff);
  }
  if (std::all_of(groups.begin(), groups.end(), [](const auto& g) { return g.coeff.is_zero(); }))
    return BoundaryVerdict{BoundaryVerdict::Vanishes{}};
  // Samples use the terms as given, not the groups. A single nonzero b shows that the difference
  // is not identically zero, and N is kept as the witness.
  for (std::uint64_t N = 1; N <= kSamples; ++N) {
    BigRat b;
    bool skip = false;
    for (const BoundaryTerm& t : terms) {
      budget::poll();
      auto v = sample(t, N);
      if (!v) {
        skip = true;
        break;
      }
      b += *v;
    }
    // An N at which some term has no value, or at which the sum is 0, settles nothing and the next
    // one is tried.
    if (skip || b.is_zero()) continue;
    std::vector<ExprId> parts;
    for (const BoundaryTerm& g : groups)
      if (!g.coeff.is_zero()) parts.push_back(group_expr(g, n, pool));
    // parts has at least one entry, because the test above already returned if all group
    // coefficients were zero.
    const ExprId expr = parts.size() == 1 ? parts[0] : pool.add(std::move(parts));
    return BoundaryVerdict{BoundaryVerdict::Nonzero{N, simplify::simplify(expr, pool).value}};
  }
  return unknown(
      "the boundary difference is an explicit closed form that neither cancelled structurally nor "
      "evaluated to anything nonzero at a sampled integer n; it may well vanish, but that was not "
      "proved");
}

// Signed offsets for the change from a sum over an empty range to one over lo..hi, with a reversed
// range counted negatively. (1, 2) gives 1 and 2 with sign +1; (1, -2) gives -1 and 0 with sign
// -1; (1, 0) gives nothing.
std::vector<std::pair<std::int64_t, int>> shift_offsets(std::int64_t lo, std::int64_t hi) {
  std::vector<std::pair<std::int64_t, int>> out;
  if (lo <= hi)
    for (std::int64_t j = lo;; ++j) {
      out.emplace_back(j, 1);
      // Leaving before the increment keeps j from overflowing when hi is the largest 64-bit value.
      if (j == hi) break;
    }
  else
    for (std::int64_t j = hi + 1; j < lo; ++j) out.emplace_back(j, -1);
  return out;
}

// Returns the failure reason, or nothing on success. A Zero value adds no term, and neither does
// one whose coefficient becomes zero.
std::optional<std::string> push_term(std::vector<BoundaryTerm>& terms, EndpointValue value,
                                     const QFrac& coeff) {
  if (auto* f = std::get_if<Failed>(&value)) return f->reason;
  if (auto* t = std::get_if<BoundaryTerm>(&value)) {
    t->coeff = QFrac::mul(t->coeff, coeff);
    if (!t->coeff.is_zero()) terms.push_back(std::move(*t));
  }
  return std::nullopt;
}

// Accepts slope·n + offset with an integer offset: 2n - 1 gives {2, -1}. Any other form comes back
// as a reason string.
std::variant<Endpoint, std::string> parse_endpoint(ExprId expr, ExprId n, ExprId k,
                                                   const ExprPool& pool) {
  const auto aff = qfield::expr_to_affine(expr, n, k, pool);
  if (!aff) return fmt::format("`{}` is not an integer-affine function of n", text_of(pool, expr));
  const auto& [a, b, c] = *aff;
  if (b != 0) return fmt::format("`{}` depends on the summation index k", text_of(pool, expr));
  if (!c.is_integer())
    return fmt::format("`{}` has a non-integer constant part", text_of(pool, expr));
  if (!c.num().fits_i64()) return std::string("the constant part is too large");
  return Endpoint{a, c.num().to_i64()};
}

// Reads a_i(n) through the two-variable parser and then insists that k does not occur, so the
// ratio of the constant coefficients is the whole value.
std::optional<QFrac> parse_coefficient(ExprId expr, ExprId n, ExprId k, const ExprPool& pool) {
  auto f = qfield::expr_to_frac2(expr, n, k, pool);
  if (!f) return std::nullopt;
  if (f->num.degree() > 0 || f->den.degree() > 0) return std::nullopt;
  return QFrac::div(QFracPoly::coeff(f->num, 0), QFracPoly::coeff(f->den, 0));
}

// Summing G(n, k+1) - G(n, k), with G = R·F, over k_lo..k_hi leaves G(n, k_hi+1) - G(n, k_lo).
// That covers Σ a_i(n)·F(n+i, k) over the range belonging to n, while S(n+i) uses the limits at n
// + i. The difference between the ranges is made up by corrections a_i(n)·F(n+i, k) at the extra
// or surplus points.
BoundaryVerdict evaluate_boundary(const ZeilbergerCertificate& cert, ExprId summand, ExprId n,
                                  ExprId k, std::optional<std::pair<ExprId, ExprId>> limits,
                                  const ExprPool& pool) {
  if (!limits)
    return unknown(
        "the summation limits were not supplied, so there is no range over which to evaluate the "
        "boundary; pass (k_lo, k_hi) — the usual choice is k = 0..n");
  // The search hands over its own forms for its summand; anything else is parsed.
  const ZeilbergerForms* forms =
      cert.forms && cert.forms->term == summand && cert.forms->n == n && cert.forms->k == k
          ? &*cert.forms
          : nullptr;
  std::optional<HyperTerm> F;
  if (forms)
    F = forms->summand;
  else if (auto parsed = hyperterm::parse_term(summand, n, k, pool))
    F = std::move(*parsed);
  if (!F) return unknown("the summand did not re-parse as a proper hypergeometric term");
  auto R = forms ? std::optional<QFrac2>{forms->certificate}
                 : qfield::expr_to_frac2(cert.certificate, n, k, pool);
  if (!R) return unknown("the certificate did not re-parse as an element of Q(n)(k)");
  auto lo = parse_endpoint(limits->first, n, k, pool);
  if (auto* r = std::get_if<std::string>(&lo)) return unknown("lower limit k_lo: " + *r);
  auto hi = parse_endpoint(limits->second, n, k, pool);
  if (auto* r = std::get_if<std::string>(&hi)) return unknown("upper limit k_hi: " + *r);
  const Endpoint L = std::get<Endpoint>(lo), H = std::get<Endpoint>(hi);
  const std::uint64_t J = cert.order;
  using U = unsigned __int128;
  // V = J·(|L.slope| + |H.slope|), the number of corrections for i = J; limits 0..n with J = 2
  // give 2. Negating slope + 1 and adding 1 afterwards avoids overflow for the most negative
  // slope, and 128 bits hold the product.
  const U V = U{J} * (U{static_cast<std::uint64_t>(L.slope < 0 ? -(L.slope + 1) : L.slope)} +
                      (L.slope < 0 ? 1 : 0) +
                      U{static_cast<std::uint64_t>(H.slope < 0 ? -(H.slope + 1) : H.slope)} +
                      (H.slope < 0 ? 1 : 0));
  if (V > kMaxCorrections)
    return unknown(
        fmt::format("the summation limits move with n fast enough to need {} correction "
                    "terms, past the supported limit of {}",
                    fmt::to_string(static_cast<unsigned long long>(
                        V > U{UINT64_MAX} ? UINT64_MAX : static_cast<std::uint64_t>(V))),
                    kMaxCorrections));
  // Endpoint offsets are machine words; one that leaves the 64-bit range
  // cannot be evaluated, and that is said rather than wrapped.
  auto offset = [](std::int64_t b, std::int64_t j) -> std::optional<std::int64_t> {
    std::int64_t r = 0;
    if (__builtin_add_overflow(b, j, &r)) return std::nullopt;
    return r;
  };
  const std::string overflow = "an endpoint offset leaves the signed 64-bit range";
  std::vector<BoundaryTerm> terms;
  // Telescoping ends one step past the upper limit, hence the offset + 1.
  auto top = offset(H.offset, 1);
  if (!top) return unknown("G(n, k_hi+1) could not be evaluated: " + overflow);
  if (auto r = push_term(terms, term_at_endpoint(*R, *F, 0, H.slope, *top), QFrac::one()))
    return unknown("G(n, k_hi+1) could not be evaluated: " + *r);
  // The lower end enters with a minus sign, and again with the multiplier R because it is a value
  // of G.
  if (auto r =
          push_term(terms, term_at_endpoint(*R, *F, 0, L.slope, L.offset), QFrac::from_i64(-1)))
    return unknown("G(n, k_lo) could not be evaluated: " + *r);
  for (std::uint64_t i = 0; i <= J; ++i) {
    budget::poll();
    auto a = forms && i < forms->coeffs.size() ? std::optional<QFrac>{forms->coeffs[i]}
                                               : parse_coefficient(cert.coeffs[i], n, k, pool);
    if (!a)
      return unknown(fmt::format("recurrence coefficient a_{}(n) is not an element of Q(n)", i));
    if (a->is_zero()) continue;
    // |slope|·i <= V <= 256 here.
    const auto ii = static_cast<std::int64_t>(i);
    const auto si = static_cast<std::int64_t>(i);
    // The upper limit at n + i lies H.slope·i beyond the one at n. With k_hi = n and i = 2 this
    // adds F(n+2, n+1) and F(n+2, n+2); a negative slope subtracts points instead. The multiplier
    // is 1 because these are terms of the sum itself, not of G.
    for (const auto& [j, sg] : shift_offsets(1, H.slope * ii)) {
      budget::poll();
      auto off = offset(H.offset, j);
      if (!off) return unknown("the upper range-shift correction failed: " + overflow);
      if (auto r = push_term(terms, term_at_endpoint(QFrac2::one(), *F, si, H.slope, *off),
                             QFrac::mul(QFrac::from_i64(sg), *a)))
        return unknown("the upper range-shift correction failed: " + *r);
    }
    // The same at the lower end, where a rising limit loses points: slope 1 and i = 1 give j = 0
    // with sign -1, removing F(n+1, k_lo). For i = 0 both loops are empty.
    for (const auto& [j, sg] : shift_offsets(L.slope * ii, -1)) {
      budget::poll();
      auto off = offset(L.offset, j);
      if (!off) return unknown("the lower range-shift correction failed: " + overflow);
      if (auto r = push_term(terms, term_at_endpoint(QFrac2::one(), *F, si, L.slope, *off),
                             QFrac::mul(QFrac::from_i64(sg), *a)))
        return unknown("the lower range-shift correction failed: " + *r);
    }
  }
  // terms now holds the entire right-hand side b(n), so its vanishing is exactly the homogeneous
  // recurrence for the sum.
  return decide(terms, n, pool);
}

}  // namespace boundary

}  // namespace vortanix
