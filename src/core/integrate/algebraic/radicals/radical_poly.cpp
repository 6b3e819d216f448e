// The exponential case over y^n = c (n ≥ 3, c squarefree): (yʲ)' =
// (j/n)·(c'/c)·yʲ, so the equation splits into one equation over Q(x) per
// power of y.
#include <fmt/format.h>

#include "core/integrate/algebraic/radicals/radical_field.hpp"
#include "core/integrate/algebraic/radicals/delegate_common.hpp"
#include "core/integrate/risch/case_helpers.hpp"

namespace vortanix::exp_case {

// Solves y' + k·η'·y = r for one exponential term, one power of the radical at a time, and hands
// the assembled y to finish_term. A precondition that fails gives an empty outcome before any
// equation is solved.
DelegateOutcome radical_poly(const TermInput& in) {
  const ExprPool& pool = in.pool;
  auto cls = classify(in.r, in.x, pool);
  if (!cls || cls->n < 3 || cls->n > AlgField::kMaxRadicalIndex) return std::nullopt;
  const QList c = poly_rde::trim(cls->c);
  if (poly_rde::degree(c) < 1) return std::nullopt;
  const QList cd = dense::derivative(c);
  // gcd(c, c') is constant exactly when c is squarefree, so a repeated factor is declined here.
  if (poly_rde::degree(rational_rde::gcd(c, cd)) >= 1) return std::nullopt;
  auto field = AlgField::radical(cls->n, c);
  if (!field) return std::nullopt;
  const RadicalContext ctx{cls->n, c, *field, in.x, pool};
  auto e = expr_to_algfield(in.r, ctx);
  if (!e) return std::nullopt;

  const auto n = static_cast<std::int64_t>(cls->n);
  const RatFn f = k_times(in.deta, in.k);
  const ExprId c_expr = poly_rde::to_expr(c, in.x, pool);
  std::vector<ExprId> terms;
  for (std::size_t j = 0; j < e->size(); ++j) {
    const RatFn& ej = (*e)[j];
    if (ej.is_zero()) continue;
    const rational_rde::RdeOutcome s = [&] {
      // For j = 0 there is no c'/c term, so the coefficient is f alone and the polynomial solver
      // is enough.
      if (j == 0) return rational_rde::solve_polynomial(f.num, ej.num, ej.den);
      // f + (j/n)·c'/c is put over the common denominator n·c. With n = 3, j = 1, c = x² + 1 and f
      // = 1 the numerator is 3(x² + 1) + 2x and the denominator 3(x² + 1).
      const QList Fn =
          poly_rde::add(dense::scale(poly_rde::mul(f.num, c), BigRat(BigInt(n))),
                        dense::scale(cd, BigRat(BigInt(static_cast<std::int64_t>(j)))));
      return rational_rde::solve(Fn, dense::scale(c, BigRat(BigInt(n))), ej.num, ej.den);
    }();
    // A solver that gave up leaves the term undecided, whereas one component shown to have no
    // rational solution settles the whole term, because different powers of the radical cannot
    // make up for each other.
    if (s.declined())
      return undecided(fmt::format("the y^{} component of {}", j, term_subject(in)), *s.reason());
    if (s.decided())
      return no_solution(
          fmt::format("the Risch DE over ℚ(x)({}^(1/{})) for {} has no rational solution",
                      risch_case::show(pool, c_expr), n, term_subject(in)));
    if (poly_rde::trim(s.value().num).empty()) continue;
    const ExprId v = ratfn_to_expr(s.value().num, s.value().den, in.x, pool);
    if (j == 0) {
      terms.push_back(v);
    } else {
      const ExprId q = pool.number(BigRat(BigInt(static_cast<std::int64_t>(j)), BigInt(n)));
      terms.push_back(pool.mul({v, pool.pow(c_expr, q)}));
    }
  }
  const ExprId y = terms.empty()       ? pool.integer(0)
                   : terms.size() == 1 ? terms[0]
                                       : pool.add(std::move(terms));
  return finish_term(in, "risch_exp_radical_poly", y);
}

}  // namespace vortanix::exp_case
