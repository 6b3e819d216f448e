// Square roots: sqrt_integer (perfect squares of one machine word) and
// sqrt_of_even_power (√(x^(2h)) → x^h under a shown realness or sign).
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
