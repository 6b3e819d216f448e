#include "core/integrate/exact/poly_rde.hpp"

#include "core/budget/budget.hpp"
#include "core/kernel/walk.hpp"

namespace vortanix {

namespace {
const BigRat& rat_one() {
  static const BigRat one(BigInt(1));
  return one;
}
// 0 to a negative power is no value here (the shared power faults on it).
std::optional<BigRat> power_of(const BigRat& v, std::int64_t n) {
  if (n < 0 && v.is_zero()) return std::nullopt;
  return dense::qlist::rat_pow(v, n, /*polled=*/true);
}
}  // namespace

// ------------------------------------------------------------ poly_rde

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
constexpr std::uint64_t kNotAdmitted = UINT64_MAX;

// n for x^n with 2 ≤ n < 2^32 (kNotAdmitted when the n + 1 long list passes
// the size cap), nothing for anything else.
std::optional<std::uint64_t> monomial_degree(ExprId e, ExprId x, const ExprPool& pool) {
  auto p = pool.as_pow(e);
  if (!p || p->first != x) return std::nullopt;
  auto n = exp_case::eval_small_integer(p->second, pool, 8);
  if (!n || *n < 0 || *n > 0xFFFFFFFFll) return std::nullopt;
  const auto d = static_cast<std::uint64_t>(*n);
  if (!risch_detail::admit_size(d + 1)) return kNotAdmitted;
  return d;
}
}  // namespace

bool poly_rde::collect_terms(ExprId e, ExprId x, const ExprPool& pool, QList& acc) {
  auto grow = [&](std::size_t n) {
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
    if (dependent.size() > 1) return false;
    // c·x^n, the usual term, goes straight to its slot.
    if (auto n = monomial_degree(dependent[0], x, pool)) {
      if (*n == kNotAdmitted) return false;
      grow(static_cast<std::size_t>(*n) + 1);
      acc[static_cast<std::size_t>(*n)] += c;
      return true;
    }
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
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

QList rational_integrate::gcd_checked(const QList& a, const QList& b) {
  budget::poll();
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

bool exp_case::depends_on(ExprId e, ExprId x, const ExprPool& pool) {
  return !expr::is_free_of(pool, e, x);
}

std::pair<ExprId, ExprId> exp_case::split_constant_factor(ExprId e, ExprId x,
                                                          const ExprPool& pool) {
  if (!pool.as_mul(e)) {
    if (!depends_on(e, x, pool)) return {e, pool.integer(1)};
    return {pool.integer(1), e};
  }
  std::vector<ExprId> c, r;
  for (ExprId f : *pool.as_mul(e)) (depends_on(f, x, pool) ? r : c).push_back(f);
  auto join = [&](std::vector<ExprId>& v) {
    if (v.empty()) return pool.integer(1);
    return v.size() == 1 ? v[0] : pool.mul(std::move(v));
  };
  const ExprId cc = join(c);
  return {cc, join(r)};
}

ExprId exp_case::mul_unless_one(ExprId a, ExprId b, const ExprPool& pool) {
  if (const BigInt* v = pool.integer_view(a); v != nullptr && *v == 1L) return b;
  return pool.mul({a, b});
}

}  // namespace vortanix
