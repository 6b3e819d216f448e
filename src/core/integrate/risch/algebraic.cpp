/*
 * Rewrites an expression in x containing constant radicals, such as sqrt(2) or 5^(1/3), as a
 * polynomial or ratio over one number field Q(θ), and turns results back into expressions. A scan
 * picks a single generator, which yields θ's minimal polynomial and a table from radical nodes to
 * polynomials in θ. The NumberField given to the conversions must use that minimal polynomial, and
 * the way back needs the same generator, since a coefficient list has meaning only for its own θ.
 * Field elements are rational coefficients, lowest power first. Input that doesn't fit yields
 * nullopt, while oversized powers go to the budget.
 */
#include "core/integrate/risch/algebraic.hpp"

#include <gmp.h>

#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/integrate/exact/poly_rde.hpp"
#include "core/integrate/risch/case_helpers.hpp"

namespace vortanix::exp_case {

namespace {
using risch_case::is_int;
BigRat q64(std::int64_t v) { return BigRat(BigInt(static_cast<long>(v))); }
// Distinct primes in ascending order, without multiplicity: 12 gives 2, then d shrinks to 3, which
// is pushed after the loop. 0 and 1 give an empty list.
std::vector<std::uint32_t> prime_factors(std::uint32_t d) {
  std::vector<std::uint32_t> out;
  // The product is taken in 64 bits because p * p can overflow 32 bits when d is near its maximum.
  for (std::uint32_t p = 2; static_cast<std::uint64_t>(p) * p <= d; ++p)
    if (d % p == 0) {
      out.push_back(p);
      while (d % p == 0) d /= p;
    }
  if (d > 1) out.push_back(d);
  return out;
}
}  // namespace

bool is_perfect_square(std::int64_t m) {
  if (m < 0) return false;
  BigInt v(static_cast<long>(m));
  return mpz_perfect_square_p(v.raw()) != 0;
}

// True when the d-th root of m is an exact integer, which mpz_root reports through its return
// value. For even d, m must not be negative, as GMP raises an error on such roots.
bool is_perfect_power(std::int64_t m, std::uint32_t d) {
  if (d == 0) return false;
  BigInt v(static_cast<long>(m)), r;
  return mpz_root(r.raw(), v.raw(), d) != 0;
}

// Divides primes out of the root index while m stays an exact power, keeping the value m^(1/d):
// (4, 6) becomes (2, 3), and (8, 6) becomes (2, 2). Afterwards m is no p-th power for any prime p
// dividing d, which for m >= 2 makes t^d - m irreducible over the rationals.
std::pair<std::int64_t, std::uint32_t> lowest_terms_root(std::int64_t m, std::uint32_t d) {
  bool reduced = true;
  while (reduced && d > 1) {
    reduced = false;
    for (std::uint32_t p : prime_factors(d)) {
      BigInt v(static_cast<long>(m)), r;
      if (mpz_root(r.raw(), v.raw(), p) != 0) {
        m = r.to_i64();
        d /= p;
        reduced = true;
        // Both m and d have changed, so the prime list is stale; the outer loop factors the new d
        // and starts again.
        break;
      }
    }
  }
  return {m, d};
}

// Appends in traversal order and keeps duplicates, so repeated roots appear repeatedly. A
// one-argument sqrt ends the descent, whether or not it is recorded; sqrt(9) is skipped because it
// is rational.
void collect_integer_sqrts(ExprId e, const ExprPool& pool,
                           std::vector<std::pair<std::int64_t, ExprId>>& out) {
  if (auto a = pool.as_add(e)) {
    for (ExprId c : *a) collect_integer_sqrts(c, pool, out);
    return;
  }
  if (auto m = pool.as_mul(e)) {
    for (ExprId c : *m) collect_integer_sqrts(c, pool, out);
    return;
  }
  if (auto p = pool.as_pow(e)) {
    collect_integer_sqrts(p->first, pool, out);
    collect_integer_sqrts(p->second, pool, out);
    return;
  }
  if (auto fn = pool.func_view(e)) {
    if (fn->head.name() == "sqrt" && fn->args.size() == 1) {
      auto m = pool.small_integer(fn->args[0]);
      if (m && *m >= 2 && !is_perfect_square(*m)) out.push_back({*m, e});
      return;
    }
    for (ExprId c : fn->args) collect_integer_sqrts(c, pool, out);
  }
}

namespace {
// The radical m^(1/d) found at node, with m >= 2 and m not a perfect d-th power.
struct Root {
  std::int64_t m;
  std::uint32_t d;
  ExprId node;
};
// Sorts radicals by spelling: sqrt(m) goes to sq, while cbrt(m) and m^(1/d) go to other, even for
// d = 2. Thus 2^(1/2) later becomes an IntegerRoot. Exponents are not searched, nor are functions
// with several arguments.
void collect_constant_radicals(ExprId e, const ExprPool& pool, std::vector<Root>& sq,
                               std::vector<Root>& other) {
  if (auto a = pool.as_add(e)) {
    for (ExprId c : *a) collect_constant_radicals(c, pool, sq, other);
    return;
  }
  if (auto m = pool.as_mul(e)) {
    for (ExprId c : *m) collect_constant_radicals(c, pool, sq, other);
    return;
  }
  if (auto p = pool.as_pow(e)) {
    auto m = pool.small_integer(p->first);
    const BigRat* q = pool.rational_view(p->second);
    if (m && q && q->num() == BigInt(1) && q->den() < BigInt(4294967296L) && *m >= 2) {
      // The bound on the denominator above makes this narrowing lossless.
      const auto d = static_cast<std::uint32_t>(q->den().to_i64());
      if (!is_perfect_power(*m, d)) other.push_back({*m, d, e});
      return;
    }
    collect_constant_radicals(p->first, pool, sq, other);
    return;
  }
  auto fn = pool.func_view(e);
  if (!fn || fn->args.size() != 1) return;
  const std::string_view name = fn->head.name();
  if (name == "sqrt" || name == "cbrt") {
    auto m = pool.small_integer(fn->args[0]);
    const std::uint32_t d = name == "sqrt" ? 2 : 3;
    if (m && *m >= 2 && !is_perfect_power(*m, d)) (d == 2 ? sq : other).push_back({*m, d, e});
    return;
  }
  collect_constant_radicals(fn->args[0], pool, sq, other);
}
}  // namespace

// Accepts one sqrt, two independent sqrts, or one radical of the other kind; any other mix,
// including no radical, gives nullopt. Duplicates are merged by value (m, d), and the first node
// met stands for the radical in the output.
std::optional<RadicalGenerator> collect_radicals(ExprId e, const ExprPool& pool) {
  std::vector<Root> sq, other;
  collect_constant_radicals(e, pool, sq, other);
  auto dedup = [](std::vector<Root>& v) {
    std::vector<Root> kept;
    for (const Root& r : v)
      if (std::none_of(kept.begin(), kept.end(),
                       [&](const Root& k) { return k.m == r.m && k.d == r.d; }))
        kept.push_back(r);
    v = std::move(kept);
  };
  dedup(sq);
  dedup(other);
  using Kind = RadicalGenerator::Kind;
  if (sq.size() == 1 && other.empty())
    return RadicalGenerator{Kind::SquareRoot, sq[0].node, 0, sq[0].m, 0, 2};
  if (sq.size() == 2 && other.empty()) {
    if (sq[0].m > sq[1].m) std::swap(sq[0], sq[1]);
    // √m₁·√m₂ rational: θ = √m₁ + √m₂ has a reducible polynomial.
    BigInt prod = BigInt(static_cast<long>(sq[0].m)) * BigInt(static_cast<long>(sq[1].m));
    if (mpz_perfect_square_p(prod.raw()) != 0) return std::nullopt;
    return RadicalGenerator{Kind::TwoSquareRoots, sq[0].node, sq[1].node, sq[0].m, sq[1].m, 2};
  }
  if (sq.empty() && other.size() == 1) {
    // The node stays as written while m and d describe its reduced form: 4^(1/6) keeps its node
    // but gets the relation θ^3 = 2.
    const auto [a, d] = lowest_terms_root(other[0].m, other[0].d);
    if (d < 2 || a < 2) return std::nullopt;
    return RadicalGenerator{Kind::IntegerRoot, other[0].node, 0, a, 0, d};
  }
  return std::nullopt;
}

// Needs d >= 2, and m1 != m2 for two roots because A is a divisor; collect_radicals ensures both.
// A single root is its own θ, with polynomial t^d - m1 and table entry θ.
GeneratorField generator_field(const RadicalGenerator& g) {
  using Kind = RadicalGenerator::Kind;
  if (g.kind == Kind::TwoSquareRoots) {
    const BigRat m1 = q64(g.m1), m2 = q64(g.m2);
    const BigRat diff = m1 - m2, A = q64(2) * diff;
    QList mp{diff * diff, BigRat(), -(q64(2) * (m1 + m2)), BigRat(), q64(1)};
    // Follows from θ^3 = (m1 + 3·m2)·√m1 + (3·m1 + m2)·√m2, solved together with θ = √m1 + √m2.
    // For 2 and 3, A = -2 and θ^3 = 11√2 + 9√3, so (θ^3 - 9θ)/2 = √2 and (11θ - θ^3)/2 = √3.
    QList e1{BigRat(), (q64(3) * m1 + m2) / A, BigRat(), -(q64(1) / A)};
    QList e2{BigRat(), -((m1 + q64(3) * m2) / A), BigRat(), q64(1) / A};
    return {std::move(mp), {{g.node1, std::move(e1)}, {g.node2, std::move(e2)}}};
  }
  const std::uint32_t d = g.kind == Kind::SquareRoot ? 2 : g.d;
  QList mp(d + 1);
  mp[0] = -q64(g.m1);
  mp[d] = q64(1);
  QList z(d);
  z[1] = q64(1);
  return {std::move(mp), {{g.node1, std::move(z)}}};
}

// Lifts a rational polynomial in x to one over the field; a zero coefficient becomes the empty
// list, the field's zero.
KPoly embed(const QList& p) {
  KPoly out;
  for (const BigRat& c : p) out.coeffs.push_back(c.is_zero() ? QList{} : QList{c});
  return KPoly::normalize(std::move(out));
}

namespace {
const QList* table_lookup(const GeneratorField& f, ExprId e) {
  for (const auto& [node, el] : f.table)
    if (node == e) return &el;
  return nullptr;
}
// Limiting the magnitude to below 2^32 lets callers negate the value and lets kpow_checked narrow
// it to 32 bits without loss.
std::optional<std::int64_t> exponent(ExprId w, const ExprPool& pool) {
  auto n = pool.small_integer(w);
  if (!n || *n <= -(std::int64_t{1} << 32) || *n >= (std::int64_t{1} << 32)) return std::nullopt;
  return n;
}
KPoly kconst(const QList& c) { return KPoly::normalize(KPoly{{c}}); }
std::uint64_t max_bits(const QList& c) {
  std::uint64_t b = 1;
  for (const BigRat& r : c) b = std::max<std::uint64_t>(b, r.bit_length());
  return b;
}
// The power's size (its degree, and the words its coefficients may grow
// to) is checked before anything is expanded.
KPoly kpow_checked(const NumberField& k, const KPoly& b, std::uint64_t n) {
  // Clamped because a negative degree would wrap to a huge unsigned number.
  const std::uint64_t deg = static_cast<std::uint64_t>(std::max<std::int64_t>(KPoly::degree(b), 0));
  std::uint64_t bits = max_bits(k.minpoly());
  for (const QList& c : b.coeffs) bits = std::max(bits, max_bits(c));
  const std::uint64_t per = deg + bits / 64 + 1;
  // Dividing first avoids overflow in per * n below. With degree 2 and 130-bit coefficients, per
  // is 2 + 2 + 1 = 5, so n = 10 polls 51.
  if (n > budget::kDefaultSizeCap / per) budget::poll_size(UINT64_MAX);
  budget::poll_size(per * n + 1);
  auto r = KPoly::pow(k, b, static_cast<std::uint32_t>(n));
  // Relies on this poll not returning, since r is dereferenced next.
  if (!r) budget::poll_size(UINT64_MAX);
  return std::move(*r);
}
}  // namespace

// Builds the polynomial bottom-up and declines on the first part that doesn't fit, such as a
// function of x or a division by something containing x. expr_to_kpoly handles such divisions.
std::optional<KPoly> radical_field_poly(ExprId e, ExprId x, const GeneratorField& f,
                                        const NumberField& k, const ExprPool& pool) {
  if (e == x) return embed({BigRat(), q64(1)});
  // Must come before the power case: a node like 5^(1/3) is itself a power, and its fractional
  // exponent would be declined there.
  if (const QList* el = table_lookup(f, e)) return kconst(k.reduce(*el));
  if (const BigInt* i = pool.integer_view(e)) {
    if (!i->fits_i64()) return std::nullopt;
    return kconst(k.from_int(i->to_i64()));
  }
  if (const BigRat* q = pool.rational_view(e)) return kconst(k.from_rational(*q));
  if (auto a = pool.as_add(e)) {
    KPoly s;
    for (ExprId c : *a) {
      auto v = radical_field_poly(c, x, f, k, pool);
      if (!v) return std::nullopt;
      s = KPoly::add(k, s, *v);
    }
    return s;
  }
  if (auto m = pool.as_mul(e)) {
    KPoly s = kconst(k.from_int(1));
    for (ExprId c : *m) {
      auto v = radical_field_poly(c, x, f, k, pool);
      if (!v) return std::nullopt;
      s = KPoly::mul(k, s, *v);
    }
    return s;
  }
  if (auto p = pool.as_pow(e)) {
    auto n = exponent(p->second, pool);
    if (!n) return std::nullopt;
    auto b = radical_field_poly(p->first, x, f, k, pool);
    if (!b) return std::nullopt;
    if (*n >= 0) return kpow_checked(k, *b, static_cast<std::uint64_t>(*n));
    // Only a nonzero constant has an inverse among polynomials, so 1/(1 + sqrt(2)) passes but 1/x
    // does not.
    if (KPoly::degree(*b) != 0) return std::nullopt;
    auto inv = k.inverse(b->coeffs[0]);
    if (!inv) return std::nullopt;
    return kpow_checked(k, kconst(*inv), static_cast<std::uint64_t>(-*n));
  }
  return std::nullopt;
}

// Carries numerator and denominator separately and cancels nothing: 1/x + 1/x comes out as 2x/x^2.
// Callers needing lowest terms must reduce the result themselves.
std::optional<KRatio> expr_to_kpoly(ExprId e, ExprId x, const GeneratorField& f,
                                    const NumberField& k, const ExprPool& pool) {
  const KPoly one = kconst(k.from_int(1));
  if (e == x || table_lookup(f, e) || pool.integer_view(e) || pool.rational_view(e)) {
    auto v = radical_field_poly(e, x, f, k, pool);
    if (!v) return std::nullopt;
    return KRatio{std::move(*v), one};
  }
  if (auto a = pool.as_add(e)) {
    KRatio s{{}, one};
    for (ExprId c : *a) {
      auto v = expr_to_kpoly(c, x, f, k, pool);
      if (!v) return std::nullopt;
      s = KRatio{KPoly::add(k, KPoly::mul(k, s.num, v->den), KPoly::mul(k, v->num, s.den)),
                 KPoly::mul(k, s.den, v->den)};
    }
    return s;
  }
  if (auto m = pool.as_mul(e)) {
    KRatio s{one, one};
    for (ExprId c : *m) {
      auto v = expr_to_kpoly(c, x, f, k, pool);
      if (!v) return std::nullopt;
      s = KRatio{KPoly::mul(k, s.num, v->num), KPoly::mul(k, s.den, v->den)};
    }
    return s;
  }
  if (auto p = pool.as_pow(e)) {
    auto n = exponent(p->second, pool);
    if (!n) return std::nullopt;
    auto b = expr_to_kpoly(p->first, x, f, k, pool);
    if (!b) return std::nullopt;
    const auto mag = static_cast<std::uint64_t>(*n < 0 ? -*n : *n);
    // A zero base under a negative exponent would put zero in the denominator after the swap.
    if (*n < 0 && KPoly::normalize(b->num).coeffs.empty()) return std::nullopt;
    KPoly a = kpow_checked(k, b->num, mag), d = kpow_checked(k, b->den, mag);
    if (*n < 0) std::swap(a, d);
    return KRatio{std::move(a), std::move(d)};
  }
  return std::nullopt;
}

// Undoes the generator_field mapping, so a_in must already be reduced modulo the minimal
// polynomial. For two roots, θ^2 = m1 + m2 + 2·√m1·√m2, and θ^3 splits as used there; only powers
// up to θ^3 are read.
ExprId field_elem_to_expr(const QList& a_in, const RadicalGenerator& g, const ExprPool& pool) {
  const QList a = poly_rde::trim(a_in);
  auto c = [&](std::size_t i) { return i < a.size() ? a[i] : BigRat(); };
  std::vector<ExprId> terms;
  auto term = [&](const BigRat& coef, std::optional<ExprId> node) {
    if (coef.is_zero()) return;
    if (!node) {
      terms.push_back(poly_rde::rational_to_expr(coef, pool));
      return;
    }
    terms.push_back(coef == q64(1) ? *node
                                   : pool.mul({poly_rde::rational_to_expr(coef, pool), *node}));
  };
  if (g.kind == RadicalGenerator::Kind::TwoSquareRoots) {
    const BigRat m1 = q64(g.m1), m2 = q64(g.m2);
    term(c(0) + c(2) * (m1 + m2), std::nullopt);
    term(c(1) + c(3) * (m1 + q64(3) * m2), g.node1);
    term(c(1) + c(3) * (q64(3) * m1 + m2), g.node2);
    term(q64(2) * c(2), pool.mul({g.node1, g.node2}));
  } else {
    term(c(0), std::nullopt);
    for (std::size_t i = 1; i < a.size(); ++i)
      term(a[i],
           i == 1 ? g.node1 : pool.pow(g.node1, pool.integer_i64(static_cast<std::int64_t>(i))));
  }
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

// Writes coefficients through field_elem_to_expr, leaving out zero terms and factors of 1; the
// zero polynomial becomes the integer 0.
ExprId kpoly_to_expr(const KPoly& p, ExprId x, const RadicalGenerator& g, const ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    if (NumberField::is_zero(p.coeffs[i])) continue;
    const ExprId a = field_elem_to_expr(p.coeffs[i], g, pool);
    if (i == 0) {
      terms.push_back(a);
      continue;
    }
    const ExprId xi = i == 1 ? x : pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(i)));
    terms.push_back(is_int(a, pool, 1) ? xi : pool.mul({a, xi}));
  }
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

// Writes num · den^(-1) without cancelling common factors, and drops the denominator when it is
// exactly 1.
ExprId kpoly_ratio_to_expr(const KPoly& num, const KPoly& den_in, ExprId x,
                           const RadicalGenerator& g, const ExprPool& pool) {
  const ExprId n = kpoly_to_expr(num, x, g, pool);
  const KPoly den = KPoly::normalize(den_in);
  if (den.coeffs.empty()) return n;
  if (den.coeffs.size() == 1 && poly_rde::trim(den.coeffs[0]) == QList{q64(1)}) return n;
  return pool.mul({n, pool.pow(kpoly_to_expr(den, x, g, pool), pool.integer(-1))});
}

}  // namespace vortanix::exp_case
