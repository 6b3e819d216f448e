/*
 * Rewrites products of exactly two non-commutative symbols by fixed multiplication tables. Both
 * rules start from noncommutative_pair, which gives the two names in stored order or nothing, then
 * match by name alone and report the result through fired. Neither keeps state, and each builds
 * its result in the pool it is given. A product of three or more factors is declined, even where
 * two neighbours would combine.
 */
#include "core/simplify/pauli_rules.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace vortanix::rules {
namespace {

// The names of a product of exactly two non-commutative symbols, in stored
// order.
std::optional<std::pair<std::string_view, std::string_view>> noncommutative_pair(
    const ExprPool& pool, ExprId id) {
  const auto f = pool.as_mul(id);
  if (!f || f->size() != 2) return std::nullopt;
  const auto p = pool.symbol_view((*f)[0]);
  // One commuting factor is enough to decline: a commutative symbol that happens to be called sx
  // must not be taken for the matrix.
  if (!p || p->commutative) return std::nullopt;
  const auto q = pool.symbol_view((*f)[1]);
  if (!q || q->commutative) return std::nullopt;
  return std::pair{p->name, q->name};
}

std::optional<int> pauli_index(std::string_view name) {
  static constexpr std::array<std::string_view, 3> kNames{"sx", "sy", "sz"};
  for (int k = 0; k < 3; ++k)
    if (name == kNames[static_cast<std::size_t>(k)]) return k;
  return std::nullopt;
}

class PauliAlgebra final : public SimplifyRule {
 public:
  std::string_view name() const override { return "pauli_algebra"; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override {
    const auto names = noncommutative_pair(pool, id);
    if (!names) return std::nullopt;
    // The products are built with these nodes whatever the names are, so
    // they are interned before the lookup.
    const ExprId i = pool.symbol("ImagUnit", Domain::Complex, true);
    const ExprId minus_one = pool.integer(-1);
    const std::array<ExprId, 3> sigma{pool.symbol("sx", Domain::Complex, false),
                                      pool.symbol("sy", Domain::Complex, false),
                                      pool.symbol("sz", Domain::Complex, false)};
    const auto a = pauli_index(names->first);
    const auto b = pauli_index(names->second);
    if (!a || !b) return std::nullopt;
    ExprId out = 0;
    if (*a == *b) {
      out = pool.integer(1);
    } else {
      // σa·σb = i·ε(a,b,c)·σc with c the third index; the cyclic order is +.
      const auto c = static_cast<std::size_t>(3 - *a - *b);
      // With indices 0, 1, 2 for sx, sy, sz: sx·sy has a = 0 and b = 1, so c = 2 and (1 - 0 + 3) %
      // 3 = 1 gives i·sz; sy·sx gives (0 - 1 + 3) % 3 = 2, hence -1·i·sz. Adding 3 keeps the
      // remainder from going negative.
      const bool cyclic = (*b - *a + 3) % 3 == 1;
      out = cyclic ? pool.mul({i, sigma[c]}) : pool.mul({minus_one, i, sigma[c]});
    }
    if (out == id) return std::nullopt;
    return fired(name(), id, out);
  }
};

class CliffordOrthogonal final : public SimplifyRule {
 public:
  std::string_view name() const override { return "clifford_orthogonal"; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override {
    const auto names = noncommutative_pair(pool, id);
    if (!names) return std::nullopt;
    const auto [p, q] = *names;
    ExprId out = 0;
    if (p == q && (p == "cliff_e1" || p == "cliff_e2")) {
      out = pool.integer(1);
    } else if (p == "cliff_e1" && q == "cliff_e2") {
      // e1·e2 = -e2·e1; e2·e1 is the normal form, so the swap happens once.
      const auto f = *pool.as_mul(id);
      const ExprId minus_one = pool.integer(-1);
      out = pool.mul({minus_one, f[1], f[0]});
    } else {
      // e2·e1 ends here along with every unrelated pair; rewriting it too would swap the two back
      // and forth without end.
      return std::nullopt;
    }
    if (out == id) return std::nullopt;
    return fired(name(), id, out);
  }
};

}  // namespace

std::unique_ptr<const SimplifyRule> make_pauli_algebra() {
  return std::make_unique<const PauliAlgebra>();
}
std::unique_ptr<const SimplifyRule> make_clifford_orthogonal() {
  return std::make_unique<const CliffordOrthogonal>();
}

}  // namespace vortanix::rules
