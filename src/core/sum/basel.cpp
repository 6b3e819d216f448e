// Even zeta values: Σ_{k≥1} k^(−p) = (−1)^(p/2+1)·B_p·2^(p−1)/p!·pi^p.
#include <vector>

#include "core/sum/gosper.hpp"
#include "core/sum/sum.hpp"
#include "core/kernel/walk.hpp"

namespace vortanix::sum {

namespace {

// Larger exponents are declined with nullopt, which bounds the Pascal triangle built below: at p =
// 60 it has 62 rows.
constexpr std::int64_t kMaxEvenExponent = 60;

// The magnitude p of a negative Integer exponent of k.
std::optional<std::int64_t> negative_k_power(const ExprPool& pool, ExprId e, ExprId k) {
  const auto pw = pool.as_pow(e);
  if (!pw || pw->first != k) return std::nullopt;
  const BigInt* v = pool.integer_view(pw->second);
  if (v == nullptr || !v->fits_i64() || v->sign() >= 0) return std::nullopt;
  const BigInt mag = v->abs();
  // The magnitude of INT64_MIN is 2^63, which does not fit although the exponent itself did.
  if (!mag.fits_i64()) return std::nullopt;
  return mag.to_i64();
}

// The rational factor of pi^p, for even p ≥ 2. With p = 2, B_2 = 1/6 and scale = 4/(2·2!) = 1, so
// the result is 1/6 and the sum is pi^2/6.
BigRat zeta_even_coefficient(std::int64_t p) {
  // Pascal rows 0 … p+1 and Bernoulli numbers B_0 … B_p (B_1 = −1/2).
  std::vector<std::vector<BigInt>> rows{{BigInt{1}}};
  for (std::int64_t n = 1; n <= p + 1; ++n) {
    const auto& prev = rows.back();
    std::vector<BigInt> row{BigInt{1}};
    for (std::size_t i = 1; i < prev.size(); ++i) row.push_back(prev[i - 1] + prev[i]);
    row.emplace_back(1);
    // This may reallocate rows and leave prev dangling, so prev is not read after it.
    rows.push_back(std::move(row));
  }
  std::vector<BigRat> b{BigRat{BigInt{1}}};
  for (std::int64_t m = 1; m <= p; ++m) {
    BigRat s;
    for (std::int64_t j = 0; j < m; ++j)
      s += BigRat{rows[static_cast<std::size_t>(m + 1)][static_cast<std::size_t>(j)]} *
           b[static_cast<std::size_t>(j)];
    // B_m = −(Σ_{j<m} C(m+1, j)·B_j)/(m+1), which needs the earlier numbers in order. For m = 2: s
    // = 1 − 3/2 = −1/2, so B_2 = 1/6.
    b.push_back(-(s / BigRat{BigInt{static_cast<long>(m + 1)}}));
  }
  BigInt fact{1};
  for (std::int64_t i = 2; i <= p; ++i) fact *= BigInt{static_cast<long>(i)};
  const BigRat scale{BigInt{2}.pow(static_cast<std::uint32_t>(p)), BigInt{2} * fact};
  const BigRat q = b[static_cast<std::size_t>(p)] * scale;
  // B_p alternates in sign over even p, and the flip makes the coefficient positive: B_4 = −1/30
  // gives 1/90.
  return (p / 2) % 2 == 0 ? -q : q;
}

}  // namespace

std::optional<ExprId> basel_zeta_even(const ExprPool& pool, ExprId term, ExprId k, ExprId lo,
                                      ExprId hi) {
  if (hi != pool.pos_infinity()) return std::nullopt;
  const BigInt* l = pool.integer_view(lo);
  if (l == nullptr || !(*l == 1L)) return std::nullopt;
  std::optional<std::int64_t> p;
  std::vector<ExprId> coeff;
  if (auto direct = negative_k_power(pool, term, k)) {
    p = direct;
  } else if (auto ops = pool.as_mul(term)) {
    for (ExprId f : *ops) {
      // Only the first negative power of k sets p. A second one falls through to the is_free_of
      // test and refuses the term, so k^(−2)·k^(−2) is not merged here.
      if (!p) {
        if (auto q = negative_k_power(pool, f, k)) {
          p = q;
          continue;
        }
      }
      if (!is_free_of(pool, f, k)) return std::nullopt;
      coeff.push_back(f);
    }
  }
  if (!p || *p % 2 != 0 || *p < 1 || *p > kMaxEvenExponent) return std::nullopt;
  const ExprId c = coeff.empty() ? pool.integer(1) : coeff.size() == 1 ? coeff[0] : pool.mul(coeff);
  const ExprId pi = walk::pi(pool);
  const ExprId pip = pool.pow(pi, pool.integer_i64(*p));
  return pool.mul({c, pool.mul({pool.number(zeta_even_coefficient(*p)), pip})});
}

}  // namespace vortanix::sum
