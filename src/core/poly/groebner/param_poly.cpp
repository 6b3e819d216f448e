// Integer polynomials in the parameters and the field Q(params) over them.
#include "core/poly/groebner/param_poly.hpp"

#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/flint/mpoly.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/ring_fraction_impl.hpp"

namespace vortanix {

namespace tmap = groebner::term_map;

namespace {

// Zero, or one term at the all-zero vector.
bool zero_or_constant(const ParamPoly& p) { return p.terms.empty() || ParamPoly::is_constant(p); }

// Needs a non-zero polynomial, as an empty map has no last entry to read.
const BigInt& leading(const ParamPoly& p) { return p.terms.rbegin()->second; }

// Reads the entry with the least key without checking that its vector is all zero, so callers test
// is_constant first. The result refers into p, or to the shared zero when p has no terms, and must
// not outlive p.
const BigInt& constant_of(const ParamPoly& p) {
  static const BigInt kZero(0);
  return p.terms.empty() ? kZero : p.terms.begin()->second;
}

// Both operands of one FLINT operation must be built on the same ctx. Vectors shorter than the
// context are padded with zeros.
FlintMPoly to_flint(const ParamPoly& p, const FlintMPolyCtxHandle& ctx) {
  FlintMPoly f(ctx);
  std::vector<std::uint64_t> exps(ctx->nvars());
  for (const auto& [e, c] : p.terms) {
    for (std::size_t i = 0; i < exps.size(); ++i) exps[i] = i < e.size() ? e[i] : 0;
    f.push_term(c, exps);
  }
  // Terms were pushed in the map's ascending order; FLINT's arithmetic needs them sorted by the
  // context's order.
  f.sort_and_combine();
  return f;
}

ParamPoly from_flint(const FlintMPoly& f, std::uint64_t n) {
  ParamPoly p;
  p.nparams = n;
  for (std::int64_t t = 0; t < f.length(); ++t) {
    const std::vector<std::uint64_t> x = f.term_exps(t);
    Exponents e(n, 0);
    for (std::uint64_t i = 0; i < n && i < x.size(); ++i) {
      // Exponents come back as 64-bit values but are stored in 32 bits. Without the check 2^32
      // would be cut to 0 and the term would land on another monomial.
      if (x[i] > UINT32_MAX) throw groebner::ExponentOverflow(x[i]);
      e[i] = static_cast<std::uint32_t>(x[i]);
    }
    BigInt c = f.term_coeff(t);
    // is_zero only looks for an empty map, so a stored zero coefficient would make a zero
    // polynomial look non-zero.
    if (!c.is_zero()) p.terms.emplace(std::move(e), std::move(c));
  }
  return p;
}

FlintMPolyCtxHandle context(std::uint64_t n) { return FlintMPolyCtx::make(n); }

}  // namespace

ParamPoly ParamPoly::constant(const BigInt& c, std::uint64_t n) {
  ParamPoly p;
  p.nparams = n;
  p.terms = tmap::constant(c, n);
  return p;
}

ParamPoly ParamPoly::one(std::uint64_t n) { return constant(BigInt(1), n); }

ParamPoly ParamPoly::parameter(std::uint64_t i, std::uint64_t n) {
  if (i >= n) internal_fault("ParamPoly::parameter: slot beyond the parameter count");
  ParamPoly p;
  p.nparams = n;
  Exponents e(n, 0);
  e[i] = 1;
  p.terms.emplace(std::move(e), BigInt(1));
  return p;
}

bool ParamPoly::is_one(const ParamPoly& p) { return is_constant(p) && constant_of(p) == 1; }

bool ParamPoly::is_constant(const ParamPoly& p) { return tmap::is_constant(p.terms); }

// The result takes its parameter count from a; the two operands are expected to share it.
ParamPoly ParamPoly::add(const ParamPoly& a, const ParamPoly& b) {
  return {tmap::sum(a.terms, b.terms), a.nparams};
}

ParamPoly ParamPoly::neg(const ParamPoly& a) { return {tmap::negated(a.terms), a.nparams}; }

ParamPoly ParamPoly::sub(const ParamPoly& a, const ParamPoly& b) { return add(a, neg(b)); }

ParamPoly ParamPoly::mul(const ParamPoly& a, const ParamPoly& b) {
  if (a.is_zero() || b.is_zero()) return constant(BigInt(0), a.nparams);
  if (is_constant(a)) return scale(b, constant_of(a));
  if (is_constant(b)) return scale(a, constant_of(b));
  // The product of the term counts bounds the number of term products, and is polled before either
  // method starts. It also picks the method: 16 by 16 terms gives 256 and goes to FLINT, 15 by 17
  // gives 255 and stays in the map.
  budget::poll_size(a.terms.size() * b.terms.size());
  // Long products (the coefficients of a change of order reach dozens of
  // terms of hundreds of digits) go through FLINT: the term-by-term map
  // below spends most of its time in allocation there.
  if (a.terms.size() * b.terms.size() >= 256) {
    auto ctx = context(a.nparams);
    return from_flint(to_flint(a, ctx) * to_flint(b, ctx), a.nparams);
  }
  return {tmap::product(a.terms, b.terms), a.nparams};
}

ParamPoly ParamPoly::scale(const ParamPoly& p, const BigInt& c) {
  if (c.is_zero()) return constant(BigInt(0), p.nparams);
  return {tmap::scaled(p.terms, c), p.nparams};
}

// Starting from 0 makes the first step yield |c|, so the result is never negative and is 0 for the
// zero polynomial. The loop stops at 1 because no further coefficient can lower it.
BigInt ParamPoly::content(const ParamPoly& p) {
  BigInt g(0);
  for (const auto& [e, c] : p.terms) {
    g = BigInt::gcd(g, c);
    if (g == 1) break;
  }
  return g;
}

ParamPoly ParamPoly::normalize(const ParamPoly& p) {
  if (p.is_zero()) return p;
  BigInt k = content(p);
  // Giving k the sign of the leading coefficient lets one division fix both content and sign: −4a
  // + 6 has content 2, so k = −2 and the result is 2a − 3. Zero had to return earlier, as it has
  // no leading term and its content is 0.
  if (leading(p).sign() < 0) k = -k;
  ParamPoly r = p;
  for (auto& [e, c] : r.terms) mpz_divexact(c.raw(), c.raw(), k.raw());
  return r;
}

ParamPoly ParamPoly::gcd(const ParamPoly& a, const ParamPoly& b) {
  if (is_constant(a) && is_constant(b))
    return constant(BigInt::gcd(constant_of(a), constant_of(b)), a.nparams);
  auto ctx = context(a.nparams);
  auto g = FlintMPoly::gcd(to_flint(a, ctx), to_flint(b, ctx));
  // 1 divides everything, so a failure of FLINT only leaves a common factor uncancelled; the
  // quotients built on it keep their value.
  if (!g) return one(a.nparams);
  ParamPoly r = from_flint(*g, a.nparams);
  // The sign is settled by this map's leading term, whatever order the FLINT context uses.
  if (!r.is_zero() && leading(r).sign() < 0) r = neg(r);
  return r;
}

std::optional<ParamPoly> ParamPoly::exact_div(const ParamPoly& a, const ParamPoly& b) {
  if (is_one(b)) return a;
  if (is_constant(b)) {
    const BigInt& c = constant_of(b);
    ParamPoly r = a;
    for (auto& [e, v] : r.terms) {
      // mpz_divexact gives a meaningful result only for a divisible value, hence the test on every
      // coefficient. 4a + 6 by 2 gives 2a + 3, while by 4 it fails at 6 and the partly divided
      // copy is dropped.
      if (!mpz_divisible_p(v.raw(), c.raw())) return std::nullopt;
      mpz_divexact(v.raw(), v.raw(), c.raw());
    }
    return r;
  }
  auto ctx = context(a.nparams);
  auto q = FlintMPoly::divides(to_flint(a, ctx), to_flint(b, ctx));
  if (!q) return std::nullopt;
  return from_flint(*q, a.nparams);
}

// Both parts are divided or neither is, so the quotient x/y keeps its value even when a division
// fails. For 6a and 4 the gcd is 2 and the pair becomes 3a and 2.
std::pair<ParamPoly, ParamPoly> ParamPoly::cancel_pair(const ParamPoly& x, const ParamPoly& y) {
  if (is_one(x) || is_one(y)) return {x, y};
  const ParamPoly g = gcd(x, y);
  if (is_one(g)) return {x, y};
  auto xq = exact_div(x, g);
  auto yq = exact_div(y, g);
  if (xq && yq) return {std::move(*xq), std::move(*yq)};
  return {x, y};
}

// Multiplicities and constant factors are dropped, so the result keeps where p vanishes but not p
// itself: −6a² + 6 gives a − 1 and a + 1. A constant gives an empty list, which is why
// finish_conditions gets no condition from it.
std::vector<ParamPoly> ParamPoly::irreducible_factors(const ParamPoly& p) {
  if (zero_or_constant(p)) return {};
  auto ctx = context(p.nparams);
  auto fac = FlintMPolyFactor::factor(to_flint(p, ctx));
  // Without a factorisation the whole polynomial stands as its own single factor, which vanishes
  // at the same points.
  if (!fac) return {normalize(p)};
  std::vector<ParamPoly> out;
  for (std::int64_t i = 0; i < fac->length(); ++i) {
    ParamPoly b = from_flint(fac->base(i), p.nparams);
    if (zero_or_constant(b)) continue;
    b = normalize(b);
    // Normalising first makes bases that differ only by sign or content compare equal. The linear
    // search keeps FLINT's order, which a set would not.
    if (std::find(out.begin(), out.end(), b) == out.end()) out.push_back(std::move(b));
  }
  if (out.empty()) out.push_back(normalize(p));
  return out;
}

// Comparing nparams last keeps this order in step with the defaulted equality. finish_conditions
// stores polynomials in a std::set, so this order also decides the order of a basis's conditions.
std::strong_ordering operator<=>(const ParamPoly& a, const ParamPoly& b) {
  if (auto c = a.terms <=> b.terms; c != 0) return c;
  return a.nparams <=> b.nparams;
}

// ------------------------------------------------------------ Q(params)

ParamRatFn ParamRatFn::zero(std::uint64_t n) {
  return {ParamPoly::constant(BigInt(0), n), ParamPoly::one(n)};
}
ParamRatFn ParamRatFn::one(std::uint64_t n) { return {ParamPoly::one(n), ParamPoly::one(n)}; }

// Nothing is reduced here: the canonical form relies on r being in lowest terms with a positive
// denominator.
ParamRatFn ParamRatFn::from_rational(const BigRat& r, std::uint64_t n) {
  return {ParamPoly::constant(r.num(), n), ParamPoly::constant(r.den(), n)};
}

ParamRatFn ParamRatFn::from_poly(ParamPoly p) {
  // Copied out first because p is moved from before the denominator is built.
  const std::uint64_t n = p.nparams;
  return {std::move(p), ParamPoly::one(n)};
}

// p must be non-zero, as the sign is read from its last term.
bool ParamRing::leading_negative(const ParamPoly& p) { return leading(p).sign() < 0; }
ParamRing::Frac ParamRing::zero() const { return ParamRatFn::zero(nparams); }
ParamRing::Frac ParamRing::over_one(ParamPoly p) const {
  return ParamRatFn::from_poly(std::move(p));
}

namespace {
using ParamFrac = RingFraction<ParamRing>;

// ParamRing::mul always returns a value, so an error at this point is treated as an internal fault
// and not passed on to callers.
ParamRatFn param_settled(ParamFrac::Result r) {
  if (!r) internal_fault("ParamRatFn: a product over Q(params) failed");
  return {std::move(*r)};
}
}  // namespace

ParamRatFn ParamRatFn::from_parts(ParamPoly num, ParamPoly den) {
  return {ParamFrac::from_parts(ParamRing{num.nparams}, std::move(num), std::move(den))};
}

ParamRatFn ParamRatFn::make(ParamPoly num, ParamPoly den) {
  const ParamRing ring{den.nparams};
  return {ParamFrac::make(ring, std::move(num), std::move(den))};
}

std::optional<ParamRatFn> ParamRatFn::make_checked(ParamPoly num, ParamPoly den) {
  if (den.is_zero()) return std::nullopt;
  return make(std::move(num), std::move(den));
}

ParamRatFn ParamRatFn::add(const ParamRatFn& a, const ParamRatFn& b) {
  return param_settled(ParamFrac::add(ParamRing{a.num.nparams}, a, b));
}

ParamRatFn ParamRatFn::neg(const ParamRatFn& a) {
  return {ParamFrac::neg(ParamRing{a.num.nparams}, a)};
}

ParamRatFn ParamRatFn::sub(const ParamRatFn& a, const ParamRatFn& b) { return add(a, neg(b)); }

ParamRatFn ParamRatFn::mul(const ParamRatFn& a, const ParamRatFn& b) {
  return param_settled(ParamFrac::mul(ParamRing{a.num.nparams}, a, b));
}

// Swapping coprime parts leaves them coprime, so no gcd is taken and only the sign may move: the
// inverse of −2/a is −a/2.
std::optional<ParamRatFn> ParamRatFn::inv(const ParamRatFn& a) {
  if (a.is_zero()) return std::nullopt;
  return from_parts(a.den, a.num);
}

std::optional<ParamRatFn> ParamRatFn::div(const ParamRatFn& a, const ParamRatFn& b) {
  if (b.is_zero()) return std::nullopt;
  return param_settled(ParamFrac::div(ParamRing{a.num.nparams}, a, b));
}

// Comparing the parts with 1 is enough only in canonical form; an uncancelled 2/2 would answer
// false.
bool ParamRatFn::is_one(const ParamRatFn& a) {
  return ParamPoly::is_one(a.num) && ParamPoly::is_one(a.den);
}

std::optional<BigRat> ParamRatFn::eval(const ParamRatFn& a, std::span<const BigRat> values) {
  // The denominator is evaluated first, so a pole returns before any work on the numerator.
  // Cancelled factors leave no pole: (a² − 1)/(a − 1), held as a + 1, has the value 2 at a = 1.
  const BigRat d = parametric::eval_param_poly(a.den.terms, values);
  if (d.is_zero()) return std::nullopt;
  return parametric::eval_param_poly(a.num.terms, values) / d;
}

namespace parametric {

BigRat eval_param_poly(const std::map<Exponents, BigInt>& terms, std::span<const BigRat> values) {
  BigRat sum;
  for (const auto& [e, c] : terms) {
    BigRat t(c);
    for (std::size_t i = 0; i < e.size() && !t.is_zero(); ++i) {
      // Skipping zero exponents before the lookup makes v^0 count as 1 even for a parameter that
      // is zero or has no value.
      if (e[i] == 0) continue;
      const BigRat v = i < values.size() ? values[i] : BigRat();
      if (v.is_zero()) {
        t = BigRat();
        break;
      }
      // The size of v^e is bounded before it is built.
      budget::poll_size(std::uint64_t{e[i]} * (mpz_sizeinbase(mpq_numref(v.raw()), 2) +
                                               mpz_sizeinbase(mpq_denref(v.raw()), 2)));
      BigRat p;
      // Raising the two parts separately needs no reduction afterwards, since powers of coprime
      // integers stay coprime and the denominator stays positive: (−2/3)^3 is −8/27.
      mpz_pow_ui(mpq_numref(p.raw()), mpq_numref(v.raw()), e[i]);
      mpz_pow_ui(mpq_denref(p.raw()), mpq_denref(v.raw()), e[i]);
      t *= p;
    }
    sum += t;
  }
  return sum;
}

bool coeff_is_constant(const ParamRatFn& c) {
  return zero_or_constant(c.num) && ParamPoly::is_constant(c.den);
}

std::optional<BigRat> coeff_constant_value(const ParamRatFn& c) {
  // None here means that the coefficient depends on a parameter; a zero numerator over a constant
  // gives the value 0 instead.
  if (!ParamPoly::is_constant(c.den)) return std::nullopt;
  if (c.num.is_zero()) return BigRat();
  if (!ParamPoly::is_constant(c.num)) return std::nullopt;
  return BigRat(constant_of(c.num), constant_of(c.den));
}

}  // namespace parametric

}  // namespace vortanix
