// The shift quotient of a hypergeometric term, factor by factor.
#include <fmt/format.h>

#include <span>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/kernel/visit.hpp"
#include "core/poly/dense/qlist.hpp"
#include "core/poly/uni_poly.hpp"
#include "core/sum/gosper.hpp"
#include "support/saturating.hpp"

namespace vortanix::sum {

using support::sat_mul;

namespace {

using Ratio = std::expected<QFrac, std::string>;

// Serves as both the scale and the offset in compose_affine, which makes the substitution k ↦ k +
// 1.
const BigRat kOne{BigInt{1}};


// A refusal naming the size limit when `bits` would pass it. A budget or
// cancellation stop met on the way is thrown as the stop it is.
std::optional<std::string> size_refusal(std::string_view what, std::uint64_t bits) {
  budget::poll();
  // The limit is inclusive: an estimate equal to the cap still passes.
  if (bits <= budget::kDefaultSizeCap) return std::nullopt;
  return fmt::format("{} would need about {} bits, past the size limit of {} bits", what, bits,
                     budget::kDefaultSizeCap);
}

// Rough storage size of a fraction, summed over the coefficients of numerator and denominator.
// Starting at 1 keeps the result nonzero, so multiplying it by an exponent still grows with that
// exponent.
std::uint64_t qfrac_bits(const QFrac& q) {
  std::uint64_t bits = 1;
  for (const auto* p : {&q.num, &q.den})
    for (const BigRat& c : p->coeffs) bits += c.bit_length() + 1;
  return bits;
}

// Square-and-multiply, reducing after each product so common factors do not pile up. For e = 5
// (binary 101) r takes base, then base^4, giving base^5; e = 0 returns one. Callers check the
// expected size first.
QFrac qfrac_pow(QFrac base, std::uint64_t e) {
  QFrac r = QFrac::one();
  while (e != 0) {
    if ((e & 1u) != 0) r = QFrac::mul_reduce(r, base);
    e >>= 1;
    // The squaring after the last bit is skipped, since its result would be the largest of all and
    // go unused.
    if (e != 0) base = QFrac::mul_reduce(base, base);
    budget::poll();
  }
  return r;
}

// Adding 1 before negating keeps INT64_MIN representable; for −5 this is −(−4) + 1 = 5.
std::uint64_t magnitude(std::int64_t v) {
  return v < 0 ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
}

// Yields nothing for a node that is not an Integer or does not fit; i32 narrows the accepted range
// to 32 bits.
std::optional<std::int64_t> small_int(const ExprPool& pool, ExprId e, bool i32) {
  const BigInt* v = pool.integer_view(e);
  if (v == nullptr || !v->fits_i64()) return std::nullopt;
  const std::int64_t x = v->to_i64();
  if (i32 && (x < INT32_MIN || x > INT32_MAX)) return std::nullopt;
  return x;
}

RatUniPoly rat_poly_of(const UniPoly& p) {
  RatUniPoly r;
  for (const BigInt& c : p.coefficients()) r.coeffs.emplace_back(c);
  return RatUniPoly::trim(std::move(r));
}

// Declared early because ratio and pow_ratio call each other. The result is term(k+1)/term(k), or
// the reason there is none.
Ratio ratio(const ExprPool& pool, ExprId term, ExprId k);

Ratio pow_ratio(const ExprPool& pool, ExprId base, ExprId exponent, ExprId k) {
  // A constant base with k in the exponent is geometric and must be caught here, as the next test
  // admits only Integer exponents.
  if (is_free_of(pool, base, k) && !is_free_of(pool, exponent, k))
    return geometric_ratio(pool, base, exponent, k);
  if (pool.kind(exponent) != NodeKind::Integer) return std::unexpected("non-integer exponent");
  const auto e = small_int(pool, exponent, true);
  if (!e) return std::unexpected("exponent too large");
  if (*e == 0) return QFrac::one();
  auto q = ratio(pool, base, k);
  if (!q) return q;
  // Inverting first turns q^(−3) into (1/q)^3, so the power routine needs only unsigned exponents.
  // A zero quotient has no inverse and is refused.
  if (*e < 0) {
    auto inv = QFrac::inv(*q);
    if (!inv) return std::unexpected("zero base raised to a negative power");
    q = std::move(*inv);
  }
  const std::uint64_t m = magnitude(*e);
  // The estimate is exponent times current size; saturation keeps a huge product above the cap
  // instead of letting it wrap to a small number.
  if (auto why =
          size_refusal(fmt::format("the power with exponent {}", *e), sat_mul(m, qfrac_bits(*q))))
    return std::unexpected(*why);
  return qfrac_pow(std::move(*q), m);
}

// Accepts gamma of an argument a·k + b with integer coefficients. A constant argument has slope 0,
// for which gamma_ratio returns one.
Ratio func_ratio(const ExprPool& pool, const view::Func& f, ExprId k) {
  if (f.head.name() != "gamma" || f.args.size() != 1)
    return std::unexpected(fmt::format("unsupported hypergeometric factor `{}`", f.head.name()));
  auto p = UniPoly::from_symbolic(f.args[0], k, pool);
  if (!p) return std::unexpected("gamma argument must be polynomial in k: " + p.error().message());
  if (p->degree() >= 2) return std::unexpected("gamma argument must be linear in k");
  // Coefficients run from the constant term upwards, and an empty list is the zero polynomial,
  // hence the separate size checks.
  const std::vector<BigInt> c = p->coefficients();
  const BigRat b = c.empty() ? BigRat{} : BigRat{c[0]};
  const BigInt a = c.size() >= 2 ? c[1] : BigInt{};
  if (!a.fits_i64()) return std::unexpected("gamma slope");
  return gamma_ratio(a.to_i64(), b);
}

Ratio ratio(const ExprPool& pool, ExprId term, ExprId k) {
  if (term == k) {
    // The quotient of k itself, (k+1)/k.
    return QFrac::make(qfield::compose_affine(RatUniPoly::x(), kOne, kOne), RatUniPoly::x());
  }
  return visit(
      pool, term, [](const view::Symbol&) -> Ratio { return QFrac::one(); },
      [](const view::Integer&) -> Ratio { return QFrac::one(); },
      [](const view::Rational&) -> Ratio { return QFrac::one(); },
      [](const view::Float&) -> Ratio { return QFrac::one(); },
      [&](const view::Add&) -> Ratio {
        // Quotients do not add, so a sum has to be one polynomial p, giving p(k+1)/p(k): k + 2
        // becomes (k+3)/(k+2).
        auto p = UniPoly::from_symbolic(term, k, pool);
        if (!p) return std::unexpected("expected polynomial in k: " + p.error().message());
        RatUniPoly rp = rat_poly_of(*p);
        RatUniPoly shifted = qfield::compose_affine(rp, kOne, kOne);
        // A sum may expand to zero, and then it cannot serve as the denominator below.
        if (rp.is_zero()) return QFrac::zero();
        return QFrac::make(std::move(shifted), std::move(rp));
      },
      [&](const view::Mul& m) -> Ratio {
        // The quotient of a product is the product of the quotients: k·2^k gives 2·(k+1)/k. One
        // refused factor refuses the whole term.
        QFrac acc = QFrac::one();
        for (ExprId f : m.factors) {
          auto q = ratio(pool, f, k);
          if (!q) return q;
          acc = QFrac::mul_reduce(acc, *q);
        }
        return QFrac::make(std::move(acc.num), std::move(acc.den));
      },
      [&](const view::Pow& p) -> Ratio { return pow_ratio(pool, p.base, p.exp, k); },
      [&](const view::Func& f) -> Ratio { return func_ratio(pool, f, k); },
      [](const auto&) -> Ratio { return std::unexpected("unsupported expression shape"); });
}

}  // namespace

// Purely structural: nodes are compared by id and nothing is simplified, so a k that would cancel
// still counts as present.
bool is_free_of(const ExprPool& pool, ExprId e, ExprId k) {
  if (e == k) return false;
  auto all_free = [&](std::span<const ExprId> ops) {
    for (ExprId c : ops)
      if (!is_free_of(pool, c, k)) return false;
    return true;
  };
  return visit(
      pool, e, [&](const view::Add& a) { return all_free(a.terms); },
      [&](const view::Mul& m) { return all_free(m.factors); },
      [&](const view::Func& f) { return all_free(f.args); },
      [&](const view::Pow& p) { return is_free_of(pool, p.base, k) && is_free_of(pool, p.exp, k); },
      [](const auto&) { return true; });
}

// Exact rational value of a constant built from numbers, products and integer powers, for example
// 2·3^(−1) = 2/3. Sums and symbols are refused.
std::expected<BigRat, std::string> geometric_base_value(const ExprPool& pool, ExprId e) {
  using R = std::expected<BigRat, std::string>;
  return visit(
      pool, e, [](const view::Integer& i) -> R { return BigRat{i.value}; },
      [](const view::Rational& r) -> R { return r.value; },
      [&](const view::Mul& m) -> R {
        BigRat acc = kOne;
        for (ExprId f : m.factors) {
          auto v = geometric_base_value(pool, f);
          if (!v) return v;
          acc *= *v;
        }
        return acc;
      },
      [&](const view::Pow& p) -> R {
        auto v = geometric_base_value(pool, p.base);
        if (!v) return v;
        if (pool.kind(p.exp) != NodeKind::Integer)
          return std::unexpected("geometric base must be a rational constant");
        const auto x = small_int(pool, p.exp, true);
        if (!x) return std::unexpected("constant exponent too large");
        if (*x == 0) return kOne;
        // Guards the division by r below; exponent 0 has already returned one, whatever the base.
        if (*x < 0 && v->is_zero()) return std::unexpected("zero geometric base");
        const std::uint64_t m = magnitude(*x);
        if (auto why = size_refusal(fmt::format("the constant power with exponent {}", *x),
                                    sat_mul(m, v->bit_length() + 1)))
          return std::unexpected(*why);
        BigRat r = dense::qlist::rat_pow_unchecked(*v, m);
        return *x < 0 ? kOne / r : r;
      },
      [](const auto&) -> R {
        return std::unexpected("geometric base must be a rational constant");
      });
}

// Returns a for an exponent a·k + b. The offset b is not reported because it cancels in the
// quotient: c^(a(k+1)+b) / c^(ak+b) = c^a.
std::expected<std::int64_t, std::string> geometric_slope(const ExprPool& pool, ExprId e, ExprId k) {
  if (e == k) return 1;
  using R = std::expected<std::int64_t, std::string>;
  return visit(
      pool, e,
      [&](const view::Add& a) -> R {
        std::int64_t total = 0;
        for (ExprId t : a.terms) {
          auto s = geometric_slope(pool, t, k);
          if (!s) return s;
          if (__builtin_add_overflow(total, *s, &total))
            return std::unexpected("geometric exponent slope leaves the signed 64-bit range");
        }
        return total;
      },
      [&](const view::Mul& m) -> R {
        // Constants are collected as exact rationals and only the final slope must be an integer,
        // so (1/2)·(4k + 6) passes with 1/2·4 = 2.
        BigRat c = kOne;
        std::optional<std::int64_t> inner;
        for (ExprId f : m.factors) {
          if (is_free_of(pool, f, k)) {
            auto v = geometric_base_value(pool, f);
            if (!v) return std::unexpected(v.error());
            c *= *v;
            continue;
          }
          // A second factor containing k, as in k·k, would make the exponent nonlinear.
          if (inner) return std::unexpected("geometric exponent must be affine in k");
          auto s = geometric_slope(pool, f, k);
          if (!s) return s;
          inner = *s;
        }
        if (!inner) return 0;
        const BigRat v = c * BigRat{BigInt{static_cast<long>(*inner)}};
        if (!v.is_integer() || !v.num().fits_i64())
          return std::unexpected("geometric exponent slope must be an integer");
        return v.num().to_i64();
      },
      [&](const auto&) -> R {
        if (is_free_of(pool, e, k)) return 0;
        return std::unexpected("geometric exponent must be affine in k");
      });
}

// The quotient is the constant base^slope: 3^(2k+1) gives 3^2 = 9, and 2^(−k) gives 1/2.
std::expected<QFrac, std::string> geometric_ratio(const ExprPool& pool, ExprId base,
                                                  ExprId exponent, ExprId k) {
  auto c = geometric_base_value(pool, base);
  if (!c) return std::unexpected(c.error());
  // With base zero the quotient would be 0/0, and a negative slope would divide by zero below.
  if (c->is_zero()) return std::unexpected("geometric term with zero base");
  auto a = geometric_slope(pool, exponent, k);
  if (!a) return std::unexpected(a.error());
  if (*a == 0) return QFrac::one();
  const std::uint64_t m = magnitude(*a);
  if (auto why =
          size_refusal(fmt::format("the geometric slope {}", *a), sat_mul(m, c->bit_length() + 1)))
    return std::unexpected(*why);
  BigRat v = dense::qlist::rat_pow_unchecked(*c, m);
  return QFrac::from_rational(*a < 0 ? kOne / v : v);
}

// Uses Γ(z+1) = z·Γ(z) slope times: Γ(a(k+1)+b)/Γ(ak+b) is the product of (ak + b + i) for i from
// 0 to a−1. Slope 2 with intercept 1 gives (2k+1)(2k+2).
std::expected<QFrac, std::string> gamma_ratio(std::int64_t slope, const BigRat& intercept) {
  if (slope == 0) return QFrac::one();
  if (slope < 0) return std::unexpected("gamma linear argument with negative slope not supported");
  const auto a = static_cast<std::uint64_t>(slope);
  // Estimates a factors times a+1 coefficients, each as wide as a 64-bit slope plus the intercept,
  // before the loop builds anything.
  const std::uint64_t coeff_bits = 64 + intercept.bit_length() + 1;
  if (auto why = size_refusal(fmt::format("the gamma slope {}", slope),
                              sat_mul(sat_mul(a, a + 1), coeff_bits)))
    return std::unexpected(*why);
  const BigRat as{BigInt{static_cast<long>(slope)}};
  RatUniPoly p = RatUniPoly::one();
  for (std::uint64_t i = 0; i < a; ++i) {
    const RatUniPoly lin{{intercept + BigRat{BigInt{static_cast<unsigned long>(i)}}, as}};
    p = RatUniPoly::mul(p, lin);
    // Polls after each 64 factors so that a long product can still be stopped.
    if ((i & 63u) == 63u) budget::poll();
  }
  return QFrac::make(std::move(p), RatUniPoly::one());
}

// Public entry: whatever text the helpers refused with becomes the payload of NotHypergeometric.
std::expected<QFrac, SumOpError> term_ratio(const ExprPool& pool, ExprId term, ExprId k) {
  auto r = ratio(pool, term, k);
  if (!r) return std::unexpected(SumOpError{sum_op_error::NotHypergeometric{std::move(r.error())}});
  return std::move(*r);
}

}  // namespace vortanix::sum
