#include "core/flint/integer.hpp"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <new>
#include <mutex>
#include <string>

#include "core/kernel/fault.hpp"
#include "support/utf8.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"

namespace vortanix {
namespace {

[[noreturn]] void throw_on_abort() {
  internal_fault("FLINT aborted the operation (division by zero or an invalid argument)");
}

// FLINT's allocators print and call flint_abort when the system refuses
// memory, which would surface as a misleading fault; these throw
// std::bad_alloc, which reaches Python as MemoryError. The same malloc family
// underneath, so blocks allocated before the switch free the same way.
// FLINT's clear functions allocate (the thread's cache of freed integers
// grows), and they run in destructors, where a throw while a bad_alloc
// unwinds ends the process: there the reserve is handed back and the
// request retried first.
template <class Attempt>
void* allocate_or_throw(Attempt attempt) {
  if (void* p = attempt()) return p;
  if (std::uncaught_exceptions() > 0 && support::release_memory_reserve())
    if (void* p = attempt()) return p;
  throw std::bad_alloc();
}
void* throwing_malloc(std::size_t n) {
  return allocate_or_throw([n] { return std::malloc(n == 0 ? 1 : n); });
}
void* throwing_calloc(std::size_t n, std::size_t size) {
  return allocate_or_throw([n, size] { return std::calloc(n == 0 ? 1 : n, size == 0 ? 1 : size); });
}
void* throwing_realloc(void* old, std::size_t n) {
  // A failed realloc leaves `old` allocated, so a retry is sound.
  return allocate_or_throw([old, n] { return std::realloc(old, n == 0 ? 1 : n); });
}
void plain_free(void* p) { std::free(p); }

// A product of two values of these sizes stays within the cap.
void check_bits(std::uint64_t bits, const char* what) {
  if (bits > support::kMaxBits) internal_fault(std::string(what) + ": result exceeds the size cap");
}

}  // namespace

namespace flint {

void install_abort_handler() {
  // Every wrapper's constructor lands here: one relaxed-cost load once done.
  static std::atomic<bool> done{false};
  if (done.load(std::memory_order_acquire)) return;
  static std::once_flag once;
  std::call_once(once, [] {
    support::install_gmp_memory_functions();
    __flint_set_memory_functions(&throwing_malloc, &throwing_calloc, &throwing_realloc,
                                 &plain_free);
    flint_set_abort(&throw_on_abort);
  });
  done.store(true, std::memory_order_release);
}

std::string fmpz_to_string(const FlintInteger& v) {
  char* text = fmpz_get_str(nullptr, 10, raw(v));
  if (text == nullptr) return "<err>";
  std::string out(text);
  flint_free(text);
  if (!support::utf8_valid(out)) return "<utf8-err>";
  return out;
}

// Through GMP directly: the decimal text costs far more than the copy for
// large values.
FlintInteger integer_from_big_int(const BigInt& v) {
  FlintInteger out;
  fmpz_set_mpz(raw(out), v.raw());
  return out;
}

BigInt integer_to_big_int(const FlintInteger& v) {
  BigInt out;
  fmpz_get_mpz(out.raw(), raw(v));
  return out;
}

}  // namespace flint

FlintInteger FlintInteger::from_i64(std::int64_t v) {
  FlintInteger out;
  fmpz_set_si(flint::raw(out), v);
  return out;
}

FlintInteger::FlintInteger(const FlintInteger& o) { fmpz_set(flint::raw(*this), flint::raw(o)); }

FlintInteger& FlintInteger::operator=(const FlintInteger& o) {
  fmpz_set(flint::raw(*this), flint::raw(o));
  return *this;
}

FlintInteger& FlintInteger::operator=(FlintInteger&& o) noexcept {
  if (this != &o) {
    fmpz_clear(flint::raw(*this));
    v_ = o.v_;
    o.v_ = 0;
  }
  return *this;
}

FlintInteger::~FlintInteger() { fmpz_clear(flint::raw(*this)); }

std::int64_t FlintInteger::to_i64() const { return fmpz_get_si(flint::raw(*this)); }
bool FlintInteger::fits_i64() const { return fmpz_fits_si(flint::raw(*this)) != 0; }
int FlintInteger::sign() const { return fmpz_sgn(flint::raw(*this)); }

bool operator==(const FlintInteger& a, const FlintInteger& b) {
  return fmpz_equal(flint::raw(a), flint::raw(b)) != 0;
}

namespace {
using BinaryFn = void (*)(fmpz_t, const fmpz_t, const fmpz_t);

FlintInteger apply(BinaryFn f, const FlintInteger& a, const FlintInteger& b) {
  FlintInteger out;
  f(flint::raw(out), flint::raw(a), flint::raw(b));
  return out;
}

void require_nonzero(const FlintInteger& d) {
  if (d.is_zero()) internal_fault("FlintInteger: division by zero");
}

void tdiv_r(fmpz_t r, const fmpz_t a, const fmpz_t b) {
  fmpz_t q;
  fmpz_init(q);
  fmpz_tdiv_qr(q, r, a, b);
  fmpz_clear(q);
}
}  // namespace

FlintInteger operator+(const FlintInteger& a, const FlintInteger& b) {
  return apply(fmpz_add, a, b);
}
FlintInteger operator-(const FlintInteger& a, const FlintInteger& b) {
  return apply(fmpz_sub, a, b);
}
FlintInteger operator*(const FlintInteger& a, const FlintInteger& b) {
  check_bits(fmpz_bits(flint::raw(a)) + fmpz_bits(flint::raw(b)), "FlintInteger::mul");
  return apply(fmpz_mul, a, b);
}
FlintInteger operator/(const FlintInteger& a, const FlintInteger& b) {
  require_nonzero(b);
  return apply(fmpz_tdiv_q, a, b);
}
FlintInteger operator%(const FlintInteger& a, const FlintInteger& b) {
  require_nonzero(b);
  return apply(tdiv_r, a, b);
}
// The consuming forms: the operands die with the temporaries at the caller's
// full expression, after the result is computed.
FlintInteger operator+(FlintInteger&& a, FlintInteger&& b) {
  FlintInteger x(std::move(a)), y(std::move(b));
  return x + static_cast<const FlintInteger&>(y);
}
FlintInteger operator-(FlintInteger&& a, FlintInteger&& b) {
  FlintInteger x(std::move(a)), y(std::move(b));
  return static_cast<const FlintInteger&>(x) - static_cast<const FlintInteger&>(y);
}
FlintInteger operator*(FlintInteger&& a, FlintInteger&& b) {
  FlintInteger x(std::move(a)), y(std::move(b));
  return static_cast<const FlintInteger&>(x) * static_cast<const FlintInteger&>(y);
}
FlintInteger operator/(FlintInteger&& a, FlintInteger&& b) {
  FlintInteger x(std::move(a)), y(std::move(b));
  return static_cast<const FlintInteger&>(x) / static_cast<const FlintInteger&>(y);
}
FlintInteger operator%(FlintInteger&& a, FlintInteger&& b) {
  FlintInteger x(std::move(a)), y(std::move(b));
  return static_cast<const FlintInteger&>(x) % static_cast<const FlintInteger&>(y);
}

FlintInteger FlintInteger::operator-() const {
  FlintInteger out;
  fmpz_neg(flint::raw(out), flint::raw(*this));
  return out;
}

FlintInteger FlintInteger::gcd(const FlintInteger& a, const FlintInteger& b) {
  return apply(fmpz_gcd, a, b);
}

FlintInteger FlintInteger::pow(std::uint64_t exp) const {
  const std::uint64_t bits = fmpz_bits(flint::raw(*this));
  // |v| ≤ 1 stays small for every exponent.
  if (bits > 1 && exp > support::kMaxBits / bits)
    internal_fault("FlintInteger::pow: result exceeds the size cap");
  FlintInteger out;
  fmpz_pow_ui(flint::raw(out), flint::raw(*this), exp);
  return out;
}

std::string FlintInteger::to_string() const { return flint::fmpz_to_string(*this); }
std::string FlintInteger::debug_string() const { return "FlintInteger(" + to_string() + ")"; }

}  // namespace vortanix
