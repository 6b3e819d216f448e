/*
 * Reads an expression into a polynomial by recursive descent and words the errors that this can
 * produce. One Reader carries the variable list, slot count, pool and reading mode through the
 * recursion, and the first error from a child ends the read. Sums and products fold their children
 * through GbPoly, while powers split into one routine for each mode because their exponent ranges
 * and error rules differ. Exponent overflow travels as an exception through the recursion and
 * becomes an ordinary error value at the entry point; a budget stop is not caught here.
 */
#include "core/poly/groebner/gb_read.hpp"

#include <fmt/format.h>
#include <gmp.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/visit.hpp"
#include "support/overload.hpp"

namespace vortanix::groebner {

namespace {

using Read = std::expected<GbPoly, PolyExprError>;
namespace pe = poly_expr_error;

// The word the certificate texts use for a node that is not polynomial.
std::string kind_word(const ExprPool& pool, ExprId e) {
  using W = std::string;
  return visit(
      pool, e, [](const view::Piecewise&) -> W { return "piecewise"; },
      [](const view::Predicate&) -> W { return "predicate"; },
      [](const view::Forall&) -> W { return "quantifier"; },
      [](const view::Exists&) -> W { return "quantifier"; },
      [](const view::BigO&) -> W { return "big-O"; },
      [](const view::RootSum&) -> W { return "root sum"; },
      [](const auto&) -> W { return "unknown"; });
}

// Borrows the variable list and the pool, so both must outlive it; read_gb_poly makes one for a
// single call.
class Reader {
 public:
  Reader(std::span<const ExprId> vars, std::uint64_t n, const ExprPool& pool, GbRead how)
      : vars_(vars), n_(n), pool_(pool), how_(how) {}

  Read read(ExprId e) {
    const bool equations = how_ == GbRead::Equations;
    if (!equations) budget::poll();
    // The list is searched before the node is taken apart, so in Equations mode a listed function
    // or power becomes a variable and its children are never read. If a node is listed twice, its
    // first slot is used.
    if (equations || pool_.symbol_view(e)) {
      if (auto it = std::find(vars_.begin(), vars_.end(), e); it != vars_.end()) {
        const auto i = static_cast<std::size_t>(it - vars_.begin());
        // The list may be longer than n, so the slot is checked before it indexes the n-slot
        // vector.
        if (i >= n_) internal_fault("read_gb_poly: variable slot out of range");
        Exponents m(n_, 0);
        m[i] = 1;
        return GbPoly::from_term(m, BigRat(BigInt(1)));
      }
    }
    return visit(
        pool_, e,
        [&](const view::Symbol& s) -> Read {
          // A listed symbol has already returned above, so one that gets here is not in the list.
          return std::unexpected(pe::UnexpectedSymbol{std::string(s.name)});
        },
        [&](const view::Integer& v) -> Read { return GbPoly::constant(BigRat(v.value), n_); },
        [&](const view::Rational& v) -> Read { return GbPoly::constant(v.value, n_); },
        [&](const view::Float& v) -> Read {
          if (!equations) return std::unexpected(pe::NonIntegerCoefficient{});
          // A non-finite value has no polynomial; reading it as zero would
          // change the ideal without a word.
          const double d = v.value.to_double(MPFR_RNDN);
          auto q = BigRat::from_double(d);
          if (!std::isfinite(d) || !q) return std::unexpected(pe::NonIntegerCoefficient{});
          return GbPoly::constant(*q, n_);
        },
        [&](const view::Add& a) -> Read {
          // Starting from a zero with n_ slots fixes the slot count of the result, since add keeps
          // that of its left operand. An empty sum reads as 0.
          GbPoly sum = GbPoly::constant(BigRat(), n_);
          for (ExprId t : a.terms) {
            auto p = read(t);
            if (!p) return p;
            sum = GbPoly::add(sum, *p);
          }
          return sum;
        },
        [&](const view::Mul& m) -> Read {
          GbPoly prod = GbPoly::constant(BigRat(BigInt(1)), n_);
          for (ExprId t : m.factors) {
            auto p = read(t);
            if (!p) return p;
            // The running product is the left operand, so per-row polls are counted over its
            // terms, not those of the new factor.
            prod = GbPoly::mul_polled(prod, *p, polls());
          }
          return prod;
        },
        [&](const view::Pow& p) -> Read {
          return equations ? equations_pow(p.base, p.exp) : certificate_pow(p.base, p.exp);
        },
        [&](const view::Func& f) -> Read {
          return std::unexpected(pe::UnsupportedFunction{std::string(f.head.name())});
        },
        [&](const auto&) -> Read {
          return std::unexpected(pe::UnsupportedFunction{"", kind_word(pool_, e)});
        });
  }

 private:
  GbPoly::Polls polls() const {
    return how_ == GbRead::Equations ? GbPoly::Polls::Size : GbPoly::Polls::SizeAndRows;
  }

  Read equations_pow(ExprId base, ExprId exponent) {
    const BigInt* x = pool_.integer_view(exponent);
    // The exponent is checked before the base is read, so a bad exponent is reported even when the
    // base has an error of its own.
    if (x == nullptr) return std::unexpected(pe::NonConstantExponent{});
    // The sign is removed while the number is still a BigInt, so the range test precedes any
    // narrowing. A magnitude of 4294967295 passes and 4294967296 is refused, with the original
    // signed text in the error.
    const BigInt magnitude = x->sign() < 0 ? -*x : *x;
    if (!magnitude.fits_u32()) return std::unexpected(pe::ExponentTooLarge{x->to_string()});
    auto b = read(base);
    if (!b) return b;
    const auto k = static_cast<std::uint32_t>(magnitude.to_i64());
    if (x->sign() < 0) {
      // A negative power is a polynomial only when its base is a non-zero
      // number, as in y·3·2⁻¹.
      auto c = GbPoly::constant_value(*b);
      if (!c || c->sign() == 0) return std::unexpected(pe::NegativeExponent{x->to_string()});
      // The base is inverted first and the shared power routine then uses the magnitude: 2^-3
      // becomes (1/2)^3 = 1/8. The size is checked here because the product's own check counts
      // terms, and a constant has just one however long its digits grow.
      budget::poll_size(c->bit_length() * k);
      *b = GbPoly::constant(BigRat(c->den(), c->num()), n_);
    }
    return GbPoly::pow_polled(*b, k, GbPoly::Polls::Size, n_);
  }

  Read certificate_pow(ExprId base_id, ExprId exponent) {
    const BigInt* k = pool_.integer_view(exponent);
    // fits_i64 has to come first, since the bounds are tested on the converted value. The bounds
    // in turn make the later cast to 32 bits exact and let -x be formed even for -2147483648.
    if (!k || !k->fits_i64() || k->to_i64() < INT32_MIN || k->to_i64() > INT32_MAX)
      return std::unexpected(pe::NonConstantExponent{});
    const std::int64_t x = k->to_i64();
    auto base = read(base_id);
    if (!base) return base;
    if (x >= 0)
      return GbPoly::pow_polled(*base, static_cast<std::uint32_t>(x), GbPoly::Polls::SizeAndRows,
                                n_);
    auto c = GbPoly::constant_value(*base);
    // A zero base passes this test, because constant_value gives 0 for the zero polynomial, and is
    // then caught by the next line before it can become a denominator.
    if (!c) return std::unexpected(pe::NegativeExponent{k->to_string()});
    if (c->is_zero()) return std::unexpected(pe::ZeroDenominator{});
    // (1/c)^|x| through GMP's powers, its size checked first.
    const auto k_abs = static_cast<unsigned long>(-x);
    // Powers of 1 and -1 depend only on the parity of the exponent, so they skip the size check,
    // which would otherwise grow with the exponent: (-1)^-3 is -1 and (-1)^-4 is 1.
    if (c->is_integer() && mpz_cmpabs_ui(mpq_numref(c->raw()), 1) == 0)
      return GbPoly::constant(BigRat(BigInt(c->sign() < 0 && (k_abs & 1UL) ? -1 : 1)), n_);
    budget::poll_size(static_cast<std::uint64_t>(k_abs) * c->bit_length() / 8 + 1);
    BigInt num, den;
    // Numerator and denominator trade places here, which performs the inversion: (2/3)^-2 takes
    // 3^2 over 2^2, giving 9/4.
    mpz_pow_ui(num.raw(), mpq_denref(c->raw()), k_abs);
    mpz_pow_ui(den.raw(), mpq_numref(c->raw()), k_abs);
    return GbPoly::constant(BigRat(num, den), n_);
  }

  std::span<const ExprId> vars_;
  std::uint64_t n_;
  const ExprPool& pool_;
  GbRead how_;
};

std::string too_large_text(const pe::ExponentTooLarge& v) {
  return fmt::format("exponent {} exceeds the largest supported exponent 4294967295", v.exponent);
}

std::string equations_text(const PolyExprError& error) {
  return std::visit(
      support::Overload{
          [](const pe::UnexpectedSymbol& v) {
            return fmt::format("free symbol '{}' not in variable list", v.name);
          },
          VX_FIXED(pe::NonIntegerCoefficient, "non-finite float in polynomial"),
          [](const pe::NegativeExponent& v) {
            return fmt::format("negative exponent {} in polynomial", v.exponent);
          },
          [](const pe::ExponentTooLarge& v) { return too_large_text(v); },
          VX_FIXED(pe::NonConstantExponent, "symbolic or non-integer exponent"),
          [](const pe::UnsupportedFunction& v) -> std::string {
            // The reader fills node for a non-polynomial kind and leaves it empty for a function
            // call, so this field, not the name, tells the two apart.
            if (!v.node.empty()) return "unsupported expression node";
            return fmt::format("function '{}' is not a polynomial", v.name);
          },
          // Not met when reading equations.
          [&](const pe::ZeroDenominator&) { return error.message(); },
      },
      error.variant());
}

std::string certificate_text(const PolyExprError& error) {
  return std::visit(
      support::Overload{
          [](const pe::UnexpectedSymbol& v) {
            return fmt::format(
                "symbol `{}` is not among the declared variables; pass it in `vars` or eliminate "
                "it first",
                v.name);
          },
          VX_FIXED(pe::NonIntegerCoefficient,
                   "floating-point coefficients are not exact; rationalize them before certifying "
                   "positivity"),
          VX_FIXED(pe::NegativeExponent,
                   "a negative exponent is only polynomial when its base is constant; clear the "
                   "denominator first (multiply through)"),
          [](const pe::ExponentTooLarge& v) { return too_large_text(v); },
          VX_FIXED(pe::NonConstantExponent,
                   "only integer exponents are supported in positivity certificates"),
          [](const pe::UnsupportedFunction& v) {
            // An empty node means a function call, which is described in general words without its
            // name.
            return fmt::format("expression is not polynomial (node: {})",
                               v.node.empty() ? "function application" : v.node);
          },
          VX_FIXED(pe::ZeroDenominator, "division by zero in the target polynomial"),
      },
      error.variant());
}

}  // namespace

std::expected<GbPoly, PolyExprError> read_gb_poly(ExprId e, std::span<const ExprId> vars,
                                                  std::uint64_t n, const ExprPool& pool,
                                                  GbRead how) {
  try {
    return Reader(vars, n, pool, how).read(e);
  } catch (const ExponentOverflow& o) {
    // The value reported is the sum that left the range, not an exponent written in the input:
    // x^4294967295 times x reports 4294967296.
    return std::unexpected(pe::ExponentTooLarge{std::to_string(o.value())});
  }
}

// Pass the same mode as was given to read_gb_poly, since the two wordings describe different rules
// for the same error.
std::string gb_read_text(const PolyExprError& error, GbRead how) {
  return how == GbRead::Equations ? equations_text(error) : certificate_text(error);
}

}  // namespace vortanix::groebner
