// Determinants of rational matrices on both sides of the order where the
// divisor route takes over, singular ones included, against FLINT's own
// fmpq_mat_det on the same entries.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "core/flint/qmat.hpp"
// FLINT last: the reference is its own call.
#include "core/flint/raw.hpp"

namespace vortanix {
namespace {

// Fills square matrices shape by shape from one seeded generator and compares the tested
// determinant with the value FLINT computes from the same raw matrix. The reference goes through a
// temporary fmpq_t, which is cleared once its value has been copied into the returned number.
// Shapes that force a singular matrix must also give exactly zero, and a final count keeps the
// comparison from resting on zeros alone.
BigRat reference_det(const FlintQMat& m) {
  fmpq_t d;
  fmpq_init(d);
  fmpq_mat_det(d, flint::raw(m));
  BigRat out;
  fmpq_get_mpq(out.raw(), d);
  fmpq_clear(d);
  return out;
}

enum class Shape { Random, BigEntries, Integers, RepeatedRow, RowSum, ZeroRow, Zero };

void fill(FlintQMat& m, std::uint64_t n, Shape shape, std::mt19937_64& rng) {
  std::uniform_int_distribution<long> small(-99, 99), den(1, 20);
  std::uniform_int_distribution<long> wide(-(1L << 60), 1L << 60);
  for (std::uint64_t i = 0; i < n; ++i)
    for (std::uint64_t j = 0; j < n; ++j) {
      BigRat v(BigInt(0));
      switch (shape) {
        case Shape::Random: v = BigRat(BigInt(small(rng)), BigInt(den(rng))); break;
        case Shape::BigEntries:
          // Products of two 60-bit draws give entries beyond one machine word; the | 1 makes the
          // divisor's factor odd, so it cannot be zero.
          v = BigRat(BigInt(wide(rng)) * BigInt(wide(rng)), BigInt(wide(rng) | 1) * BigInt(den(rng)));
          break;
        case Shape::Integers: v = BigRat(BigInt(small(rng))); break;
        default: v = BigRat(BigInt(small(rng)), BigInt(den(rng))); break;
      }
      m.set_entry(i, j, shape == Shape::Zero ? BigRat(BigInt(0)) : v);
    }
  // Rows 0, 1 and n - 1 are distinct only from order 3, so smaller matrices keep their random
  // rows.
  if (n < 3) return;
  for (std::uint64_t j = 0; j < n; ++j) {
    BigRat r0 = m.entry(0, j), r1 = m.entry(1, j);
    if (shape == Shape::RepeatedRow) m.set_entry(n - 1, j, r0);
    if (shape == Shape::RowSum) m.set_entry(n - 1, j, r0 - BigRat(BigInt(3), BigInt(7)) * r1);
    if (shape == Shape::ZeroRow) m.set_entry(n / 2, j, BigRat(BigInt(0)));
  }
}

TEST(FlintQMatDet, MatchesFlintAcrossTheRouteSwitch) {
  std::mt19937_64 rng(36);
  int nonzero = 0;
  for (std::uint64_t n : {1, 2, 5, 35, 36, 37, 41, 52})
    for (Shape shape : {Shape::Random, Shape::BigEntries, Shape::Integers, Shape::RepeatedRow,
                        Shape::RowSum, Shape::ZeroRow, Shape::Zero}) {
      FlintQMat m(n, n);
      fill(m, n, shape, rng);
      const BigRat d = m.det();
      EXPECT_EQ(d, reference_det(m)) << "order " << n << ", shape " << static_cast<int>(shape);
      const bool singular = shape == Shape::Zero ||
                            (n >= 3 && (shape == Shape::RepeatedRow || shape == Shape::RowSum ||
                                        shape == Shape::ZeroRow));
      if (singular) {
        EXPECT_TRUE(d.is_zero()) << n;
      }
      if (!d.is_zero()) ++nonzero;
    }
  // At most 30 cases can be nonzero: three unrestricted shapes at eight orders, plus three row
  // shapes at orders 1 and 2.
  EXPECT_GE(nonzero, 20);
}

}  // namespace
}  // namespace vortanix
