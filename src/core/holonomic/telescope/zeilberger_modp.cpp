// zeilberger's word-size polynomial helpers over F_p (p = 2^61 - 1): the
// Taylor shift, the degree of a gcd (FLINT's, through NmodPoly) and the
// schoolbook product that the modular screens of the search use.
#include "core/holonomic/telescope/zeilberger_modp.hpp"

#include <cstddef>

#include "core/flint/nmod_poly.hpp"

namespace vortanix::zeilberger::detail {

std::vector<std::uint64_t> taylor_shift(std::vector<std::uint64_t> p, std::uint64_t h) {
  for (std::size_t i = 0; i + 1 < p.size(); ++i)
    for (std::size_t j = p.size() - 1; j > i; --j) p[j - 1] = fp::add(p[j - 1], fp::mul(h, p[j]));
  return p;
}

void trim_mod(std::vector<std::uint64_t>& p) {
  while (!p.empty() && p.back() == 0) p.pop_back();
}

int gcd_degree_mod(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  NmodPoly g(fp::kPrime), pa(fp::kPrime), pb(fp::kPrime);
  for (std::size_t i = 0; i < a.size(); ++i) pa.set_coeff(static_cast<std::int64_t>(i), a[i]);
  for (std::size_t i = 0; i < b.size(); ++i) pb.set_coeff(static_cast<std::int64_t>(i), b[i]);
  NmodPoly::gcd(g, pa, pb);
  return static_cast<int>(g.degree());
}

std::vector<std::uint64_t> mul_poly(const std::vector<std::uint64_t>& a,
                                    const std::vector<std::uint64_t>& b) {
  if (a.empty() || b.empty()) return {};
  std::vector<std::uint64_t> r(a.size() + b.size() - 1, 0);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j) r[i + j] = fp::add(r[i + j], fp::mul(a[i], b[j]));
  return r;
}

}  // namespace vortanix::zeilberger::detail
