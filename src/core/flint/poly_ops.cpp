/*
 * Supplies polynomial helpers that return fresh objects: substitutions, content and primitive
 * part, size measures, and the passage to a prime field with a count of the factors there.
 * Arguments that would break a call, such as a zero inflation, raise an internal fault first.
 */
#include "core/flint/poly_ops.hpp"

#include <vector>

#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"

namespace vortanix::flint {

FlintPoly poly_inflate(const FlintPoly& f, std::uint64_t n) {
  if (n == 0) internal_fault("poly_inflate: zero inflation");
  const std::int64_t d = f.degree();
  // Degree 3 inflated by 4 gives degree 12; d > 0 keeps constants and the zero polynomial out of
  // the division.
  if (d > 0 && n > support::kMaxBits / static_cast<std::uint64_t>(d))
    internal_fault("poly_inflate: degree above the size cap");
  FlintPoly out;
  fmpz_poly_inflate(raw(out), raw(f), n);
  return out;
}

FlintPoly poly_deflate(const FlintPoly& f, std::uint64_t n) {
  if (n == 0) internal_fault("poly_deflate: zero deflation");
  FlintPoly out;
  fmpz_poly_deflate(raw(out), raw(f), n);
  return out;
}

FlintPoly poly_taylor_shift(const FlintPoly& f, const FlintInteger& c) {
  FlintPoly out;
  fmpz_poly_taylor_shift(raw(out), raw(f), raw(c));
  return out;
}

FlintPoly poly_compose(const FlintPoly& f, const FlintPoly& g) {
  FlintPoly out;
  fmpz_poly_compose(raw(out), raw(f), raw(g));
  return out;
}

// The sign is dropped here, while the primitive part has a positive leading coefficient. So 4 - 6x
// yields 2 and 3x - 2, whose product is -f.
FlintInteger poly_content(const FlintPoly& f) {
  FlintInteger out;
  fmpz_poly_content(raw(out), raw(f));
  fmpz_abs(raw(out), raw(out));
  return out;
}

FlintPoly poly_primitive_part(const FlintPoly& f) {
  FlintPoly out;
  fmpz_poly_primitive_part(raw(out), raw(f));
  return out;
}

std::uint64_t poly_max_bits(const FlintPoly& f) {
  // FLINT returns a negated bit count when some coefficient is negative: 3 and -5 give -3,
  // reported as 3.
  return static_cast<std::uint64_t>(FLINT_ABS(fmpz_poly_max_bits(raw(f))));
}

std::uint64_t integer_bits(const FlintInteger& a) { return fmpz_bits(raw(a)); }
bool integer_is_square(const FlintInteger& a) { return fmpz_is_square(raw(a)) != 0; }
int integer_cmpabs(const FlintInteger& a, const FlintInteger& b) {
  return fmpz_cmpabs(raw(a), raw(b));
}

NmodPoly nmod_reduce(const FlintPoly& f, std::uint64_t p) {
  NmodPoly out(p);
  fmpz_poly_get_nmod_poly(raw(out), raw(f));
  return out;
}

// Needs a squarefree f, since distinct-degree factorisation merges all irreducible factors of
// equal degree into one product. A product of degree 4 for degree 2 counts as two factors.
std::int64_t nmod_factor_count(const NmodPoly& f) {
  const slong n = nmod_poly_degree(raw(f));
  if (n < 1) internal_fault("nmod_factor_count: a constant has no factors");
  std::vector<slong> degs(static_cast<std::size_t>(n));
  NmodPolyFactor fac;
  slong* d = degs.data();
  nmod_poly_factor_distinct_deg(raw(fac), raw(f), &d);
  std::int64_t count = 0;
  for (slong j = 0; j < raw(fac)->num; ++j)
    count += nmod_poly_degree(raw(fac)->p + j) / degs[static_cast<std::size_t>(j)];
  return count;
}

}  // namespace vortanix::flint
