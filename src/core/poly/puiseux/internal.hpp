#pragma once
// Shared by the area's sources only: stop propagation and small list helpers.
#include <optional>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/puiseux/puiseux.hpp"

namespace vortanix::puiseux::detail {

// The value or "no" of a number-field operation; its stop is thrown, so that
// no caller can mistake it for "no".
template <class T>
std::optional<T> need(KResult<T> r) {
  if (!r) budget::stop(r.error());
  return std::move(*r);
}

// The body of an entry: a stop thrown anywhere below becomes its error.
template <class F>
auto entry(F&& f) {
  return budget::catch_stop([&] {
    budget::poll();
    return f();
  });
}

// The value under a key the caller took from the map itself.
template <class Map>
const typename Map::mapped_type& entry_at(const Map& g, const BiKey& key) {
  const auto it = g.find(key);
  if (it == g.end()) internal_fault("no entry found for key");
  return it->second;
}

inline RatPoly trimmed(RatPoly p) {
  while (!p.empty() && p.back().is_zero()) p.pop_back();
  return p;
}
// Index of the last nonzero entry; -1 when none.
inline std::int64_t last_nonzero(const RatPoly& p) {
  for (std::size_t i = p.size(); i > 0; --i)
    if (!p[i - 1].is_zero()) return static_cast<std::int64_t>(i) - 1;
  return -1;
}
inline BigInt lcm(const BigInt& a, const BigInt& b) { return a.tdiv(BigInt::gcd(a, b)) * b; }
// c^e, with the size of the result checked first.
BigRat rat_pow(const BigRat& c, std::uint32_t e);
// The y-degree of F (0 for an F without terms).
std::uint32_t y_degree(std::span<const BivariateTerm> f);
// A branch can ramify no more than its curve's y-degree allows.
void check_ramification(std::uint64_t ramification, std::uint32_t y_deg);

}  // namespace vortanix::puiseux::detail

namespace vortanix::puiseux::detail {
// The throwing forms of the entries, for the recursions.
FieldFactorization factor_in_field(const NumberField& k, const KPoly& f);
FieldRoots roots_in_field(const NumberField& k, const KPoly& f);
std::optional<PrimitiveExtension> primitive_extension(const NumberField& k, const KPoly& f);
}  // namespace vortanix::puiseux::detail

namespace vortanix::puiseux::detail {
// The monic gcd over K; nothing when a leading coefficient has no inverse
// (m reducible) or both are zero. Polls the budget, throwing its stop.
std::optional<KPoly> field_gcd(const NumberField& k, const KPoly& a, const KPoly& b);
}  // namespace vortanix::puiseux::detail
