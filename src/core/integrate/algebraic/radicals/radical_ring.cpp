/*
 * Builds the ring K[y]/(yⁿ − P) and reads expressions as its elements. make_ring fixes the
 * modulus; expr_to_elem then walks an expression, takes whatever lies in K as a constant and turns
 * radicals of P into powers of y. The same n and P must be passed to both, P once as a tower
 * element and once as its expression node, or the powers of y would not match the ring. The
 * templates are instantiated here for the exp and log levels.
 */
#include "core/integrate/algebraic/radicals/radical_ring.hpp"

#include <limits>

#include "core/kernel/fault.hpp"
#include "core/poly/dense/quotient_impl.hpp"

namespace vortanix::dense {
// The header declares these instantiations extern, so their code is generated here.
template class QuotientField<number_field::ExpTower>;
template class QuotientField<number_field::LogTower>;
}  // namespace vortanix::dense

namespace vortanix::radical_ext {

namespace {
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Reads a small integer exponent whose negation also fits in 64 bits.
std::optional<std::int64_t> i64_node(ExprId e, const ExprPool& pool) {
  const auto i = pool.small_integer(e);
  if (!i) return std::nullopt;
  const std::int64_t v = *i;
  // −2⁶³ has no negation, so it is outside the accepted range.
  if (v == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return v;
}

// yᵏ: a monomial while k < n, else a power in the ring.
template <TowerLevel::Kind K>
std::optional<Elem> y_power(const Ring<K>& ring, std::uint64_t n, std::int64_t k) {
  // For k = 2 and n > 2 the element is [0, 0, 1]. Negative k goes to ring.pow, which can yield
  // none.
  if (k >= 0 && static_cast<std::uint64_t>(k) < n) {
    Elem r(static_cast<std::size_t>(k) + 1, TExpr::zero());
    r.back() = TExpr::one();
    return ring.reduce(r);
  }
  return ring.pow(generator(), k);
}
}  // namespace

Elem generator() { return {TExpr::zero(), TExpr::one()}; }

template <TowerLevel::Kind K>
Ring<K> make_ring(const TExpr& P, std::uint64_t n) {
  if (n == 0) internal_fault("RadicalExt: degree n must be ≥ 1");
  // The modulus yⁿ − P with its constant term first: for n = 2 it is [−P, 0, 1].
  Elem m(static_cast<std::size_t>(n) + 1, TExpr::zero());
  m[0] = TExpr::neg(P);
  m[n] = TExpr::one();
  return Ring<K>({}, std::move(m));
}

template <TowerLevel::Kind K>
std::optional<Elem> expr_to_elem(ExprId expr, std::uint64_t n, ExprId P, const Ring<K>& ring,
                                 ExprId x, ExprId theta, const ExprPool& pool) {
  if (auto c = tower::expr_to_texpr(expr, x, theta, pool)) return ring.reduce(Elem{*c});
  if (auto a = pool.as_add(expr)) {
    // The empty element is the zero of the ring, so the sum can start from it.
    Elem s;
    for (ExprId c : *a) {
      auto v = expr_to_elem<K>(c, n, P, ring, x, theta, pool);
      if (!v) return std::nullopt;
      s = ring.add(s, *v);
    }
    return s;
  }
  if (auto m = pool.as_mul(expr)) {
    Elem s = ring.from_int(1);
    for (ExprId c : *m) {
      auto v = expr_to_elem<K>(c, n, P, ring, x, theta, pool);
      if (!v) return std::nullopt;
      s = ring.mul(s, *v);
    }
    return s;
  }
  if (auto p = pool.as_pow(expr)) {
    // Integer exponents are accepted for whatever base converts; a fractional one is accepted for
    // the node P alone.
    if (auto e = i64_node(p->second, pool)) {
      auto b = expr_to_elem<K>(p->first, n, P, ring, x, theta, pool);
      if (!b) return std::nullopt;
      return ring.pow(*b, *e);
    }
    const BigRat* q = pool.rational_view(p->second);
    if (q == nullptr || p->first != P || !q->num().fits_i64() || !q->den().fits_i64())
      return std::nullopt;
    const std::int64_t num = q->num().to_i64(), den = q->den().to_i64();
    if (den < 1 || n % static_cast<std::uint64_t>(den) != 0) return std::nullopt;
    // With n = 6, P^(2/3) gives step = 6/3 = 2 and k = 2·2 = 4, that is y⁴.
    const auto step = static_cast<std::int64_t>(n / static_cast<std::uint64_t>(den));
    std::int64_t k = 0;
    // Overflow is declined, and so is −2⁶³, to keep k negatable as in i64_node.
    if (__builtin_mul_overflow(num, step, &k) || k < -kMax) return std::nullopt;
    return y_power(ring, n, k);
  }
  if (auto fn = pool.func_view(expr); fn && fn->args.size() == 1 && fn->args[0] == P) {
    const std::string_view name = fn->head.name();
    if (name == "sqrt" && n % 2 == 0) return y_power(ring, n, static_cast<std::int64_t>(n / 2));
    if (name == "cbrt" && n % 3 == 0) return y_power(ring, n, static_cast<std::int64_t>(n / 3));
  }
  return std::nullopt;
}

// The template bodies live in this file, so each level kind that callers use has to be
// instantiated through this macro.
#define VX_RADICAL_RING(K)                                                                    \
  template Ring<K> make_ring<K>(const TExpr&, std::uint64_t);                                 \
  template std::optional<Elem> expr_to_elem<K>(ExprId, std::uint64_t, ExprId, const Ring<K>&, \
                                               ExprId, ExprId, const ExprPool&);
VX_RADICAL_RING(TowerLevel::Exp)
VX_RADICAL_RING(TowerLevel::Log)
#undef VX_RADICAL_RING

}  // namespace vortanix::radical_ext
