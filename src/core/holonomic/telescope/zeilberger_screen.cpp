// zeilberger's modular screen of a candidate (order, certificate degree):
// the Gosper form's images at fixed points n = x over F_p, and the
// consistency of the candidate's linear system there. Only candidates that
// pass at some point are solved exactly.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/flint/nmod_linear.hpp"
#include "core/flint/nmod_mat.hpp"
#include "core/flint/nmod_steps.hpp"
#include "core/holonomic/telescope/zeilberger_internal.hpp"
#include "core/kernel/fault.hpp"

namespace vortanix::zeilberger::detail {

// a(x, k) as a polynomial in k over F_p. Its degree may drop below deg_k(a)
// when the leading coefficient vanishes at n = x: build_ansatz reads that.
NmodPoly image(const ZP& a, std::uint64_t x) {
  NmodPoly p(kScreenPrime);
  const std::int64_t deg = deg_k(a);
  if (deg < 0) return p;
  // The exponents come from dense polynomials in n and k, far below 2^32.
  const auto word = [](std::uint64_t e) {
    if (e > UINT32_MAX) internal_fault("zeilberger image: an exponent past 32 bits");
    return static_cast<std::uint32_t>(e);
  };
  std::vector<flint::WordTerm> terms;
  const std::int64_t len = a.length();
  terms.reserve(static_cast<std::size_t>(len));
  std::uint64_t e0 = 0, e1 = 0;
  for (std::int64_t i = 0; i < len; ++i) {
    a.term_exponents(i, e0, e1);
    terms.push_back({word(e0), word(e1), a.term_coeff_mod(i, kScreenPrime)});
  }
  std::vector<std::uint64_t> powers;
  flint::nmod_image_at(p, terms, word(static_cast<std::uint64_t>(deg)), x, powers,
                       flint::VanishingTop::Normalise);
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
