/*
 * Does exact arithmetic on the sparse polynomials and unreduced quotients that the telescoping
 * search works with. An expression tree is read into a fraction by one recursive walk, shifted and
 * combined there, and written back as an expression by the to_expr functions. Variable slot 0
 * stands for n and slot t for the t-th index throughout, so reader, shifts and writer must agree
 * on that order. Zero polynomials hold no exponent vector and so have no variable count, which is
 * why several functions treat them before anything else.
 */
#include "core/holonomic/telescope/md_poly.hpp"

#include <algorithm>
#include <limits>

#include "core/budget/budget.hpp"
#include "core/holonomic/telescope/qfield_expr.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/visit.hpp"
#include "core/poly/groebner/gb_poly.hpp"

namespace vortanix {

namespace {

constexpr std::uint32_t kMaxReadDepth = 64;
constexpr std::int32_t kMaxReadPower = 32;

// A whole number becomes an integer node, so a coefficient such as 4/1 never appears as a rational
// one.
ExprId coefficient_expr(const ExprPool& pool, const BigRat& c) {
  if (c.is_integer()) return pool.integer_big(c.num());
  return pool.rational_big(c.num(), c.den());
}

}  // namespace

MdPoly MdPoly::from_i64(std::int64_t a, std::size_t nvars) {
  return constant(BigRat{BigInt{a}}, nvars);
}

MdPoly MdPoly::one(std::size_t nvars) { return constant(BigRat{BigInt{1}}, nvars); }

MdPoly MdPoly::var(std::size_t i, std::size_t nvars) {
  if (i >= nvars) internal_fault("MdPoly::var: variable index out of range");
  Exponents e(nvars, 0);
  e[i] = 1;
  MdPoly p;
  p.terms.emplace(std::move(e), BigRat{BigInt{1}});
  return p;
}

MdPoly MdPoly::mul(const MdPoly& a, const MdPoly& b) {
  if (a.is_zero() || b.is_zero()) return {};
  return GbPoly::mul_polled(a, b, GbPoly::Polls::SizeAndClock);
}

MdPoly MdPoly::pow(const MdPoly& p, std::uint32_t k) {
  // No product of nonzero factors is zero, so mul's zero test never fires
  // inside the power.
  if (p.is_zero()) return {};
  return GbPoly::pow_polled(p, k, GbPoly::Polls::Size, p.vars());
}

// Terms are grouped by their power g of x_i, so q^g is built once per distinct g. For p = x^2·y +
// 3x with x replaced by x + 1, the parts are g = 1 with cofactor 3 and g = 2 with cofactor y,
// giving 3(x + 1) + y(x + 1)^2.
MdPoly MdPoly::substitute(const MdPoly& p, std::size_t i, const MdPoly& q) {
  if (p.is_zero()) return {};
  const std::size_t v = p.vars();
  // p = Σ_g P_g·x_i^g, so the result is Σ_g P_g·q^g. Walking p's terms in
  // order, each power q^g is made when its first term comes and the budget
  // is polled per term; a term whose product would push an exponent past 32
  // bits throws there, as multiplying it out alone would.
  struct Part {
    MdPoly power;                    // q^g
    std::vector<std::uint64_t> top;  // per slot, the highest power of q^g's terms
    GbPoly cofactor;                 // P_g
  };
  std::map<std::uint32_t, Part> parts;
  for (const auto& [e, c] : p.terms) {
    if (i >= e.size()) internal_fault("MdPoly::substitute: variable index out of range");
    const std::uint32_t g = e[i];
    auto it = parts.find(g);
    if (it == parts.end()) {
      // q^0 must come from one(v): pow returns zero for a zero base even at k = 0, and the terms
      // free of x_i would then vanish when q is zero.
      Part part{g == 0 ? one(v) : pow(q, g), {}, {}};
      for (const auto& t : part.power.terms) {
        if (part.top.size() < t.first.size()) part.top.resize(t.first.size(), 0);
        // The maxima of different slots may come from different terms of q^g. That is enough,
        // because a single slot going past 32 bits already means some product term overflows.
        for (std::size_t s = 0; s < t.first.size(); ++s)
          part.top[s] = std::max<std::uint64_t>(part.top[s], t.first[s]);
      }
      it = parts.emplace(g, std::move(part)).first;
    }
    Part& part = it->second;
    // Terms in one part share the same g, so clearing slot i leaves their exponent vectors
    // distinct and the emplace below never drops a coefficient.
    Exponents rest = e;
    rest[i] = 0;
    budget::poll_size(part.power.terms.size());
    for (std::size_t s = 0; s < std::min(rest.size(), part.top.size()); ++s)
      if (rest[s] + part.top[s] > std::numeric_limits<std::uint32_t>::max())
        (void)GbPoly::mul_term(part.power, rest, c);  // throws groebner::ExponentOverflow
    part.cofactor.terms.emplace(std::move(rest), c);
  }
  MdPoly r;
  for (const auto& [g, part] : parts) r = GbPoly::add(r, GbPoly::mul(part.cofactor, part.power));
  return r;
}

// Replaces x_i by x_i + a, so x^2 shifted by 1 becomes x^2 + 2x + 1. Zero has to return early: its
// variable count is 0, and var would fault on any index.
MdPoly MdPoly::shift(const MdPoly& p, std::size_t i, std::int64_t a) {
  if (a == 0 || p.is_zero()) return p;
  const std::size_t v = p.vars();
  return substitute(p, i, add(var(i, v), from_i64(a, v)));
}

ExprId MdPoly::to_expr(const MdPoly& p, const ExprPool& pool, ExprId n,
                       std::span<const ExprId> indices) {
  if (p.is_zero()) return pool.integer(0);
  std::vector<ExprId> terms;
  for (const auto& [e, c] : p.terms) {
    if (e.size() < indices.size() + 1) internal_fault("MdPoly::to_expr: exponent vector too short");
    const bool has_var = std::any_of(e.begin(), e.end(), [](std::uint32_t x) { return x != 0; });
    std::vector<ExprId> factors;
    // A coefficient of 1 is left out beside a variable, but a constant term 1 keeps it, since the
    // factor list would otherwise be empty.
    if (!(has_var && c == BigRat{BigInt{1}})) factors.push_back(coefficient_expr(pool, c));
    for (std::size_t i = 0; i <= indices.size(); ++i) {
      if (e[i] == 0) continue;
      const ExprId v = i == 0 ? n : indices[i - 1];
      factors.push_back(e[i] == 1 ? v : pool.pow(v, pool.integer_i64(e[i])));
    }
    terms.push_back(factors.size() == 1 ? factors[0] : pool.mul(factors));
  }
  return terms.size() == 1 ? terms[0] : pool.add(terms);
}

MdFrac MdFrac::from_constant(const BigRat& c, std::size_t nvars) {
  return {MdPoly::constant(c, nvars), MdPoly::one(nvars)};
}

MdFrac MdFrac::from_poly(MdPoly p, std::size_t nvars) { return {std::move(p), MdPoly::one(nvars)}; }

MdFrac MdFrac::one(std::size_t nvars) { return {MdPoly::one(nvars), MdPoly::one(nvars)}; }

// Cross-multiplies without looking for a common denominator: 1/x + 1/x gives 2x/x^2. Long sums
// therefore grow in degree.
MdFrac MdFrac::add(const MdFrac& a, const MdFrac& b) {
  return {MdPoly::add(MdPoly::mul(a.num, b.den), MdPoly::mul(b.num, a.den)),
          MdPoly::mul(a.den, b.den)};
}

MdFrac MdFrac::mul(const MdFrac& a, const MdFrac& b) {
  return {MdPoly::mul(a.num, b.num), MdPoly::mul(a.den, b.den)};
}

// Dividing moves b's numerator into the denominator, so a zero numerator there has no quotient.
std::optional<MdFrac> MdFrac::div(const MdFrac& a, const MdFrac& b) {
  if (b.num.is_zero()) return std::nullopt;
  return MdFrac{MdPoly::mul(a.num, b.den), MdPoly::mul(a.den, b.num)};
}

std::optional<MdFrac> MdFrac::inv(const MdFrac& a) {
  if (a.num.is_zero()) return std::nullopt;
  return MdFrac{a.den, a.num};
}

// A negative power swaps numerator and denominator, and is absent for a zero base. Power 0 gives
// one even for a zero base, unlike MdPoly::pow.
std::optional<MdFrac> MdFrac::pow(const MdFrac& a, std::int32_t k) {
  if (k == 0) {
    // A zero numerator has no variable count, so the denominator supplies it, and 1 is the
    // fallback when both are zero.
    const std::size_t v = !a.num.is_zero() ? a.num.vars() : a.den.is_zero() ? 1 : a.den.vars();
    return one(v);
  }
  if (k < 0) {
    if (a.num.is_zero()) return std::nullopt;
    // Widened before negating, because the negation of the smallest 32-bit value does not fit in
    // 32 bits.
    const auto m = static_cast<std::uint32_t>(-static_cast<std::int64_t>(k));
    return MdFrac{MdPoly::pow(a.den, m), MdPoly::pow(a.num, m)};
  }
  const auto m = static_cast<std::uint32_t>(k);
  return MdFrac{MdPoly::pow(a.num, m), MdPoly::pow(a.den, m)};
}

MdFrac MdFrac::shift(const MdFrac& a, std::size_t i, std::int64_t s) {
  return {MdPoly::shift(a.num, i, s), MdPoly::shift(a.den, i, s)};
}

ExprId MdFrac::to_expr(const MdFrac& a, const ExprPool& pool, ExprId n,
                       std::span<const ExprId> indices) {
  const ExprId num = MdPoly::to_expr(a.num, pool, n, indices);
  // Only a denominator equal to 1 is dropped. A constant 2 stays as the factor 2^-1 and is not
  // folded into the coefficients.
  const auto c = MdPoly::constant_value(a.den);
  if (c && *c == BigRat{BigInt{1}}) return num;
  return pool.mul({num, pool.pow(MdPoly::to_expr(a.den, pool, n, indices), pool.integer(-1))});
}

namespace telescoping2d {

// The symbols are compared by id before the node is opened, and a failure in any child makes the
// whole expression absent. Callers start at a depth and each nested operand or base adds one;
// depth 64 is still read, 65 is not.
std::optional<MdFrac> expr_to_frac(ExprId expr, ExprId n, std::span<const ExprId> indices,
                                   const ExprPool& pool, std::uint32_t depth) {
  if (depth > kMaxReadDepth) return std::nullopt;
  const std::size_t v = indices.size() + 1;
  if (expr == n) return MdFrac::from_poly(MdPoly::var(0, v), v);
  for (std::size_t t = 0; t < indices.size(); ++t)
    if (expr == indices[t]) return MdFrac::from_poly(MdPoly::var(t + 1, v), v);
  using R = std::optional<MdFrac>;
  // Starts from 0/1 for a sum and 1/1 for a product, which is also the result for an empty operand
  // list.
  auto fold = [&](std::span<const ExprId> ops, bool is_add) -> R {
    MdFrac acc = is_add ? MdFrac::from_constant(BigRat{}, v) : MdFrac::one(v);
    for (ExprId c : ops) {
      auto f = expr_to_frac(c, n, indices, pool, depth + 1);
      if (!f) return std::nullopt;
      acc = is_add ? MdFrac::add(acc, *f) : MdFrac::mul(acc, *f);
    }
    return acc;
  };
  return visit(
      pool, expr,
      [&](const view::Integer& i) -> R { return MdFrac::from_constant(BigRat{i.value}, v); },
      [&](const view::Rational& r) -> R { return MdFrac::from_constant(r.value, v); },
      [&](const view::Add& a) { return fold(a.terms, true); },
      [&](const view::Mul& m) { return fold(m.factors, false); },
      [&](const view::Pow& p) -> R {
        // The exponent must be a literal small integer. A negative power of a base that reads as
        // zero is refused by MdFrac::pow, so 0^-1 makes the expression absent.
        const auto e = qfield::expr_small_int(p.exp, pool);
        if (!e || *e > kMaxReadPower || *e < -kMaxReadPower) return std::nullopt;
        auto b = expr_to_frac(p.base, n, indices, pool, depth + 1);
        if (!b) return std::nullopt;
        return MdFrac::pow(*b, *e);
      },
      [](const auto&) -> R { return std::nullopt; });
}

}  // namespace telescoping2d

}  // namespace vortanix
