/*
 * Conversions, size measurement and hashing for GMP integers and rationals. Rationals are built
 * through make or from_int, which leave them in normal form, and hash and bit_length read the
 * numerator and denominator as stored. The conversion to double uses integer arithmetic up to a
 * single rounding step, so it does not gather floating-point error.
 */
#include "trellune/sort/bignum.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <string_view>

namespace trellune {
namespace {

std::size_t hash_limbs(mpz_srcptr z, std::size_t seed) {
  // FNV-1a over the sign and the limbs.
  std::uint64_t h = 1469598103934665603ull ^ seed;
  auto mix = [&h](std::uint64_t x) {
    h ^= x;
    h *= 1099511628211ull;
  };
  // The limbs hold only the magnitude, so without the sign 5 and -5 would hash alike. Adding 1
  // maps the signs -1, 0 and 1 to 0, 1 and 2.
  mix(static_cast<std::uint64_t>(mpz_sgn(z) + 1));
  const std::size_t n = mpz_size(z);
  for (std::size_t i = 0; i < n; ++i) mix(static_cast<std::uint64_t>(mpz_getlimbn(z, i)));
  return static_cast<std::size_t>(h);
}

}  // namespace

BigZ::BigZ(std::int64_t x) {
  static_assert(sizeof(long) == sizeof(std::int64_t));
  mpz_init_set_si(v_, static_cast<long>(x));
}

// The digits are checked here because mpz_set_str also accepts white space. The sign is put back
// afterwards: "-12" is read as 12 and negated, and "-" alone yields nothing.
std::optional<BigZ> BigZ::from_decimal(std::string_view digits) {
  std::string_view body = digits;
  const bool negative = !body.empty() && body.front() == '-';
  if (negative) body.remove_prefix(1);
  if (body.empty()) return std::nullopt;
  for (char c : body)
    if (c < '0' || c > '9') return std::nullopt;
  BigZ out;
  const std::string text(body);
  if (mpz_set_str(out.v_, text.c_str(), 10) != 0) return std::nullopt;
  if (negative) mpz_neg(out.v_, out.v_);
  return out;
}

bool BigZ::fits_i64() const { return mpz_fits_slong_p(v_) != 0; }
// Meaningful only when fits_i64 holds; GMP otherwise returns just the low part of the number.
std::int64_t BigZ::to_i64() const { return static_cast<std::int64_t>(mpz_get_si(v_)); }

std::string BigZ::to_string() const {
  // The 2 extra bytes are for a minus sign and the terminating NUL. GMP's base 10 size may be one
  // too large, so the string is cut to its real length afterwards.
  std::string out(mpz_sizeinbase(v_, 10) + 2, '\0');
  mpz_get_str(out.data(), 10, v_);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::size_t BigZ::hash() const { return hash_limbs(v_, 0); }

std::optional<BigQ> BigQ::make(const BigZ& n, const BigZ& d) {
  if (d.is_zero()) return std::nullopt;
  BigQ q;
  mpq_set_num(q.v_, n.get());
  mpq_set_den(q.v_, d.get());
  // Reduces and moves the sign to the numerator, so 6 and -4 give -3/2. A zero denominator would
  // make this step divide by zero.
  mpq_canonicalize(q.v_);
  return q;
}

BigQ BigQ::from_int(const BigZ& n) {
  BigQ q;
  mpq_set_z(q.v_, n.get());
  return q;
}

BigZ BigQ::numer() const {
  BigZ z;
  mpz_set(z.get(), mpq_numref(v_));
  return z;
}

BigZ BigQ::denom() const {
  BigZ z;
  mpz_set(z.get(), mpq_denref(v_));
  return z;
}

std::uint64_t BigQ::bit_length() const {
  // mpz_sizeinbase reports 1 for zero, hence the special case.
  const std::uint64_t n = is_zero() ? 0 : mpz_sizeinbase(mpq_numref(v_), 2);
  const std::uint64_t d = mpz_sizeinbase(mpq_denref(v_), 2);
  return n > d ? n : d;
}

double BigQ::to_double() const {
  const int sgn = sign();
  if (sgn == 0) return 0.0;
  BigZ a, b;
  mpz_abs(a.get(), mpq_numref(v_));
  mpz_set(b.get(), mpq_denref(v_));
  const auto na = static_cast<std::int64_t>(a.bit_length());
  const auto nb = static_cast<std::int64_t>(b.bit_length());
  const double signed_inf = sgn > 0 ? HUGE_VAL : -HUGE_VAL;
  const double signed_zero = sgn > 0 ? 0.0 : -0.0;
  // |q| lies in (2^(na-nb-1), 2^(na-nb+1)).
  if (na - nb > 1100) return signed_inf;
  if (na - nb < -1100) return signed_zero;

  // q = floor(|x| * 2^s) with 53 significant bits, or fewer for subnormals
  // whose last bit weighs 2^-1074.
  BigZ num, den, quo, r;
  auto divide = [&](std::int64_t s) {
    mpz_set(num.get(), a.get());
    mpz_set(den.get(), b.get());
    if (s >= 0)
      mpz_mul_2exp(num.get(), num.get(), static_cast<mp_bitcnt_t>(s));
    else
      mpz_mul_2exp(den.get(), den.get(), static_cast<mp_bitcnt_t>(-s));
    mpz_tdiv_qr(quo.get(), r.get(), num.get(), den.get());
  };
  // This scales |q| into (2^52, 2^54), so the quotient has 53 or 54 bits and one step back is
  // enough. For 1/3, na - nb is -1, s is 54 and the quotient already has 53 bits; for 1/1, s goes
  // from 53 to 52.
  std::int64_t s = 53 - (na - nb);
  divide(s);
  if (quo.bit_length() > 53) divide(--s);
  if (s > 1074) divide(s = 1074);
  // Round half to even.
  mpz_mul_2exp(r.get(), r.get(), 1);
  // divide leaves den scaled by the same shift, so twice the remainder against den tells whether
  // the dropped part is below, at or above one half.
  const int c = mpz_cmp(r.get(), den.get());
  if (c > 0 || (c == 0 && mpz_odd_p(quo.get()))) mpz_add_ui(quo.get(), quo.get(), 1);
  const double m = mpz_get_d(quo.get());  // at most 2^53: exact
  const double mag = std::ldexp(m, static_cast<int>(-s));
  return sgn > 0 ? mag : -mag;
}

std::size_t BigQ::hash() const {
  return hash_limbs(mpq_numref(v_), 0) * 31 + hash_limbs(mpq_denref(v_), 1);
}

}  // namespace trellune
