/*
 * Reads an expression as a product of a rational function, constant powers and gamma factors, and
 * computes from that product how the term changes when one variable is shifted. Parsing first
 * tries the whole expression as a rational function and only then splits it: factors are combined
 * by times, integer powers by pow, powers with other exponents go through symbolic_power, and
 * named functions become gamma factors. Every part shares one numbering, with n as variable 0 and
 * the t-th bound index as variable t, so polynomials carry m + 1 variables. shift_ratio then works
 * on the parsed term alone, without the expression.
 */
#include "core/holonomic/telescope/md_term.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/holonomic/telescope/hyperterm.hpp"
#include "core/holonomic/telescope/node_text.hpp"
#include "core/holonomic/telescope/qfield_expr.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/visit.hpp"

namespace vortanix {

namespace {

using Kind = Telescoping2dKind;
using telescope_text::node_debug;
using telescope_text::text_of;
template <class T>
using Result = std::expected<T, Telescoping2dError>;

constexpr std::uint32_t kMaxParseDepth = 64;
constexpr std::int32_t kMaxTermPower = 32;
constexpr std::int64_t kMaxGeometric = 1024;
// The refusal text in shift_ratio spells out 512, so the constant and that text have to change
// together.
constexpr std::int64_t kMaxGammaShift = 512;
constexpr std::uint64_t kMaxBits = 4096;
// This parser's own wording of the integer-power refusal.
constexpr std::string_view kPowerRangeText =
    "exponent {} is outside the supported range (|e| <= {})";

// Used when the input does not fit the term class; exhausted is its counterpart for input that
// fits but runs over a numeric limit. Callers can tell the two apart by kind.
std::unexpected<Telescoping2dError> not_proper(std::string text) {
  return std::unexpected(Telescoping2dError{Kind::NotProper, std::move(text)});
}
std::unexpected<Telescoping2dError> exhausted(std::string text) {
  return std::unexpected(Telescoping2dError{Kind::SearchExhausted, std::move(text)});
}

// The neutral element for times: every z and w is 1, there are no gammas, and the rational part is
// 1. The rational part needs m + 1 variables because n takes slot 0, while z has only m entries.
MdHyperTerm unit_term(std::size_t m) {
  MdHyperTerm t;
  t.m = m;
  t.z.assign(m, BigRat{BigInt{1}});
  t.rational = MdFrac::one(m + 1);
  return t;
}

// Both terms must come from the same index list, since z is multiplied entry by entry up to acc.m.
// Gamma factors are appended without merging equal arguments, so n!·n! holds two factors of
// exponent 1.
MdHyperTerm times(MdHyperTerm acc, const MdHyperTerm& t) {
  acc.rational = MdFrac::mul(acc.rational, t.rational);
  acc.w *= t.w;
  for (std::size_t i = 0; i < acc.m; ++i) acc.z[i] *= t.z[i];
  acc.gammas.insert(acc.gammas.end(), t.gammas.begin(), t.gammas.end());
  return acc;
}

// Splits q^(a_0·n + Σ a_i·x_i + d) into q^d · (q^a_0)^n · ∏ (q^a_i)^x_i. For 2^(3n − k + 1) this
// gives w = 8, z = 1/2 for k, and the rational part 2.
Result<MdHyperTerm> symbolic_power(ExprId base, ExprId exponent, ExprId n,
                                   std::span<const ExprId> indices, const ExprPool& pool) {
  const auto q = telescoping2d::const_value(base, pool, 0);
  if (!q)
    return not_proper(fmt::format("power with symbolic exponent needs a rational base, got {}",
                                  text_of(pool, base)));
  // rational_pow accepts zero with a positive exponent, so without this test a zero could end up
  // in w or z, which are the bases of n and the indices.
  if (q->is_zero()) return not_proper("0 raised to a symbolic power");
  const auto aff = telescoping2d::parse_affine(exponent, n, indices, pool);
  if (!aff)
    return not_proper(fmt::format("exponent {} is not integer-affine in the bound indices",
                                  text_of(pool, exponent)));
  // A fractional constant would leave a factor such as 2^(1/2), which the rational part over Q
  // cannot hold.
  if (!aff->constant.is_integer())
    return not_proper("constant part of an exponential exponent must be an integer");
  const BigInt d = aff->constant.num();
  if (!d.fits_i64())
    return std::unexpected(Telescoping2dError{Kind::SearchExhausted, "exponent too large"});
  const std::size_t m = indices.size();
  MdHyperTerm t = unit_term(m);
  for (std::size_t i = 0; i < m; ++i) {
    // Entry 0 of the coefficients belongs to n, hence the offset of one between z and the affine
    // form.
    auto zt = telescoping2d::rational_pow(*q, aff->coefficients[i + 1]);
    if (!zt) return std::unexpected(zt.error());
    t.z[i] = std::move(*zt);
  }
  auto qd = telescoping2d::rational_pow(*q, d.to_i64());
  if (!qd) return std::unexpected(qd.error());
  auto w = telescoping2d::rational_pow(*q, aff->coefficients[0]);
  if (!w) return std::unexpected(w.error());
  t.rational = MdFrac::from_constant(*qd, m + 1);
  t.w = std::move(*w);
  return t;
}

// The gamma argument c + Σ coefficients[i]·x_i.
MdPoly argument_poly(const MdGammaFactor& g, std::size_t nvars) {
  MdPoly a = MdPoly::constant(g.constant, nvars);
  for (std::size_t i = 0; i < g.coefficients.size(); ++i)
    if (g.coefficients[i] != 0)
      a = MdPoly::add(a, MdPoly::scale(MdPoly::var(i, nvars), BigRat{BigInt{g.coefficients[i]}}));
  return a;
}

}  // namespace

namespace telescoping2d {

// Accepts integer coefficients on the variables but any rational constant, so n + 1/2 passes and
// n/2 does not. The expression may be written as a fraction as long as its denominator is a
// nonzero constant.
std::optional<MdAffine> parse_affine(ExprId expr, ExprId n, std::span<const ExprId> indices,
                                     const ExprPool& pool) {
  auto f = expr_to_frac(expr, n, indices, pool, 0);
  if (!f) return std::nullopt;
  const auto c = MdPoly::constant_value(f->den);
  if (!c || c->is_zero()) return std::nullopt;
  const std::size_t v = indices.size() + 1;
  MdAffine out{std::vector<std::int64_t>(v, 0), BigRat{}};
  // The numerator's coefficients are divided by the constant denominator before the integer test.
  // With numerator 2n + 4 over 2, the values become 1 and 2, and the form is accepted.
  const BigRat inv = BigRat{BigInt{1}} / *c;
  for (const auto& [e, coef] : f->num.terms) {
    const BigRat value = coef * inv;
    std::uint64_t total = 0;
    std::size_t at = 0;
    // Sums the exponents of one monomial and remembers the variable that occurs. Once the total is
    // known to be 1, that variable is the only one present, so its position names the coefficient
    // to fill.
    for (std::size_t i = 0; i < e.size(); ++i) {
      total += e[i];
      if (e[i] != 0) at = i;
    }
    if (total > 1) return std::nullopt;
    if (total == 0) {
      out.constant = value;
      continue;
    }
    if (!value.is_integer() || !value.num().fits_i64()) return std::nullopt;
    out.coefficients[at] = value.num().to_i64();
  }
  return out;
}

// The same reading as the single-index terms', bounds included.
std::optional<BigRat> const_value(ExprId expr, const ExprPool& pool, std::uint32_t depth) {
  return hyperterm::eval_rational(expr, pool, depth);
}

// The zero exponent is handled first, so 0^0 gives 1. The range test comes before the negation of
// e, which keeps −e from overflowing, and a zero base is dealt with before the reciprocal is
// taken.
std::expected<BigRat, Telescoping2dError> rational_pow(const BigRat& b, std::int64_t e) {
  if (e == 0) return BigRat{BigInt{1}};
  if (e > kMaxGeometric || e < -kMaxGeometric)
    return exhausted("exponential factor exponent exceeds the supported limit");
  if (b.is_zero()) {
    if (e < 0) return not_proper("zero base raised to a negative power");
    return BigRat{};
  }
  const BigRat base = e < 0 ? BigRat{BigInt{1}} / b : b;
  const std::int64_t m = e < 0 ? -e : e;
  BigRat acc{BigInt{1}};
  for (std::int64_t i = 0; i < m; ++i) acc *= base;
  return acc;
}

}  // namespace telescoping2d

MdHyperTerm MdHyperTerm::from_gammas(std::size_t m, std::vector<MdGammaFactor> factors) {
  MdHyperTerm t = unit_term(m);
  t.gammas = std::move(factors);
  return t;
}

// Raises each part separately: gamma exponents are multiplied by e, while z, w and the rational
// part are powered. Squaring a term with w = 3 and one gamma of exponent −1 gives w = 9 and
// exponent −2. Any overflow or refused part drops the whole result, and t itself is left
// unchanged.
std::optional<MdHyperTerm> MdHyperTerm::pow(const MdHyperTerm& t, std::int32_t e) {
  if (e > kMaxTermPower || e < -kMaxTermPower) return std::nullopt;
  MdHyperTerm r = t;
  for (MdGammaFactor& g : r.gammas)
    if (__builtin_mul_overflow(g.exponent, e, &g.exponent)) return std::nullopt;
  for (BigRat& z : r.z) {
    auto p = telescoping2d::rational_pow(z, e);
    if (!p) return std::nullopt;
    z = std::move(*p);
  }
  auto w = telescoping2d::rational_pow(t.w, e);
  if (!w) return std::nullopt;
  r.w = std::move(*w);
  auto q = MdFrac::pow(t.rational, e);
  if (!q) return std::nullopt;
  r.rational = std::move(*q);
  return r;
}

std::expected<MdHyperTerm, Telescoping2dError> MdHyperTerm::parse(ExprId expr, ExprId n,
                                                                  std::span<const ExprId> indices,
                                                                  const ExprPool& pool) {
  if (indices.empty())
    return std::unexpected(
        Telescoping2dError{Kind::InvalidInput, "at least one bound index is required"});
  return parse_at_depth(expr, n, indices, pool, 0);
}

std::expected<MdHyperTerm, Telescoping2dError> MdHyperTerm::parse_at_depth(
    ExprId expr, ExprId n, std::span<const ExprId> indices, const ExprPool& pool,
    std::uint32_t depth) {
  if (depth > kMaxParseDepth) return not_proper("expression nests deeper than the parser supports");
  const std::size_t m = indices.size();
  // Trying the rational reading at every level means a factor such as n + 1 is taken whole. A sum
  // reaches the visit below only when it is not rational, and there it is refused, because a sum
  // of gamma terms is not a single product.
  if (auto r = telescoping2d::expr_to_frac(expr, n, indices, pool, 0)) {
    MdHyperTerm t = unit_term(m);
    t.rational = std::move(*r);
    return t;
  }
  using R = std::expected<MdHyperTerm, Telescoping2dError>;
  return visit(
      pool, expr,
      [&](const view::Mul& mul) -> R {
        MdHyperTerm acc = unit_term(m);
        for (ExprId f : mul.factors) {
          auto t = parse_at_depth(f, n, indices, pool, depth + 1);
          if (!t) return t;
          acc = times(std::move(acc), *t);
        }
        return acc;
      },
      [&](const view::Pow& pw) -> R {
        // An integer exponent allows a base that is itself a term, as in (n!)^2. Any other
        // exponent, including an integer beyond 32 bits, goes to symbolic_power, which demands a
        // rational base.
        if (const auto e = qfield::expr_small_int(pw.exp, pool)) {
          auto b = parse_at_depth(pw.base, n, indices, pool, depth + 1);
          if (!b) return b;
          auto p = pow(*b, *e);
          if (!p) return not_proper(fmt::format(fmt::runtime(kPowerRangeText), *e, kMaxTermPower));
          return std::move(*p);
        }
        return symbolic_power(pw.base, pw.exp, n, indices, pool);
      },
      [&](const view::Func& f) -> R {
        return parse_function(f.head.name(), f.args, n, indices, pool);
      },
      [&](const auto&) -> R {
        return not_proper(
            fmt::format("unsupported node {} in {}", node_debug(pool, expr), text_of(pool, expr)));
      });
}

// Rewrites each supported function as gammas with exponent 1 or −1: a! is Γ(a+1), binomial(a, b)
// is Γ(a+1)/(Γ(b+1)·Γ(a−b+1)), and pochhammer(a, k) is Γ(a+k)/Γ(a). The arguments are built as new
// pool nodes and then read by parse_affine, so a non-affine argument refuses the whole function.
std::expected<MdHyperTerm, Telescoping2dError> MdHyperTerm::parse_function(
    std::string_view name, std::span<const ExprId> args, ExprId n, std::span<const ExprId> indices,
    const ExprPool& pool) {
  const ExprId one = pool.integer(1);
  std::vector<std::pair<ExprId, std::int32_t>> parts;
  if (name == "gamma" && args.size() == 1) {
    parts = {{args[0], 1}};
  } else if (name == "factorial" && args.size() == 1) {
    parts = {{pool.add({args[0], one}), 1}};
  } else if (name == "binomial" && args.size() == 2) {
    parts = {{pool.add({args[0], one}), 1},
             {pool.add({args[1], one}), -1},
             {pool.add({args[0], pool.mul({args[1], pool.integer(-1)}), one}), -1}};
  } else if (name == "pochhammer" && args.size() == 2) {
    parts = {{pool.add({args[0], args[1]}), 1}, {args[0], -1}};
  } else {
    return not_proper(fmt::format(
        "function `{}/{}` is not part of the proper hypergeometric class (supported: gamma, "
        "factorial, binomial, pochhammer)",
        name, args.size()));
  }
  std::vector<MdGammaFactor> factors;
  for (const auto& [arg, e] : parts) {
    auto a = telescoping2d::parse_affine(arg, n, indices, pool);
    if (!a)
      return not_proper(fmt::format("gamma argument {} is not integer-affine in the bound indices",
                                    text_of(pool, arg)));
    factors.push_back({std::move(a->coefficients), std::move(a->constant), e});
  }
  return from_gammas(indices.size(), std::move(factors));
}

std::expected<MdFrac, Telescoping2dError> MdHyperTerm::shift_ratio(const MdHyperTerm& t,
                                                                   std::size_t v, std::int64_t e) {
  const std::size_t nvars = t.m + 1;
  if (e == 0) return MdFrac::one(nvars);
  if (v > t.m) internal_fault("MdHyperTerm::shift_ratio: variable index out of range");
  // The quotient below divides by the rational part, so a zero term has no ratio.
  if (t.rational.num.is_zero()) return not_proper("term vanishes identically");
  auto q = MdFrac::div(MdFrac::shift(t.rational, v, e), t.rational);
  if (!q) return not_proper("term vanishes identically");
  // Shifting v by e multiplies w^n or z_v^x_v by its base to the e; this constant goes into the
  // numerator only.
  auto g = telescoping2d::rational_pow(v == 0 ? t.w : t.z[v - 1], e);
  if (!g) return std::unexpected(g.error());
  q->num = MdPoly::scale(q->num, *g);
  for (const MdGammaFactor& f : t.gammas) {
    std::int64_t s = 0;
    // The gamma argument moves by its coefficient on v times e. With coefficient 2 and e = 3 the
    // argument grows by 6; a coefficient of 0 leaves the factor out of the ratio.
    if (__builtin_mul_overflow(f.coefficients[v], e, &s)) return exhausted("gamma shift overflow");
    if (s == 0) continue;
    if (s > kMaxGammaShift || s < -kMaxGammaShift)
      return exhausted(
          fmt::format("gamma argument shift {} exceeds the supported limit of 512", s));
    const MdPoly A = argument_poly(f, nvars);
    MdPoly P = MdPoly::one(nvars);
    const std::int64_t count = s > 0 ? s : -s;
    // Builds Γ(A+s)/Γ(A) as a finite product. For s = 2 it is A·(A+1) in the numerator; for s = −2
    // the offsets are −1 and −2, giving (A−1)·(A−2) in the denominator. The budget is polled for
    // each multiplication because the polynomial grows with every step.
    for (std::int64_t i = 0; i < count; ++i) {
      budget::poll();
      const std::int64_t off = s > 0 ? i : -(i + 1);
      P = MdPoly::mul(P, MdPoly::add(A, MdPoly::from_i64(off, nvars)));
    }
    MdFrac factor =
        s > 0 ? MdFrac{std::move(P), MdPoly::one(nvars)} : MdFrac{MdPoly::one(nvars), std::move(P)};
    // The factor's own exponent is applied last, so a gamma that stood in a denominator inverts
    // its product here.
    auto fe = MdFrac::pow(factor, f.exponent);
    if (!fe) return not_proper("gamma factor is identically zero");
    *q = MdFrac::mul(*q, *fe);
  }
  return std::move(*q);
}

}  // namespace vortanix
