/*
 * Finds the invariant factors of a rational matrix M through an integer multiple A = l·M. The
 * characteristic polynomial of A is factored over the integers, and for each irreducible factor
 * the falling ranks of its powers at A give the exponents of the elementary divisors. These are
 * multiplied together into invariant factors of A, and each is finally rescaled to belong to M.
 * Results that contradict the theory, such as a wrong total degree, end in an internal fault.
 */
#include "core/matrix/forms/similarity_invariants.hpp"

#include <cstdint>
#include <utility>

#include "core/flint/mat.hpp"
#include "core/flint/mat_ops.hpp"
#include "core/flint/poly.hpp"
#include "core/kernel/fault.hpp"
#include "core/matrix/forms/shape_check.hpp"
#include "core/poly/uni_poly.hpp"

namespace vortanix::forms_detail {

namespace {

// l·M with l the lcm of the denominators: an integer matrix.
FlintMat integer_multiple(const std::vector<std::vector<BigRat>>& m, BigInt& l) {
  const std::size_t n = m.size();
  l = BigInt(1);
  for (const auto& row : m)
    for (const BigRat& q : row) l.lcm_assign(q.den());
  FlintMat a(n, n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      // Exact, since l is a multiple of each denominator, provided the multiplication comes first.
      // Entries 1/2 and 2/3 give l = 6 and become 3 and 4.
      const BigInt v = (m[i][j].num() * l).tdiv(m[i][j].den());
      a.set_entry(i, j, flint::integer_from_big_int(v));
    }
  return a;
}

FlintMat product(const FlintMat& a, const FlintMat& b) { return flint::mat_mul(a, b); }

// p(A) by Horner's rule.
FlintMat evaluate(const FlintMat& a, const std::vector<BigInt>& p) {
  const std::uint64_t n = a.rows();
  FlintMat acc(n, n);
  for (std::size_t k = p.size(); k-- > 0;) {
    poll();
    // Skipped for the leading coefficient, where acc is still the zero matrix.
    if (k + 1 < p.size()) acc = product(acc, a);
    const FlintInteger c = flint::integer_from_big_int(p[k]);
    for (std::uint64_t i = 0; i < n; ++i) acc.set_entry(i, i, acc.entry(i, i) + c);
  }
  return acc;
}

std::uint64_t rank(const FlintMat& a) { return flint::mat_rank(a); }

// The exponents e₁ ≥ e₂ ≥ … of the elementary divisors p^e of A.
std::vector<std::size_t> exponents(const FlintMat& a, const std::vector<BigInt>& p,
                                   std::uint64_t multiplicity) {
  const std::uint64_t n = a.rows();
  const std::uint64_t degree = p.size() - 1;
  const FlintMat pa = evaluate(a, p);
  FlintMat power = pa.clone();
  // at_least[k − 1]: how many divisors have exponent k or more.
  std::vector<std::size_t> at_least;
  std::uint64_t previous = n;
  for (;;) {
    poll();
    const std::uint64_t r = rank(power);
    // Until the loop ends, each further power must lose rank, and by a multiple of the degree. The
    // check also guarantees termination, as the rank cannot fall forever.
    if (r == previous || (previous - r) % degree != 0)
      internal_fault("elementary divisors: rank sequence out of step");
    at_least.push_back(static_cast<std::size_t>((previous - r) / degree));
    previous = r;
    // The kernel has reached the full degree that p contributes to the characteristic polynomial,
    // so higher powers lose no more rank.
    if (n - r == multiplicity * degree) break;
    power = product(power, pa);
  }
  std::vector<std::size_t> out(at_least[0], 0);
  // Turns the counts into exponents, largest first. For n = 3, p of degree 1 and multiplicity 3,
  // ranks 1 and 0 give at_least = {2, 1}: the first pass sets out to {1, 1}, the second to {2, 1}.
  for (std::size_t k = 0; k < at_least.size(); ++k)
    for (std::size_t j = 0; j < at_least[k]; ++j) out[j] = k + 1;
  return out;
}

RatUniPoly monic(const std::vector<BigInt>& p) {
  RatUniPoly out;
  for (const BigInt& c : p) out.coeffs.emplace_back(c);
  out = RatUniPoly::trim(std::move(out));
  return RatUniPoly::scale(out, BigRat(1) / out.lc());
}

// f(l·x) / l^deg f: the factor of l·M carried back to M.
RatUniPoly unscaled(const RatUniPoly& f, const BigInt& l) {
  RatUniPoly out = f;
  const std::size_t d = out.coeffs.size() - 1;
  BigRat scale(1);
  // Goes from the leading coefficient down, multiplying the one at x^k by l^(k − d), so a monic f
  // stays monic. With l = 2, x − 1 becomes x − 1/2.
  for (std::size_t k = d + 1; k-- > 0;) {
    out.coeffs[k] *= scale;
    scale /= BigRat(l);
  }
  return out;
}

}  // namespace

std::vector<RatUniPoly> similarity_invariants(const std::vector<std::vector<BigRat>>& m) {
  const std::size_t n = m.size();
  BigInt l;
  const FlintMat a = integer_multiple(m, l);
  FlintPoly chi = a.charpoly(false);
  auto factors = UniPoly(std::move(chi), ExprId{}).factor_z();
  if (!factors) internal_fault("characteristic polynomial did not factor");

  std::vector<std::pair<RatUniPoly, std::vector<std::size_t>>> parts;
  std::size_t count = 0;
  for (const auto& [p, multiplicity] : factors->factors) {
    const std::vector<BigInt> coeffs = p.coefficients();
    auto e = exponents(a, coeffs, multiplicity);
    // The factor with the most elementary divisors decides how many invariant factors there are.
    count = std::max(count, e.size());
    parts.emplace_back(monic(coeffs), std::move(e));
  }
  // The largest invariant factor takes every p^e₁, the next every p^e₂ ...
  std::vector<RatUniPoly> out(count, RatUniPoly::one());
  // Filled from the back, so that each factor divides the next. Exponents {2, 1} for p and {1} for
  // q give out = {p, p²·q}.
  for (const auto& [p, e] : parts)
    for (std::size_t j = 0; j < e.size(); ++j)
      for (std::size_t k = 0; k < e[j]; ++k)
        out[count - 1 - j] = RatUniPoly::mul(out[count - 1 - j], p);
  std::size_t total = 0;
  for (RatUniPoly& f : out) {
    f = unscaled(f, l);
    total += static_cast<std::size_t>(f.degree());
  }
  // The product of the invariant factors is the characteristic polynomial, so their degrees must
  // sum to n.
  if (total != n) internal_fault("elementary divisors: degrees do not add up");
  return out;
}

}  // namespace vortanix::forms_detail
