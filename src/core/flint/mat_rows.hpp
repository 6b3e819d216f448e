#pragma once
// Row operations on a FlintMat and in-place FlintInteger arithmetic, for
// algorithms that poll a budget between steps (the lattice reduction): each
// call costs one row or one product, nothing unbounded.
#include <cstddef>
#include <cstdint>

#include "core/flint/integer.hpp"
#include "core/flint/integer_ops.hpp"
#include "core/flint/mat.hpp"
#include "core/kernel/number.hpp"

namespace vortanix::flint {

// Indices are the caller's to check.
void swap_rows(FlintMat& m, std::size_t a, std::size_t b);
void swap_mats(FlintMat& a, FlintMat& b);
// row a ← row a − r·row b (a ≠ b).
void row_submul(FlintMat& m, std::size_t a, std::size_t b, const FlintInteger& r);
// row a ← row a − x·2^e·row b (a ≠ b).
void row_submul_2exp(FlintMat& m, std::size_t a, std::size_t b, std::int64_t x, std::uint64_t e);
// ⟨row a, row b⟩.
void row_dot(FlintInteger& out, const FlintMat& m, std::size_t a, std::size_t b);
// Row a, each entry truncated to the type's significand (out has cols() places).
void row_to_double(const FlintMat& m, std::size_t a, double* out);
void row_to_long_double(const FlintMat& m, std::size_t a, long double* out);
double to_double(const FlintInteger& v);
long double to_long_double(const FlintInteger& v);
// Largest bit length of an entry.
std::uint64_t max_bits(const FlintMat& m);
void set_big(FlintInteger& out, const BigInt& v);
void set_one(FlintInteger& out);
// a ← a − b·c, out ← a·b (out may alias); addmul and bits are in
// integer_ops.hpp.
void submul(FlintInteger& a, const FlintInteger& b, const FlintInteger& c);
void mul(FlintInteger& out, const FlintInteger& a, const FlintInteger& b);
// a ← a / b, b dividing a; a zero b is an internal fault.
void divexact(FlintInteger& a, const FlintInteger& b);
// out ← a·2^e; out ← ⌊a / b⌋ (b ≠ 0); out ← ⌊a / 2^e⌋.
void mul_2exp(FlintInteger& out, const FlintInteger& a, std::uint64_t e);
void fdiv_q(FlintInteger& out, const FlintInteger& a, const FlintInteger& b);
void fdiv_q_2exp(FlintInteger& out, const FlintInteger& a, std::uint64_t e);
int cmp(const FlintInteger& a, const FlintInteger& b);
int cmpabs(const FlintInteger& a, const FlintInteger& b);

}  // namespace vortanix::flint
