#pragma once
// Owning value types over GMP integers and rationals, shared by the CAS core
// and the e-graph engine. Copies are deep; a moved-from value is a valid zero
// and may be reassigned.
//
// A failed GMP allocation throws std::bad_alloc (install_gmp_memory_functions,
// run when this library loads); every operation a caller can drive to a huge
// size is still bounded by kMaxBits first, since GMP aborts on an mpz of more
// than 2^31 limbs whatever the allocator.
#include <gmp.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace support {

// Largest bit length of a product, shift or power computed on a caller's
// behalf; both layers refuse larger results instead of asking GMP for them.
inline constexpr std::uint64_t kMaxBits = std::uint64_t{1} << 26;

// Makes GMP's allocation failures throw std::bad_alloc. Idempotent; leaves
// allocators that another library installed alone.
void install_gmp_memory_functions();

// A block of address space held back for clean-up that allocates while an
// out-of-memory error unwinds (FLINT's clear functions grow its cache of
// freed integers). release_memory_reserve frees it (false when none was
// held); refill_memory_reserve takes it again once memory was handed back,
// silently failing if the system still refuses.
bool release_memory_reserve();
void refill_memory_reserve();

class BigInt {
 public:
  BigInt() { mpz_init(v_); }
  BigInt(int v) { mpz_init_set_si(v_, v); }   // NOLINT: implicit from machine integers
  BigInt(long v) { mpz_init_set_si(v_, v); }  // NOLINT
  BigInt(long long v) { mpz_init_set_si(v_, static_cast<long>(v)); }                    // NOLINT
  BigInt(unsigned v) { mpz_init_set_ui(v_, v); }                                        // NOLINT
  BigInt(unsigned long v) { mpz_init_set_ui(v_, v); }                                   // NOLINT
  BigInt(unsigned long long v) { mpz_init_set_ui(v_, static_cast<unsigned long>(v)); }  // NOLINT
  explicit BigInt(mpz_srcptr v) { mpz_init_set(v_, v); }
  BigInt(const BigInt& o) { mpz_init_set(v_, o.v_); }
  BigInt(BigInt&& o) noexcept {
    mpz_init(v_);
    mpz_swap(v_, o.v_);
  }
  BigInt& operator=(const BigInt& o) {
    mpz_set(v_, o.v_);
    return *this;
  }
  BigInt& operator=(BigInt&& o) noexcept {
    // The old value's limbs go to `o`, which then reads zero.
    mpz_swap(v_, o.v_);
    mpz_set_ui(o.v_, 0);
    return *this;
  }
  ~BigInt() { mpz_clear(v_); }

  // Decimal (base 10) or any base 2..62 text with an optional leading '-';
  // nothing for malformed text.
  static std::optional<BigInt> parse(std::string_view text, int base = 10);

  mpz_ptr raw() { return v_; }
  mpz_srcptr raw() const { return v_; }

  int sign() const { return mpz_sgn(v_); }
  bool is_zero() const { return sign() == 0; }
  bool fits_i64() const { return mpz_fits_slong_p(v_) != 0; }
  // The value; only meaningful when fits_i64().
  std::int64_t to_i64() const { return mpz_get_si(v_); }
  bool fits_u32() const { return mpz_sgn(v_) >= 0 && mpz_cmp_ui(v_, 0xFFFFFFFFul) <= 0; }
  // Truncates toward zero.
  double to_double() const { return mpz_get_d(v_); }
  // Lowercase digits, '-' before negative values.
  std::string to_string(int base = 10) const;
  // Bits of the magnitude: 0 for zero.
  std::uint64_t bit_length() const { return is_zero() ? 0 : mpz_sizeinbase(v_, 2); }
  std::size_t hash() const;

  BigInt abs() const;
  // A result above kMaxBits bits is an internal fault, not an abort.
  BigInt pow(std::uint32_t exp) const;
  // Remainder of the floor division by 4, in 0..3.
  unsigned mod4() const { return static_cast<unsigned>(mpz_fdiv_ui(v_, 4)); }
  static BigInt gcd(const BigInt& a, const BigInt& b);
  // The non-negative lcm, 0 when a or b is 0; lcm_assign sets *this to
  // lcm(*this, b) in place.
  static BigInt lcm(const BigInt& a, const BigInt& b);
  void lcm_assign(const BigInt& b);

  BigInt operator-() const;
  BigInt& operator+=(const BigInt& o);
  BigInt& operator-=(const BigInt& o);
  BigInt& operator*=(const BigInt& o);
  friend BigInt operator+(BigInt a, const BigInt& b) { return a += b; }
  friend BigInt operator-(BigInt a, const BigInt& b) { return a -= b; }
  friend BigInt operator*(BigInt a, const BigInt& b) { return a *= b; }
  // Truncating division and its remainder; a zero divisor is an internal fault.
  BigInt tdiv(const BigInt& d) const;
  BigInt tmod(const BigInt& d) const;

  friend bool operator==(const BigInt& a, const BigInt& b) { return mpz_cmp(a.v_, b.v_) == 0; }
  friend std::strong_ordering operator<=>(const BigInt& a, const BigInt& b) {
    return mpz_cmp(a.v_, b.v_) <=> 0;
  }
  friend bool operator==(const BigInt& a, long b) { return mpz_cmp_si(a.v_, b) == 0; }
  friend std::strong_ordering operator<=>(const BigInt& a, long b) {
    return mpz_cmp_si(a.v_, b) <=> 0;
  }

 private:
  mpz_t v_;
};

// Always canonical: denominator positive, numerator and denominator coprime.
class BigRat {
 public:
  BigRat() { mpq_init(v_); }
  BigRat(const BigInt& n) {  // NOLINT: an integer is a rational
    mpq_init(v_);
    mpq_set_z(v_, n.raw());
  }
  // n/d made canonical; d = 0 is the internal fault "division by zero".
  BigRat(const BigInt& n, const BigInt& d);
  BigRat(const BigRat& o) {
    mpq_init(v_);
    mpq_set(v_, o.v_);
  }
  BigRat(BigRat&& o) noexcept {
    mpq_init(v_);
    mpq_swap(v_, o.v_);
  }
  BigRat& operator=(const BigRat& o) {
    mpq_set(v_, o.v_);
    return *this;
  }
  BigRat& operator=(BigRat&& o) noexcept {
    mpq_swap(v_, o.v_);
    mpq_set_ui(o.v_, 0, 1);
    return *this;
  }
  ~BigRat() { mpq_clear(v_); }

  // n/d made canonical; nothing for d = 0, where the constructor faults.
  static std::optional<BigRat> make(const BigInt& n, const BigInt& d);
  static BigRat zero_or_one(bool flag);
  // Canonical n/d; d = 0 is the internal fault "division by zero".
  static BigRat from_i64_pair(std::int64_t n, std::int64_t d);
  // The exact value of a finite double; nothing for NaN and infinities.
  static std::optional<BigRat> from_double(double x);
  BigRat clone() const { return *this; }

  mpq_ptr raw() { return v_; }
  mpq_srcptr raw() const { return v_; }

  BigInt num() const { return BigInt(mpq_numref(v_)); }
  BigInt den() const { return BigInt(mpq_denref(v_)); }
  int sign() const { return mpq_sgn(v_); }
  bool is_zero() const { return sign() == 0; }
  bool is_integer() const { return mpz_cmp_ui(mpq_denref(v_), 1) == 0; }
  // Larger of the bit lengths of numerator and denominator.
  std::uint64_t bit_length() const;
  // Truncates toward zero.
  double to_double() const { return mpq_get_d(v_); }
  // The nearest double, ties to even, with gradual underflow; infinite past
  // the largest double.
  double nearest_double() const;
  // "n" when the denominator is 1, else "n/d".
  std::string to_string() const;
  std::size_t hash() const;

  BigRat operator-() const;
  BigRat& operator+=(const BigRat& o);
  BigRat& operator-=(const BigRat& o);
  BigRat& operator*=(const BigRat& o);
  // A zero divisor is the internal fault "division by zero".
  BigRat& operator/=(const BigRat& o);
  friend BigRat operator+(BigRat a, const BigRat& b) { return a += b; }
  friend BigRat operator-(BigRat a, const BigRat& b) { return a -= b; }
  friend BigRat operator*(BigRat a, const BigRat& b) { return a *= b; }
  friend BigRat operator/(BigRat a, const BigRat& b) { return a /= b; }

  friend bool operator==(const BigRat& a, const BigRat& b) { return mpq_equal(a.v_, b.v_) != 0; }
  friend std::strong_ordering operator<=>(const BigRat& a, const BigRat& b) {
    return mpq_cmp(a.v_, b.v_) <=> 0;
  }

 private:
  mpq_t v_;
};

}  // namespace support
