#pragma once
// Small owning wrappers over GMP integers and rationals for the big-number
// sorts. Every operation a program can reach that may multiply sizes bounds
// its result (see kMaxBits), because GMP aborts the process when an
// allocation fails.

#include <gmp.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trellune {

// Largest bit length of a product, shift or power a primitive may produce.
inline constexpr std::uint64_t kMaxBits = std::uint64_t{1} << 26;

class BigZ {
 public:
  BigZ() { mpz_init(v_); }
  explicit BigZ(std::int64_t x);
  BigZ(const BigZ& o) { mpz_init_set(v_, o.v_); }
  BigZ(BigZ&& o) noexcept {
    mpz_init(v_);
    mpz_swap(v_, o.v_);
  }
  BigZ& operator=(const BigZ& o) {
    if (this != &o) mpz_set(v_, o.v_);
    return *this;
  }
  BigZ& operator=(BigZ&& o) noexcept {
    mpz_swap(v_, o.v_);
    return *this;
  }
  ~BigZ() { mpz_clear(v_); }

  // Decimal digits with an optional leading "-"; nothing for other text.
  static std::optional<BigZ> from_decimal(std::string_view digits);

  mpz_ptr get() { return v_; }
  mpz_srcptr get() const { return v_; }

  int sign() const { return mpz_sgn(v_); }
  bool is_zero() const { return sign() == 0; }
  // Bits of the magnitude: 0 for zero.
  std::uint64_t bit_length() const { return is_zero() ? 0 : mpz_sizeinbase(v_, 2); }
  bool fits_i64() const;
  std::int64_t to_i64() const;  // requires fits_i64()
  std::string to_string() const;
  std::size_t hash() const;

  friend bool operator==(const BigZ& a, const BigZ& b) { return mpz_cmp(a.v_, b.v_) == 0; }
  friend int compare(const BigZ& a, const BigZ& b) { return mpz_cmp(a.v_, b.v_); }

 private:
  mpz_t v_;
};

// A rational in normal form: positive denominator, no common factor, 0/1.
class BigQ {
 public:
  BigQ() { mpq_init(v_); }
  BigQ(const BigQ& o) {
    mpq_init(v_);
    mpq_set(v_, o.v_);
  }
  BigQ(BigQ&& o) noexcept {
    mpq_init(v_);
    mpq_swap(v_, o.v_);
  }
  BigQ& operator=(const BigQ& o) {
    if (this != &o) mpq_set(v_, o.v_);
    return *this;
  }
  BigQ& operator=(BigQ&& o) noexcept {
    mpq_swap(v_, o.v_);
    return *this;
  }
  ~BigQ() { mpq_clear(v_); }

  // n / d brought to normal form; nothing for a zero d.
  static std::optional<BigQ> make(const BigZ& n, const BigZ& d);
  static BigQ from_int(const BigZ& n);

  mpq_ptr get() { return v_; }
  mpq_srcptr get() const { return v_; }

  int sign() const { return mpq_sgn(v_); }
  bool is_zero() const { return sign() == 0; }
  bool is_integer() const { return mpz_cmp_ui(mpq_denref(v_), 1) == 0; }
  BigZ numer() const;
  BigZ denom() const;
  // Larger of the bit lengths of numerator and denominator.
  std::uint64_t bit_length() const;
  // The nearest double, ties to even, with gradual underflow.
  double to_double() const;
  std::size_t hash() const;

  friend bool operator==(const BigQ& a, const BigQ& b) { return mpq_equal(a.v_, b.v_) != 0; }
  friend int compare(const BigQ& a, const BigQ& b) { return mpq_cmp(a.v_, b.v_); }

 private:
  mpq_t v_;
};

}  // namespace trellune
