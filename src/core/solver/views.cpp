/*
 * Translates between pool expressions and the exact numbers and polynomials the solver works with.
 * In one direction it classifies a single node, evaluates constant expressions over Q and
 * recognises some zeros by shape; in the other it builds expression nodes from rationals and from
 * the coefficients of a polynomial. The evaluators recurse over operands and answer "nothing" or
 * false for whatever they cannot decide, so a negative answer proves nothing about the value.
 */
#include "core/solver/views.hpp"

#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/visit.hpp"

namespace vortanix::solver {

// Operands are returned as ids, so descending is up to the caller. A listed symbol becomes its
// position in `variables`, the first one if it is repeated; other symbols keep their name. For a
// function only the head's name is kept, not its arguments.
NodeView symbol_value(const ExprPool& pool, ExprId e, std::span<const ExprId> variables) {
  return visit(
      pool, e,
      [&](const view::Symbol& s) -> NodeView {
        auto it = std::find(variables.begin(), variables.end(), e);
        if (it != variables.end())
          return node_view::Var{static_cast<std::size_t>(it - variables.begin())};
        return node_view::Symbol{std::string(s.name)};
      },
      [](const view::Integer& i) -> NodeView { return node_view::Integer{i.value}; },
      [](const view::Rational& r) -> NodeView { return node_view::Rational{r.value}; },
      [](const view::Float& f) -> NodeView {
        return node_view::Float{f.value.to_double(MPFR_RNDN)};
      },
      [](const view::Add& a) -> NodeView {
        return node_view::Add{std::vector<ExprId>(a.terms.begin(), a.terms.end())};
      },
      [](const view::Mul& m) -> NodeView {
        return node_view::Mul{std::vector<ExprId>(m.factors.begin(), m.factors.end())};
      },
      [](const view::Pow& p) -> NodeView { return node_view::Pow{p.base, p.exp}; },
      [](const view::Func& f) -> NodeView { return node_view::Func{std::string(f.head.name())}; },
      [](const auto&) -> NodeView { return node_view::Other{}; });
}

namespace {
// v^x for x >= 0, numerator and denominator separately, after the size check.
BigRat power(const BigRat& v, std::uint32_t x) {
  // The estimate is made before the power is formed, since a short expression can denote a huge
  // number: 10 bits to the power 1000 counts as 10000. The floor of 1 keeps the estimate from
  // being zero for a zero-length base.
  budget::poll_size(std::max<std::uint64_t>(v.bit_length(), 1) * x);
  BigInt num, den;
  mpz_pow_ui(num.raw(), mpq_numref(v.raw()), x);
  mpz_pow_ui(den.raw(), mpq_denref(v.raw()), x);
  return BigRat(num, den);
}
}  // namespace

// One operand without an exact value makes the whole result empty, so 0·x gives nothing rather
// than 0, and so does √4, since functions are not evaluated. For 2⁻² + 3/4 the power gives 1/4 and
// the sum 1.
std::optional<BigRat> expr_to_rational(ExprId e, const ExprPool& pool) {
  using R = std::optional<BigRat>;
  return visit(
      pool, e, [](const view::Integer& i) -> R { return BigRat(i.value); },
      [](const view::Rational& r) -> R { return r.value; },
      [&](const view::Add& a) -> R {
        BigRat sum;
        for (ExprId t : a.terms) {
          auto v = expr_to_rational(t, pool);
          if (!v) return std::nullopt;
          sum += *v;
        }
        return sum;
      },
      [&](const view::Mul& m) -> R {
        BigRat prod(BigInt(1));
        for (ExprId t : m.factors) {
          auto v = expr_to_rational(t, pool);
          if (!v) return std::nullopt;
          prod *= *v;
        }
        return prod;
      },
      [&](const view::Pow& p) -> R {
        const BigInt* xi = pool.integer_view(p.exp);
        if (xi == nullptr || !xi->fits_i64()) return std::nullopt;
        const std::int64_t k = xi->to_i64();
        // The range keeps both k and −k within uint32: the lowest value, −2³¹, negates to 2³¹,
        // which still fits.
        if (k < -(std::int64_t{1} << 31) || k >= (std::int64_t{1} << 31)) return std::nullopt;
        auto v = expr_to_rational(p.base, pool);
        if (!v) return std::nullopt;
        if (k >= 0) return power(*v, static_cast<std::uint32_t>(k));
        // Zero to a negative power has no value; this must come before the division below.
        if (v->is_zero()) return std::nullopt;
        return BigRat(BigInt(1)) / power(*v, static_cast<std::uint32_t>(-k));
      },
      [](const auto&) -> R { return std::nullopt; });
}

// Looks at shape only: a sum counts when each term is itself zero, so 1 + (-1) does not, and
// products are not examined at all. A power needs a positive integer exponent, which keeps 0⁰ and
// 0⁻¹ out.
bool is_syntactic_zero(ExprId e, const ExprPool& pool) {
  return visit(
      pool, e, [](const view::Integer& i) { return i.value.is_zero(); },
      [](const view::Rational& r) { return r.value.is_zero(); },
      [&](const view::Add& a) {
        return std::all_of(a.terms.begin(), a.terms.end(),
                           [&](ExprId t) { return is_syntactic_zero(t, pool); });
      },
      [&](const view::Pow& p) {
        const BigInt* xi = pool.integer_view(p.exp);
        return xi != nullptr && xi->sign() > 0 && is_syntactic_zero(p.base, pool);
      },
      [&](const view::Func& f) {
        return f.head == fn::sqrt() && f.args.size() == 1 && is_syntactic_zero(f.args[0], pool);
      },
      [](const auto&) { return false; });
}

ExprId rational_to_expr(const BigRat& q, const ExprPool& pool) {
  if (q.is_integer()) return pool.integer_big(q.num());
  return pool.rational_of(q);
}

// Reads p as a polynomial in variable k and builds the coefficient of its j-th power, with
// assigned values put in and the other variables left as symbols. For 3x²y + 2x − 5 with k at x
// and y given 4, j = 2 yields 3·4, j = 1 yields 2 and j = 0 yields −5.
ExprId coefficient_expr(const GbPoly& p, std::size_t k, std::uint32_t j,
                        std::span<const ExprId> variables, const PartialAssignment& values,
                        const ExprPool& pool) {
  std::vector<ExprId> terms;
  const BigRat one(BigInt(1));
  for (const auto& [e, c] : p.terms) {
    // An exponent vector may be shorter than k; a missing entry means exponent 0.
    const std::uint32_t ek = k < e.size() ? e[k] : 0;
    if (ek != j) continue;
    std::vector<ExprId> factors;
    if (c != one) factors.push_back(rational_to_expr(c, pool));
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (i == k || e[i] == 0) continue;
      if (i >= variables.size()) internal_fault("coefficient_expr: variable index out of range");
      const ExprId v = i < values.size() && values[i] ? *values[i] : variables[i];
      factors.push_back(e[i] == 1 ? v : pool.pow(v, pool.integer_i64(e[i])));
    }
    // A coefficient of 1 was left out above, so a term with no other factor has to be written as 1
    // here.
    if (factors.empty()) {
      terms.push_back(pool.integer(1));
    } else if (factors.size() == 1) {
      terms.push_back(factors.front());
    } else {
      terms.push_back(pool.mul(std::move(factors)));
    }
  }
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms.front();
  return pool.add(std::move(terms));
}

ExprId neg_expr(ExprId a, const ExprPool& pool) { return pool.mul({pool.integer(-1), a}); }

// The divisor is not checked: a zero b builds 0⁻¹, which expr_to_rational refuses to evaluate.
ExprId div_expr(ExprId a, ExprId b, const ExprPool& pool) {
  return pool.mul({a, pool.pow(b, pool.integer(-1))});
}

ExprId imaginary_unit_symbol(const ExprPool& pool) {
  return pool.symbol("ImagUnit", Domain::Complex, true);
}

std::pair<BigInt, BigInt> div_rem_euclid(const BigInt& a, const BigInt& b) {
  if (b.is_zero()) internal_fault("division by zero");
  BigInt q, r;
  // The rounding direction follows the sign of b so that the remainder is never negative: −7 by 3
  // floors to −3 with remainder 2, and −7 by −3 rounds up to 3, again with remainder 2.
  if (b.sign() > 0) {
    mpz_fdiv_qr(q.raw(), r.raw(), a.raw(), b.raw());
  } else {
    mpz_cdiv_qr(q.raw(), r.raw(), a.raw(), b.raw());
  }
  return {std::move(q), std::move(r)};
}

// b must divide a: mpz_divexact gives a correct quotient only then, and a remainder is not
// detected here.
BigInt div_exact(const BigInt& a, const BigInt& b) {
  if (b.is_zero()) internal_fault("division by zero");
  BigInt q;
  mpz_divexact(q.raw(), a.raw(), b.raw());
  return q;
}

}  // namespace vortanix::solver
