#pragma once
// Multivariate integer-polynomial steps beyond FlintMPoly's own methods, for
// MultiPoly's FLINT form: terms pushed and read in bulk with coefficients
// crossing as GMP integers (no decimal round trip), and operations whose
// operands may come from two contexts of one variable count (a lex context
// is its monomial layout alone, so such contexts are interchangeable). The
// output's context is the one used. Operands whose variable counts differ
// are an internal fault, never FLINT's abort.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/flint/mpoly.hpp"
#include "core/kernel/number.hpp"

namespace vortanix::flint {

// Room for n terms.
void mpoly_reserve(FlintMPoly& p, std::int64_t n);
// Appends c·x^exps with one exponent per context variable (a different count
// is an internal fault); sort_and_combine after the last push.
void mpoly_push_term(FlintMPoly& p, const BigInt& c, std::span<const std::uint64_t> exps);

// Receives the terms of a polynomial, lex-ascending, zero coefficients
// skipped: `exps` holds one exponent per context variable.
class MPolyTermSink {
 public:
  virtual void term(std::span<const std::uint64_t> exps, BigInt&& c) = 0;

 protected:
  ~MPolyTermSink() = default;
};
// An exponent beyond 64 bits is an internal fault.
void mpoly_read_terms(const FlintMPoly& p, MPolyTermSink& sink);

void mpoly_add(FlintMPoly& out, const FlintMPoly& a, const FlintMPoly& b);
void mpoly_sub(FlintMPoly& out, const FlintMPoly& a, const FlintMPoly& b);
void mpoly_mul(FlintMPoly& out, const FlintMPoly& a, const FlintMPoly& b);
void mpoly_neg(FlintMPoly& out, const FlintMPoly& a);
void mpoly_set(FlintMPoly& out, const FlintMPoly& a);
bool mpoly_equal(const FlintMPoly& a, const FlintMPoly& b);
// FLINT's gcd (false when it fails), and the exact quotient (false when b
// does not divide a, and for b = 0).
bool mpoly_gcd(FlintMPoly& out, const FlintMPoly& a, const FlintMPoly& b);
bool mpoly_divides(FlintMPoly& out, const FlintMPoly& a, const FlintMPoly& b);
// out := a^k; false when FLINT refuses. The caller bounds the size first.
bool mpoly_pow(FlintMPoly& out, const FlintMPoly& a, std::uint64_t k);

// The sign of the lex-leading coefficient (0 for zero).
int mpoly_leading_sign(const FlintMPoly& a);
// The total degree, 0 for zero or constants (FLINT's value read as a word).
std::uint64_t mpoly_total_degree(const FlintMPoly& a);
// The degree in each variable (−1 for zero); absent when one does not fit
// 63 bits.
std::optional<std::vector<std::int64_t>> mpoly_degrees(const FlintMPoly& a);
// Bits of the largest coefficient in absolute value.
std::uint64_t mpoly_max_bits(const FlintMPoly& a);

}  // namespace vortanix::flint
