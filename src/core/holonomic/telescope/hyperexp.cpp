/*
 * Turns an expression in n and x into a product of a rational function, an exponential, symbolic
 * powers and w^n, then computes its logarithmic derivative in x and its ratio under a shift of n.
 * Parsing starts at parse_term and recurses through parse, which hands powers and function calls
 * to parse_power and parse_function and multiplies the pieces together. What does not fit this
 * product form is returned as an error value, and callers pass errors up unchanged. The derivative
 * and the ratio are then built part by part from the parsed term, staying in exact rational
 * arithmetic.
 */
#include "core/holonomic/telescope/hyperexp.hpp"

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/holonomic/telescope/node_text.hpp"
#include "core/holonomic/telescope/qfield_expr.hpp"
#include "core/kernel/visit.hpp"

namespace vortanix {

namespace {

using Kind = AzeilErrorKind;
using azeil::Result;
using telescope_text::node_debug;
using telescope_text::text_of;

// Bounds the recursion of parse, which parse_power and parse_function re-enter with depth + 1.
constexpr std::uint32_t kMaxNesting = 64;
constexpr std::int32_t kMaxTermExponent = 32;
// rational_power multiplies one factor at a time, so this is also its largest number of products.
constexpr std::int64_t kMaxRationalPower = 1024;
constexpr std::int64_t kMaxShiftExponent = 512;
// This parser's own wording of the integer-power refusal.
constexpr std::string_view kTermPowerText = "exponent {} is outside the supported range (|e| ≤ {})";

std::unexpected<AzeilError> fail(Kind k, std::string text) {
  return std::unexpected(AzeilError{k, std::move(text)});
}
std::unexpected<AzeilError> not_hyperexp(std::string text) {
  return fail(Kind::NotHyperexponential, std::move(text));
}

QFrac2 scaled(const QFrac2& f, const QFrac& c) {
  return QFrac2::normalize(QFracPoly::mul(f.num, QFracPoly::constant(c)), f.den);
}

QFrac2 times(const QFrac2& a, const QFrac2& b) {
  return QFrac2::normalize(QFracPoly::mul(a.num, b.num), QFracPoly::mul(a.den, b.den));
}

// Substituting n + i distributes over the quotient, so numerator and denominator are shifted
// separately and then normalized again.
QFrac2 shifted_n(const QFrac2& f, std::int64_t i) {
  return QFrac2::normalize(QFracPoly::shift(f.num, i), QFracPoly::shift(f.den, i));
}

// Whether a power factor's base is known to be nonnegative: a positive
// constant, or n or x alone when declared Positive or NonNegative.
bool known_nonnegative(const QFrac2& base, ExprId n, ExprId x, const ExprPool& pool) {
  auto nonneg_symbol = [&](ExprId s) {
    const auto v = pool.symbol_view(s);
    return v && (v->domain == Domain::Positive || v->domain == Domain::NonNegative);
  };
  if (QFrac2::equals(base, QFrac2::y())) return nonneg_symbol(x);
  if (QFrac2::equals(base, QFrac2::from_qfrac(QFrac::x()))) return nonneg_symbol(n);
  if (base.num.degree() == 0 && base.den.degree() == 0) {
    // The division cannot fail, because the denominator of a QFrac2 is nonzero.
    const QFrac c = *QFrac::div(base.num.coeffs[0], base.den.coeffs[0]);
    // A single coefficient on each side means the constant is also free of n. A base such as n + 1
    // is constant in x but has two coefficients, so its sign stays unknown.
    if (c.num.coeffs.size() == 1 && c.den.coeffs.size() == 1)
      return (c.num.coeffs[0] / c.den.coeffs[0]).sign() > 0;
  }
  return false;
}

// Rational parts and w multiply, while the arguments of exp add. Power factors are appended
// without merging equal bases, which is enough because the derivative and the shift ratio treat
// them one by one.
HyperexpTerm times(HyperexpTerm acc, const HyperexpTerm& t) {
  acc.rational = times(acc.rational, t.rational);
  acc.eta = QFrac2::add(acc.eta, t.eta);
  acc.powers.insert(acc.powers.end(), t.powers.begin(), t.powers.end());
  acc.w *= t.w;
  return acc;
}

}  // namespace

namespace azeil {

AzeilError zero_power_base() {
  return {Kind::NotHyperexponential, "a power factor's base is identically zero"};
}
AzeilError exponent_overflow() { return {Kind::NonRationalShift, "exponent overflow"}; }
AzeilError irrational_constant_power() {
  return {Kind::NotHyperexponential,
          "a rational base raised to a non-integer constant power leaves Q (e.g. 2**(1/2))"};
}

// The i64 test must come before to_i64, and the narrower range test after it. Both 1/2 and
// 2147483648 give nullopt.
std::optional<std::int32_t> small_integer(const BigRat& q) {
  if (!q.is_integer() || !q.num().fits_i64()) return std::nullopt;
  const std::int64_t v = q.num().to_i64();
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(v);
}

// A zero exponent is answered first, so 0^0 is 1 here. A negative exponent inverts the base once
// and then multiplies: (2/3)^-2 becomes (3/2)·(3/2) = 9/4. The zero test must precede that
// inversion.
Result<BigRat> rational_power(const BigRat& c, std::int64_t m) {
  if (m == 0) return BigRat{BigInt{1}};
  if (m > kMaxRationalPower || m < -kMaxRationalPower)
    return not_hyperexp("exponential factor exponent exceeds the supported limit");
  if (c.is_zero()) {
    if (m < 0) return not_hyperexp("zero base raised to a negative power");
    return BigRat{};
  }
  const BigRat base = m < 0 ? BigRat{BigInt{1}} / c : c;
  const std::int64_t count = m < 0 ? -m : m;
  BigRat acc{BigInt{1}};
  for (std::int64_t i = 0; i < count; ++i) acc *= base;
  return acc;
}

// Computes f'/f in x; the division fails exactly when f is zero.
Result<QFrac2> factor_log_derivative(const QFrac2& f) {
  auto r = QFrac2::div(QFrac2::derivative_y(f), f);
  if (!r)
    return not_hyperexp(
        "a factor of the term is identically zero, so its logarithmic derivative is undefined");
  return std::move(*r);
}

// Entry point that starts the depth count at 0. The two symbols must differ because one is shifted
// and the other differentiated.
Result<HyperexpTerm> parse_term(ExprId expr, ExprId n, ExprId x, const ExprPool& pool) {
  if (n == x)
    return fail(Kind::InvalidInput,
                "the outer index n and the integration variable x must be distinct symbols");
  return parse(expr, n, x, pool, 0);
}

Result<HyperexpTerm> parse(ExprId expr, ExprId n, ExprId x, const ExprPool& pool,
                           std::uint32_t depth) {
  if (depth > kMaxNesting) return not_hyperexp("expression nests deeper than the parser supports");
  // The whole expression is tried as a rational function first, so a sum such as n + x is accepted
  // here. Only sums that are not rational, like exp(x) + 1, reach the Add case below.
  if (auto r = qfield::expr_to_frac2(expr, n, x, pool, 0)) {
    HyperexpTerm t;
    t.rational = std::move(*r);
    return t;
  }
  using R = Result<HyperexpTerm>;
  return visit(
      pool, expr,
      [&](const view::Add&) -> R {
        return not_hyperexp(fmt::format(
            "a sum of hyperexponential terms is not itself hyperexponential (unless it is "
            "rational, which {} is not)",
            text_of(pool, expr)));
      },
      [&](const view::Mul& m) -> R {
        // The default term is the neutral element: rational part 1, exp argument 0, no powers and
        // w = 1.
        HyperexpTerm acc;
        for (ExprId f : m.factors) {
          auto t = parse(f, n, x, pool, depth + 1);
          if (!t) return t;
          acc = times(std::move(acc), *t);
        }
        return acc;
      },
      [&](const view::Pow& p) -> R { return parse_power(p.base, p.exp, n, x, pool, depth); },
      [&](const view::Func& f) -> R {
        return parse_function(f.head.name(), f.args, n, x, pool, depth);
      },
      [&](const auto&) -> R {
        return not_hyperexp(
            fmt::format("unsupported node {} in {}", node_debug(pool, expr), text_of(pool, expr)));
      });
}

Result<HyperexpTerm> parse_function(std::string_view name, std::span<const ExprId> args, ExprId n,
                                    ExprId x, const ExprPool& pool, std::uint32_t depth) {
  if (name == "exp" && args.size() == 1) {
    auto e = qfield::expr_to_frac2(args[0], n, x, pool, 0);
    if (!e)
      return not_hyperexp(fmt::format(
          "exp(...) is hyperexponential only when its argument is a rational function of the "
          "indices; got exp({})",
          text_of(pool, args[0])));
    HyperexpTerm t;
    t.eta = std::move(*e);
    return t;
  }
  // Halves every exponent of the parsed argument. With x declared Positive, a factor x^(2n+1) has
  // a = 2 and b = 1, and comes out with a = 1 and b = 1/2.
  if (name == "sqrt" && args.size() == 1) {
    auto inner = parse(args[0], n, x, pool, depth + 1);
    if (!inner) return inner;
    HyperexpTerm t = std::move(*inner);
    const BigRat half{BigInt{1}, BigInt{2}};
    t.eta = scaled(t.eta, QFrac::from_rational(half));
    for (PowerFactor& f : t.powers) {
      // The exponent a must stay an integer, since shift_ratio raises the base to a·i.
      if (f.a % 2 != 0)
        return not_hyperexp(
            "sqrt of a factor with an odd n-exponent leaves the class (its n-shift ratio would be "
            "a square root)");
      if (!known_nonnegative(f.base, n, x, pool))
        return not_hyperexp(
            "sqrt of a power factor is a power of the base's absolute value unless the base is "
            "known to be nonnegative");
      f.a /= 2;
      f.b *= half;
    }
    if (t.w != BigRat{BigInt{1}}) return not_hyperexp("sqrt of a w**n factor leaves Q");
    // The root of the rational part cannot stay in the rational slot, so it becomes a power factor
    // with a = 0 and b = 1/2. A rational part of 1 needs no factor.
    if (!QFrac2::equals(t.rational, QFrac2::one()))
      t.powers.push_back(PowerFactor{t.rational, 0, half});
    t.rational = QFrac2::one();
    return t;
  }
  return not_hyperexp(fmt::format(
      "function `{}/{}` is not part of the hyperexponential class (supported heads: exp, sqrt)",
      name, args.size()));
}

Result<HyperexpTerm> parse_power(ExprId base, ExprId exponent, ExprId n, ExprId x,
                                 const ExprPool& pool, std::uint32_t depth) {
  // An integer exponent allows any parsable base, not just a rational one: exp(x)^2 is parsed as
  // exp(x) and then raised, giving the exp argument 2x.
  if (pool.kind(exponent) == NodeKind::Integer) {
    const auto k = small_integer(BigRat{*pool.integer_view(exponent)});
    if (!k) return not_hyperexp("integer exponent does not fit in i32");
    auto b = parse(base, n, x, pool, depth + 1);
    if (!b) return b;
    return HyperexpTerm::pow(*b, *k);
  }
  const auto aff = qfield::expr_to_affine(exponent, n, x, pool);
  if (!aff)
    return not_hyperexp(
        fmt::format("exponent {} is not of the form a*n + b with integer a and rational b",
                    text_of(pool, exponent)));
  // The exponent reads a·n + c·x + b.
  const auto& [a, c, b] = *aff;
  if (c != 0)
    return not_hyperexp(fmt::format(
        "exponent {} depends on the integration variable; c**x is hyperexponential only over a "
        "field containing log(c), which Q(n)(x) is not",
        text_of(pool, exponent)));
  // An exponent that reduces to an integer constant without being an Integer node takes the same
  // route as above. A fractional constant goes on to the rational-base case.
  if (a == 0) {
    if (const auto k = small_integer(b)) {
      auto t = parse(base, n, x, pool, depth + 1);
      if (!t) return t;
      return HyperexpTerm::pow(*t, *k);
    }
  }
  auto f = qfield::expr_to_frac2(base, n, x, pool, 0);
  if (!f)
    return not_hyperexp(fmt::format("a symbolic power needs a rational-function base, got {}",
                                    text_of(pool, base)));
  if (f->is_zero()) return not_hyperexp("zero raised to a symbolic power");
  // A base free of both n and x is split into a constant and a w^n part: 2^(3n+1) gives rational
  // part 2 and w = 8. A base like n is constant in x yet fails the inner size test, so it is kept
  // as a power factor.
  if (f->num.degree() == 0 && f->den.degree() == 0) {
    const auto q = QFrac::div(f->num.coeffs[0], f->den.coeffs[0]);
    if (q && q->num.coeffs.size() <= 1 && q->den.coeffs.size() <= 1) {
      const BigRat c0 = q->num.coeffs[0] / q->den.coeffs[0];
      if (!small_integer(b)) return std::unexpected(irrational_constant_power());
      auto cb = rational_power(c0, *small_integer(b));
      if (!cb) return std::unexpected(cb.error());
      auto ca = rational_power(c0, a);
      if (!ca) return std::unexpected(ca.error());
      HyperexpTerm t;
      t.rational = QFrac2::from_qfrac(QFrac::from_rational(*cb));
      t.w = std::move(*ca);
      return t;
    }
  }
  HyperexpTerm t;
  t.powers.push_back(PowerFactor{std::move(*f), a, b});
  return t;
}

}  // namespace azeil

// Applies k to each part: x^(2n+1) cubed gets a = 6 and b = 3, w becomes w^k, and the exp argument
// is multiplied by k. The limit is tested before the rational part is expanded.
Result<HyperexpTerm> HyperexpTerm::pow(const HyperexpTerm& t, std::int32_t k) {
  if (k > kMaxTermExponent || k < -kMaxTermExponent)
    return not_hyperexp(fmt::format(fmt::runtime(kTermPowerText), k, kMaxTermExponent));
  HyperexpTerm r;
  auto q = QFrac2::pow(t.rational, k);
  if (!q) return not_hyperexp("a factor raised to a negative power is identically zero");
  r.rational = std::move(*q);
  for (const PowerFactor& f : t.powers) {
    PowerFactor g = f;
    if (__builtin_mul_overflow(f.a, std::int64_t{k}, &g.a))
      return not_hyperexp("exponent overflow in a power factor");
    g.b = f.b * BigRat{BigInt{k}};
    r.powers.push_back(std::move(g));
  }
  auto w = azeil::rational_power(t.w, k);
  if (!w) return std::unexpected(w.error());
  r.w = std::move(*w);
  r.eta = scaled(t.eta, QFrac::from_i64(k));
  return r;
}

// The logarithmic derivative of a product is the sum over its factors, and w^n adds nothing
// because it is free of x. For x^n·exp(-x) the parts are 0, -1 and n/x, so the result is n/x - 1.
Result<QFrac2> HyperexpTerm::log_derivative(const HyperexpTerm& t) {
  if (t.rational.is_zero())
    return not_hyperexp("the term is identically zero, so F'/F is undefined");
  auto L = azeil::factor_log_derivative(t.rational);
  if (!L) return L;
  QFrac2 acc = QFrac2::add(*L, QFrac2::derivative_y(t.eta));
  for (const PowerFactor& f : t.powers) {
    // This is the exponent a·n + b as an element of Q(n); it multiplies base'/base.
    const QFrac e =
        QFrac::add(QFrac::mul(QFrac::from_i64(f.a), QFrac::x()), QFrac::from_rational(f.b));
    auto d = azeil::factor_log_derivative(f.base);
    if (!d) return d;
    acc = QFrac2::add(acc, times(QFrac2::from_qfrac(e), *d));
  }
  return acc;
}

Result<QFrac2> HyperexpTerm::shift_ratio(const HyperexpTerm& t, std::int64_t i) {
  if (i == 0) return QFrac2::one();
  if (t.rational.is_zero()) return not_hyperexp("the term is identically zero");
  // The exponentials cancel only if the argument is unchanged by the shift, so exp(-x) passes and
  // exp(-n·x) is refused.
  if (!QFrac2::sub(shifted_n(t.eta, i), t.eta).is_zero())
    return fail(Kind::NonRationalShift,
                "the argument of exp depends on n, so F(n+i,x)/F(n,x) contains exp(eta(n+i,x) - "
                "eta(n,x)), which is not a rational function of x");
  auto q = QFrac2::div(shifted_n(t.rational, i), t.rational);
  if (!q) return not_hyperexp("the term is identically zero");
  // w^(n+i)/w^n is w^i, whatever n is.
  auto wi = azeil::rational_power(t.w, i);
  if (!wi) return std::unexpected(wi.error());
  QFrac2 acc = scaled(*q, QFrac::from_rational(*wi));
  for (const PowerFactor& f : t.powers) {
    budget::poll();
    // This test comes before the skip for e = 0, so a base that changes with n is refused even
    // when a = 0, as in (n+x)^(1/2).
    if (!QFrac2::sub(shifted_n(f.base, i), f.base).is_zero())
      return fail(Kind::NonRationalShift,
                  "the base of a symbolic power depends on n, so the n-shift ratio is not a "
                  "rational function of x");
    // For an unchanged base the ratio is base^(a·i), and b cancels: x^(2n+1) shifted by 3
    // contributes x^6.
    std::int64_t e = 0;
    if (__builtin_mul_overflow(f.a, i, &e)) return std::unexpected(azeil::exponent_overflow());
    if (e == 0) continue;
    if (e > kMaxShiftExponent || e < -kMaxShiftExponent)
      return fail(Kind::SearchExhausted,
                  fmt::format("n-shift exponent {} exceeds the supported limit of {}", e,
                              kMaxShiftExponent));
    // The limit above keeps e within ±512, so the narrowing cast loses nothing.
    auto p = QFrac2::pow(f.base, static_cast<std::int32_t>(e));
    if (!p) return std::unexpected(azeil::zero_power_base());
    acc = times(acc, *p);
  }
  return acc;
}

}  // namespace vortanix
