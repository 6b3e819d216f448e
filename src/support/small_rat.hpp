#pragma once
// Products and sums of canonical rationals held in machine words: n/d with
// d > 0 and gcd(n, d) = 1, both parts within ±2^62. A result is canonical
// too, so it is the value an exact rational type gives; an operand or a
// result past the bound gives false, and the caller goes exact.
#include <cstdint>
#include <numeric>

namespace support {

struct SmallRat {
  std::int64_t num = 0;
  std::int64_t den = 1;
};

inline constexpr std::int64_t kSmallRatBound = std::int64_t{1} << 62;

inline bool small_rat_in_bound(SmallRat a) {
  return a.num <= kSmallRatBound && a.num >= -kSmallRatBound && a.den <= kSmallRatBound;
}

// a·b, cancelling across first so that no gcd of the product is needed.
inline bool small_rat_mul(SmallRat a, SmallRat b, SmallRat& out) {
  if (!small_rat_in_bound(a) || !small_rat_in_bound(b)) return false;
  const std::int64_t g1 = std::gcd(a.num, b.den), g2 = std::gcd(b.num, a.den);
  SmallRat r;
  if (__builtin_mul_overflow(a.num / g1, b.num / g2, &r.num) ||
      __builtin_mul_overflow(a.den / g2, b.den / g1, &r.den) || !small_rat_in_bound(r))
    return false;
  out = r;
  return true;
}

inline bool small_rat_add(SmallRat a, SmallRat b, SmallRat& out) {
  if (!small_rat_in_bound(a) || !small_rat_in_bound(b)) return false;
  const std::int64_t g = std::gcd(a.den, b.den);
  std::int64_t left = 0, right = 0, n = 0, d = 0;
  if (__builtin_mul_overflow(a.num, b.den / g, &left) ||
      __builtin_mul_overflow(b.num, a.den / g, &right) || __builtin_add_overflow(left, right, &n) ||
      __builtin_mul_overflow(a.den, b.den / g, &d))
    return false;
  const std::int64_t h = std::gcd(n, d);
  const SmallRat r{n / h, d / h};
  if (!small_rat_in_bound(r)) return false;
  out = r;
  return true;
}

}  // namespace support
