/*
 * Implements BigFloat on an mpfr_t it owns, with its decimal and hexadecimal texts. An object
 * keeps two precisions: the recorded prec_, which takes part in node equality, and the one inside
 * inner_, which copies reproduce so that no bit is rounded away. Both texts start from
 * mpfr_get_str, whose buffer take_gmp_text copies and then frees.
 */
#include "core/kernel/number.hpp"

#include <cstring>
#include <utility>

#include "core/kernel/fault.hpp"

namespace vortanix {

namespace {
// Text from a GMP/MPFR allocation, freed with GMP's own free function.
std::string take_gmp_text(char* s) {
  std::string out(s);
  void (*free_fn)(void*, size_t) = nullptr;
  mp_get_memory_functions(nullptr, nullptr, &free_fn);
  free_fn(s, std::strlen(s) + 1);
  return out;
}
}  // namespace

// --- BigFloat ----------------------------------------------------------------

namespace {
void check_prec(std::uint32_t prec) {
  if (prec == 0 || prec > BigFloat::kMaxPrec)
    internal_fault("float precision must lie in 1..2147483647 bits");
}
}  // namespace

BigFloat::BigFloat(double value, std::uint32_t prec) : prec_(prec) {
  // Must come before mpfr_init2: when it throws, the destructor does not run, so an uninitialised
  // inner_ is not cleared.
  check_prec(prec);
  mpfr_init2(inner_, static_cast<mpfr_prec_t>(prec));
  mpfr_set_d(inner_, value, MPFR_RNDN);
}

BigFloat::BigFloat(mpfr_srcptr value, std::uint32_t prec) : prec_(prec) {
  check_prec(prec);
  mpfr_init2(inner_, mpfr_get_prec(value));
  mpfr_set(inner_, value, MPFR_RNDN);
}

BigFloat::BigFloat(const BigFloat& o) : prec_(o.prec_) {
  mpfr_init2(inner_, mpfr_get_prec(o.inner_));
  mpfr_set(inner_, o.inner_, MPFR_RNDN);
}

BigFloat::BigFloat(BigFloat&& o) noexcept : prec_(o.prec_) {
  // mpfr_init2 sets NaN, which the swap hands to the source, so the source's destructor still has
  // an initialised value to clear.
  mpfr_init2(inner_, MPFR_PREC_MIN);
  mpfr_swap(inner_, o.inner_);
}

BigFloat& BigFloat::operator=(const BigFloat& o) {
  // mpfr_set_prec discards the stored value, so assigning an object to itself would lose it.
  if (this != &o) {
    mpfr_set_prec(inner_, mpfr_get_prec(o.inner_));
    mpfr_set(inner_, o.inner_, MPFR_RNDN);
    prec_ = o.prec_;
  }
  return *this;
}

BigFloat& BigFloat::operator=(BigFloat&& o) noexcept {
  // The source leaves with this object's old value and precision and releases them later; moving
  // an object onto itself changes nothing.
  mpfr_swap(inner_, o.inner_);
  std::swap(prec_, o.prec_);
  return *this;
}

BigFloat::~BigFloat() { mpfr_clear(inner_); }

int BigFloat::sign() const {
  if (is_nan()) return 0;
  return mpfr_sgn(inner_);
}

bool BigFloat::same_node_value(const BigFloat& o) const {
  if (prec_ != o.prec_) return false;
  // mpfr_equal_p is false for two NaNs, so they have to be matched before it is asked.
  if (is_nan() || o.is_nan()) return is_nan() && o.is_nan();
  if (mpfr_equal_p(inner_, o.inner_) == 0) return false;
  // Numerically equal; only the two zeros still differ, by their sign.
  return !is_zero() || sign_bit() == o.sign_bit();
}

std::string BigFloat::to_decimal_string() const {
  const bool neg = sign_bit();
  if (is_nan()) return neg ? "-NaN" : "NaN";
  if (is_inf()) return neg ? "-inf" : "inf";
  if (is_zero()) return neg ? "-0" : "0";
  const std::size_t n = mpfr_get_str_ndigits(10, mpfr_get_prec(inner_));
  mpfr_exp_t e = 0;
  char* raw = mpfr_get_str(nullptr, &e, 10, n, inner_, MPFR_RNDN);
  if (raw == nullptr) internal_fault("BigFloat: decimal conversion failed");
  std::string digits = take_gmp_text(raw);
  std::string out;
  if (!digits.empty() && digits.front() == '-') {
    out.push_back('-');
    digits.erase(0, 1);
  }
  const auto len = static_cast<mpfr_exp_t>(digits.size());
  // The value is 0.digits times 10^e. At 53 bits there are 17 digits: 100 has e = 3 and prints
  // 100.00000000000000, while 0.5 has e = 0 and prints 5.0000000000000000e-1.
  if (e >= 1 && e <= len) {
    out.append(digits, 0, static_cast<std::size_t>(e));
    if (e < len) {
      out.push_back('.');
      out.append(digits, static_cast<std::size_t>(e), std::string::npos);
    }
  } else {
    out.push_back(digits[0]);
    out.push_back('.');
    out.append(digits, 1, std::string::npos);
    out.push_back('e');
    out += std::to_string(static_cast<long long>(e) - 1);
  }
  return out;
}

std::string BigFloat::to_hex_string() const {
  if (is_nan()) return "nan";
  if (is_inf()) return sign_bit() ? "-@inf@" : "@inf@";
  if (is_zero()) return sign_bit() ? "-0" : "0";
  mpfr_exp_t e = 0;
  // n = 0 asks for enough digits to hold the value exactly in a power-of-two base.
  char* raw = mpfr_get_str(nullptr, &e, 16, 0, inner_, MPFR_RNDN);
  if (raw == nullptr) internal_fault("BigFloat: hexadecimal conversion failed");
  std::string out = take_gmp_text(raw);
  // Equal values stored at different precisions must give one text.
  while (out.size() > 1 && out.back() == '0') out.pop_back();
  // The exponent counts base-16 places with the point before the first digit: 1.5 becomes 18@1 and
  // 0.5 becomes 8@0.
  out += "@";
  out += std::to_string(static_cast<long long>(e));
  return out;
}

}  // namespace vortanix
