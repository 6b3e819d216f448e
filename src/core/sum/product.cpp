// Products of rational terms: the term is read into Q(k), both sides factor
// over Z into linear factors, and each a·k + b gives a power of a and a
// quotient of gamma values.
#include "core/sum/product.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/holonomic/qfield.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/visit.hpp"
#include "core/modular/number_theory.hpp"
#include "core/poly/uni_poly.hpp"
#include "core/simplify/simplified.hpp"
#include "core/simplify/simplify.hpp"
#include "core/sum/infinite_check.hpp"

namespace vortanix::product {

namespace {

using Read = std::expected<QFrac, ProductOpError>;
using Built = std::expected<ExprId, ProductOpError>;

const BigRat kOne{BigInt{1}};

ProductOpError shape(std::string text) {
  return ProductOpError{product_op_error::UnsupportedShape{std::move(text)}};
}

using simplify::simplified;

std::uint64_t qfrac_bits(const QFrac& q) {
  std::uint64_t bits = 1;
  for (const auto* p : {&q.num, &q.den})
    for (const BigRat& c : p->coeffs) bits += c.bit_length() + 1;
  return bits;
}

// Powers of a fraction in lowest terms stay in lowest terms: no gcd needed.
QFrac coprime_mul(const QFrac& a, const QFrac& b) {
  return QFrac::from_coprime(RatUniPoly::mul(a.num, b.num), RatUniPoly::mul(a.den, b.den));
}

QFrac qfrac_pow(QFrac base, std::uint64_t e) {
  QFrac r = QFrac::one();
  while (e != 0) {
    if ((e & 1u) != 0) r = coprime_mul(r, base);
    e >>= 1;
    if (e != 0) base = coprime_mul(base, base);
    budget::poll();
  }
  return r;
}

Read to_qfrac(const ExprPool& pool, ExprId e, ExprId k, bool top = true);

// A sum must be a polynomial in k; its rational coefficients come from the
// terms, which the conversion has vouched for.
Read add_to_qfrac(const ExprPool& pool, ExprId m, ExprId k) {
  // Terms that all read as polynomials add as polynomials; anything else
  // takes the checked path below, which names what is wrong.
  RatUniPoly sum;
  bool polynomial = true;
  for (ExprId t : *pool.as_add(m)) {
    budget::poll();
    auto q = to_qfrac(pool, t, k, false);
    if (!q || q->den.degree() > 0) {
      polynomial = false;
      break;
    }
    sum = RatUniPoly::add(
        sum, q->den.lc() == kOne ? q->num : RatUniPoly::scale(q->num, kOne / q->den.lc()));
  }
  if (polynomial) return QFrac::from_coprime(std::move(sum), RatUniPoly::one());
  auto p = UniPoly::from_symbolic_rational(m, k, pool);
  if (!p) return std::unexpected(shape("polynomial expected in k: " + p.error().message()));
  QFrac acc = QFrac::zero();
  for (ExprId t : *pool.as_add(m)) {
    auto q = to_qfrac(pool, t, k, false);
    if (!q) return q;
    acc = QFrac::add(acc, *q);
  }
  return acc;
}

Read pow_to_qfrac(const ExprPool& pool, ExprId base, ExprId exponent, ExprId k) {
  if (pool.kind(exponent) != NodeKind::Integer)
    return std::unexpected(shape("non-constant exponent"));
  const BigInt& ev = *pool.integer_view(exponent);
  if (!ev.fits_i64() || ev.to_i64() < INT32_MIN || ev.to_i64() > INT32_MAX)
    return std::unexpected(shape("exponent out of range"));
  const std::int64_t e = ev.to_i64();
  auto b = to_qfrac(pool, base, k, false);
  if (!b) return b;
  if (e == 0) return QFrac::one();
  QFrac q = std::move(*b);
  if (e < 0) {
    auto inv = QFrac::inv(q);
    if (!inv) return std::unexpected(shape("invert zero"));
    q = std::move(*inv);
  }
  const std::uint64_t m = static_cast<std::uint64_t>(e < 0 ? -e : e);
  std::uint64_t bits = 0;
  if (__builtin_mul_overflow(m, qfrac_bits(q), &bits)) bits = UINT64_MAX;
  if (auto ok = budget::check_size(bits); !ok)
    return std::unexpected(shape(fmt::format(
        "the power with exponent {} would exceed the size limit ({})", e, ok.error().message())));
  return qfrac_pow(std::move(q), m);
}

Read read_qfrac(const ExprPool& pool, ExprId m, ExprId k);

// The term as it stands first: Q(k) in lowest terms with a monic
// denominator is canonical, so reading the simplified term could only give
// the same fraction. Only a term that does not read is simplified (once, as a
// whole) and read again.
Read to_qfrac(const ExprPool& pool, ExprId e, ExprId k, bool top) {
  auto q = read_qfrac(pool, e, k);
  if (q || !top) return q;
  const ExprId s = simplified(e, pool);
  return s == e ? q : read_qfrac(pool, s, k);
}

Read read_qfrac(const ExprPool& pool, ExprId m, ExprId k) {
  if (m == k) return QFrac::x();
  return visit(
      pool, m,
      [&](const view::Symbol& s) -> Read {
        return std::unexpected(
            shape(fmt::format("free symbol `{}` — term must be unary rational in k", s.name)));
      },
      [](const view::Integer& i) -> Read { return QFrac::from_rational(BigRat(i.value)); },
      [](const view::Rational& r) -> Read { return QFrac::from_rational(r.value); },
      [&](const view::Add&) { return add_to_qfrac(pool, m, k); },
      [&](const view::Mul& mul) -> Read {
        // Numerators and denominators multiply out; one gcd at the end.
        RatUniPoly num = RatUniPoly::one(), den = RatUniPoly::one();
        for (ExprId f : mul.factors) {
          budget::poll();
          auto q = to_qfrac(pool, f, k, false);
          if (!q) return q;
          if (q->is_zero()) return QFrac::zero();
          num = RatUniPoly::mul(num, q->num);
          den = RatUniPoly::mul(den, q->den);
        }
        return QFrac::make(std::move(num), std::move(den));
      },
      [&](const view::Pow& p) { return pow_to_qfrac(pool, p.base, p.exp, k); },
      [](const auto&) -> Read {
        return std::unexpected(
            shape("expression is not a rational function of k with integer poly factors"));
      });
}

// The integral polynomial L·p and L.
std::pair<UniPoly, BigInt> clear_denominators(const RatUniPoly& p, ExprId k) {
  BigInt l{1};
  for (const BigRat& c : p.coeffs) number_theory::lcm_assign_den(l, c);
  std::vector<BigInt> ints;
  for (const BigRat& c : p.coeffs) ints.push_back((c * BigRat{l}).num());
  return {UniPoly(FlintPoly::from_integers(ints), k), l};
}

struct Factored {
  UniPolyFactorization f;
  BigInt scale;
};

std::expected<Factored, ProductOpError> factor_side(const RatUniPoly& p, ExprId k) {
  auto [u, l] = clear_denominators(p, k);
  auto f = u.factor_z();
  if (!f) return std::unexpected(ProductOpError{product_op_error::FactorisationFailed{}});
  return Factored{std::move(*f), std::move(l)};
}

std::optional<std::int64_t> small_int(const ExprPool& pool, ExprId e) {
  const BigInt* v = pool.integer_view(e);
  if (v == nullptr || !v->fits_i64()) return std::nullopt;
  return v->to_i64();
}

// A linear factor a·k + b with an integer root r = −b/a in [lo, hi].
bool root_in_range(const UniPolyFactorization& f, std::int64_t lo, std::int64_t hi) {
  for (const auto& [fac, mult] : f.factors) {
    if (fac.degree() != 1 || mult == 0) continue;
    const auto c = fac.coefficients();
    if (!(-c[0]).tmod(c[1]).is_zero()) continue;
    const BigInt r = (-c[0]).tdiv(c[1]);
    if (r.fits_i64() && lo <= r.to_i64() && r.to_i64() <= hi) return true;
  }
  return false;
}

ExprId power_of(const ExprPool& pool, const BigInt& c, ExprId n) {
  if (c == -1L) return pool.pow(pool.integer(-1), n);
  return pool.pow(pool.integer_big(c), n);
}

// The product over the range of one side's factorisation (n factors), or
// with no range (indefinite, n = k) when lo is absent.
// Integer bounds of a range, where known.
struct Bounds {
  std::optional<std::int64_t> lo, hi;
};

Built factor_product(const ExprPool& pool, const UniPolyFactorization& f, ExprId n,
                     std::optional<std::pair<ExprId, ExprId>> range, Bounds bounds = {},
                     bool numerator = true) {
  std::vector<ExprId> parts;
  if (!(f.unit == 1L)) parts.push_back(power_of(pool, f.unit, n));
  for (const auto& [fac, mult] : f.factors) {
    budget::poll();
    const ExprId ne = mult == 1 ? n : pool.mul({n, pool.integer_i64(mult)});
    const auto c = fac.coefficients();
    if (fac.degree() == 0) {
      if (c[0] == 1L) continue;
      if (c[0] == -1L) {
        if (mult % 2 == 1) parts.push_back(pool.pow(pool.integer(-1), n));
        continue;
      }
      parts.push_back(pool.pow(pool.integer_big(c[0]), ne));
      continue;
    }
    if (fac.degree() >= 2)
      return std::unexpected(ProductOpError{product_op_error::NonLinearFactor{}});
    if (c[1].is_zero()) return std::unexpected(shape("degenerate linear"));
    const BigRat r{c[0], c[1]};
    if (!(c[1] == 1L)) parts.push_back(pool.pow(pool.integer_big(c[1]), ne));
    if (range) {
      if (mult == 0) continue;
      // Γ(hi + r + 1)/Γ(lo + r) holds only while lo + r is not a pole of Γ.
      // With r an integer and lo + r ≤ 0 the factors k + r are negative
      // integers up to the root (a root inside the range was dealt with
      // before): ∏ (k + r) = (−1)^n·Γ(1 − lo − r)/Γ(−hi − r).
      if (r.den() == 1L && bounds.lo) {
        const BigInt ri = r.num();
        const BigInt first = BigInt(*bounds.lo) + ri;  // lo + r
        if (first.sign() <= 0) {
          // The root k = −r lies at or after lo: a symbolic hi reaches it or not.
          if (!bounds.hi && !numerator)
            return std::unexpected(ProductOpError{product_op_error::BoundSubstitution{fmt::format(
                "the denominator factor k + ({}) vanishes at k = {}, which the range from {} "
                "reaches when the upper bound does: the product has no value there; give the "
                "upper bound a numeric value",
                ri.to_string(), (-ri).to_string(), *bounds.lo)}});
          const ExprId minus_r = pool.integer_big(-ri);
          const ExprId top = pool.func(
              "gamma", {pool.add({pool.integer(1), pool.integer_big(-BigInt(*bounds.lo)), minus_r})});
          const ExprId hi_neg = pool.mul({range->second, pool.integer(-1)});
          const ExprId reflected = pool.pow(
              pool.mul({pool.pow(pool.integer(-1), n), top,
                        pool.pow(pool.func("gamma", {pool.add({hi_neg, minus_r})}),
                                 pool.integer(-1))}),
              pool.integer_i64(mult));
          if (bounds.hi) {
            parts.push_back(reflected);
          } else {
            // Before the root the factors are negative integers; from it on, 0.
            parts.push_back(pool.piecewise(
                {{pool.predicate(PredicateKind::Lt, {range->second, pool.integer_big(-ri)}),
                  reflected}},
                pool.integer(0)));
          }
          continue;
        }
      }
      // Gamma arguments are left as built: simplifying the assembled product
      // reaches them, and one pass is cheaper than one per factor.
      const ExprId top = pool.func("gamma", {pool.add({range->second, pool.number(r + kOne)})});
      const ExprId bottom = pool.func("gamma", {pool.add({range->first, pool.number(r)})});
      parts.push_back(
          pool.pow(pool.mul({top, pool.pow(bottom, pool.integer(-1))}), pool.integer_i64(mult)));
    } else {
      const ExprId g = pool.func("gamma", {pool.add({n, pool.number(r)})});
      parts.push_back(pool.pow(g, pool.integer_i64(mult)));
    }
  }
  if (parts.empty()) return pool.integer(1);
  // The caller simplifies the assembled product.
  if (parts.size() == 1) return parts[0];
  return pool.mul(std::move(parts));
}

ExprId strip_unit_factors(const ExprPool& pool, ExprId e) {
  if (auto pw = pool.as_pow(e)) {
    const BigInt* b = pool.integer_view(pw->first);
    if (b != nullptr && *b == 1L) return pool.integer(1);
    return e;
  }
  if (auto ops = pool.as_mul(e)) {
    std::vector<ExprId> kept;
    for (ExprId f : *ops) {
      const ExprId s = strip_unit_factors(pool, f);
      const BigInt* v = pool.integer_view(s);
      if (v != nullptr && *v == 1L) continue;
      kept.push_back(s);
    }
    if (kept.empty()) return pool.integer(1);
    if (kept.size() == 1) return kept[0];
    return pool.mul(std::move(kept));
  }
  return e;
}

Derivation one_step(std::string rule, ExprId before, ExprId after) {
  Derivation d;
  d.value = after;
  d.steps.push_back(RewriteStep{{}, std::move(rule), before, after});
  return d;
}

// c^n·P_N/P_D, c = L_D/L_N.
ExprId assemble(const ExprPool& pool, const BigInt& ln, const BigInt& ld, ExprId n, ExprId pn,
                ExprId pd) {
  const BigRat c{ld, ln};
  std::vector<ExprId> f;
  if (!(c == kOne)) f.push_back(pool.pow(pool.number(c), n));
  f.push_back(pn);
  if (pool.integer_view(pd) == nullptr || !(*pool.integer_view(pd) == 1L))
    f.push_back(pool.pow(pd, pool.integer(-1)));
  return simplified(pool.mul(std::move(f)), pool);
}

ProductOpError bound_error(std::string text) {
  return ProductOpError{product_op_error::BoundSubstitution{std::move(text)}};
}

// q(k) = c·(1 + e/k + O(1/k²)) for k → ∞ when the degrees agree: c is the
// ratio of the leading coefficients and e the difference of the next ones
// over them (the sums of the roots, negated).
BigRat second_coefficient(const RatUniPoly& p) {
  if (p.degree() < 1) return BigRat{};
  return p.coeffs[p.coeffs.size() - 2] / p.lc();
}

// ∏_{k=lo}^{∞} q(k) as the limit of its partial products. They tend to 0
// when |q| settles below 1, or at 1 from below like 1 + e/k with e < 0; to a
// nonzero value only for q = 1 + O(1/k²), where that value is the gamma
// quotient ∏Γ(lo + β)/∏Γ(lo + α) of the roots −α of the numerator and −β of
// the denominator (the powers N^(Σα − Σβ) the finite quotient carries are 1).
// Every other case grows without bound or oscillates, and is refused.
std::expected<Derivation, ProductOpError> infinite_product(const ExprPool& pool, ExprId term,
                                                           const QFrac& q, ExprId k, ExprId lo,
                                                           bool* numerically_checked) {
  const auto a = small_int(pool, lo);
  if (!a)
    return std::unexpected(bound_error(fmt::format(
        "a product to infinity is formed only from an integer lower bound, and {} is not an "
        "integer literal",
        plain_text(pool, lo))));
  auto checked = [&](std::string rule, ExprId value) -> std::expected<Derivation, ProductOpError> {
    const sum::InfiniteCheck c = sum::check_infinite_product(pool, term, k, *a, value);
    if (c.outcome == sum::CheckOutcome::Disagree)
      return std::unexpected(bound_error(fmt::format(
          "the closed form {} failed the numeric check against partial products: {}",
          plain_text(pool, value), c.detail)));
    if (numerically_checked != nullptr)
      *numerically_checked = c.outcome == sum::CheckOutcome::Agree;
    return one_step(std::move(rule), term, value);
  };
  if (q.is_zero()) return checked("product_definite_zero", simplified(pool.integer(0), pool));
  auto fn = factor_side(q.num, k);
  if (!fn) return std::unexpected(std::move(fn.error()));
  auto fd = factor_side(q.den, k);
  if (!fd) return std::unexpected(std::move(fd.error()));
  if (root_in_range(fd->f, *a, INT64_MAX))
    return std::unexpected(bound_error(fmt::format(
        "the term has a pole at an integer k >= {}: a factor of its denominator vanishes there, "
        "so the product has no value",
        *a)));
  if (root_in_range(fn->f, *a, INT64_MAX))
    return checked("product_definite_zero", simplified(pool.integer(0), pool));
  const std::string range = fmt::format("k = {}, {}, ...", *a, (BigInt(*a) + BigInt(1)).to_string());
  auto diverges = [&] {
    return std::unexpected(bound_error(fmt::format(
        "the partial products over {} grow without bound, so the product to infinity diverges",
        range)));
  };
  const ExprId zero = pool.integer(0);
  if (q.num.degree() < q.den.degree()) return checked("product_definite", zero);
  if (q.num.degree() > q.den.degree()) return diverges();
  const BigRat c = q.num.lc() / q.den.lc();
  const BigRat e = second_coefficient(q.num) - second_coefficient(q.den);
  const BigRat one{BigInt{1}};
  const BigRat abs_c = c.sign() < 0 ? -c : c;
  if (abs_c < one) return checked("product_definite", zero);
  if (abs_c > one) return diverges();
  if (e.sign() < 0) return checked("product_definite", zero);
  if (c.sign() < 0)
    return std::unexpected(bound_error(fmt::format(
        "the partial products over {} alternate in sign without tending to 0, so the product to "
        "infinity has no limit",
        range)));
  if (e.sign() > 0) return diverges();
  std::vector<ExprId> parts;
  auto gammas = [&](const UniPolyFactorization& f, bool numerator) -> std::expected<void, ProductOpError> {
    for (const auto& [fac, mult] : f.factors) {
      budget::poll();
      if (fac.degree() == 0 || mult == 0) continue;
      if (fac.degree() >= 2)
        return std::unexpected(ProductOpError{product_op_error::NonLinearFactor{}});
      const auto cf = fac.coefficients();
      const BigRat r{cf[0], cf[1]};
      const ExprId g = pool.func("gamma", {pool.add({lo, pool.number(r)})});
      const std::int64_t m = static_cast<std::int64_t>(mult);
      parts.push_back(pool.pow(g, pool.integer_i64(numerator ? -m : m)));
    }
    return {};
  };
  if (auto ok = gammas(fn->f, true); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = gammas(fd->f, false); !ok) return std::unexpected(std::move(ok.error()));
  const ExprId value =
      parts.empty() ? pool.integer(1) : simplified(pool.mul(std::move(parts)), pool);
  return checked("product_definite", strip_unit_factors(pool, value));
}

}  // namespace

std::expected<Derivation, ProductOpError> product_definite(const ExprPool& pool, ExprId term,
                                                           ExprId k, ExprId lo, ExprId hi,
                                                           bool* numerically_checked) {
  auto q = to_qfrac(pool, term, k);
  if (!q) return std::unexpected(std::move(q.error()));
  if (lo == pool.pos_infinity())
    return std::unexpected(bound_error(
        "the lower bound is infinite: a product runs up from a finite lower bound"));
  if (hi == pool.pos_infinity())
    return infinite_product(pool, term, *q, k, lo, numerically_checked);
  const auto a = small_int(pool, lo);
  const auto b = small_int(pool, hi);
  if (a && b && *b < *a)
    return one_step("product_definite_empty", term, simplified(pool.integer(1), pool));
  if (q->is_zero()) return one_step("product_definite_zero", term, simplified(pool.integer(0), pool));
  auto fn = factor_side(q->num, k);
  if (!fn) return std::unexpected(std::move(fn.error()));
  auto fd = factor_side(q->den, k);
  if (!fd) return std::unexpected(std::move(fd.error()));
  if (a && b) {
    // Γ(lo + b/a) at a pole means a factor vanishes inside the range.
    if (root_in_range(fd->f, *a, *b))
      return std::unexpected(ProductOpError{product_op_error::BoundSubstitution{fmt::format(
          "the term has a pole at an integer of the range {}..{}: a factor of its denominator "
          "vanishes there, so the product has no value",
          *a, *b)}});
    if (root_in_range(fn->f, *a, *b))
      return one_step("product_definite_zero", term, simplified(pool.integer(0), pool));
  }
  const ExprId n = pool.add({hi, pool.mul({lo, pool.integer(-1)}), pool.integer(1)});
  const Bounds bounds{a, b};
  auto pn = factor_product(pool, fn->f, n, std::pair{lo, hi}, bounds);
  if (!pn) return std::unexpected(std::move(pn.error()));
  auto pd = factor_product(pool, fd->f, n, std::pair{lo, hi}, bounds, false);
  if (!pd) return std::unexpected(std::move(pd.error()));
  const ExprId w = assemble(pool, fn->scale, fd->scale, n, *pn, *pd);
  return one_step("product_definite", term, strip_unit_factors(pool, w));
}

std::expected<QFrac, ProductOpError> read_rational(const ExprPool& pool, ExprId term, ExprId k) {
  return to_qfrac(pool, term, k);
}

std::expected<Derivation, ProductOpError> product_indefinite(const ExprPool& pool, ExprId term,
                                                             ExprId k) {
  auto q = to_qfrac(pool, term, k);
  if (!q) return std::unexpected(std::move(q.error()));
  if (q->is_zero()) return std::unexpected(shape("indefinite product of zero unsupported"));
  auto fn = factor_side(q->num, k);
  if (!fn) return std::unexpected(std::move(fn.error()));
  auto fd = factor_side(q->den, k);
  if (!fd) return std::unexpected(std::move(fd.error()));
  auto pn = factor_product(pool, fn->f, k, std::nullopt);
  if (!pn) return std::unexpected(std::move(pn.error()));
  auto pd = factor_product(pool, fd->f, k, std::nullopt);
  if (!pd) return std::unexpected(std::move(pd.error()));
  return one_step("product_indefinite", term, assemble(pool, fn->scale, fd->scale, k, *pn, *pd));
}

}  // namespace vortanix::product
