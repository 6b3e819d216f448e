#include "support/bignum.hpp"
#include "support/rat_arith.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "support/fault.hpp"

namespace support {

namespace {

std::size_t hash_limbs(mpz_srcptr z, std::size_t seed) {
  // FNV-1a over the sign and the limbs.
  std::uint64_t h = 1469598103934665603ull ^ seed;
  auto mix = [&h](std::uint64_t x) {
    h ^= x;
    h *= 1099511628211ull;
  };
  mix(static_cast<std::uint64_t>(mpz_sgn(z) + 1));
  const std::size_t n = mpz_size(z);
  for (std::size_t i = 0; i < n; ++i) mix(static_cast<std::uint64_t>(mpz_getlimbn(z, i)));
  return static_cast<std::size_t>(h);
}

// GMP's own allocators print and abort() when the system refuses memory. These
// use the same malloc family, so blocks either side allocated stay
// interchangeable, but they throw std::bad_alloc instead. Every C frame of the
// amd64 libgmp that calls an allocator carries unwind tables (only the
// assembler leaf routines lack them, and they never allocate), so the throw
// unwinds to the caller; GMP's temporaries of the interrupted call leak, and
// an mpz whose growth failed keeps its old limbs and size.
void* throwing_allocate(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* throwing_reallocate(void* old, std::size_t old_size, std::size_t n) {
  void* p = std::realloc(old, n == 0 ? 1 : n);
  if (p != nullptr) return p;
  // A shrink that the system refuses keeps the larger block: FLINT shrinks
  // integers as it caches them, inside its clear functions.
  if (n <= old_size) return old;
  throw std::bad_alloc();
}

void plain_free(void* p, std::size_t) { std::free(p); }

constexpr std::size_t kReserveBytes = std::size_t{64} << 20;
std::atomic<void*> g_reserve{nullptr};

}  // namespace

bool release_memory_reserve() {
  void* p = g_reserve.exchange(nullptr);
  std::free(p);
  return p != nullptr;
}

void refill_memory_reserve() {
  if (g_reserve.load(std::memory_order_relaxed) != nullptr) return;
  void* p = std::malloc(kReserveBytes);  // untouched: address space, not pages
  void* none = nullptr;
  if (p != nullptr && !g_reserve.compare_exchange_strong(none, p)) std::free(p);
}

}  // namespace support

// Not in gmp.h, but exported: the allocators GMP starts with.
extern "C" void* __gmp_default_allocate(std::size_t);
extern "C" void* __gmp_default_reallocate(void*, std::size_t, std::size_t);
extern "C" void __gmp_default_free(void*, std::size_t);

namespace support {

void install_gmp_memory_functions() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* (*alloc)(std::size_t) = nullptr;
    void* (*grow)(void*, std::size_t, std::size_t) = nullptr;
    void (*release)(void*, std::size_t) = nullptr;
    mp_get_memory_functions(&alloc, &grow, &release);
    // Another library of the process that installed its own allocators keeps
    // them: its blocks must be freed by its own free.
    if (alloc != &__gmp_default_allocate || grow != &__gmp_default_reallocate ||
        release != &__gmp_default_free)
      return;
    mp_set_memory_functions(&throwing_allocate, &throwing_reallocate, &plain_free);
    refill_memory_reserve();
  });
}

namespace {
// Before any caller of this library reaches GMP.
[[maybe_unused]] const bool kMemoryFunctionsInstalled = (install_gmp_memory_functions(), true);
}  // namespace

// --- BigInt ------------------------------------------------------------------

std::optional<BigInt> BigInt::parse(std::string_view text, int base) {
  if (base < 2 || base > 62) return std::nullopt;
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  // mpz_set_str accepts embedded whitespace; this parser does not.
  for (char c : digits)
    if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
  BigInt out;
  std::string owned(text);
  if (mpz_set_str(out.v_, owned.c_str(), base) != 0) return std::nullopt;
  return out;
}

std::string BigInt::to_string(int base) const {
  std::string out(mpz_sizeinbase(v_, base) + 2, '\0');
  mpz_get_str(out.data(), base, v_);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::size_t BigInt::hash() const { return hash_limbs(v_, 0); }

BigInt BigInt::abs() const {
  BigInt r;
  mpz_abs(r.v_, v_);
  return r;
}

BigInt BigInt::pow(std::uint32_t exp) const {
  // |v|^exp has at most exp * bit_length bits. Compared by division: the
  // product of the two could wrap for a huge base.
  if (mpz_cmpabs_ui(v_, 1) > 0 && exp > kMaxBits / bit_length())
    fault("BigInt::pow: the result would exceed 2^26 bits");
  BigInt r;
  mpz_pow_ui(r.v_, v_, exp);
  return r;
}

BigInt BigInt::gcd(const BigInt& a, const BigInt& b) {
  BigInt r;
  mpz_gcd(r.v_, a.v_, b.v_);
  return r;
}

BigInt BigInt::lcm(const BigInt& a, const BigInt& b) {
  BigInt r;
  mpz_lcm(r.v_, a.v_, b.v_);
  return r;
}

void BigInt::lcm_assign(const BigInt& b) { mpz_lcm(v_, v_, b.v_); }

BigInt BigInt::operator-() const {
  BigInt r;
  mpz_neg(r.v_, v_);
  return r;
}

BigInt& BigInt::operator+=(const BigInt& o) {
  mpz_add(v_, v_, o.v_);
  return *this;
}
BigInt& BigInt::operator-=(const BigInt& o) {
  mpz_sub(v_, v_, o.v_);
  return *this;
}
BigInt& BigInt::operator*=(const BigInt& o) {
  mpz_mul(v_, v_, o.v_);
  return *this;
}

BigInt BigInt::tdiv(const BigInt& d) const {
  if (d.is_zero()) fault("division by zero");
  BigInt r;
  mpz_tdiv_q(r.v_, v_, d.v_);
  return r;
}

BigInt BigInt::tmod(const BigInt& d) const {
  if (d.is_zero()) fault("division by zero");
  BigInt r;
  mpz_tdiv_r(r.v_, v_, d.v_);
  return r;
}

// --- BigRat ------------------------------------------------------------------

BigRat::BigRat(const BigInt& n, const BigInt& d) {
  if (d.is_zero()) fault("division by zero");
  mpq_init(v_);
  mpz_set(mpq_numref(v_), n.raw());
  mpz_set(mpq_denref(v_), d.raw());
  mpq_canonicalize(v_);
}

std::optional<BigRat> BigRat::make(const BigInt& n, const BigInt& d) {
  if (d.is_zero()) return std::nullopt;
  return BigRat(n, d);
}

BigRat BigRat::zero_or_one(bool flag) { return BigRat(BigInt(flag ? 1 : 0)); }

BigRat BigRat::from_i64_pair(std::int64_t n, std::int64_t d) {
  return BigRat(BigInt(n), BigInt(d));
}

std::optional<BigRat> BigRat::from_double(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  BigRat r;
  mpq_set_d(r.v_, x);  // exact: every finite double is dyadic
  return r;
}

std::uint64_t BigRat::bit_length() const {
  const std::uint64_t n = is_zero() ? 0 : mpz_sizeinbase(mpq_numref(v_), 2);
  const std::uint64_t d = mpz_sizeinbase(mpq_denref(v_), 2);
  return n > d ? n : d;
}

double BigRat::nearest_double() const {
  const int sgn = sign();
  if (sgn == 0) return 0.0;
  BigInt a, b;
  mpz_abs(a.raw(), mpq_numref(v_));
  mpz_set(b.raw(), mpq_denref(v_));
  const auto na = static_cast<std::int64_t>(a.bit_length());
  const auto nb = static_cast<std::int64_t>(b.bit_length());
  const double signed_inf = sgn > 0 ? HUGE_VAL : -HUGE_VAL;
  const double signed_zero = sgn > 0 ? 0.0 : -0.0;
  // |q| lies in (2^(na-nb-1), 2^(na-nb+1)).
  if (na - nb > 1100) return signed_inf;
  if (na - nb < -1100) return signed_zero;

  // q = floor(|x| * 2^s) with 53 significant bits, or fewer for subnormals
  // whose last bit weighs 2^-1074.
  BigInt num, den, quo, r;
  auto divide = [&](std::int64_t s) {
    mpz_set(num.raw(), a.raw());
    mpz_set(den.raw(), b.raw());
    if (s >= 0)
      mpz_mul_2exp(num.raw(), num.raw(), static_cast<mp_bitcnt_t>(s));
    else
      mpz_mul_2exp(den.raw(), den.raw(), static_cast<mp_bitcnt_t>(-s));
    mpz_tdiv_qr(quo.raw(), r.raw(), num.raw(), den.raw());
  };
  std::int64_t s = 53 - (na - nb);
  divide(s);
  if (quo.bit_length() > 53) divide(--s);
  if (s > 1074) divide(s = 1074);
  // Round half to even.
  mpz_mul_2exp(r.raw(), r.raw(), 1);
  const int c = mpz_cmp(r.raw(), den.raw());
  if (c > 0 || (c == 0 && mpz_odd_p(quo.raw()))) mpz_add_ui(quo.raw(), quo.raw(), 1);
  const double m = mpz_get_d(quo.raw());  // at most 2^53: exact
  const double mag = std::ldexp(m, static_cast<int>(-s));
  return sgn > 0 ? mag : -mag;
}

std::string BigRat::to_string() const {
  if (is_integer()) return num().to_string();
  return num().to_string() + "/" + den().to_string();
}

std::size_t BigRat::hash() const {
  return hash_limbs(mpq_numref(v_), 0) * 31 + hash_limbs(mpq_denref(v_), 1);
}

BigRat BigRat::operator-() const {
  BigRat r;
  mpq_neg(r.v_, v_);
  return r;
}

BigRat& BigRat::operator+=(const BigRat& o) {
  rat_add(v_, v_, o.v_);
  return *this;
}
BigRat& BigRat::operator-=(const BigRat& o) {
  rat_sub(v_, v_, o.v_);
  return *this;
}
BigRat& BigRat::operator*=(const BigRat& o) {
  rat_mul(v_, v_, o.v_);
  return *this;
}
BigRat& BigRat::operator/=(const BigRat& o) {
  if (o.is_zero()) fault("division by zero");
  mpq_div(v_, v_, o.v_);
  return *this;
}

}  // namespace support
