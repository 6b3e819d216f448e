// Expressions to and from UniPoly, through ordered degree maps.
#include <map>

#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/uni_poly.hpp"
// g++ 12 reports moves of the error variant through std::unexpected as reads of
// uninitialised payloads (a known false positive of its variant inlining).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"

namespace vortanix {
namespace {

using namespace poly_expr_error;

template <class C>
using DegreeMap = std::map<std::uint32_t, C>;

template <class C>
using Walk = std::expected<DegreeMap<C>, PolyExprError>;

// Degrees live in 32 bits, and a polynomial of degree d needs d + 1
// coefficients: a degree past either bound is refused as too large. A stop
// of the budget's size cap or a cancellation is thrown as the budget's stop,
// not reported as a large exponent.
std::optional<std::uint32_t> checked_degree(std::uint64_t d) {
  if (d > 0xFFFFFFFFu || d >= support::kMaxBits) return std::nullopt;
  budget::poll_size(d);
  return static_cast<std::uint32_t>(d);
}

template <class C>
bool is_zero(const C& c) {
  return c.is_zero();
}

template <class C>
void add_into(DegreeMap<C>& m, std::uint32_t d, const C& c) {
  auto [it, fresh] = m.try_emplace(d, c);
  if (!fresh) {
    it->second += c;
    if (is_zero(it->second)) m.erase(it);
  }
}

FlintPoly to_flint(const DegreeMap<BigInt>& m) {
  FlintPoly p;
  for (const auto& [d, c] : m) p.set_coeff(d, flint::integer_from_big_int(c));
  return p;
}

// Both degrees are already checked against the size cap.
DegreeMap<BigInt> flint_product(const DegreeMap<BigInt>& a, const DegreeMap<BigInt>& b) {
  const FlintPoly p = to_flint(a) * to_flint(b);
  const std::vector<BigInt> c = p.coefficients();
  DegreeMap<BigInt> out;
  for (std::size_t i = 0; i < c.size(); ++i)
    if (!c[i].is_zero()) out.emplace_hint(out.end(), static_cast<std::uint32_t>(i), c[i]);
  return out;
}

template <class C>
Walk<C> product(const DegreeMap<C>& a, const DegreeMap<C>& b) {
  DegreeMap<C> out;
  if (a.empty() || b.empty()) return out;
  if (!checked_degree(std::uint64_t{a.rbegin()->first} + b.rbegin()->first))
    return std::unexpected(PolyExprError(ExponentTooLarge{}));
  if constexpr (std::is_same_v<C, BigInt>) {
    // Large products go through FLINT: same result, without the quadratic
    // count of big-integer products.
    if (a.size() * b.size() > 1024) return flint_product(a, b);
  }
  for (const auto& [i, x] : a)
    for (const auto& [j, y] : b) {
      C c = x * y;
      if (!is_zero(c)) add_into(out, i + j, c);
    }
  return out;
}

template <class C>
Walk<C> power(const DegreeMap<C>& base, std::uint32_t n) {
  if (n == 0) return DegreeMap<C>{{0, C(BigInt(1))}};
  if (n == 1) return base;
  // The top degree bounds every intermediate one.
  if (!base.empty() && !checked_degree(std::uint64_t{base.rbegin()->first} * n))
    return std::unexpected(PolyExprError(ExponentTooLarge{}));
  auto half = power(base, n / 2);
  if (!half) return half;
  auto r = product(*half, *half);
  if (!r || n % 2 == 0) return r;
  return product(*r, base);
}

template <class C>
struct Collector {
  ExprId var;
  const ExprPool& pool;

  Walk<C> constant(const BigInt& v) const {
    if (v.is_zero()) return DegreeMap<C>{};
    return DegreeMap<C>{{0, C(v)}};
  }

  Walk<C> rational(const BigRat& q) const {
    if constexpr (std::is_same_v<C, BigRat>) {
      if (q.is_zero()) return DegreeMap<C>{};
      return DegreeMap<C>{{0, q}};
    } else {
      if (!q.is_integer()) return std::unexpected(PolyExprError(NonIntegerCoefficient{}));
      return constant(q.num());
    }
  }

  Walk<C> pow(ExprId base, ExprId exp) const {
    const BigInt* e = pool.integer_view(exp);
    if (e == nullptr) return std::unexpected(PolyExprError(NonConstantExponent{}));
    if (e->sign() < 0) return std::unexpected(PolyExprError(NegativeExponent{}));
    if (!e->fits_u32()) return std::unexpected(PolyExprError(ExponentTooLarge{}));
    auto b = walk(base);
    if (!b) return b;
    return power(*b, static_cast<std::uint32_t>(e->to_i64()));
  }

  Walk<C> walk(ExprId id) const {
    switch (pool.kind(id)) {
      case NodeKind::Symbol:
        if (id == var) return DegreeMap<C>{{1, C(BigInt(1))}};
        return std::unexpected(
            PolyExprError(UnexpectedSymbol{std::string(pool.symbol_view(id)->name)}));
      case NodeKind::Integer:
        return constant(*pool.integer_view(id));
      case NodeKind::Rational:
        return rational(*pool.rational_view(id));
      case NodeKind::Float:
        return std::unexpected(PolyExprError(NonIntegerCoefficient{}));
      case NodeKind::Add:
        return sum(*pool.as_add(id));
      case NodeKind::Mul:
        return mul(*pool.as_mul(id));
      case NodeKind::Pow: {
        const auto [base, exp] = *pool.as_pow(id);
        return pow(base, exp);
      }
      case NodeKind::Func:
        return std::unexpected(
            PolyExprError(UnsupportedFunction{std::string(pool.func_view(id)->head.name())}));
      case NodeKind::Piecewise:
        return refuse("Piecewise");
      case NodeKind::Predicate:
        return refuse("Predicate");
      case NodeKind::Forall:
      case NodeKind::Exists:
        return refuse("quantifier");
      case NodeKind::BigO:
        return refuse("BigO");
      case NodeKind::RootSum:
        return refuse("RootSum");
    }
    internal_fault("UniPoly: unknown node kind");
  }

  Walk<C> sum(std::span<const ExprId> terms) const {
    DegreeMap<C> acc;
    for (ExprId t : terms) {
      auto m = walk(t);
      if (!m) return m;
      for (const auto& [d, c] : *m) add_into(acc, d, c);
    }
    return acc;
  }

  Walk<C> mul(std::span<const ExprId> factors) const {
    DegreeMap<C> acc{{0, C(BigInt(1))}};
    for (ExprId f : factors) {
      auto w = walk(f);
      if (!w) return w;
      auto p = product(acc, *w);
      if (!p) return p;
      acc = std::move(*p);
    }
    return acc;
  }

  static Walk<C> refuse(const char* what) {
    return std::unexpected(PolyExprError(UnsupportedFunction{what}));
  }
};

std::expected<UniPoly, PolyExprError> from_degree_map(const DegreeMap<BigInt>& m, ExprId var) {
  FlintPoly p;
  if (!m.empty()) {
    if (!checked_degree(m.rbegin()->first))
      return std::unexpected(PolyExprError(ExponentTooLarge{}));
    fmpz_poly_fit_length(flint::raw(p), static_cast<slong>(m.rbegin()->first) + 1);
  }
  for (const auto& [d, c] : m) p.set_coeff(d, flint::integer_from_big_int(c));
  return UniPoly(std::move(p), var);
}

}  // namespace

std::expected<UniPoly, PolyExprError> UniPoly::from_symbolic(ExprId expr, ExprId var,
                                                             const ExprPool& pool) {
  auto m = Collector<BigInt>{var, pool}.walk(expr);
  if (!m) return std::unexpected(std::move(m.error()));
  return from_degree_map(*m, var);
}

std::expected<UniPoly, PolyExprError> UniPoly::from_symbolic_rational(ExprId expr, ExprId var,
                                                                      const ExprPool& pool) {
  auto direct = from_symbolic(expr, var, pool);
  if (direct || !direct.error().is<NonIntegerCoefficient>()) return direct;
  auto m = Collector<BigRat>{var, pool}.walk(expr);
  if (!m) return std::unexpected(std::move(m.error()));
  BigInt l(1);
  for (const auto& [d, c] : *m) {
    const BigInt den = c.den();
    l = (l * den).tdiv(BigInt::gcd(l, den));
  }
  DegreeMap<BigInt> scaled;
  for (const auto& [d, c] : *m) {
    const BigRat s = c * BigRat(l);
    if (!s.is_integer()) return std::unexpected(PolyExprError(NonIntegerCoefficient{}));
    scaled.emplace(d, s.num());
  }
  return from_degree_map(scaled, var);
}

ExprId UniPoly::to_expr(const ExprPool& pool) const {
  const std::vector<BigInt> c = coefficients();
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c[i].is_zero()) continue;
    const ExprId coeff = pool.integer_big(c[i]);
    if (i == 0) {
      terms.push_back(coeff);
      continue;
    }
    const ExprId exp = pool.integer_i64(static_cast<std::int64_t>(i));
    const ExprId power = i == 1 ? var : pool.pow(var, exp);
    terms.push_back(c[i] == 1L ? power : pool.mul({coeff, power}));
  }
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms.front();
  return pool.add(std::move(terms));
}

}  // namespace vortanix
