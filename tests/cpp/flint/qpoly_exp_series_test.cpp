// exp of a rational series: the integer recurrence taken for long inputs
// whose coefficients times k! are integers must give FLINT's own answer
// exactly, on both sides of the length it stops at, and leave the other
// inputs (short, sparse, not integral) to it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/flint/qpoly.hpp"
// FLINT last: the reference is its own call.
#include "core/flint/raw.hpp"

namespace vortanix {
namespace {

BigRat rat(long n, long d = 1) { return BigRat(BigInt(n), BigInt(d)); }

FlintQPoly reference_exp(const FlintQPoly& h, std::int64_t n) {
  FlintQPoly out;
  fmpq_poly_exp_series(flint::raw(out), flint::raw(h), n);
  return out;
}

// h with the given a_k / k! (a_0 = 0), or any c_k when factorial is false.
FlintQPoly series_of(const std::vector<BigRat>& c, bool factorial) {
  std::vector<BigRat> v(c);
  BigInt f(1);
  for (std::size_t k = 1; k < v.size() && factorial; ++k) {
    f = f * BigInt(static_cast<long>(k));
    v[k] = v[k] / BigRat(f, BigInt(1));
  }
  return FlintQPoly::from_rationals(v);
}

TEST(FlintQPolyExpSeries, AgreesWithFlintOnIntegralAndOtherInputs) {
  const FlintQPoly x = FlintQPoly::from_rationals(std::vector<BigRat>{rat(0), rat(1)});
  FlintQPoly sin_x, tan_x, log1p, atan_x, sin_half;
  FlintQPoly::sin_series(sin_x, x, 120);
  FlintQPoly::tan_series(tan_x, x, 120);
  FlintQPoly one_plus_x = FlintQPoly::from_rationals(std::vector<BigRat>{rat(1), rat(1)});
  FlintQPoly::log_series(log1p, one_plus_x, 120);
  FlintQPoly::atan_series(atan_x, x, 120);
  FlintQPoly half = FlintQPoly::from_rationals(std::vector<BigRat>{rat(0), rat(1, 2)});
  FlintQPoly::sin_series(sin_half, half, 120);  // (1/2)^k k!/k!: not integral
  std::mt19937 rng(67);
  std::uniform_int_distribution<long> big(-1'000'000'007L, 1'000'000'007L);
  std::vector<BigRat> wide(60, rat(0)), sparse(40, rat(0)), mixed(30, rat(0));
  for (std::size_t k = 1; k < wide.size(); ++k) wide[k] = rat(big(rng));
  sparse[3] = rat(-2);
  sparse[17] = rat(5);
  for (std::size_t k = 1; k < mixed.size(); ++k) mixed[k] = rat(big(rng) % 7, 3);  // some k!/3
  const std::vector<FlintQPoly> inputs = {
      sin_x,         tan_x, log1p, atan_x, sin_half, series_of(wide, true), series_of(sparse, true),
      series_of(mixed, true), series_of(wide, false), FlintQPoly{}, x};
  for (const FlintQPoly& h : inputs)
    for (std::int64_t n : {1, 2, 3, 37, 119, 120, 121, 250}) {
      FlintQPoly mine;
      FlintQPoly::exp_series(mine, h, n);
      EXPECT_TRUE(mine == reference_exp(h, n)) << "length " << n << ", h of length " << h.length();
    }
  // The last length the recurrence takes and the first past it.
  FlintQPoly long_sin;
  FlintQPoly::sin_series(long_sin, x, 501);
  for (std::int64_t n : {500, 501}) {
    FlintQPoly mine;
    FlintQPoly::exp_series(mine, long_sin, n);
    EXPECT_TRUE(mine == reference_exp(long_sin, n)) << n;
  }
  // In place.
  FlintQPoly y = tan_x;
  FlintQPoly::exp_series(y, y, 90);
  EXPECT_TRUE(y == reference_exp(tan_x, 90));
}

}  // namespace
}  // namespace vortanix
