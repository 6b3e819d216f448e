// zeilberger's modular screen of a candidate (order, certificate degree):
// the Gosper form's images at fixed points n = x over F_p, and the
// consistency of the candidate's linear system there by Gaussian
// elimination mod p. Only candidates that pass at some point are solved
// exactly.
#include <algorithm>

#include "core/holonomic/telescope/zeilberger_internal.hpp"

namespace vortanix::zeilberger::detail {

std::vector<std::uint64_t> image(const ZP& a, std::uint64_t x) {
  std::vector<std::uint64_t> out(static_cast<std::size_t>(std::max<std::int64_t>(deg_k(a) + 1, 0)),
                                 0);
  std::uint64_t e0 = 0, e1 = 0;
  const std::int64_t len = a.length();
  for (std::int64_t i = 0; i < len; ++i) {
    a.term_exponents(i, e0, e1);
    out[e0] = fp::add(out[e0], fp::mul(a.term_coeff_mod(i, kScreenPrime), fp::pow(x, e1)));
  }
  return out;
}

ScreenImage screen_image(const OrderAnsatz& z, std::uint64_t x) {
  ScreenImage s;
  s.a = image(z.gosper_a, x);
  s.b = image(z.gosper_b, x);
  for (const ZP& pi : z.p_polys) s.p.push_back(image(pi, x));
  return s;
}

bool consistent_at(const ScreenImage& s, std::uint64_t J, std::uint64_t d) {
  std::vector<std::vector<std::uint64_t>> cols;
  std::vector<std::uint64_t> kp{1}, k1p{1};  // k^e and (k + 1)^e
  const std::vector<std::uint64_t> k{0, 1}, k1{1, 1};
  for (std::uint64_t e = 0; e <= d; ++e) {
    auto u = mul_poly(s.a, k1p), v = mul_poly(s.b, kp);
    if (u.size() < v.size()) u.resize(v.size(), 0);
    for (std::size_t i = 0; i < v.size(); ++i) u[i] = fp::sub(u[i], v[i]);
    cols.push_back(std::move(u));
    kp = mul_poly(kp, k);
    k1p = mul_poly(k1p, k1);
  }
  for (std::uint64_t j = 0; j < J; ++j) {
    std::vector<std::uint64_t> c = s.p[j];
    for (auto& x : c) x = fp::sub(0, x);
    cols.push_back(std::move(c));
  }
  cols.push_back(s.p[J]);  // the right-hand side, last
  std::size_t rows = 0;
  for (const auto& c : cols) rows = std::max(rows, c.size());
  const std::size_t ncols = cols.size();
  std::vector<std::vector<std::uint64_t>> M(rows, std::vector<std::uint64_t>(ncols, 0));
  for (std::size_t c = 0; c < ncols; ++c)
    for (std::size_t r = 0; r < cols[c].size(); ++r) M[r][c] = cols[c][r];
  std::size_t r = 0;
  for (std::size_t c = 0; c + 1 < ncols && r < rows; ++c) {
    std::size_t piv = r;
    while (piv < rows && M[piv][c] == 0) ++piv;
    if (piv == rows) continue;
    std::swap(M[piv], M[r]);
    const std::uint64_t inv = fp::inv(M[r][c]);
    for (std::size_t j = c; j < ncols; ++j) M[r][j] = fp::mul(M[r][j], inv);
    for (std::size_t i = r + 1; i < rows; ++i) {
      if (M[i][c] == 0) continue;
      const std::uint64_t f = M[i][c];
      for (std::size_t j = c; j < ncols; ++j) M[i][j] = fp::sub(M[i][j], fp::mul(f, M[r][j]));
    }
    ++r;
  }
  for (std::size_t i = r; i < rows; ++i)
    if (M[i][ncols - 1] != 0) return false;
  return true;
}

}  // namespace vortanix::zeilberger::detail
