/*
 * Carries out integer polynomial arithmetic by handing the coefficients to FLINT and passing the
 * variable id along. Operands in different variables are an internal fault in add, sub, mul and
 * lcm, but give an empty result in gcd and the divisions. pow estimates the size of its result and
 * refuses large ones before FLINT starts work. A factorization can be multiplied back together to
 * check it against the polynomial it came from.
 */
#include "core/poly/uni_poly.hpp"

#include <fmt/format.h>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/flint/poly_ops.hpp"
#include "core/flint/zpoly_steps.hpp"

namespace vortanix {

namespace {

void require_same_var(const UniPoly& a, const UniPoly& b) {
  if (a.var != b.var)
    internal_fault(
        fmt::format("UniPoly arithmetic requires both operands to share the same variable (left "
                    "{}, right {})",
                    a.var, b.var));
}

// Bits of |c|, bounded above, for the size checks.
std::uint64_t max_bits(const FlintPoly& p) { return flint::poly_max_bits(p); }

}  // namespace

UniPoly UniPoly::constant(ExprId var, std::int64_t c) {
  return {FlintPoly::from_coefficients(std::span<const std::int64_t>(&c, 1)), var};
}

BigInt UniPoly::leading_coeff() const {
  return flint::integer_to_big_int(poly.leading_coefficient());
}

std::optional<std::vector<std::int64_t>> UniPoly::checked_coefficients_i64() const {
  return flint::poly_coefficients_i64_checked(poly);
}

BigRat UniPoly::eval_rational(const BigRat& x) const {
  const std::vector<BigInt> c = coefficients();
  // The zero polynomial has no coefficients, and c.back() below needs at least one.
  if (c.empty()) return BigRat();
  BigRat acc(c.back());
  // Horner's rule from the leading coefficient down: 2x^2 + 3x + 1 at 1/2 goes 2, then 2·1/2 + 3 =
  // 4, then 4·1/2 + 1 = 3. A constant skips the loop.
  for (std::size_t i = c.size() - 1; i-- > 0;) {
    acc *= x;
    acc += BigRat(c[i]);
  }
  return acc;
}

UniPoly UniPoly::add(const UniPoly& a, const UniPoly& b) {
  require_same_var(a, b);
  return {a.poly + b.poly, a.var};
}
UniPoly UniPoly::sub(const UniPoly& a, const UniPoly& b) {
  require_same_var(a, b);
  return {a.poly - b.poly, a.var};
}
UniPoly UniPoly::mul(const UniPoly& a, const UniPoly& b) {
  require_same_var(a, b);
  return {a.poly * b.poly, a.var};
}
// Taking the operands into locals releases them when the call ends, whether
// it returns or faults.
UniPoly UniPoly::add(UniPoly&& a, UniPoly&& b) {
  const UniPoly x(std::move(a)), y(std::move(b));
  // x and y are const lvalues, so this picks the const& overload instead of calling itself.
  return add(x, y);
}
UniPoly UniPoly::sub(UniPoly&& a, UniPoly&& b) {
  const UniPoly x(std::move(a)), y(std::move(b));
  return sub(x, y);
}
UniPoly UniPoly::mul(UniPoly&& a, UniPoly&& b) {
  const UniPoly x(std::move(a)), y(std::move(b));
  return mul(x, y);
}

// The most bits all coefficients of a power may hold together (8 GiB).
constexpr std::uint64_t kMaxPowerTotalBits = std::uint64_t{1} << 36;

std::expected<UniPoly, BudgetError> UniPoly::pow(std::uint32_t e) const {
  if (e >= 2 && !is_zero()) {
    const std::uint64_t deg = static_cast<std::uint64_t>(degree());
    // Coefficients of p^e have at most e·(bits + log2 length) bits.
    const std::uint64_t len_bits = 64 - static_cast<std::uint64_t>(__builtin_clzll(deg + 1));
    // The degree of p^e is deg·e and its coefficient bits are at most e times the sum here, so
    // per·e bounds both with one number.
    const std::uint64_t per = std::max(deg, max_bits(poly) + len_bits);
    // A unit constant stays 1 in size whatever e.
    const bool unit_constant = deg == 0 && max_bits(poly) <= 1;
    if (!unit_constant) {
      // A 64-bit by 32-bit product can pass 64 bits, so it is formed in 128 and then clamped; a
      // wrapped value could look small enough to pass the checks.
      const unsigned __int128 size = static_cast<unsigned __int128>(per) * e;
      const std::uint64_t capped =
          size > ~std::uint64_t{0} ? ~std::uint64_t{0} : static_cast<std::uint64_t>(size);
      if (auto ok = budget::check_size(capped); !ok) return std::unexpected(ok.error());
      if (capped > support::kMaxBits)
        return std::unexpected(BudgetError(BudgetError::StepLimit{support::kMaxBits, capped}));
      // Each coefficient may be small enough while all of them together are
      // not: (x + 1)^(10^6) holds about 10^12 bits.
      const unsigned __int128 total = (static_cast<unsigned __int128>(deg) * e + 1) * size;
      // For (x + 1)^(10^6) with max_bits 1, len_bits is 2 and per is 3, so size is 3·10^6 and
      // total about 3·10^12, past 2^36. The earlier cap on size also keeps this product within 128
      // bits.
      if (total > kMaxPowerTotalBits) {
        const std::uint64_t shown =
            total > ~std::uint64_t{0} ? ~std::uint64_t{0} : static_cast<std::uint64_t>(total);
        return std::unexpected(BudgetError(BudgetError::StepLimit{kMaxPowerTotalBits, shown}));
      }
    }
  }
  return UniPoly(poly.pow(e), var);
}

std::optional<UniPoly> UniPoly::gcd(const UniPoly& a, const UniPoly& b) {
  if (a.var != b.var) return std::nullopt;
  return UniPoly(FlintPoly::gcd(a.poly, b.poly), a.var);
}

UniPoly UniPoly::lcm(const UniPoly& a, const UniPoly& b) {
  require_same_var(a, b);
  // lcm with 0 is 0; testing first keeps the division by gcd(0, 0) away.
  if (a.is_zero() || b.is_zero()) return zero(a.var);
  FlintPoly p = a.poly * b.poly;
  const FlintPoly g = FlintPoly::gcd(a.poly, b.poly);
  // g is nonzero because both operands are, and it divides the product exactly: 2x and 4x give
  // 8x^2 / 2x = 4x.
  return {std::move(*FlintPoly::div(p, g)), a.var};
}

std::optional<std::pair<UniPoly, UniPoly>> UniPoly::pseudo_divrem(const UniPoly& a,
                                                                  const UniPoly& b) {
  if (a.var != b.var) return std::nullopt;
  auto qr = FlintPoly::pseudo_divrem(a.poly, b.poly);
  if (!qr) return std::nullopt;
  return std::pair{UniPoly(std::move(qr->quotient), a.var),
                   UniPoly(std::move(qr->remainder), a.var)};
}

std::optional<UniPoly> UniPoly::floor_div(const UniPoly& a, const UniPoly& b) {
  // Testing b for zero here is what permits dereferencing the quotient without a check; rem relies
  // on the same test.
  if (a.var != b.var || b.is_zero()) return std::nullopt;
  return UniPoly(std::move(*FlintPoly::div(a.poly, b.poly)), a.var);
}

std::optional<UniPoly> UniPoly::rem(const UniPoly& a, const UniPoly& b) {
  if (a.var != b.var || b.is_zero()) return std::nullopt;
  return UniPoly(std::move(*flint::poly_rem(a.poly, b.poly)), a.var);
}

std::optional<UniPoly> UniPoly::exact_div(const UniPoly& a, const UniPoly& b) {
  if (a.var != b.var || b.is_zero()) return std::nullopt;
  auto q = flint::poly_divides(a.poly, b.poly);
  if (!q) return std::nullopt;
  return UniPoly(std::move(*q), a.var);
}

BigInt UniPoly::content() const {
  return flint::integer_to_big_int(flint::poly_content_of(poly));
}

std::optional<UniPoly> UniPoly::div_content(const BigInt& c) const {
  if (c.is_zero()) return std::nullopt;
  const FlintInteger fc = flint::integer_from_big_int(c);
  // c divides every coefficient exactly when it divides their gcd, so one test is enough. For 6x +
  // 4 the content is 2: c = 2 gives 3x + 2, while c = 4 is refused.
  if (!flint::integer_divides(flint::poly_content_of(poly), fc)) return std::nullopt;
  return UniPoly(std::move(*poly.scalar_divexact(fc)), var);
}

// Over Z one division by gcd(p, p') leaves every root simple.
UniPoly UniPoly::squarefree_part() const { return {flint::poly_squarefree_part(poly), var}; }

UniPoly UniPolyFactorization::expand(ExprId var) const {
  FlintPoly acc;
  acc.set_coeff(0, flint::integer_from_big_int(unit));
  // Only the factors' coefficients are used, not their variables; the result takes var. Unit 2
  // with (x + 1) of multiplicity 2 gives 2x^2 + 4x + 2.
  for (const auto& [f, m] : factors) acc = acc * f.poly.pow(m);
  return {std::move(acc), var};
}

// Confirms that the product matches p, but does not test whether the factors are irreducible.
bool UniPolyFactorization::verification(const UniPoly& p) const {
  return expand(p.var).poly == p.poly;
}

}  // namespace vortanix
