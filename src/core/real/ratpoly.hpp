#pragma once
// Exact sparse multivariate polynomials over the rationals, the working type
// of the positivity certificates. Variables are positions 0..n-1 of the
// caller's list; exponent vectors are ordered lexicographically.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/poly/groebner/gb_poly.hpp"

namespace vortanix {

// A GbPoly over n variables whose terms run in the lexicographic order of its
// map, with the conversions and queries of the certificate code; the
// arithmetic is GbPoly's.
class RatPoly {
 public:
  using Terms = std::map<Exponents, BigRat>;

  RatPoly() = default;
  explicit RatPoly(std::size_t n) { p_.n_vars = n; }

  // groebner::read_gb_poly's certificate reading; the error is its plain
  // text naming the first part that is not polynomial.
  static std::expected<RatPoly, std::string> from_expr(ExprId e, std::span<const ExprId> vars,
                                                       const ExprPool& pool);
  static RatPoly constant(std::size_t n, const BigRat& c);
  static RatPoly monomial(std::size_t n, Exponents e, const BigRat& c);
  static RatPoly sum_of_variable_squares(std::size_t n);
  static RatPoly one(std::size_t n);
  // Copies every entry as it is; the caller keeps the no-zero invariant.
  static RatPoly from_terms(std::size_t n, const Terms& terms);

  std::size_t n() const { return static_cast<std::size_t>(p_.n_vars); }
  const Terms& terms() const { return p_.terms; }
  const GbPoly& gb() const { return p_; }
  bool is_zero() const { return p_.is_zero(); }

  void add_term(const Exponents& e, const BigRat& c);
  static RatPoly add(const RatPoly& a, const RatPoly& b);
  static RatPoly sub(const RatPoly& a, const RatPoly& b);
  // GbPoly's product polled per row: the budget's size check with the
  // product's term bound, and the budget once per term of a. An exponent
  // past 32 bits throws groebner::ExponentOverflow.
  static RatPoly mul(const RatPoly& a, const RatPoly& b);
  // Square and multiply.
  static RatPoly pow(const RatPoly& a, std::uint32_t e);
  static RatPoly square(const RatPoly& a) { return mul(a, a); }
  RatPoly scale(const BigRat& c) const;

  BigRat coeff(const Exponents& e) const;
  BigRat eval(std::span<const BigRat> point) const;
  std::optional<BigRat> constant_value() const { return GbPoly::constant_value(p_); }
  std::uint32_t total_degree() const;
  std::uint32_t degree_in(std::size_t i) const { return GbPoly::degree_in(p_, i); }
  // (all terms share one total degree, that of the first term in ascending
  // order); (true, 0) for the zero polynomial.
  std::pair<bool, std::uint32_t> homogeneous_degree() const;
  // 1 for the zero polynomial.
  BigInt denominator_lcm() const;

  // "3*x^2*y + -1/2*y + 1": descending terms joined by " + ".
  std::string to_text(std::span<const std::string> names) const;
  // A parenthesised Lean 4 term of type ℝ.
  std::string to_lean(std::span<const std::string> names) const;
  ExprId to_expr(std::span<const ExprId> vars, const ExprPool& pool) const;

  friend bool operator==(const RatPoly& a, const RatPoly& b) { return a.p_ == b.p_; }

 private:
  explicit RatPoly(GbPoly p) : p_(std::move(p)) {}
  GbPoly p_;
};

namespace ratpoly {
std::string rational_text(const BigRat& q);
// An Integer node when the denominator is 1, else a Rational node.
ExprId rational_to_expr(const BigRat& q, const ExprPool& pool);
}  // namespace ratpoly

// A rational or one of the two infinities, with its text ("-oo", "+oo").
struct ExtendedRational {
  struct NegInfinity {
    bool operator==(const NegInfinity&) const = default;
  };
  struct PosInfinity {
    bool operator==(const PosInfinity&) const = default;
  };
  std::variant<BigRat, NegInfinity, PosInfinity> value;

  static ExtendedRational from_integer(std::int64_t v);
  std::string to_text() const;
  bool operator==(const ExtendedRational&) const = default;
};

namespace sos {
// How polynomial code in the given variables sees one node: the leaves it
// treats as generators are the Opaque ones.
struct TermView {
  struct Variable {};
  struct Opaque {};
  struct Operands {
    std::vector<ExprId> ids;
  };
  struct Power {
    ExprId base;
  };
  struct Number {};
  std::variant<Variable, Opaque, Operands, Power, Number> kind;
};
TermView term_view(ExprId e, std::span<const ExprId> vars, const ExprPool& pool);
}  // namespace sos

}  // namespace vortanix
