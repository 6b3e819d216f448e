#pragma once
// Indefinite sums by Gosper's algorithm, definite sums by telescoping (with a
// scan for poles inside an integer range) or as even zeta values, and the
// check of Wilf–Zeilberger pairs.
#include <cstdint>
#include <expected>
#include <optional>

#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"
#include "core/sum/sum_error.hpp"

namespace vortanix::sum {

// G with G(k+1) − G(k) = term, one step "gosper_indefinite".
std::expected<Derivation, SumOpError> sum_indefinite(const ExprPool& pool, ExprId term, ExprId k);

// Σ_{k=lo}^{hi} term: "basel_zeta_even" for an even zeta value, else
// "gosper_definite_telescope"; then the antidifference telescoped goes to
// *antidifference when given (finite hi only). For hi = ∞ the telescoped
// value is lim G − G(lo), refused when G has no limit formed here; every
// value to infinity is checked against partial sums computed numerically (a
// disagreement is refused) and *numerically_checked says whether the check
// confirmed it.
std::expected<Derivation, SumOpError> sum_definite(const ExprPool& pool, ExprId term, ExprId k,
                                                   ExprId lo, ExprId hi,
                                                   ExprId* antidifference = nullptr,
                                                   bool* numerically_checked = nullptr);

// True when F(n+1,k) − F(n,k) and G(n,k+1) − G(n,k) simplify to one node.
bool verify_wz_pair(const ExprPool& pool, ExprId f, ExprId g, ExprId n, ExprId k);

// Σ_{k=1}^{∞} c·k^(−p) for even 2 ≤ p ≤ 60 as c·q·pi^p; nothing otherwise.
std::optional<ExprId> basel_zeta_even(const ExprPool& pool, ExprId term, ExprId k, ExprId lo,
                                      ExprId hi);

// Pre-order walk: the bases of powers with a negative numeric exponent.
void negative_power_bases(const ExprPool& pool, ExprId e, std::vector<ExprId>& out);
// A power of the Integer 0 to a negative number somewhere in e.
bool has_zero_division(const ExprPool& pool, ExprId e);

}  // namespace vortanix::sum
