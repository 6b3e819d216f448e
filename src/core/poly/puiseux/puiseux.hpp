#pragma once
// Puiseux expansions of curves F(x, y) = 0 with rational coefficients: the
// branches y(x) = c1·x^e1 + c2·x^e2 + … (0 ≤ e1 < e2 < …) at a point of the
// x-line, with rational coefficients or in number fields Q[t]/(m) that the
// search extends as it needs, by the Newton–Puiseux method.
//
// Stops: the entries that return Result report a budget or cancellation stop
// as the BudgetError, never as a shorter list. The helpers and recursions that
// return plain values throw budget::Stop instead (catch_stop turns it into
// the error), so no stop inside the number-field gcd or division is ever read
// as "no root" or "no factor".
#include <compare>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/budget/budget_error.hpp"
#include "core/kernel/number.hpp"
#include "core/poly/dense/kpoly.hpp"
#include "core/poly/dense/number_field.hpp"

namespace vortanix::puiseux {

// Dense over Q, constant first; may end in zeros unless said otherwise.
using RatPoly = QList;
// An element of K = Q[t]/(m): a rational list in t reduced modulo m.
using FieldElem = QList;

template <class T>
using Result = std::expected<T, BudgetError>;

// One term of the input F; readers add equal exponent pairs and drop zeros.
struct BivariateTerm {
  std::uint32_t x_exp = 0;
  std::uint32_t y_exp = 0;
  BigRat coeff;
};

// A monomial of a working polynomial: the x-exponent is rational because
// the substitution y = x^gamma·(c + y) moves terms by rational amounts.
struct BiKey {
  BigRat x_exp;
  std::uint32_t y_exp = 0;
  friend bool operator==(const BiKey&, const BiKey&) = default;
  friend std::strong_ordering operator<=>(const BiKey&, const BiKey&) = default;
};
// A key to look up without building one.
struct BiKeyView {
  const BigRat& x_exp;
  std::uint32_t y_exp;
};
struct BiKeyLess {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    if (const int c = mpq_cmp(a.x_exp.raw(), b.x_exp.raw()); c != 0) return c < 0;
    return a.y_exp < b.y_exp;
  }
};
// Keys ascending by x-exponent, then y-exponent; no zero values.
using RatBivariate = std::map<BiKey, BigRat, BiKeyLess>;
using FieldBivariate = std::map<BiKey, FieldElem, BiKeyLess>;

// Lowers every x-exponent of g by v. The order is unchanged, so the nodes
// move over with their keys rewritten.
template <class Bivariate>
void lower_x_exponents(Bivariate& g, const BigRat& v) {
  Bivariate out;
  while (!g.empty()) {
    auto node = g.extract(g.begin());
    node.key().x_exp -= v;
    out.insert(out.end(), std::move(node));
  }
  g = std::move(out);
}

template <class C>
struct Term {
  BigRat exp;
  C coeff;
  friend bool operator==(const Term&, const Term&) = default;
};
using RatTerm = Term<BigRat>;
using FieldTerm = Term<FieldElem>;

// One recursion result: exact when the terms solve the equation exactly.
template <class C>
struct Branch {
  std::vector<Term<C>> terms;
  bool exact = false;
};
using RatBranch = Branch<BigRat>;
using FieldBranch = Branch<FieldElem>;

struct NewtonEdge {
  BigRat gamma;               // > 0: the x-order of the next term
  std::vector<BiKey> points;  // the input points on the edge, in input order
};

// A branch of the recursion that opens extensions: its own coefficient field
// and the image there of the generator of the field the recursion started in.
struct FieldPuiseuxBranch {
  RatPoly modulus;
  FieldElem generator_image;
  std::vector<FieldTerm> terms;
  std::uint64_t degree = 1;
  bool exact = false;
};

struct RatPuiseuxExpansion {
  std::vector<RatTerm> terms;  // by exponent
  std::uint64_t ramification = 1;
  std::optional<BigRat> order;  // absent when exact
};

struct PuiseuxExpansion {
  std::vector<FieldTerm> terms;
  std::optional<RatPoly> modulus;  // absent: rational, one-element coefficients
  std::uint64_t degree = 1;
  std::uint64_t ramification = 1;
  std::optional<BigRat> order;
};

struct ExtendedPuiseuxExpansion {
  PuiseuxExpansion expansion;
  RatPoly branch_modulus;  // the field of the coefficients, as the recursion built it
};

// `missed`: the roots left outside the working field, whose branches are absent.
struct FieldExpansions {
  std::vector<PuiseuxExpansion> expansions;
  std::uint64_t missed = 0;
};
struct ExtendedExpansions {
  std::vector<ExtendedPuiseuxExpansion> expansions;
  std::uint64_t missed = 0;
};
struct FieldRoots {
  std::vector<FieldElem> roots;
  std::uint64_t missed = 0;
};
template <class B>
struct Branches {
  std::vector<B> branches;
  std::uint64_t missed = 0;
};

struct RationalFactor {
  RatPoly factor;  // monic
  std::uint64_t degree = 0;
};
struct FieldFactor {
  KPoly factor;  // monic over K
  std::uint64_t degree = 0;
};
struct FieldFactorization {
  std::vector<FieldElem> roots;
  std::vector<FieldFactor> factors;  // degree ≥ 2
};

// K(beta) = Q[z]/(modulus); theta the image of K's generator, beta a root of f.
struct PrimitiveExtension {
  RatPoly modulus;
  FieldElem theta;
  FieldElem beta;
};

// ------------------------------------------------------------ rational helpers
// Plain values; a stop is thrown as budget::Stop.

// C(n, k); 0 for k > n. A result past the size cap is a stop.
BigInt binomial(std::uint32_t n, std::uint32_t k);
// The positive divisors of |n| (from its prime factorisation): each d with
// d² ≤ |n| ascending, each followed by |n|/d unless equal. (1) for |n| ≤ 1.
std::vector<BigInt> divisors(const BigInt& n);
// The distinct rational roots: 0 first when x divides f, then the others in
// the order of the candidates ±p/q, p and q running over divisors().
std::vector<BigRat> rational_roots(const RatPoly& f);
// The distinct monic irreducible factors over Q other than powers of the
// variable, each with its degree, in the factoriser's order.
std::vector<RationalFactor> factor_rational_poly(const RatPoly& f);
RatPoly dense_rational_from_degree_map(const std::map<std::uint32_t, BigRat>& m);
// p(theta) in K, by Horner's rule.
FieldElem eval_in_field(const NumberField& k, const RatPoly& p, const FieldElem& theta);

// The lcm of the exponent denominators. A value past 64 bits is an internal
// fault: a true branch never ramifies beyond the y-degree of its curve.
std::uint64_t ramification_of(std::span<const RatTerm> terms);
std::uint64_t ramification_of(std::span<const FieldTerm> terms);
// Drops zero coefficients (and, when truncated, exponents ≥ n), sorts by
// exponent (stably), and sets ramification and order.
RatPuiseuxExpansion finish_rational(std::vector<RatTerm> terms, bool exact, const BigRat& n);
PuiseuxExpansion finish_expansion(std::optional<RatPoly> modulus, std::uint64_t degree,
                                  std::vector<FieldTerm> terms, bool exact, const BigRat& n);

// ------------------------------------------------------------ Newton polygon

// The edges of the lower Newton polygon falling to the right (gamma > 0),
// left to right, each with the input points on it.
std::vector<NewtonEdge> newton_polygon(std::span<const BiKey> points);

// ------------------------------------------------------------ rational expansions

// The branches at x = 0 whose coefficients are all rational, below order n.
Result<std::vector<RatPuiseuxExpansion>> rational_branches(std::span<const BivariateTerm> f,
                                                           std::uint32_t n);
// The same at x = c, in powers of (x − c).
Result<std::vector<RatPuiseuxExpansion>> shift_variable(std::span<const BivariateTerm> f,
                                                        const BigRat& c, std::uint32_t n);
// The name the algebraic-function integration calls shift_variable by.
inline Result<std::vector<RatPuiseuxExpansion>> expand_at_point(std::span<const BivariateTerm> f,
                                                                const BigRat& c, std::uint32_t n) {
  return shift_variable(f, c, n);
}

// The branches y → 0 of G(x, y) = 0 below the remaining order rho; depth
// beyond 64 cuts a branch.
std::vector<RatBranch> recurse_rational(const RatBivariate& g, const BigRat& rho,
                                        std::uint32_t depth);
// x^(−v)·G(x, x^gamma·(c + y)), v making the least x-exponent 0.
RatBivariate substitute_slope_rational(const RatBivariate& g, const BigRat& gamma, const BigRat& c);
RatBivariate shift_y_rational(const RatBivariate& g, const BigRat& r);
void drop_least_x_power_rational(RatBivariate& g);
// F as a working polynomial: equal pairs added, zeros dropped.
RatBivariate rat_bivariate(std::span<const BivariateTerm> f);

// ------------------------------------------------------------ field transforms

FieldBivariate shift_x_into_field(const NumberField& k, std::span<const BivariateTerm> f,
                                  const FieldElem& alpha);
FieldBivariate shift_y_in_field(const NumberField& k, const FieldBivariate& g, const FieldElem& c);
// x^(−v)·G(x, x^gamma·(c + y)); gamma may be 0 (a plain shift with the least
// x-power removed).
FieldBivariate substitute_slope(const NumberField& k, const FieldBivariate& g, const BigRat& gamma,
                                const FieldElem& c);
void drop_least_x_power(FieldBivariate& g);
FieldElem field_pow(const NumberField& k, const FieldElem& b, std::uint32_t n);
// G's coefficients, polynomials in the old generator, evaluated at theta in K'.
FieldBivariate embed_map_coefficients(const NumberField& k_new, const FieldBivariate& g,
                                      const FieldElem& theta);
KPoly dense_from_degree_map(const NumberField& k, const std::map<std::uint32_t, FieldElem>& m);

// ------------------------------------------------------------ factoring over K

// The roots of f in K (0 first when x divides f) and its monic irreducible
// factors over K of degree ≥ 2, by the squarefree norm of a shift.
Result<FieldFactorization> factor_in_field(const NumberField& k, const KPoly& f);
// Res_t(m(t), g(x, t)), trimmed: the norm of g from K to Q for monic m.
Result<RatPoly> norm_poly(const NumberField& k, const KPoly& g);
// A mod B, trimmed; B must be nonzero.
RatPoly rat_poly_rem(const RatPoly& a, const RatPoly& b);
KPoly taylor_shift_in_field(const NumberField& k, const KPoly& f, const FieldElem& c);

// The roots of f in K and how many roots lie outside it.
Result<FieldRoots> roots_in_field(const NumberField& k, const KPoly& f);

// K(beta) for a root beta of f, irreducible over K, as a simple extension of
// degree (deg m)·(deg f) ≤ 16 with primitive element alpha + k·beta, k ≤ 8.
// Absent when none is found or the degree is out of bounds.
Result<std::optional<PrimitiveExtension>> primitive_extension(const NumberField& k, const KPoly& f);
// Gauss–Jordan over Q: x with Σ x_k·columns[k] = b; absent when singular.
std::optional<std::vector<BigRat>> rat_solve(const std::vector<std::vector<BigRat>>& columns,
                                             const std::vector<BigRat>& b, std::size_t n);

// ------------------------------------------------------------ recursions over K

// Branches with every coefficient in K; roots outside K are counted.
Branches<FieldBranch> recurse_in_field(const NumberField& k, const FieldBivariate& g,
                                       const BigRat& rho, std::uint32_t depth);
// Branches that open extensions where a coefficient needs one.
Branches<FieldPuiseuxBranch> recurse_with_extensions(const NumberField& k, const FieldBivariate& g,
                                                     const BigRat& rho, std::uint32_t depth,
                                                     std::uint64_t degree);

// ------------------------------------------------------------ entries over fields

// Expansions at a root alpha of m (constant first, as the caller holds it),
// every coefficient in Q(alpha); a rational point is expanded over Q.
Result<FieldExpansions> expand_in_field(std::span<const BivariateTerm> f, const RatPoly& m,
                                        std::uint32_t n);
// The same with extensions opened as needed.
Result<ExtendedExpansions> expand(std::span<const BivariateTerm> f, const RatPoly& m,
                                  std::uint32_t n);
// Every finite branch at x = 0: the rational ones, then those needing an
// algebraic coefficient, conjugates listed once.
Result<std::vector<PuiseuxExpansion>> expand_at_origin(std::span<const BivariateTerm> f,
                                                       std::uint32_t n);
// The branches below a rational prefix (of at most 65 terms, the rational
// recursion's own bound) that need an algebraic coefficient.
std::vector<PuiseuxExpansion> recurse_algebraic(const RatBivariate& g, const BigRat& rho,
                                                const std::vector<RatTerm>& prefix);

}  // namespace vortanix::puiseux
