// zeilberger's modular screen of a candidate (order, certificate degree):
// the Gosper form's images at fixed points n = x over F_p, and the
// consistency of the candidate's linear system there. Only candidates that
// pass at some point are solved exactly.
#include <algorithm>

#include "core/flint/nmod_linear.hpp"
#include "core/flint/nmod_mat.hpp"
#include "core/holonomic/telescope/zeilberger_internal.hpp"

namespace vortanix::zeilberger::detail {

NmodPoly image(const ZP& a, std::uint64_t x) {
  std::vector<std::uint64_t> out(static_cast<std::size_t>(std::max<std::int64_t>(deg_k(a) + 1, 0)),
                                 0);
  std::uint64_t e0 = 0, e1 = 0;
  const std::int64_t len = a.length();
  for (std::int64_t i = 0; i < len; ++i) {
    a.term_exponents(i, e0, e1);
    out[e0] = fp::add(out[e0], fp::mul(a.term_coeff_mod(i, kScreenPrime), fp::pow(x, e1)));
  }
  NmodPoly p(kScreenPrime);
  for (std::size_t i = out.size(); i-- > 0;)
    if (out[i] != 0) p.set_coeff(static_cast<std::int64_t>(i), out[i]);
  return p;
}

ScreenImage screen_image(const OrderAnsatz& z, std::uint64_t x) {
  ScreenImage s;
  s.a = image(z.gosper_a, x);
  s.b = image(z.gosper_b, x);
  for (const ZP& pi : z.p_polys) s.p.push_back(image(pi, x));
  return s;
}

bool consistent_at(const ScreenImage& s, std::uint64_t J, std::uint64_t d) {
  // Columns a·(k + 1)^e − b·k^e for e ≤ d, then −p_j for j < J, then p_J, in
  // rows enough for the longest (rows of zeros change nothing). The unknowns
  // of the p_j columns are free, so p_j stands for −p_j: a column's sign
  // does not change whether the system has a solution.
  const auto grown = [d](const NmodPoly& f) {
    return f.is_zero() ? std::uint64_t{0} : static_cast<std::uint64_t>(f.length()) + d;
  };
  std::uint64_t rows = std::max(grown(s.a), grown(s.b));
  for (std::uint64_t j = 0; j <= J; ++j)
    rows = std::max(rows, static_cast<std::uint64_t>(s.p[j].length()));
  NmodMat M(rows, d + J + 2, kScreenPrime);
  NmodPoly k(kScreenPrime), k1(kScreenPrime), u(kScreenPrime);
  k.set_coeff(1, 1);
  k1.set_coeff(0, 1);
  k1.set_coeff(1, 1);
  NmodPoly ak1 = s.a.clone(), bk = s.b.clone();  // a·(k + 1)^e and b·k^e
  for (std::uint64_t e = 0; e <= d; ++e) {
    NmodPoly::sub(u, ak1, bk);
    flint::nmod_mat_set_column(M, e, u);
    if (e == d) break;
    NmodPoly::mul(ak1, ak1, k1);
    NmodPoly::mul(bk, bk, k);
  }
  for (std::uint64_t j = 0; j <= J; ++j) flint::nmod_mat_set_column(M, d + 1 + j, s.p[j]);
  return flint::nmod_augmented_solvable(M);
}

}  // namespace vortanix::zeilberger::detail
