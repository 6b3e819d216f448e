#include <algorithm>

#include "core/modular/prime.hpp"
#include "core/poly/interp/sparse_interp.hpp"

namespace vortanix::interp {

DensePolyFp berlekamp_massey(std::span<const std::uint64_t> s, std::uint64_t p) {
  DensePolyFp c{1}, b{1};
  std::size_t len = 0, m = 1;
  std::uint64_t bd = 1;
  WorkPoll poll;
  for (std::size_t n = 0; n < s.size(); ++n) {
    std::uint64_t d = s[n] % p;
    const std::size_t k = std::min(c.size() - 1, len);
    poll(k + b.size() + 1);
    for (std::size_t i = 1; i <= k; ++i) d = add_mod(d, mul_mod(c[i], s[n - i] % p, p), p);
    if (d == 0) {
      ++m;
      continue;
    }
    const std::uint64_t coef = mul_mod(d, inv_mod(bd, p), p);
    const DensePolyFp copy = c;
    if (c.size() < m + b.size()) c.resize(m + b.size(), 0);
    for (std::size_t i = 0; i < b.size(); ++i)
      c[i + m] = sub_mod(c[i + m], mul_mod(coef, b[i], p), p);
    if (2 * len <= n) {
      len = n + 1 - len;
      b = copy;
      bd = d;
      m = 1;
    } else {
      ++m;
    }
  }
  return c;
}

std::expected<std::vector<SparseTermFp>, SparseInterpError> ben_or_tiwari(
    const UnivariateOracle& oracle, std::uint64_t term_bound, std::uint64_t p, std::uint64_t omega,
    Xorshift64& rng) {
  using namespace sparse_interp_op_error;
  if (term_bound == 0) return std::vector<SparseTermFp>{};
  // 2T < p holds, so the count fits.
  const std::uint64_t count = 2 * term_bound;
  check_alloc(count);
  std::vector<std::uint64_t> s(count);
  std::uint64_t x = 1;
  for (std::uint64_t i = 0; i < count; ++i) {
    // A black box may take any time per call: each call is a poll.
    poll_budget();
    s[i] = oracle(x) % p;
    x = mul_mod(x, omega, p);
  }
  const DensePolyFp c = berlekamp_massey(s, p);
  const std::size_t t = c.size() - 1;
  if (t == 0) return std::vector<SparseTermFp>{};
  auto roots = roots_of(c, p, rng);
  if (!roots) return std::unexpected(roots.error());
  if (roots->size() < t) return std::unexpected(RootsNotFound{});
  const DiscreteLog log(omega, p);
  std::vector<std::uint32_t> exps;
  exps.reserve(t);
  for (std::size_t j = 0; j < t; ++j) {
    const std::uint64_t r = (*roots)[j];
    if (r == 0) return std::unexpected(RootsNotFound{});
    const auto e = log(inv_mod(r, p));
    if (!e) return std::unexpected(RootsNotFound{});
    exps.push_back(static_cast<std::uint32_t>(*e));
  }
  check_alloc(static_cast<std::uint64_t>(t) * t);
  std::vector<std::vector<std::uint64_t>> v(t, std::vector<std::uint64_t>(t));
  std::uint64_t wi = 1;
  WorkPoll poll;
  for (std::size_t i = 0; i < t; ++i, wi = mul_mod(wi, omega, p)) {
    poll(64 * t);  // a power costs up to 64 products
    for (std::size_t j = 0; j < t; ++j) v[i][j] = pow_mod(wi, exps[j], p);
  }
  auto sol = solve_linear(std::move(v), std::vector<std::uint64_t>(s.begin(), s.begin() + t), p);
  if (!sol) return std::unexpected(SingularVandermonde{});
  std::vector<SparseTermFp> out;
  for (std::size_t j = 0; j < t; ++j)
    if ((*sol)[j] != 0) out.push_back({(*sol)[j], exps[j]});
  return out;
}

std::expected<std::vector<SparseTermFp>, SparseInterpError> sparse_interp_univariate(
    const UnivariateOracle& oracle, std::uint64_t term_bound, std::uint64_t p) {
  using namespace sparse_interp_op_error;
  if (!modular::is_prime_u64(p)) return std::unexpected(InvalidPrime{p});
  if (term_bound >= (std::uint64_t{1} << 63) || 2 * term_bound >= p)
    return std::unexpected(PrimeTooSmall{p, term_bound, twice_saturated(term_bound)});
  const std::uint64_t omega = primitive_root(p);
  Xorshift64 rng(p * 6364136223846793005ull);
  auto terms = ben_or_tiwari(oracle, term_bound, p, omega, rng);
  if (!terms) return terms;
  // 2T values fit a polynomial of at most T terms whatever the box holds: a
  // box with more terms than the bound yields a polynomial that matches only
  // those values. Fresh points, as the multivariate check draws them, tell.
  for (int check = 0; check < 6; ++check) {
    poll_budget();
    const std::uint64_t x = rng.nonzero(p);
    std::uint64_t value = 0;
    WorkPoll poll;
    for (const SparseTermFp& term : *terms) {
      poll(64);
      value = add_mod(value, mul_mod(term.coeff % p, pow_mod(x, term.exponent, p), p), p);
    }
    if (value != oracle(x) % p) return std::unexpected(SingularVandermonde{});
  }
  return terms;
}

}  // namespace vortanix::interp
