// Factorisation over the integers. Binomials c·x^k·(x^n ± 1) split into
// cyclotomic polynomials directly: FLINT's general algorithm knows nothing of
// that structure and is slow on them (x^360 - 1 takes seconds).
#include <algorithm>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/poly/uni_poly.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"

namespace vortanix {

using flint::raw;

namespace {

// The divisors of m in ascending order; nothing when the budget runs out
// during the search.
std::optional<std::vector<std::uint64_t>> divisors(std::uint64_t m) {
  std::vector<std::uint64_t> low, high;
  for (std::uint64_t i = 1; i * i <= m; ++i) {
    if (i % 256 == 0 && !budget::checkpoint()) return std::nullopt;
    if (m % i != 0) continue;
    low.push_back(i);
    if (i != m / i) high.push_back(m / i);
  }
  low.insert(low.end(), high.rbegin(), high.rend());
  return low;
}

struct Binomial {
  slong shift;       // power of x divided out
  std::uint64_t n;   // degree of x^n ± 1
  bool plus;         // x^n + 1
  const fmpz* lead;  // the unit
};

// p = lead·x^shift·(x^n ± 1) with n ≥ 2.
std::optional<Binomial> as_binomial(const FlintPoly& p) {
  const fmpz_poly_struct* r = raw(p);
  slong low = 0;
  while (fmpz_is_zero(r->coeffs + low)) ++low;
  const slong top = r->length - 1;
  if (top - low < 2) return std::nullopt;
  for (slong i = low + 1; i < top; ++i)
    if (!fmpz_is_zero(r->coeffs + i)) return std::nullopt;
  const fmpz* c0 = r->coeffs + low;
  const fmpz* cn = r->coeffs + top;
  if (fmpz_cmpabs(c0, cn) != 0) return std::nullopt;
  return Binomial{low, static_cast<std::uint64_t>(top - low), fmpz_equal(c0, cn) != 0, cn};
}

std::optional<UniPolyFactorization> factor_binomial(const Binomial& b, ExprId var) {
  // x^n - 1 = Π_{d | n} Φ_d; x^n + 1 = Π Φ_{2^(v+1)·m} over the divisors m of
  // the odd part of n, v the power of 2 in n.
  std::uint64_t m = b.n, scale = 1;
  if (b.plus) {
    while (m % 2 == 0) {
      m /= 2;
      scale *= 2;
    }
    scale *= 2;
  }
  auto ds = divisors(m);
  if (!ds) return std::nullopt;
  UniPolyFactorization out;
  FlintInteger unit;
  fmpz_set(raw(unit), b.lead);
  out.unit = flint::integer_to_big_int(unit);
  if (b.shift > 0) {
    FlintPoly x;
    fmpz_poly_set_coeff_si(raw(x), 1, 1);
    out.factors.emplace_back(UniPoly(std::move(x), var), static_cast<std::uint32_t>(b.shift));
  }
  for (std::uint64_t d : *ds) {
    FlintPoly phi;
    fmpz_poly_cyclotomic(raw(phi), d * scale);
    out.factors.emplace_back(UniPoly(std::move(phi), var), 1u);
  }
  return out;
}

}  // namespace

std::expected<UniPolyFactorization, FlintFactorError> UniPoly::factor_z() const {
  if (is_zero()) return std::unexpected(FlintFactorError(FlintFactorError::Tag::ZeroPolynomial));
  if (auto b = as_binomial(poly))
    if (auto f = factor_binomial(*b, var)) return std::move(*f);
  auto f = poly.factor();
  if (!f) return std::unexpected(FlintFactorError(FlintFactorError::Tag::Internal));
  UniPolyFactorization out;
  out.unit = flint::integer_to_big_int(f->content);
  out.factors.reserve(f->factors.size());
  for (auto& [g, e] : f->factors) out.factors.emplace_back(UniPoly(std::move(g), var), e);
  return out;
}

}  // namespace vortanix
