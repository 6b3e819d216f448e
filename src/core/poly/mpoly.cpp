/*
 * Arithmetic and printing for integer polynomials, held as maps from exponent vectors to
 * coefficients or in a FLINT form. Products and powers first bound their result from the operands'
 * degrees, term counts and coefficient sizes: an exponent past 32 bits is returned as an error,
 * while a result past the size cap goes to the budget as a refusal. Small products then run in a
 * plain double loop; large products and powers of several terms go to FLINT. The map code drops
 * trailing zero exponents and cancelled coefficients, so that like terms meet under one key.
 */
#include "core/poly/mpoly.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "support/saturating.hpp"

namespace vortanix {

using support::sat_add;
using support::sat_mul;
namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
// Products at least this large (term pairs) go to FLINT.
constexpr std::uint64_t kFlintMulPairs = 4096;
// Bits of a whole result (coefficients and their bookkeeping): 256 MiB.
constexpr std::uint64_t kMaxTotalBits = std::uint64_t{1} << 31;



// Gives a monomial a single key: (2, 0, 0) becomes (2), and a constant has the empty key. Without
// this, like terms would sit side by side instead of being added.
void trim(ExpVec& e) {
  while (!e.empty() && e.back() == 0) e.pop_back();
}

// Zero is handled apart because __builtin_clzll is undefined for it; 5 gives 3.
std::uint64_t bit_width(std::uint64_t n) { return n == 0 ? 0 : 64 - __builtin_clzll(n); }

// Expects a nonzero c, since a newly inserted coefficient is not tested. When the key exists,
// try_emplace leaves c unmoved, so it can still be added; a sum of zero removes the term.
void add_into(TermMap& acc, ExpVec e, BigInt c) {
  auto [it, inserted] = acc.try_emplace(std::move(e), std::move(c));
  if (inserted) return;
  it->second += c;
  if (it->second.is_zero()) acc.erase(it);
}

void fault_different_vars() {
  internal_fault("MultiPoly arithmetic requires both operands to share the same variable list");
}

TermMap schoolbook_mul(const TermMap& a, const TermMap& b) {
  TermMap out;
  std::uint64_t pairs = 0;
  for (const auto& [e1, c1] : a) {
    for (const auto& [e2, c2] : b) {
      // Every 4096 pairs this polls the budget; the zero arguments themselves cannot trigger a
      // size refusal.
      if ((++pairs & 0xFFFu) == 0) multipoly::check_result_size(0, 0);
      ExpVec e(std::max(e1.size(), e2.size()), 0);
      for (std::size_t j = 0; j < e1.size(); ++j) e[j] = e1[j];
      // The sum fits in 32 bits because both callers have run product_fits.
      for (std::size_t j = 0; j < e2.size(); ++j) e[j] += e2[j];
      trim(e);
      add_into(out, std::move(e), c1 * c2);
    }
  }
  return out;
}

// Whether the exponent sums of a product stay within 32 bits; a result past
// the size cap is a fault. Both operands are nonzero.
bool product_fits(const multipoly::Shape& a, const multipoly::Shape& b) {
  const ExpVec& da = a.degrees;
  const ExpVec& db = b.degrees;
  std::uint64_t grid = 1;
  for (std::size_t i = 0; i < std::max(da.size(), db.size()); ++i) {
    // Added in 64 bits, so the range test sees the true sum.
    const std::uint64_t s =
        std::uint64_t{i < da.size() ? da[i] : 0u} + std::uint64_t{i < db.size() ? db[i] : 0u};
    if (s > kU32Max) return false;
    grid = sat_mul(grid, s + 1);
  }
  // Degrees (2, 1) and (1, 3) allow 4 * 5 = 20 monomials, but 3 terms times 4 terms give at most
  // 12, so 12 is the bound.
  const std::uint64_t bound = std::min(grid, sat_mul(a.terms, b.terms));
  // A coefficient sums at most min(a.terms, b.terms) products. With 3 and 5 terms of 10 and 20
  // bits that is 10 + 20 + 2 = 32 bits.
  multipoly::check_result_size(
      bound, sat_add(sat_add(a.coeff_bits, b.coeff_bits), bit_width(std::min(a.terms, b.terms))));
  return true;
}

// The sum of the absolute coefficients. Its k-th power bounds every coefficient of the k-th power
// of the polynomial, which is what power_fits needs.
BigInt one_norm(const TermMap& m) {
  BigInt n;
  for (const auto& [e, c] : m) mpz_add(n.raw(), n.raw(), c.abs().raw());
  return n;
}

// The same for the k-th power (k >= 2) of a polynomial of at least two terms
// and 1-norm `norm`.
bool power_fits(const multipoly::Shape& base, std::uint32_t k, const BigInt& norm) {
  std::uint64_t grid = 1;
  for (std::uint32_t di : base.degrees) {
    const std::uint64_t s = std::uint64_t{di} * k;
    if (s > kU32Max) return false;
    grid = sat_mul(grid, s + 1);
  }
  // Monomials of a power of t terms: at most C(t - 1 + k, t - 1).
  const std::uint64_t t = base.terms;
  std::uint64_t choose = 1;
  // Stops once the count exceeds the grid, because only the smaller of the two is used.
  for (std::uint64_t i = 1; i < t && choose <= grid; ++i) {
    const std::uint64_t u = sat_mul(choose, k + i);
    // The division is exact, as choose held C(k + i - 1, i - 1). For t = 3 and k = 2 it goes 1, 3,
    // 6, the six monomials of (a + b + c)^2. A saturated product is kept undivided, since dividing
    // it would give a bound that is too low.
    choose = u == std::numeric_limits<std::uint64_t>::max() ? u : u / i;  // C(k + i, i)
  }
  multipoly::check_result_size(std::min(grid, choose), multipoly::power_coeff_bits(norm, k));
  return true;
}

// The k-th power of one term c·x^e; nothing when an exponent leaves 32 bits.
std::optional<TermMap> monomial_power(const ExpVec& e, const BigInt& c, std::uint32_t k) {
  for (std::uint32_t x : e)
    if (std::uint64_t{x} * k > kU32Max) return std::nullopt;
  // A coefficient of 1 or -1 keeps one bit at any power. Otherwise k times the bit length is an
  // upper bound: 3^4 = 81 has 7 bits against a bound of 8.
  multipoly::check_result_size(1, c.bit_length() <= 1 ? 1 : sat_mul(k, c.bit_length()));
  ExpVec ek(e.size());
  for (std::size_t i = 0; i < e.size(); ++i) ek[i] = e[i] * k;
  return TermMap{{std::move(ek), c.pow(k)}};
}

}  // namespace

// ------------------------------------------------------------ term maps

namespace multipoly {

// Called before the result is built, so that an oversized one is refused before its memory is
// spent.
void check_result_size(std::uint64_t terms, std::uint64_t coeff_bits) {
  budget::poll_size(terms);
  if (auto refused = size_refusal(terms, coeff_bits)) budget::stop(*refused);
}

std::optional<BudgetError> size_refusal(std::uint64_t terms, std::uint64_t coeff_bits) {
  if (coeff_bits > support::kMaxBits)
    return BudgetError(BudgetError::StepLimit{support::kMaxBits, coeff_bits});
  // Each term is charged 64 bits beyond its coefficient. 2^20 terms of 1984 bits come to exactly
  // 2^31 and pass this test; one more bit each does not. Saturation makes an overflowing total
  // read as too large.
  const std::uint64_t total = sat_mul(terms, sat_add(coeff_bits, 64));
  if (total > kMaxTotalBits) return BudgetError(BudgetError::StepLimit{kMaxTotalBits, total});
  return std::nullopt;
}

std::uint64_t power_coeff_bits(const BigInt& one_norm, std::uint32_t k) {
  if (one_norm.bit_length() <= 1) return 1;  // 0 or 1: every power is 0 or 1
  long exp = 0;
  // Splitting off the exponent keeps norms beyond the range of a double usable.
  const double mant = mpz_get_d_2exp(&exp, one_norm.raw());  // norm = mant·2^exp, mant in [1/2, 1)
  const double log2_norm = static_cast<double>(exp) + std::log2(mant);
  // A relative margin far above the rounding of log2 and of the product.
  const double bits = std::ceil(log2_norm * k * (1 + 1e-12)) + 1;
  // Converting a double of 2^64 or more to a 64-bit integer is undefined, so values near that
  // limit saturate instead.
  return bits >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max()
                        : static_cast<std::uint64_t>(bits);
}

Shape shape_of(const TermMap& m) {
  Shape s;
  s.terms = m.size();
  for (const auto& [e, c] : m) {
    if (e.size() > s.degrees.size()) s.degrees.resize(e.size(), 0);
    // Maxima are taken per variable, so no single term need reach them all: x^3 + y^2 has degrees
    // (3, 2).
    for (std::size_t i = 0; i < e.size(); ++i) s.degrees[i] = std::max(s.degrees[i], e[i]);
    s.coeff_bits = std::max(s.coeff_bits, c.bit_length());
  }
  return s;
}

void merge_terms(TermMap& acc, TermMap other) {
  // Map keys are const and have to be copied; the coefficients can be moved because other is this
  // function's own copy.
  for (auto& node : other) add_into(acc, node.first, std::move(node.second));
}

std::expected<TermMap, PolyExprError> mul_terms(const TermMap& a, const TermMap& b) {
  // Zero operands leave here, as product_fits requires nonzero ones.
  if (a.empty() || b.empty()) return TermMap{};
  if (!product_fits(shape_of(a), shape_of(b)))
    return std::unexpected(poly_expr_error::ExponentTooLarge{});
  if (sat_mul(a.size(), b.size()) >= kFlintMulPairs) return flint_kernel::mul(a, b);
  return schoolbook_mul(a, b);
}

std::expected<TermMap, PolyExprError> pow_terms(const TermMap& base, std::uint32_t k) {
  // Tested before the empty base, so the zeroth power of zero is 1.
  if (k == 0) return TermMap{{ExpVec{}, BigInt(1)}};
  if (k == 1 || base.empty()) return base;
  // power_fits assumes at least two terms, so a single term takes its own path.
  if (base.size() == 1) {
    auto t = monomial_power(base.begin()->first, base.begin()->second, k);
    if (!t) return std::unexpected(poly_expr_error::ExponentTooLarge{});
    return std::move(*t);
  }
  if (!power_fits(shape_of(base), k, one_norm(base)))
    return std::unexpected(poly_expr_error::ExponentTooLarge{});
  return flint_kernel::pow(base, k);
}

// ------------------------------------------------------------ factorisations

bool verify_factorization(const MultiPolyFactorization& f, const MultiPoly& poly) {
  MultiPoly product = MultiPoly::constant(poly.vars, f.unit);
  for (const auto& [factor, mult] : f.factors) {
    // Checked here because mul treats differing lists as an internal fault, whereas a bad
    // factorisation should just give false.
    if (!MultiPoly::same_vars(factor.vars, poly.vars)) return false;
    auto power = MultiPoly::pow(factor, mult);
    if (!power) return false;
    auto next = MultiPoly::mul(std::move(product), std::move(*power));
    if (!next) return false;
    product = std::move(*next);
  }
  return product == poly;
}

MultiPoly factorization_product(const MultiPolyFactorization& f) {
  // The list comes from the first factor; with no factors the result is the unit over no
  // variables.
  std::vector<ExprId> vars =
      f.factors.empty() ? std::vector<ExprId>{} : f.factors.front().first.vars;
  MultiPoly product = MultiPoly::constant(std::move(vars), f.unit);
  for (const auto& [factor, mult] : f.factors) {
    // Starting from 1 lets a factor of multiplicity 0 contribute nothing.
    MultiPoly power = MultiPoly::constant_i64(factor.vars, 1);
    for (std::uint32_t i = 0; i < mult; ++i) {
      auto next = MultiPoly::mul(std::move(power), factor);
      if (!next) internal_fault("MultiPoly: factorisation product leaves the exponent range");
      power = std::move(*next);
    }
    auto next = MultiPoly::mul(std::move(product), std::move(power));
    if (!next) internal_fault("MultiPoly: factorisation product leaves the exponent range");
    product = std::move(*next);
  }
  return product;
}

}  // namespace multipoly

// ------------------------------------------------------------ MultiPoly

bool MultiPoly::same_vars(std::span<const ExprId> a, std::span<const ExprId> b) {
  return std::ranges::equal(a, b);
}

MultiPoly MultiPoly::add(MultiPoly a, MultiPoly b) {
  if (!same_vars(a.vars, b.vars)) fault_different_vars();
  // A FLINT form is not copied out into a map just to be summed.
  if (a.flint_form() != nullptr || b.flint_form() != nullptr)
    return multipoly::flint_kernel::add(a, b);
  // Both operands are by-value parameters, so a's map is extended in place and b's coefficients
  // are moved out.
  multipoly::merge_terms(a.mutable_terms(), std::move(b.mutable_terms()));
  return a;
}

MultiPoly MultiPoly::sub(MultiPoly a, MultiPoly b) {
  if (!same_vars(a.vars, b.vars)) fault_different_vars();
  if (a.flint_form() != nullptr || b.flint_form() != nullptr)
    return multipoly::flint_kernel::sub(a, b);
  return add(std::move(a), std::move(b).neg());
}

std::expected<MultiPoly, PolyExprError> MultiPoly::mul(MultiPoly a, MultiPoly b) {
  if (!same_vars(a.vars, b.vars)) fault_different_vars();
  if (a.is_zero() || b.is_zero()) return MultiPoly{std::move(a.vars), {}};
  const multipoly::Shape sa = multipoly::shape_of(a);
  const multipoly::Shape sb = multipoly::shape_of(b);
  if (!product_fits(sa, sb)) return std::unexpected(poly_expr_error::ExponentTooLarge{});
  // An operand already in FLINT form stays there whatever its size. Otherwise the term pairs
  // decide: 64 by 64 terms reach 4096 and go to FLINT, 63 by 64 give 4032 and do not.
  if (a.flint_form() != nullptr || b.flint_form() != nullptr ||
      sat_mul(sa.terms, sb.terms) >= kFlintMulPairs)
    return multipoly::flint_kernel::mul(a, b);
  return MultiPoly{std::move(a.vars), schoolbook_mul(a.terms(), b.terms())};
}

std::expected<MultiPoly, PolyExprError> MultiPoly::pow(const MultiPoly& base, std::uint32_t k) {
  if (k == 0) return constant_i64(base.vars, 1);
  if (k == 1 || base.is_zero()) return base;
  if (base.term_count() == 1) {
    const auto& [e, c] = *base.terms().begin();
    auto t = monomial_power(e, c, k);
    if (!t) return std::unexpected(poly_expr_error::ExponentTooLarge{});
    return MultiPoly{base.vars, std::move(*t)};
  }
  if (!power_fits(multipoly::shape_of(base), k, one_norm(base.terms())))
    return std::unexpected(poly_expr_error::ExponentTooLarge{});
  return multipoly::flint_kernel::pow(base, k);
}

MultiPoly MultiPoly::constant_i64(std::vector<ExprId> vars, std::int64_t v) {
  return constant(std::move(vars), BigInt(static_cast<long>(v)));
}

MultiPoly MultiPoly::constant(std::vector<ExprId> vars, const BigInt& c) {
  MultiPoly p{std::move(vars), {}};
  // Zero is stored as no term at all, which is_zero and the term counts rely on.
  if (!c.is_zero()) p.terms_.emplace(ExpVec{}, c);
  return p;
}

std::optional<BigInt> MultiPoly::as_constant() const {
  // The zero polynomial has no terms and so gives nullopt too; callers that accept 0 must test for
  // it separately.
  if (term_count() != 1) return std::nullopt;
  const auto& [e, c] = *terms().begin();
  if (std::ranges::any_of(e, [](std::uint32_t x) { return x != 0; })) return std::nullopt;
  return c;
}

// True for 1 and -1 only, and only under the empty key; as_constant also accepts a key made of
// zeros.
bool MultiPoly::is_unit() const {
  if (term_count() != 1 || !terms().begin()->first.empty()) return false;
  const BigInt& c = terms().begin()->second;
  return c == 1L || c == -1L;
}

BigInt MultiPoly::integer_content() const {
  // The gcd starts from 0, its neutral element, so the zero polynomial has content 0.
  // primitive_part tests for that before it divides.
  BigInt g;
  for (const auto& [e, c] : terms()) g = BigInt::gcd(g, c);
  return g;
}

MultiPoly MultiPoly::primitive_part() const {
  const BigInt g = integer_content();
  return g.is_zero() ? *this : div_content(g);
}

MultiPoly MultiPoly::div_content(const BigInt& d) const {
  if (d.is_zero()) internal_fault("division by zero");
  MultiPoly out{vars, {}};
  for (const auto& [e, c] : terms()) {
    BigInt q;
    // mpz_divexact is correct only when d divides the coefficient, so d must divide every one of
    // them.
    mpz_divexact(q.raw(), c.raw(), d.raw());
    // The source is read in key order, so each new term belongs at the end and the hint saves a
    // search.
    out.terms_.emplace_hint(out.terms_.end(), e, std::move(q));
  }
  return out;
}

MultiPoly MultiPoly::derivative(std::size_t v) const {
  MultiPoly out{vars, {}};
  for (const auto& [e, c] : terms()) {
    if (v >= e.size() || e[v] == 0) continue;
    ExpVec d = e;
    // Takes the old exponent as the factor and leaves the lowered one in the key: 3x^2 gives k = 2
    // and 6x.
    const std::uint32_t k = d[v]--;
    // An exponent lowered to 0 may now be the last entry: y with key (0, 1) becomes the constant's
    // empty key.
    trim(d);
    add_into(out.terms_, std::move(d), c * BigInt(k));
  }
  return out;
}

// ------------------------------------------------------------ text forms

namespace {

template <class VarName>
std::string format_terms(const TermMap& terms, VarName&& var_name) {
  if (terms.empty()) return "0";
  std::string out;
  bool first = true;
  for (const auto& [e, c] : terms) {
    // The sign is written apart from the magnitude, so later terms read as a subtraction and not
    // as adding a negative number.
    const bool negative = c.sign() < 0;
    if (first)
      out += negative ? "-" : "";
    else
      out += negative ? " - " : " + ";
    first = false;
    const BigInt mag = c.abs();
    // A magnitude of 1 is left out unless the key is empty: -1 prints in full as a constant, while
    // under (0, 1) it gives just x1 after its sign.
    if (!(mag == 1L) || e.empty()) out += mag.to_string();
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (e[i] == 0) continue;
      out += var_name(i);
      if (e[i] != 1) out += fmt::format("^{}", e[i]);
    }
  }
  return out;
}

}  // namespace

std::string MultiPoly::fmt() const {
  return format_terms(terms(), [](std::size_t i) { return fmt::format("x{}", i); });
}

std::string MultiPoly::fmt_debug() const {
  std::string out = "MultiPoly(vars=[";
  for (std::size_t i = 0; i < vars.size(); ++i)
    out += fmt::format("{}ExprId({})", i ? ", " : "", vars[i]);
  return out + "], " + fmt() + ")";
}

std::string MultiPoly::fmt_with_names(const ExprPool& pool) const {
  return format_terms(terms(), [&](std::size_t i) -> std::string {
    // A position past the variable list falls back to its index, and a variable that is not a
    // symbol is printed as its expression text.
    if (i >= vars.size()) return fmt::format("x{}", i);
    if (auto s = pool.symbol_view(vars[i])) return std::string(s->name);
    return plain_text(pool, vars[i]);
  });
}

}  // namespace vortanix
