// zeilberger's modular screen of a candidate (order, certificate degree):
// the Gosper form's images at fixed points n = x over F_p, and the
// consistency of the candidate's linear system there. Only candidates that
// pass at some point are solved exactly.
#include <algorithm>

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
  // Columns a·(k + 1)^e − b·k^e for e ≤ d, then −p_j for j < J, then p_J.
  std::vector<NmodPoly> cols;
  NmodPoly kp(kScreenPrime), k1p(kScreenPrime), k(kScreenPrime), k1(kScreenPrime);
  kp.set_coeff(0, 1);  // k^e
  k1p.set_coeff(0, 1);  // (k + 1)^e
  k.set_coeff(1, 1);
  k1.set_coeff(0, 1);
  k1.set_coeff(1, 1);
  NmodPoly v(kScreenPrime);
  for (std::uint64_t e = 0; e <= d; ++e) {
    NmodPoly u(kScreenPrime);
    NmodPoly::mul(u, s.a, k1p);
    NmodPoly::mul(v, s.b, kp);
    NmodPoly::sub(u, u, v);
    cols.push_back(std::move(u));
    NmodPoly::mul(kp, kp, k);
    NmodPoly::mul(k1p, k1p, k1);
  }
  const NmodPoly zero(kScreenPrime);
  for (std::uint64_t j = 0; j < J; ++j) {
    NmodPoly c(kScreenPrime);
    NmodPoly::sub(c, zero, s.p[j]);
    cols.push_back(std::move(c));
  }
  cols.push_back(s.p[J].clone());
  return columns_solvable(cols);
}

}  // namespace vortanix::zeilberger::detail
