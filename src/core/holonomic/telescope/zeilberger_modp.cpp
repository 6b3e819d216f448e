// zeilberger's word-size polynomial helpers over F_p (p = 2^61 - 1): the
// Taylor shift, the degree of a gcd by Euclid's algorithm and the schoolbook
// product that the modular screens of the search use.
#include "core/holonomic/telescope/zeilberger_modp.hpp"

#include <cstddef>
#include <utility>

namespace vortanix::zeilberger::detail {

std::vector<std::uint64_t> taylor_shift(std::vector<std::uint64_t> p, std::uint64_t h) {
  for (std::size_t i = 0; i + 1 < p.size(); ++i)
    for (std::size_t j = p.size() - 1; j > i; --j) p[j - 1] = fp::add(p[j - 1], fp::mul(h, p[j]));
  return p;
}

void trim_mod(std::vector<std::uint64_t>& p) {
  while (!p.empty() && p.back() == 0) p.pop_back();
}

int gcd_degree_mod(std::vector<std::uint64_t> a, std::vector<std::uint64_t> b) {
  trim_mod(a);
  trim_mod(b);
  while (!b.empty()) {
    // a mod b
    const std::uint64_t inv = fp::inv(b.back());
    while (a.size() >= b.size()) {
      const std::uint64_t f = fp::mul(a.back(), inv);
      const std::size_t off = a.size() - b.size();
      for (std::size_t i = 0; i < b.size(); ++i) a[off + i] = fp::sub(a[off + i], fp::mul(f, b[i]));
      trim_mod(a);
      if (a.empty()) break;
    }
    std::swap(a, b);
  }
  return static_cast<int>(a.size()) - 1;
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
