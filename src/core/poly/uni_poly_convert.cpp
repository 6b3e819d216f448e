// Expressions to and from UniPoly, through ordered degree maps.
#include <map>

#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/visit.hpp"
#include "core/poly/mpoly.hpp"
#include "core/poly/uni_poly.hpp"
// g++ 12 reports moves of the error variant through std::unexpected as reads of
// uninitialised payloads (a known false positive of its variant inlining).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "core/flint/poly_ops.hpp"
#include "core/flint/zpoly_steps.hpp"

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

// ------------------------------------------------------------ integer walk

// An integer polynomial on its way up the walk: a degree map while it comes
// from sums of terms (so x^(2^25) + 1 never fills 2^25 slots early), FLINT's
// dense form once a power or a large product made it, so that a big power is
// never copied through the map.
struct IntPoly {
  DegreeMap<BigInt> sparse;
  std::optional<FlintPoly> dense;  // sparse is empty while this is set

  bool is_zero() const { return dense ? dense->is_zero() : sparse.empty(); }
  std::uint64_t length() const {
    return dense ? static_cast<std::uint64_t>(dense->length()) : sparse.size();
  }
  // Bits of the largest coefficient.
  std::uint64_t max_bits() const {
    if (dense) return flint::poly_max_bits(*dense);
    std::uint64_t b = 0;
    for (const auto& [d, c] : sparse) b = std::max<std::uint64_t>(b, c.bit_length());
    return b;
  }
  // -1 for zero.
  std::int64_t degree() const {
    if (dense) return dense->degree();
    return sparse.empty() ? -1 : std::int64_t{sparse.rbegin()->first};
  }
};

using IntWalk = std::expected<IntPoly, PolyExprError>;

// Every degree of a map is already checked against the size cap.
FlintPoly dense_of(const IntPoly& p) {
  if (p.dense) return p.dense->clone();
  return to_flint(p.sparse);
}

IntPoly dense_value(FlintPoly p) { return IntPoly{{}, std::move(p)}; }

void accumulate(IntPoly& acc, IntPoly t) {
  if (!acc.dense && !t.dense) {
    for (const auto& [d, c] : t.sparse) add_into(acc.sparse, d, c);
    return;
  }
  if (!acc.dense) acc = dense_value(to_flint(acc.sparse));
  const FlintPoly term = t.dense ? std::move(*t.dense) : to_flint(t.sparse);
  flint::poly_add_in_place(*acc.dense, term);
}

IntWalk product(const IntPoly& a, const IntPoly& b) {
  if (a.is_zero() || b.is_zero()) return IntPoly{};
  const auto deg = static_cast<std::uint64_t>(a.degree() + b.degree());
  // Each coefficient is a sum of at most min(length) products.
  const std::uint64_t shorter = std::min(a.length(), b.length());
  const std::uint64_t bits =
      a.max_bits() + b.max_bits() + static_cast<std::uint64_t>(64 - __builtin_clzll(shorter));
  if (!checked_degree(deg) || multipoly::size_refusal(deg + 1, bits))
    return std::unexpected(PolyExprError(ExponentTooLarge{}));
  if (!a.dense && !b.dense && a.sparse.size() * b.sparse.size() <= 1024) {
    auto m = product(a.sparse, b.sparse);
    if (!m) return std::unexpected(std::move(m.error()));
    return IntPoly{std::move(*m), std::nullopt};
  }
  budget::poll();
  const FlintPoly fa = dense_of(a);
  const FlintPoly fb = dense_of(b);
  return dense_value(fa * fb);
}

// Whether b^e, degree d·e and coefficients of at most e·log2‖b‖₁ + 1 bits,
// stays within the dense size cap and the bit caps of every product.
bool power_fits(const FlintPoly& b, std::uint32_t e) {
  const auto deg = static_cast<std::uint64_t>(b.degree());
  if (!checked_degree(deg * e)) return false;
  const BigInt n = flint::poly_abs_coeff_sum(b);
  const std::uint64_t bits = multipoly::power_coeff_bits(n, e);
  return !multipoly::size_refusal(deg * e + 1, bits);
}

// Results up to this many bits come from one call of FLINT's power.
constexpr std::uint64_t kOneCallBits = std::uint64_t{1} << 24;
// Bases at least this long are raised by repeated squaring in FLINT's power
// too; shorter ones by its multinomial expansion, which is many times faster
// than squaring and is left to one call (a power within the size cap takes
// well under a second that way).
constexpr std::int64_t kSquaringLength = 32;

// b^e through FLINT's power, bounded by power_fits. For a long base, the
// largest power that stays small is one call and the rest are squarings (and
// products by b), with a budget poll before each.
FlintPoly flint_power(const FlintPoly& b, std::uint32_t e) {
  budget::poll();
  FlintPoly r;
  int low = 0;  // exponent bits left to the squarings
  if (b.length() >= kSquaringLength) {
    const auto deg = static_cast<std::uint64_t>(b.length() - 1);
    const auto bits = flint::poly_max_bits(b) + 1;
    while (low < 31 && (e >> low) > 1 &&
           (deg * (e >> low) + 1) * (bits * (e >> low) + 64) > kOneCallBits)
      ++low;
  }
  flint::poly_pow_into(r, b, e >> low);
  for (int i = low - 1; i >= 0; --i) {
    budget::poll();
    flint::poly_sqr_in_place(r);
    if (((e >> i) & 1u) != 0) {
      budget::poll();
      flint::poly_mul_in_place(r, b);
    }
  }
  return r;
}

IntWalk power(const IntPoly& base, std::uint32_t n) {
  if (n == 0) return IntPoly{{{0, BigInt(1)}}, std::nullopt};
  if (n == 1 || base.is_zero()) {
    if (base.dense) return dense_value(base.dense->clone());
    return IntPoly{base.sparse, std::nullopt};
  }
  // A lone term c·x^d stays sparse: x^(2^25) is one entry, not 2^25 slots.
  if (!base.dense && base.sparse.size() == 1) {
    const auto& [d, c] = *base.sparse.begin();
    const auto deg = checked_degree(std::uint64_t{d} * n);
    // The bound BigInt::pow itself applies.
    const std::uint64_t bits = c.bit_length() <= 1 ? 1 : c.bit_length() * n;
    if (!deg || multipoly::size_refusal(1, bits))
      return std::unexpected(PolyExprError(ExponentTooLarge{}));
    return IntPoly{{{*deg, c.pow(n)}}, std::nullopt};
  }
  const FlintPoly b = dense_of(base);
  if (!power_fits(b, n)) return std::unexpected(PolyExprError(ExponentTooLarge{}));
  return dense_value(flint_power(b, n));
}

// b^n over Q as (L·b)^n / L^n, L the lcm of b's denominators: one bounded
// integer power in FLINT instead of squarings of rational maps.
Walk<BigRat> rational_power(const DegreeMap<BigRat>& base, std::uint32_t n) {
  if (n == 0) return DegreeMap<BigRat>{{0, BigRat(BigInt(1))}};
  if (n == 1 || base.empty()) return base;
  BigInt l(1);
  for (const auto& [d, c] : base) {
    l.lcm_assign(c.den());
  }
  IntPoly scaled;
  BigInt norm;
  for (const auto& [d, c] : base) {
    const BigInt s = (c * BigRat(l)).num();
    mpz_add(norm.raw(), norm.raw(), s.abs().raw());
    scaled.sparse.emplace(d, s);
  }
  // Numerators and the common denominator together within the caps.
  const std::uint64_t terms = std::uint64_t{base.rbegin()->first} * n + 1;
  const std::uint64_t bits =
      multipoly::power_coeff_bits(norm, n) + multipoly::power_coeff_bits(l, n);
  if (multipoly::size_refusal(terms, bits))
    return std::unexpected(PolyExprError(ExponentTooLarge{}));
  auto p = power(scaled, n);
  if (!p) return std::unexpected(std::move(p.error()));
  const BigInt ln = l.pow(n);
  DegreeMap<BigRat> out;
  if (!p->dense) {
    for (const auto& [d, c] : p->sparse) out.emplace(d, BigRat(c, ln));
    return out;
  }
  const std::vector<BigInt> c = p->dense->coefficients();
  for (std::size_t i = 0; i < c.size(); ++i)
    if (!c[i].is_zero())
      out.emplace_hint(out.end(), static_cast<std::uint32_t>(i), BigRat(c[i], ln));
  return out;
}

// The walk's steps: on rational degree maps, and on IntPoly for the integer
// walk.
template <class C>
struct Steps {
  using Value = DegreeMap<C>;
  static Value one() { return {{0, C(BigInt(1))}}; }
  static Value var() { return {{1, C(BigInt(1))}}; }
  static Value constant(const C& c) {
    if (is_zero(c)) return {};
    return {{0, c}};
  }
  static void accumulate(Value& acc, const Value& t) {
    for (const auto& [d, c] : t) add_into(acc, d, c);
  }
  static Walk<C> product(const Value& a, const Value& b) { return vortanix::product(a, b); }
  static Walk<C> power(const Value& b, std::uint32_t n) { return rational_power(b, n); }
};

template <>
struct Steps<BigInt> {
  using Value = IntPoly;
  static Value one() { return {{{0, BigInt(1)}}, std::nullopt}; }
  static Value var() { return {{{1, BigInt(1)}}, std::nullopt}; }
  static Value constant(const BigInt& c) {
    if (c.is_zero()) return {};
    return {{{0, c}}, std::nullopt};
  }
  static void accumulate(Value& acc, Value t) { vortanix::accumulate(acc, std::move(t)); }
  static IntWalk product(const Value& a, const Value& b) { return vortanix::product(a, b); }
  static IntWalk power(const Value& b, std::uint32_t n) { return vortanix::power(b, n); }
};

template <class C>
struct Collector {
  using S = Steps<C>;
  using Value = typename S::Value;
  using Result = std::expected<Value, PolyExprError>;

  ExprId var;
  const ExprPool& pool;

  Result rational(const BigRat& q) const {
    if constexpr (std::is_same_v<C, BigRat>) {
      return S::constant(q);
    } else {
      if (!q.is_integer()) return std::unexpected(PolyExprError(NonIntegerCoefficient{}));
      return S::constant(q.num());
    }
  }

  Result pow(ExprId base, ExprId exp) const {
    const BigInt* e = pool.integer_view(exp);
    if (e == nullptr) return std::unexpected(PolyExprError(NonConstantExponent{}));
    if (e->sign() < 0) return std::unexpected(PolyExprError(NegativeExponent{}));
    if (!e->fits_u32()) return std::unexpected(PolyExprError(ExponentTooLarge{}));
    auto b = walk(base);
    if (!b) return b;
    return S::power(*b, static_cast<std::uint32_t>(e->to_i64()));
  }

  Result walk(ExprId id) const {
    return visit(
        pool, id,
        [&](const view::Symbol& s) -> Result {
          if (id == var) return S::var();
          return std::unexpected(PolyExprError(UnexpectedSymbol{std::string(s.name)}));
        },
        [](const view::Integer& i) -> Result { return S::constant(C(i.value)); },
        [&](const view::Rational& r) { return rational(r.value); },
        [](const view::Float&) -> Result {
          return std::unexpected(PolyExprError(NonIntegerCoefficient{}));
        },
        [&](const view::Add& a) { return sum(a.terms); },
        [&](const view::Mul& m) { return mul(m.factors); },
        [&](const view::Pow& p) { return pow(p.base, p.exp); },
        [](const view::Func& f) -> Result {
          return std::unexpected(PolyExprError(UnsupportedFunction{std::string(f.head.name())}));
        },
        [](const view::Piecewise&) { return refuse("Piecewise"); },
        [](const view::Predicate&) { return refuse("Predicate"); },
        [](const view::Forall&) { return refuse("quantifier"); },
        [](const view::Exists&) { return refuse("quantifier"); },
        [](const view::BigO&) { return refuse("BigO"); },
        [](const view::RootSum&) { return refuse("RootSum"); });
  }

  Result sum(std::span<const ExprId> terms) const {
    Value acc{};
    for (ExprId t : terms) {
      auto m = walk(t);
      if (!m) return m;
      S::accumulate(acc, std::move(*m));
    }
    return acc;
  }

  Result mul(std::span<const ExprId> factors) const {
    Value acc = S::one();
    for (ExprId f : factors) {
      auto w = walk(f);
      if (!w) return w;
      auto p = S::product(acc, *w);
      if (!p) return p;
      acc = std::move(*p);
    }
    return acc;
  }

  static Result refuse(const char* what) {
    return std::unexpected(PolyExprError(UnsupportedFunction{what}));
  }
};

std::expected<UniPoly, PolyExprError> from_degree_map(const DegreeMap<BigInt>& m, ExprId var) {
  FlintPoly p;
  if (!m.empty()) {
    if (!checked_degree(m.rbegin()->first))
      return std::unexpected(PolyExprError(ExponentTooLarge{}));
    flint::poly_reserve(p, static_cast<std::int64_t>(m.rbegin()->first) + 1);
  }
  for (const auto& [d, c] : m) p.set_coeff(d, flint::integer_from_big_int(c));
  return UniPoly(std::move(p), var);
}

}  // namespace

std::expected<UniPoly, PolyExprError> UniPoly::from_symbolic(ExprId expr, ExprId var,
                                                             const ExprPool& pool) {
  auto m = Collector<BigInt>{var, pool}.walk(expr);
  if (!m) return std::unexpected(std::move(m.error()));
  if (m->dense) return UniPoly(std::move(*m->dense), var);
  return from_degree_map(m->sparse, var);
}

std::expected<UniPoly, PolyExprError> UniPoly::from_symbolic_rational(ExprId expr, ExprId var,
                                                                      const ExprPool& pool) {
  auto direct = from_symbolic(expr, var, pool);
  if (direct || !direct.error().is<NonIntegerCoefficient>()) return direct;
  auto m = Collector<BigRat>{var, pool}.walk(expr);
  if (!m) return std::unexpected(std::move(m.error()));
  BigInt l(1);
  for (const auto& [d, c] : *m) {
    l.lcm_assign(c.den());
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
