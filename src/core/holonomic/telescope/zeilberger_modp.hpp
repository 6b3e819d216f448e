#pragma once
// Dense polynomials in k over F_p, p = 2^61 - 1, constant term first: the
// word-size arithmetic of zeilberger's screens. Internal to the search.
#include <cstdint>
#include <vector>

#include "core/modular/word.hpp"

namespace vortanix::zeilberger::detail {

// Residues modulo the Mersenne prime 2^61 - 1, whose products reduce by folding.
namespace fp = modular::m61;

// p(k + h) over F_p.
std::vector<std::uint64_t> taylor_shift(std::vector<std::uint64_t> p, std::uint64_t h);
void trim_mod(std::vector<std::uint64_t>& p);
// deg gcd(a, b) over F_p.
int gcd_degree_mod(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b);
std::vector<std::uint64_t> mul_poly(const std::vector<std::uint64_t>& a,
                                    const std::vector<std::uint64_t>& b);

}  // namespace vortanix::zeilberger::detail
