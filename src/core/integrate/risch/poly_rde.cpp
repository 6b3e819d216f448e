/*
 * Arithmetic on polynomials held as coefficient lists, and the passage from expressions to such
 * lists and back. from_expr walks an expression through collect_terms, which adds each term into
 * the slot of its power, and to_expr rebuilds a sum from the nonzero slots. The list operations
 * strip top zeros from their results, so that the last entry is the leading coefficient; division,
 * monic scaling and gcd lean on this. Powers and long monomials go through admit_size before
 * memory is spent, and the squaring loops poll the budget. The integer evaluator at the end also
 * reads the exponents of monomials.
 */
#include "core/integrate/risch/poly_rde.hpp"

#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/flint/poly.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/walk.hpp"
#include "support/rat_arith.hpp"

namespace vortanix {

namespace {
const BigRat& rat_one() {
  static const BigRat one(BigInt(1));
  return one;
}
void pop_zeros(QList& p) {
  while (!p.empty() && p.back().is_zero()) p.pop_back();
}
QList trimmed(const QList& p) {
  QList c = p;
  pop_zeros(c);
  return c;
}
// Squares its way up on the magnitude of n and inverts at the end: 2^-3 computes 8, then 1/8. The
// tests for n = 0 and for v = 0, 1 and -1 come first, so v^0 is 1 even for v = 0, a negative power
// of 0 has no value, and these bases accept an exponent of any size without a size check.
std::optional<BigRat> power_of(const BigRat& v, std::int64_t n) {
  if (n == 0) return rat_one();
  if (v.is_zero()) return n < 0 ? std::nullopt : std::optional<BigRat>(BigRat());
  if (v == rat_one()) return v;
  if (v == -rat_one()) return (n % 2 == 0) ? rat_one() : v;
  // Negating INT64_MIN would overflow. Adding 1 before the negation and again after the cast gives
  // 2^63 for it, and 3 for n = -3.
  const std::uint64_t mag =
      n < 0 ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
  // The result has about mag·bits(v) bits.
  const std::uint64_t bits = std::max<std::uint64_t>(v.bit_length(), 1);
  // The division test must come first, because mag * bits could wrap and pass as a small size. The
  // size is counted in 64-bit words: 1000 times 10 bits asks for 10000 / 64 + 1 = 157.
  if (mag > UINT64_MAX / bits || !risch_detail::admit_size(mag * bits / 64 + 1))
    return std::nullopt;
  BigRat result = rat_one(), base = v;
  std::uint64_t e = mag;
  while (e > 0) {
    budget::poll();
    if (e & 1u) result *= base;
    e >>= 1;
    // No squaring after the last bit: it would be the largest product of the loop and nothing
    // would read it.
    if (e > 0) base *= base;
  }
  if (n < 0) result = rat_one() / result;
  return result;
}
}  // namespace

bool risch_detail::admit_size(std::uint64_t size) {
  // A size equal to the cap still goes on to the budget check.
  if (size > budget::kDefaultSizeCap) return false;
  budget::poll_size(size);
  return true;
}

// ------------------------------------------------------------ poly_rde

QList poly_rde::trim(QList p) {
  pop_zeros(p);
  return p;
}
std::int64_t poly_rde::degree(const QList& p) {
  // Scans down from the top, so untrimmed input is fine: {3, 0, 5, 0} has degree 2.
  for (std::size_t i = p.size(); i > 0; --i)
    if (!p[i - 1].is_zero()) return static_cast<std::int64_t>(i) - 1;
  return -1;
}
QList poly_rde::add(const QList& a, const QList& b) {
  QList r(std::max(a.size(), b.size()));
  for (std::size_t i = 0; i < a.size(); ++i) r[i] += a[i];
  for (std::size_t i = 0; i < b.size(); ++i) r[i] += b[i];
  // Leading terms can cancel: {1, 1} plus {0, -1} must come out as {1}, not {1, 0}.
  pop_zeros(r);
  return r;
}
QList poly_rde::mul(const QList& a, const QList& b) {
  // Besides giving the zero product, this keeps the length below from wrapping when both lists are
  // empty.
  if (a.empty() || b.empty()) return {};
  QList r(a.size() + b.size() - 1);
  // A product of two lists of one entry each, the most common, is one call.
  if (r.size() == 1) {
    support::rat_mul(r[0].raw(), a[0].raw(), b[0].raw());
    // A single entry may itself be zero in untrimmed input, so the short path has to trim as well.
    pop_zeros(r);
    return r;
  }
  BigRat t;  // one product buffer: a temporary per term would allocate
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].is_zero()) continue;
    for (std::size_t j = 0; j < b.size(); ++j) {
      if (b[j].is_zero()) continue;
      support::rat_mul(t.raw(), a[i].raw(), b[j].raw());
      support::rat_add(r[i + j].raw(), r[i + j].raw(), t.raw());
    }
  }
  pop_zeros(r);
  return r;
}
QList poly_rde::one() {
  QList r(1);
  mpq_set_ui(r[0].raw(), 1, 1);
  return r;
}

// Recurses through products and powers and fails as soon as one part has no exact value. Sums are
// not evaluated here, and an exponent must already be an integer node. 3·2^-3 gives 3/8.
std::optional<BigRat> poly_rde::const_value(ExprId e, const ExprPool& pool) {
  if (const BigInt* v = pool.integer_view(e)) return BigRat(*v);
  if (const BigRat* q = pool.rational_view(e)) return *q;
  if (auto m = pool.as_mul(e)) {
    BigRat acc = rat_one();
    for (ExprId f : *m) {
      auto v = const_value(f, pool);
      if (!v) return std::nullopt;
      acc *= *v;
    }
    return acc;
  }
  if (auto p = pool.as_pow(e)) {
    const BigInt* n = pool.integer_view(p->second);
    if (n == nullptr || !n->fits_i64()) return std::nullopt;
    auto b = const_value(p->first, pool);
    if (!b) return std::nullopt;
    return power_of(*b, n->to_i64());
  }
  return std::nullopt;
}

namespace {
// Cannot be mistaken for a degree, since monomial_degree accepts exponents only up to 2^32 - 1.
constexpr std::uint64_t kNotAdmitted = UINT64_MAX;

// n for x^n with 2 ≤ n < 2^32 (kNotAdmitted when the n + 1 long list passes
// the size cap), nothing for anything else.
std::optional<std::uint64_t> monomial_degree(ExprId e, ExprId x, const ExprPool& pool) {
  auto p = pool.as_pow(e);
  if (!p || p->first != x) return std::nullopt;
  // The exponent may be an unevaluated integer expression, so x^(1+2) counts as x^3.
  auto n = exp_case::eval_small_integer(p->second, pool, 8);
  if (!n || *n < 0 || *n > 0xFFFFFFFFll) return std::nullopt;
  const auto d = static_cast<std::uint64_t>(*n);
  // A distinct value rather than nothing: the expression is a power of x, so callers stop here
  // instead of trying to read it another way.
  if (!risch_detail::admit_size(d + 1)) return kNotAdmitted;
  return d;
}
}  // namespace

// Adds e into acc, so equal powers met in different terms combine: 3·x^2 + x + 2·x^2 leaves {0, 1,
// 5}. On false, acc may already hold some of the terms and must be thrown away, as from_expr does.
bool poly_rde::collect_terms(ExprId e, ExprId x, const ExprPool& pool, QList& acc) {
  auto grow = [&](std::size_t n) {
    // Only ever lengthens; shrinking would drop terms already collected.
    if (acc.size() < n) acc.resize(n);
  };
  if (e == x) {
    grow(2);
    acc[1] += rat_one();
    return true;
  }
  if (const BigInt* v = pool.integer_view(e)) {
    grow(1);
    acc[0] += BigRat(*v);
    return true;
  }
  if (const BigRat* q = pool.rational_view(e)) {
    grow(1);
    acc[0] += *q;
    return true;
  }
  if (auto s = pool.as_add(e)) {
    for (ExprId t : *s)
      if (!collect_terms(t, x, pool, acc)) return false;
    return true;
  }
  if (auto m = pool.as_mul(e)) {
    BigRat c = rat_one();
    std::vector<ExprId> dependent;
    for (ExprId f : *m) {
      if (expr::is_free_of(pool, f, x)) {
        auto v = const_value(f, pool);
        // A factor free of x that has no rational value, such as another symbol, makes the whole
        // expression unusable over Q.
        if (!v) return false;
        c *= *v;
      } else {
        dependent.push_back(f);
      }
    }
    if (dependent.empty()) {
      grow(1);
      acc[0] += c;
      return true;
    }
    // Products of two factors in x are not expanded, so x·(x+1) is refused.
    if (dependent.size() > 1) return false;
    // c·x^n, the usual term, goes straight to its slot.
    if (auto n = monomial_degree(dependent[0], x, pool)) {
      if (*n == kNotAdmitted) return false;
      grow(static_cast<std::size_t>(*n) + 1);
      acc[static_cast<std::size_t>(*n)] += c;
      return true;
    }
    // The factor is collected into its own list because c has to multiply each of its terms before
    // they join acc. For 2·(x+3), q is {3, 1} and acc receives {6, 2}.
    QList q;
    if (!collect_terms(dependent[0], x, pool, q)) return false;
    grow(q.size());
    for (std::size_t j = 0; j < q.size(); ++j)
      if (!q[j].is_zero()) acc[j] += c * q[j];
    return true;
  }
  if (auto n = monomial_degree(e, x, pool)) {
    if (*n == kNotAdmitted) return false;
    grow(static_cast<std::size_t>(*n) + 1);
    acc[static_cast<std::size_t>(*n)] += rat_one();
    return true;
  }
  // Integers, rationals, sums and products have returned by now; what still succeeds here is a
  // constant power such as 2^-3.
  if (expr::is_free_of(pool, e, x)) {
    if (auto v = const_value(e, pool)) {
      grow(1);
      acc[0] += *v;
      return true;
    }
  }
  return false;
}

std::optional<QList> poly_rde::from_expr(ExprId e, ExprId x, const ExprPool& pool) {
  QList acc;
  if (!collect_terms(e, x, pool, acc)) return std::nullopt;
  // Terms may have cancelled: x + (-1)·x leaves {0, 0}, which becomes the empty list.
  return trim(std::move(acc));
}

ExprId poly_rde::rational_to_expr(const BigRat& q, const ExprPool& pool) {
  if (q.is_integer()) return pool.integer_big(q.num());
  return pool.rational_big(q.num(), q.den());
}

ExprId poly_rde::to_expr(const QList& p, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i].is_zero()) continue;
    // The 0 for i = 0 is a placeholder that the constant branch below does not read.
    ExprId mono = i == 0   ? 0
                  : i == 1 ? x
                           : pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(i)));
    if (i == 0)
      terms.push_back(rational_to_expr(p[i], pool));
    else if (p[i] == rat_one())
      terms.push_back(mono);
    else
      terms.push_back(pool.mul({rational_to_expr(p[i], pool), mono}));
  }
  // A sum is built only for two or more terms; the zero polynomial becomes the integer 0.
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

// ------------------------------------------------------------ dense

QList dense::scale(const QList& p, const BigRat& c) {
  if (c.is_zero() || p.empty()) return {};
  // Each product lands in its entry: a temporary per entry would allocate.
  QList r(p.size());
  for (std::size_t i = 0; i < p.size(); ++i)
    if (!p[i].is_zero()) support::rat_mul(r[i].raw(), p[i].raw(), c.raw());
  // With c nonzero no product vanishes, so this removes only trailing zeros that p brought along.
  pop_zeros(r);
  return r;
}
// Entry i moves to i - 1, multiplied by i: {5, 0, 3} becomes {0, 6}.
QList dense::derivative(const QList& p) {
  if (p.size() < 2) return {};
  QList r(p.size() - 1);
  BigRat k;
  for (std::size_t i = 1; i < p.size(); ++i) {
    if (p[i].is_zero()) continue;
    mpq_set_ui(k.raw(), static_cast<unsigned long>(i), 1);
    support::rat_mul(r[i - 1].raw(), p[i].raw(), k.raw());
  }
  pop_zeros(r);
  return r;
}
// The constant of integration is 0: {0, 6} becomes {0, 0, 3}. Trimming the input first leaves a
// nonzero last entry, so the result needs no trim.
QList dense::antiderivative(const QList& p) {
  QList q = trimmed(p);
  if (q.empty()) return {};
  QList r{BigRat()};
  for (std::size_t i = 0; i < q.size(); ++i)
    r.push_back(q[i] / BigRat(BigInt(static_cast<unsigned long>(i + 1))));
  return r;
}
BigRat dense::eval(const QList& p, const BigRat& t) {
  BigRat v;
  // Horner's rule from the top coefficient down; the empty list evaluates to 0.
  for (std::size_t i = p.size(); i > 0; --i) v = v * t + p[i - 1];
  return v;
}

// ------------------------------------------------------------ rational_rde

QList rational_rde::monic(const QList& p) {
  // The trim guarantees a nonzero leading entry, without which mpq_inv would divide by zero.
  QList q = trimmed(p);
  if (q.empty()) return q;
  // In place: the same products as scaling a copy by 1/lc.
  BigRat inv;
  mpq_inv(inv.raw(), q.back().raw());
  for (BigRat& a : q)
    if (!a.is_zero()) support::rat_mul(a.raw(), a.raw(), inv.raw());
  return q;
}

// Long division giving a = q·b + r with r shorter than the trimmed b. For x^2 + 1 by x + 1, the
// first round sets q[1] = 1 and leaves {1, -1}, the second sets q[0] = -1 and leaves {2}.
std::pair<QList, QList> rational_rde::divrem(const QList& a, const QList& b) {
  const QList d = trimmed(b);
  if (d.empty()) internal_fault("rational_rde::divrem: division by the zero polynomial");
  QList r = trimmed(a);
  const std::size_t m = d.size();
  if (r.size() < m) return {QList{}, std::move(r)};
  QList q(r.size() - m + 1);
  BigRat t;  // one product buffer: a temporary per entry would allocate
  while (!r.empty() && r.size() >= m) {
    const std::size_t k = r.size() - m;
    // The remainder shrinks every round, so each quotient entry is set once.
    BigRat& c = q[k];
    mpq_div(c.raw(), r.back().raw(), d.back().raw());
    for (std::size_t i = 0; i < m; ++i) {
      if (d[i].is_zero()) continue;
      support::rat_mul(t.raw(), c.raw(), d[i].raw());
      support::rat_sub(r[k + i].raw(), r[k + i].raw(), t.raw());
    }
    // The top entry cancels exactly in rational arithmetic, so at least one entry goes each round
    // and the loop ends. If several go at once, the skipped quotient entries keep their zero.
    pop_zeros(r);
  }
  pop_zeros(q);
  return {std::move(q), std::move(r)};
}
QList rational_rde::quo(const QList& a, const QList& b) { return divrem(a, b).first; }
QList rational_rde::sub(const QList& a, const QList& b) {
  return poly_rde::add(a, dense::scale(b, -rat_one()));
}
// Compares trimmed copies, so {1, 0} equals {1}.
bool rational_rde::equal(const QList& a, const QList& b) { return trimmed(a) == trimmed(b); }
BigRat rational_rde::coeff(const QList& p, std::int64_t i) {
  // Indices off either end read as 0, which lets solve fill its rows from shifted indices without
  // bounds tests.
  if (i < 0 || static_cast<std::uint64_t>(i) >= p.size()) return BigRat();
  return p[static_cast<std::size_t>(i)];
}

std::optional<QList> rational_rde::pow(const QList& p, std::uint32_t n) {
  if (n == 0) return poly_rde::one();
  QList base = trimmed(p);
  if (base.empty()) return {};
  if (n == 1) return base;
  const std::uint64_t deg = base.size() - 1;
  // The result has deg·n + 1 entries, 16 for a cubic to the fifth. A constant stays one entry
  // long, so it skips the check.
  if (deg > 0 && !risch_detail::admit_size(deg * n + 1)) return std::nullopt;
  QList result = poly_rde::one();
  while (n > 0) {
    budget::poll();
    if (n & 1u) result = poly_rde::mul(result, base);
    n >>= 1;
    // Skipped after the last bit, since that square would be longer than the result itself.
    if (n > 0) base = poly_rde::mul(base, base);
  }
  return result;
}

std::vector<BigInt> rational_rde::to_integer_coeffs(const QList& p) {
  BigInt l(1);
  for (const BigRat& c : p) {
    if (c.is_zero()) continue;
    const BigInt d = c.den();
    // Keeps l the least common multiple of the denominators so far, dividing before multiplying to
    // hold it small. For {1/2, 0, 2/3}, l goes 1, 2, 6 and the output is {3, 0, 4}.
    l = l.tdiv(BigInt::gcd(l, d)) * d;
  }
  std::vector<BigInt> out;
  out.reserve(p.size());
  for (const BigRat& c : p) out.push_back(c.is_zero() ? BigInt() : c.num() * l.tdiv(c.den()));
  return out;
}

namespace {
// The monic gcd of two nonzero trimmed polynomials when one of them is a
// constant or linear (and the other small): 1, or the linear one made monic
// when its root is a root of the other. The common small denominators then
// never reach FLINT.
constexpr std::size_t kLinearGcdMaxLen = 32;
std::optional<QList> gcd_with_low_degree(const QList& x, const QList& y) {
  const QList& low = x.size() <= y.size() ? x : y;
  const QList& other = x.size() <= y.size() ? y : x;
  if (low.size() == 1) return poly_rde::one();
  // Nothing means undecided here, and gcd goes on to FLINT.
  if (low.size() != 2 || other.size() > kLinearGcdMaxLen) return std::nullopt;
  // The trimmed low has a nonzero low[1]. For 2x - 1 and 4x^2 - 1 the root is 1/2, the loop gives
  // 4, 2, 0, and the gcd is x - 1/2.
  const BigRat root = -(low[0] / low[1]);
  BigRat value;
  for (std::size_t i = other.size(); i > 0; --i) {
    value *= root;
    value += other[i - 1];
  }
  if (!value.is_zero()) return poly_rde::one();
  return rational_rde::monic(low);
}
}  // namespace

QList rational_rde::gcd(const QList& a, const QList& b) {
  QList x = trimmed(a), y = trimmed(b);
  // These two returns also ensure that the low-degree shortcut sees only nonzero polynomials.
  if (x.empty()) return monic(y);
  if (y.empty()) return monic(x);
  if (auto g = gcd_with_low_degree(x, y)) return std::move(*g);
  // Clearing denominators multiplies each input by a nonzero constant, which leaves the gcd over Q
  // unchanged up to a factor; the closing monic removes that factor.
  const std::vector<BigInt> xi = to_integer_coeffs(x), yi = to_integer_coeffs(y);
  const FlintPoly g = FlintPoly::gcd(FlintPoly::from_integers(xi), FlintPoly::from_integers(yi));
  QList out;
  for (const BigInt& c : g.coefficients()) out.emplace_back(c);
  return monic(out);
}

std::optional<QList> rational_integrate::gcd_checked(const QList& a, const QList& b) {
  // Cancellation is tested first, so a cancelled call uses no tick.
  if (budget::is_cancelled() || !budget::tick()) return std::nullopt;
  return rational_rde::gcd(a, b);
}

// ------------------------------------------------------------ exp_case

std::optional<std::int64_t> exp_case::eval_small_integer(ExprId e, const ExprPool& pool,
                                                         std::uint32_t depth) {
  if (depth == 0) return std::nullopt;
  if (const BigInt* v = pool.integer_view(e)) {
    if (!v->fits_i64()) return std::nullopt;
    return v->to_i64();
  }
  if (auto s = pool.as_add(e)) {
    std::int64_t acc = 0;
    for (ExprId t : *s) {
      auto v = eval_small_integer(t, pool, depth - 1);
      // Partial sums must fit too: INT64_MAX + 1 + (-1), added in that order, is refused although
      // the total fits.
      if (!v || __builtin_add_overflow(acc, *v, &acc)) return std::nullopt;
    }
    return acc;
  }
  if (auto m = pool.as_mul(e)) {
    std::int64_t acc = 1;
    for (ExprId t : *m) {
      auto v = eval_small_integer(t, pool, depth - 1);
      if (!v || __builtin_mul_overflow(acc, *v, &acc)) return std::nullopt;
    }
    return acc;
  }
  if (auto p = pool.as_pow(e)) {
    auto v = eval_small_integer(p->first, pool, depth - 1);
    if (!v) return std::nullopt;
    auto t = eval_small_integer(p->second, pool, depth - 1);
    if (!t || *t < 0 || *t > 32) return std::nullopt;
    std::int64_t result = 1, base = *v;
    std::int64_t k = *t;
    while (k > 0) {
      if ((k & 1) && __builtin_mul_overflow(result, base, &result)) return std::nullopt;
      k >>= 1;
      // Squaring only while bits remain matters for correctness: 2^32 is complete when base is
      // 2^32, and one more squaring would overflow and refuse a value that fits.
      if (k > 0 && __builtin_mul_overflow(base, base, &base)) return std::nullopt;
    }
    return result;
  }
  return std::nullopt;
}

bool exp_case::depends_on(ExprId e, ExprId x, const ExprPool& pool) {
  return !expr::is_free_of(pool, e, x);
}

std::pair<ExprId, ExprId> exp_case::split_constant_factor(ExprId e, ExprId x,
                                                          const ExprPool& pool) {
  // An expression that is not a product goes whole to one side, with 1 on the other.
  if (!pool.as_mul(e)) {
    if (!depends_on(e, x, pool)) return {e, pool.integer(1)};
    return {pool.integer(1), e};
  }
  std::vector<ExprId> c, r;
  // Only top-level factors are sorted, in their original order; nothing is pulled out of a nested
  // sum or power.
  for (ExprId f : *pool.as_mul(e)) (depends_on(f, x, pool) ? r : c).push_back(f);
  auto join = [&](std::vector<ExprId>& v) {
    if (v.empty()) return pool.integer(1);
    return v.size() == 1 ? v[0] : pool.mul(std::move(v));
  };
  const ExprId cc = join(c);
  return {cc, join(r)};
}

ExprId exp_case::mul_unless_one(ExprId a, ExprId b, const ExprPool& pool) {
  // Only a is compared with 1; b goes into the product as it is.
  if (const BigInt* v = pool.integer_view(a); v != nullptr && *v == 1L) return b;
  return pool.mul({a, b});
}

}  // namespace vortanix
