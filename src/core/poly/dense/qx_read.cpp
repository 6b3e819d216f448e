// The expression readers into Q(x) and Q[x] (qx_read.hpp).
#include "core/poly/dense/qx_read.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/walk.hpp"
#include "core/poly/dense/dense_poly_impl.hpp"
#include "core/poly/dense/fields.hpp"
#include "core/poly/dense/qx.hpp"

namespace vortanix::dense {

namespace {

using Poly = RatUniPoly;

// Pair's list products and powers: Q with a poll of the clock and
// cancellation per product row (no step: step limits fall where they did).
// Nothing reduces a Pair sum, so its denominators multiply up and one
// product of two long accumulated lists can take seconds.
struct PairField : QField {
  static void product_row() { budget::poll_clock(); }
};
constexpr PairField kPairField{};

QList pair_mul(const QList& a, const QList& b) { return list::mul(kPairField, a, b); }

std::optional<QList> pair_pow(const QList& p, std::uint32_t n) {
  // As qlist::pow: a zero base has no power, even the first.
  if (n > 0 && qlist::degree(p) < 0) return std::nullopt;
  return list::poly_pow_admitted(kPairField, p, n);
}

bool qxr_is_one(const Poly& p) { return p.coeffs.size() == 1 && p.coeffs[0] == BigRat(BigInt(1)); }

// The layer's normal form.
QxFrac qxr_normalized(Poly n, Poly d) { return QxFrac::make(std::move(n), std::move(d)); }

// x^e is written down directly, 1^e is 1: the common powers of a
// polynomial integrand then cost no products.
std::optional<Poly> qxr_power_of(const Poly& p, std::uint64_t e) {
  if (qxr_is_one(p)) return p;
  if (p == Poly::x()) {
    Poly r;
    r.coeffs.resize(static_cast<std::size_t>(e) + 1);
    r.coeffs.back() = BigRat(BigInt(1));
    return r;
  }
  // The caller has bounded the result's degree.
  return Poly::pow_checked(p, e);
}

// c·x^n with c a number and 0 ≤ n within the size cap, as (c, n); nothing
// for anything else (the general reader then takes it).
std::optional<std::pair<BigRat, std::uint64_t>> qxr_monomial(ExprId e, ExprId x,
                                                             const ExprPool& pool) {
  auto power_of_x = [&](ExprId f) -> std::optional<std::uint64_t> {
    if (f == x) return 1;
    auto p = pool.as_pow(f);
    if (!p || p->first != x) return std::nullopt;
    const BigInt* n = pool.integer_view(p->second);
    if (n == nullptr || !n->fits_i64() || n->sign() < 0) return std::nullopt;
    const auto d = static_cast<std::uint64_t>(n->to_i64());
    if (!budget::check_size(d)) return std::nullopt;
    return d;
  };
  if (auto d = power_of_x(e)) return std::pair{BigRat(BigInt(1)), *d};
  auto m = pool.as_mul(e);
  if (!m || m->size() != 2) return std::nullopt;
  for (int i = 0; i < 2; ++i) {
    const ExprId c = (*m)[i], f = (*m)[1 - i];
    const BigInt* ci = pool.integer_view(c);
    const BigRat* cq = ci == nullptr ? pool.rational_view(c) : nullptr;
    if (ci == nullptr && cq == nullptr) continue;
    if (auto d = power_of_x(f)) return std::pair{ci != nullptr ? BigRat(*ci) : *cq, *d};
  }
  return std::nullopt;
}

// Pair's power: the exponent any small integer expression, the powers by
// the list squaring.
std::optional<QxFrac> qxr_pair_power(ExprId base, ExprId exponent, ExprId x,
                                     const ExprPool& pool);

// The three ways share the leaves and the walk; they differ in how a sum,
// a product and a power are combined, in their polls and in the exponents
// they take.
std::optional<QxFrac> qxr_read(ExprId e, ExprId x, const ExprPool& pool, QxRead how) {
  const bool reduced = how == QxRead::Reduced, pair = how == QxRead::Pair;
  if (pair) {
    // The leaves' lists are filled in place: an initializer list would copy
    // each of its entries.
    if (e == x) {
      Poly n;
      n.coeffs.resize(2);
      mpq_set_ui(n.coeffs[1].raw(), 1, 1);
      return QxFrac{std::move(n), Poly::one()};
    }
    if (const BigInt* v = pool.integer_view(e)) {
      Poly n;
      n.coeffs.resize(1);
      mpq_set_z(n.coeffs[0].raw(), v->raw());
      return QxFrac{std::move(n), Poly::one()};
    }
    if (const BigRat* q = pool.rational_view(e)) {
      Poly n;
      n.coeffs.resize(1);
      mpq_set(n.coeffs[0].raw(), q->raw());
      return QxFrac{std::move(n), Poly::one()};
    }
  }
  if (e == x) return QxFrac{Poly::x(), Poly::one()};
  if (const BigInt* v = pool.integer_view(e)) return QxFrac{Poly::constant(BigRat(*v)), Poly::one()};
  if (const BigRat* q = pool.rational_view(e)) return QxFrac{Poly::constant(*q), Poly::one()};
  if (auto s = pool.as_add(e)) {
    QxFrac acc{Poly{}, Poly::one()};
    for (ExprId t : *s) {
      if (pair) {
        budget::poll();
        auto f = qxr_read(t, x, pool, how);
        if (!f) return std::nullopt;
        acc = {Poly{qlist::add(pair_mul(acc.num.coeffs, f->den.coeffs),
                               pair_mul(f->num.coeffs, acc.den.coeffs))},
               Poly{pair_mul(acc.den.coeffs, f->den.coeffs)}};
        continue;
      }
      if (reduced && qxr_is_one(acc.den)) {
        if (auto mono = qxr_monomial(t, x, pool)) {
          auto& c = acc.num.coeffs;
          if (c.size() <= mono->second) c.resize(static_cast<std::size_t>(mono->second) + 1);
          c[static_cast<std::size_t>(mono->second)] += mono->first;
          acc.num = Poly::trim(std::move(acc.num));
          continue;
        }
      }
      auto f = qxr_read(t, x, pool, how);
      if (!f) return std::nullopt;
      if (!reduced) {
        acc = {Poly::add(Poly::mul(acc.num, f->den), Poly::mul(f->num, acc.den)),
               Poly::mul(acc.den, f->den)};
        continue;
      }
      // Polynomial terms need no cross products and no gcd: a sum of
      // polynomials stays one over 1, and this is the common case.
      if (qxr_is_one(acc.den) && qxr_is_one(f->den)) {
        acc.num = Poly::add(acc.num, f->num);
        continue;
      }
      acc = qxr_normalized(Poly::add(Poly::mul(acc.num, f->den), Poly::mul(f->num, acc.den)),
                           Poly::mul(acc.den, f->den));
    }
    return acc;
  }
  if (auto m = pool.as_mul(e)) {
    QxFrac acc{Poly::one(), Poly::one()};
    for (ExprId t : *m) {
      if (pair) budget::poll();
      auto f = qxr_read(t, x, pool, how);
      if (!f) return std::nullopt;
      if (pair) {
        acc = {Poly{pair_mul(acc.num.coeffs, f->num.coeffs)},
               Poly{pair_mul(acc.den.coeffs, f->den.coeffs)}};
        continue;
      }
      if (!reduced) {
        acc = {Poly::mul(acc.num, f->num), Poly::mul(acc.den, f->den)};
        continue;
      }
      if (qxr_is_one(acc.den) && qxr_is_one(f->den)) {
        acc.num = Poly::mul(acc.num, f->num);
        continue;
      }
      acc = qxr_normalized(Poly::mul(acc.num, f->num), Poly::mul(acc.den, f->den));
    }
    return acc;
  }
  if (auto p = pool.as_pow(e)) {
    if (pair) return qxr_pair_power(p->first, p->second, x, pool);
    const BigInt* n = pool.integer_view(p->second);
    if (n == nullptr || !n->fits_i64()) return std::nullopt;
    if (!reduced && n->abs() > 64L) return std::nullopt;
    const std::int64_t k = n->to_i64();
    auto b = qxr_read(p->first, x, pool, how);
    if (!b) return std::nullopt;
    if (!reduced) {
      const auto mag = static_cast<std::uint32_t>(k < 0 ? -k : k);
      if (k >= 0) return QxFrac{Poly::pow(b->num, mag), Poly::pow(b->den, mag)};
      if (b->num.is_zero()) return std::nullopt;
      return QxFrac{Poly::pow(b->den, mag), Poly::pow(b->num, mag)};
    }
    if (k == 0) return QxFrac{Poly::one(), Poly::one()};
    if (k < 0) {
      if (b->num.is_zero()) return std::nullopt;
      std::swap(b->num, b->den);
    }
    if (k == 1 || k == -1) return qxr_normalized(std::move(b->num), std::move(b->den));
    // The magnitude of INT64_MIN does not fit: such a power is refused by size anyway.
    const std::uint64_t mag = k < 0 ? (k == INT64_MIN ? UINT64_MAX : static_cast<std::uint64_t>(-k))
                                    : static_cast<std::uint64_t>(k);
    const std::uint64_t deg =
        static_cast<std::uint64_t>(std::max(b->num.degree(), b->den.degree()));
    if (deg > 0 && mag > UINT64_MAX / deg) return std::nullopt;
    if (!budget::check_size(deg * mag)) return std::nullopt;
    auto pn = qxr_power_of(b->num, mag);
    if (!pn) return std::nullopt;
    auto pd = qxr_power_of(b->den, mag);
    if (!pd) return std::nullopt;
    return qxr_normalized(std::move(*pn), std::move(*pd));
  }
  return std::nullopt;
}

std::optional<QxFrac> qxr_pair_power(ExprId base, ExprId exponent, ExprId x,
                                     const ExprPool& pool) {
  auto n = eval_small_integer(exponent, pool, 8);
  if (!n) return std::nullopt;
  auto b = qxr_read(base, x, pool, QxRead::Pair);
  if (!b) return std::nullopt;
  const std::int64_t k = *n;
  if (k < 0) {
    b->num.coeffs = qlist::trim(std::move(b->num.coeffs));
    if (b->num.coeffs.empty()) return std::nullopt;
    std::swap(b->num, b->den);
  }
  // |k| fits 32 bits here: eval_small_integer bounds exponents and products
  // stay in 64 bits, so anything wider is refused rather than truncated.
  const std::uint64_t mag =
      k < 0 ? static_cast<std::uint64_t>(-(k + 1)) + 1 : static_cast<std::uint64_t>(k);
  if (mag > 0xFFFFFFFFull) return std::nullopt;
  auto pn = pair_pow(b->num.coeffs, static_cast<std::uint32_t>(mag));
  if (!pn) return std::nullopt;
  auto pd = pair_pow(b->den.coeffs, static_cast<std::uint32_t>(mag));
  if (!pd) return std::nullopt;
  return QxFrac{Poly{std::move(*pn)}, Poly{std::move(*pd)}};
}

}  // namespace

std::optional<QxFrac> read_qx(ExprId e, ExprId x, const ExprPool& pool, QxRead how) {
  return qxr_read(e, x, pool, how);
}

std::optional<std::int64_t> eval_small_integer(ExprId e, const ExprPool& pool,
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
      if (k > 0 && __builtin_mul_overflow(base, base, &base)) return std::nullopt;
    }
    return result;
  }
  return std::nullopt;
}

std::optional<BigRat> const_value(ExprId e, const ExprPool& pool) {
  if (const BigInt* v = pool.integer_view(e)) return BigRat(*v);
  if (const BigRat* q = pool.rational_view(e)) return *q;
  if (auto m = pool.as_mul(e)) {
    BigRat acc(BigInt(1));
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
    // 0 to a negative power is no value here (the shared power faults on it).
    if (n->sign() < 0 && b->is_zero()) return std::nullopt;
    return qlist::rat_pow(*b, n->to_i64(), /*polled=*/true);
  }
  return std::nullopt;
}

namespace {

// The polynomial reader's walk: `top` for e itself, false for its operands.
class QxPolyWalk {
 public:
  QxPolyWalk(ExprId x, const ExprPool& pool, QxPolyRead how)
      : x_(x),
        pool_(pool),
        written_(how.form == QxPolyForm::Written),
        words_(written_ && how.word_integers) {}

  bool collect(ExprId e, bool top, QList& acc) const {
    if (e == x_) return put(acc, 1, one());
    if (auto c = number(e)) return put(acc, 0, *c);
    if (pool_.integer_view(e) != nullptr || pool_.rational_view(e) != nullptr) return false;
    if (auto s = pool_.as_add(e)) {
      // Written: a sum only at the top, of terms that are no sums.
      if (written_ && !top) return false;
      for (ExprId t : *s)
        if (!collect(t, false, acc)) return false;
      return true;
    }
    if (auto m = pool_.as_mul(e)) return written_ ? written_product(*m, acc) : product(*m, acc);
    if (auto d = power_of_x(e)) {
      if (*d == kNotAdmitted) return false;
      return put(acc, *d, one());
    }
    if (written_ || !expr::is_free_of(pool_, e, x_)) return false;
    auto v = const_value(e, pool_);
    return v && put(acc, 0, *v);
  }

 private:
  static constexpr std::uint64_t kNotAdmitted = UINT64_MAX;

  static const BigRat& one() {
    static const BigRat r(BigInt(1));
    return r;
  }
  static bool put(QList& acc, std::uint64_t k, const BigRat& c) {
    const auto i = static_cast<std::size_t>(k);
    if (acc.size() <= i) acc.resize(i + 1);
    acc[i] += c;
    return true;
  }

  // A number leaf (with word_integers, one of at most 64 bits).
  std::optional<BigRat> number(ExprId n) const {
    if (const BigInt* i = pool_.integer_view(n)) {
      if (words_ && !i->fits_i64()) return std::nullopt;
      return BigRat(*i);
    }
    if (const BigRat* q = pool_.rational_view(n)) {
      if (words_ && !(q->num().fits_i64() && q->den().fits_i64())) return std::nullopt;
      return *q;
    }
    return std::nullopt;
  }

  // n for x^n: Written, a literal 0 ≤ n < 4096 (and x itself, n = 1);
  // Nested, a small integer expression 0 ≤ n < 2^32 (kNotAdmitted when the
  // n + 1 long list passes the size cap). Nothing for anything else.
  std::optional<std::uint64_t> power_of_x(ExprId f) const {
    if (written_ && f == x_) return 1;
    auto p = pool_.as_pow(f);
    if (!p || p->first != x_) return std::nullopt;
    if (written_) {
      const BigInt* k = pool_.integer_view(p->second);
      if (k == nullptr || !k->fits_i64() || k->to_i64() < 0 || k->to_i64() >= 4096)
        return std::nullopt;
      return static_cast<std::uint64_t>(k->to_i64());
    }
    auto n = eval_small_integer(p->second, pool_, 8);
    if (!n || *n < 0 || *n > 0xFFFFFFFFll) return std::nullopt;
    const auto d = static_cast<std::uint64_t>(*n);
    if (!admit_size(d + 1)) return kNotAdmitted;
    return d;
  }

  // Written: c·x^k as two factors, the number first or second.
  bool written_product(std::span<const ExprId> m, QList& acc) const {
    if (m.size() != 2) return false;
    for (int i = 0; i < 2; ++i) {
      auto c = number(m[i]);
      if (!c) continue;
      if (auto k = power_of_x(m[1 - i])) return put(acc, *k, *c);
    }
    return false;
  }

  // Nested: the constant factors' product times at most one factor in x.
  bool product(std::span<const ExprId> m, QList& acc) const {
    BigRat c = one();
    std::vector<ExprId> dependent;
    for (ExprId f : m) {
      if (expr::is_free_of(pool_, f, x_)) {
        auto v = const_value(f, pool_);
        if (!v) return false;
        c *= *v;
      } else {
        dependent.push_back(f);
      }
    }
    if (dependent.empty()) return put(acc, 0, c);
    if (dependent.size() > 1) return false;
    // c·x^n, the usual term, goes straight to its slot.
    if (auto n = power_of_x(dependent[0])) {
      if (*n == kNotAdmitted) return false;
      return put(acc, *n, c);
    }
    QList q;
    if (!collect(dependent[0], false, q)) return false;
    if (acc.size() < q.size()) acc.resize(q.size());
    for (std::size_t j = 0; j < q.size(); ++j)
      if (!q[j].is_zero()) acc[j] += c * q[j];
    return true;
  }

  ExprId x_;
  const ExprPool& pool_;
  bool written_;
  bool words_;
};

}  // namespace

std::optional<QList> read_qx_polynomial(ExprId e, ExprId x, const ExprPool& pool,
                                        QxPolyRead how) {
  QList acc;
  if (!QxPolyWalk(x, pool, how).collect(e, true, acc)) return std::nullopt;
  return qlist::trim(std::move(acc));
}

}  // namespace vortanix::dense
