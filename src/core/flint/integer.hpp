#pragma once
// Owning wrapper of one FLINT integer. The header names no FLINT type: an
// fmpz is one signed machine word (a small value, or a tagged pointer to a
// GMP integer), held here as such and reinterpreted by core/flint/raw.hpp.
#include <cstdint>
#include <string>

#include "core/kernel/number.hpp"

namespace vortanix {

class FlintInteger {
 public:
  FlintInteger() = default;  // 0, which owns nothing
  static FlintInteger from_i64(std::int64_t v);
  FlintInteger(const FlintInteger& o);
  FlintInteger(FlintInteger&& o) noexcept : v_(o.v_) { o.v_ = 0; }
  FlintInteger& operator=(const FlintInteger& o);
  FlintInteger& operator=(FlintInteger&& o) noexcept;
  ~FlintInteger();

  // Meaningful only when fits_i64().
  std::int64_t to_i64() const;
  bool fits_i64() const;
  int sign() const;
  bool is_zero() const { return v_ == 0; }

  friend bool operator==(const FlintInteger& a, const FlintInteger& b);
  friend FlintInteger operator+(const FlintInteger& a, const FlintInteger& b);
  friend FlintInteger operator-(const FlintInteger& a, const FlintInteger& b);
  friend FlintInteger operator*(const FlintInteger& a, const FlintInteger& b);
  // Truncating division and its remainder (sign of the dividend). A zero
  // divisor is an internal fault, never FLINT's abort.
  friend FlintInteger operator/(const FlintInteger& a, const FlintInteger& b);
  friend FlintInteger operator%(const FlintInteger& a, const FlintInteger& b);
  // The consuming forms release both operands.
  friend FlintInteger operator+(FlintInteger&& a, FlintInteger&& b);
  friend FlintInteger operator-(FlintInteger&& a, FlintInteger&& b);
  friend FlintInteger operator*(FlintInteger&& a, FlintInteger&& b);
  friend FlintInteger operator/(FlintInteger&& a, FlintInteger&& b);
  friend FlintInteger operator%(FlintInteger&& a, FlintInteger&& b);
  FlintInteger operator-() const;

  static FlintInteger gcd(const FlintInteger& a, const FlintInteger& b);
  // A result above support::kMaxBits bits is an internal fault.
  FlintInteger pow(std::uint64_t exp) const;

  // FLINT's decimal text (see flint::fmpz_to_string).
  std::string to_string() const;
  // "FlintInteger(" + to_string() + ")".
  std::string debug_string() const;

  // The fmpz word; for core/flint/raw.hpp only.
  std::int64_t* word() { return &v_; }
  const std::int64_t* word() const { return &v_; }

 private:
  std::int64_t v_ = 0;
};

namespace flint {

// Integers cross between GMP and FLINT as base-10 text, both ways.
FlintInteger integer_from_big_int(const BigInt& v);
// A text that does not parse back is an internal fault.
BigInt integer_to_big_int(const FlintInteger& v);
inline FlintInteger integer_from_bigint(const BigInt& v) { return integer_from_big_int(v); }
inline BigInt integer_to_bigint(const FlintInteger& v) { return integer_to_big_int(v); }
// FLINT's decimal text; "<err>" when FLINT gives none, "<utf8-err>" when it is
// not UTF-8.
std::string fmpz_to_string(const FlintInteger& v);

// Makes FLINT's aborts (division by zero and the like) throw InternalFault
// instead of ending the process, and a failed allocation of FLINT or GMP
// throw std::bad_alloc. Idempotent; every wrapper's constructor
// calls it, so nothing reaches FLINT before it ran.
void install_abort_handler();

// Hands this thread's cache of FLINT integers back (flint_cleanup): for
// threads that end while the process goes on.
void release_thread_memory();

}  // namespace flint
}  // namespace vortanix
