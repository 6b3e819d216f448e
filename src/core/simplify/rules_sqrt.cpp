// Square roots: sqrt_integer (perfect squares of one machine word) and
// sqrt_of_even_power (√(x^(2h)) → x^h under a shown realness or sign, and
// integer powers of the square root of a number without condition).
#include <cstdint>

#include "core/simplify/builtin_rules.hpp"
#include "core/simplify/rule_util.hpp"

namespace vortanix::rules {
namespace {

constexpr unsigned kProofDepth = 4;

bool is_sqrt_func(const view::Func& f) { return f.head == fn::sqrt() && f.args.size() == 1; }

// ⌊√n⌋ by Newton's iteration in 64-bit words.
std::uint64_t isqrt(std::uint64_t n) {
  std::uint64_t x = n - n / 2;
  while (true) {
    const std::uint64_t y = (x + n / x) / 2;
    if (y >= x) return x;
    x = y;
  }
}

// The radicand of √c or c^(1/2).
std::optional<ExprId> sqrt_radicand(ExprId id, const ExprPool& pool) {
  if (const auto p = pool.as_pow(id); p && is_one_half(p->second, pool)) return p->first;
  if (const auto f = pool.func_view(id); f && is_sqrt_func(*f)) return f->args[0];
  return std::nullopt;
}

// q^k exactly, or nothing past the size cap; q is not 0 when k < 0.
std::optional<BigRat> bounded_rational_power(const BigRat& q, std::int64_t k) {
  const std::uint64_t e = k < 0 ? 0 - static_cast<std::uint64_t>(k) : static_cast<std::uint64_t>(k);
  if (e > max_number_bits() || (q.bit_length() > 1 && e > max_number_bits() / q.bit_length()))
    return std::nullopt;
  const auto n = static_cast<std::uint32_t>(e);
  BigRat r(q.num().pow(n), q.den().pow(n));
  if (k < 0) r = BigRat(BigInt(1)) / r;
  return r;
}

// (√c)^n for a number c and an Integer n outside {-1, 0, 1}: on the
// principal branch √c·√c = c for every c, negative ones included, so
// √c^(2h) = c^h and √c^(2h+1) = c^h·√c.
std::optional<ExprId> power_of_number_root(ExprId id, const ExprPool& pool) {
  const auto p = pool.as_pow(id);
  if (!p) return std::nullopt;
  const auto n = small_integer(p->second, pool);
  if (!n || *n == 0 || *n == 1 || *n == -1 || *n == INT64_MIN) return std::nullopt;
  const auto radicand = sqrt_radicand(p->first, pool);
  if (!radicand) return std::nullopt;
  const auto c = numeric_value(*radicand, pool);
  if (!c || (c->is_zero() && *n < 0)) return std::nullopt;
  const std::int64_t h = *n % 2 == 0 ? *n / 2 : (*n - 1) / 2;
  const auto power = bounded_rational_power(*c, h);
  if (!power) return std::nullopt;
  const ExprId folded = number_node(*power, pool);
  return *n % 2 == 0 ? folded : pool.mul({folded, p->first});
}

}  // namespace

std::optional<RuleFiring> SqrtInteger::apply(ExprId id, const ExprPool& pool) const {
  const auto f = pool.func_view(id);
  if (!f || !is_sqrt_func(*f)) return std::nullopt;
  const BigInt* n = pool.integer_view(f->args[0]);
  if (n == nullptr || n->sign() <= 0 || n->bit_length() > 64) return std::nullopt;
  const std::uint64_t v = mpz_getlimbn(n->raw(), 0);
  const std::uint64_t r = isqrt(v);
  if (static_cast<unsigned __int128>(r) * r != v) return std::nullopt;
  return fired(name(), id, pool.integer_big(BigInt(static_cast<unsigned long long>(r))));
}

std::optional<RuleFiring> SqrtOfEvenPower::apply(ExprId id, const ExprPool& pool) const {
  if (const auto r = power_of_number_root(id, pool)) return fired(name(), id, *r);
  ExprId radicand;
  if (const auto p = pool.as_pow(id); p && is_one_half(p->second, pool))
    radicand = p->first;
  else if (const auto f = pool.func_view(id); f && is_sqrt_func(*f))
    radicand = f->args[0];
  else
    return std::nullopt;
  const auto inner = pool.as_pow(radicand);
  if (!inner) return std::nullopt;
  const BigInt* n = pool.integer_view(inner->second);
  if (n == nullptr || n->sign() <= 0 || n->mod4() % 2 != 0) return std::nullopt;
  const ExprId x = inner->first;
  const BigInt h = n->tdiv(BigInt(2));
  std::optional<SideCondition> cond;
  if (h.mod4() % 2 == 0 && is_real(x, pool, kProofDepth))
    cond = SideCondition::in_domain(x, Domain::Real);
  else if (is_nonnegative(x, pool, kProofDepth))
    cond = SideCondition::in_domain(x, Domain::NonNegative);
  else
    return std::nullopt;
  const ExprId r = make_power(x, h, pool);
  if (r == id) return std::nullopt;
  return fired(name(), id, r, {*cond});
}

}  // namespace vortanix::rules
