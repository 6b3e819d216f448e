/*
 * Integrates f(x, y) with yⁿ = c(x), n ≥ 3, one power of y at a time. The integrand is turned into
 * coefficients of y⁰, y¹, …; the y⁰ part goes to the caller's rule integrator, and each other
 * nonzero one becomes a first-order linear equation over ℚ(x), whose solution times y^k is that
 * term's antiderivative. When c has repeated factors, c = Aⁿ·B is split once and a reduction is
 * built from it for each k, so the equation is posed for a smaller radical and its solution
 * converted back. A component that fails ends the whole call, and terms already collected are
 * dropped.
 */
#include "core/integrate/algebraic/radicals/simple_radical.hpp"

#include <fmt/format.h>

#include <optional>

#include "core/integrate/algebraic/radicals/radical_field.hpp"
#include "core/integrate/algebraic/curve/squarefree.hpp"
#include "core/integrate/risch/rde.hpp"
#include "core/integrate/risch/tower.hpp"
#include "core/kernel/display.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::algebraic {

namespace {
using Out = integrate::Outcome<Derivation>;

BigRat rat(std::uint64_t v) { return BigRat(BigInt(static_cast<long>(v))); }

// The radicals of one component, after the n-th powers are pulled out:
// y^k = A^k·D_k·w_k with w_k = B^(k/n)/D_k (all 1 for squarefree c).
struct Reduction {
  QList a_k{poly_rde::one()};  // A^k
  QList d_k{poly_rde::one()};  // D_k
  QList b{};                   // B; empty in the plain variant
};

// Holds c = aⁿ·b as products of squarefree factors only, with no place for a leading constant;
// this is why the caller lets in only a monic c.
struct GeneralSplit {
  QList a, b;
  std::vector<QList> b_factors;  // B = ∏ b_factors[j]^(j+1)
};

// c = A^n·B with B free of n-th powers; nothing past a size cap.
std::optional<GeneralSplit> split(const QList& c, std::uint64_t n) {
  // A factor of multiplicity e gives its (e / n)-th power to A and its (e mod n)-th power to B.
  // With n = 3 and c = x⁴·(x+1)², x has e = 4 and puts x in both A and B, while x+1 has e = 2 and
  // puts (x+1)² in B alone.
  GeneralSplit s{poly_rde::one(), poly_rde::one(), {}};
  const std::vector<QList> f = dense::squarefree_decomposition(c);
  for (std::size_t j = 0; j < f.size(); ++j) {
    const std::uint64_t e = j + 1;
    if (poly_rde::degree(f[j]) < 1) continue;
    if (e >= n) {
      auto p = rational_rde::pow(f[j], static_cast<std::uint32_t>(e / n));
      if (!p) return std::nullopt;
      s.a = poly_rde::mul(s.a, *p);
    }
    if (e % n != 0) {
      auto p = rational_rde::pow(f[j], static_cast<std::uint32_t>(e % n));
      if (!p) return std::nullopt;
      s.b = poly_rde::mul(s.b, *p);
    }
  }
  // B is decomposed afresh because multiplicities merge modulo n: for n = 3, factors of
  // multiplicity 1 and 4 in c both have multiplicity 1 in B, so the indices of f no longer fit.
  s.b_factors = dense::squarefree_decomposition(s.b);
  return s;
}

// D_k takes the whole powers out of B^(k/n): a factor of multiplicity m enters with exponent
// floor(k·m/n). For n = 3, k = 2 and B = x·(x+1)², x gives floor(2/3) = 0 and x+1 gives floor(4/3)
// = 1, so D_2 = x+1 and w_2 = x^(2/3)·(x+1)^(1/3).
std::optional<Reduction> reduction(const GeneralSplit& s, std::uint64_t n, std::uint64_t k) {
  Reduction r;
  r.b = s.b;
  auto ak = rational_rde::pow(s.a, static_cast<std::uint32_t>(k));
  if (!ak) return std::nullopt;
  r.a_k = std::move(*ak);
  for (std::size_t j = 0; j < s.b_factors.size(); ++j) {
    const std::uint64_t e = k * (j + 1) / n;
    if (e == 0 || poly_rde::degree(s.b_factors[j]) < 1) continue;
    auto p = rational_rde::pow(s.b_factors[j], static_cast<std::uint32_t>(e));
    if (!p) return std::nullopt;
    r.d_k = poly_rde::mul(r.d_k, *p);
  }
  return r;
}

std::string display(ExprId e, const ExprPool& pool) { return ExprDisplay{pool, e}.to_string(); }

}  // namespace

integrate::Outcome<Derivation> simple_radical_risch(ExprId integrand, ExprId var,
                                                    const ExprPool& pool,
                                                    const RuleIntegrator& rules) {
  auto cls = exp_case::classify(integrand, var, pool);
  if (!cls || cls->n < 3) return Out::decline();
  const std::uint64_t n = cls->n;
  const QList c = poly_rde::trim(cls->c);
  if (poly_rde::degree(c) < 1) return Out::decline();
  const QList dc = dense::derivative(c);
  // Over ℚ, c is squarefree exactly when it shares no factor with its derivative.
  const bool plain = poly_rde::degree(rational_rde::gcd(c, dc)) < 1;
  std::optional<GeneralSplit> gs;
  if (!plain) {
    if (!(c.back() == BigRat(BigInt(1)))) return Out::decline();
    gs = split(c, n);
    if (!gs) return Out::decline();
  }
  auto field = AlgField::radical(n, c);
  if (!field) return Out::decline();
  const exp_case::RadicalContext ctx{n, c, *field, var, pool};
  auto elem = exp_case::expr_to_algfield(integrand, ctx);
  if (!elem) return Out::decline();

  std::vector<RewriteStep> steps;
  std::vector<ExprId> terms;
  const ExprId c_expr = poly_rde::to_expr(c, var, pool);
  for (std::uint64_t k = 0; k < elem->size(); ++k) {
    const RatFn& f = (*elem)[k];
    if (f.is_zero()) continue;
    Reduction red;
    if (!plain) {
      auto r = reduction(*gs, n, k);
      if (!r) return Out::decline();
      red = std::move(*r);
    }
    // The component's numerator with the pulled-out factors: G = N·A^k·D_k.
    const QList g = poly_rde::mul(f.num, poly_rde::mul(red.a_k, red.d_k));
    // At k = 0 both A^k and D_k are 1, so g is just the component's own numerator.
    if (k == 0) {
      auto F = rules(exp_case::ratfn_to_expr(g, f.den, var, pool), var, pool, steps);
      if (!F) return integrate::failed<Derivation>(std::move(F.error()));
      terms.push_back(*F);
      continue;
    }
    // The logarithmic derivative of the component's radical, as num/den.
    QList coef_num, coef_den;
    if (plain) {
      coef_num = dense::scale(dc, rat(k));
      coef_den = dense::scale(c, rat(n));
    } else {
      // From w = B^(k/n)/D follows w′/w = k·B′/(n·B) − D′/D, put here over the common denominator
      // n·B·D.
      const QList db = dense::derivative(red.b);
      coef_num =
          rational_rde::sub(dense::scale(poly_rde::mul(db, red.d_k), rat(k)),
                            dense::scale(poly_rde::mul(red.b, dense::derivative(red.d_k)), rat(n)));
      coef_den = dense::scale(poly_rde::mul(red.b, red.d_k), rat(n));
    }
    auto h = rational_rde::solve(coef_num, coef_den, g, f.den);
    // A decline means the solver could not tell, so it must stay apart from the proof of no
    // solution handled next.
    if (h.declined()) {
      return Out::decline(simple_radical_risch::rde_undecided(*h.reason(), integrand, pool));
    }
    if (h.decided()) {
      return Out::verdict(integrate_error::NonElementary{fmt::format(
          "∫ {} dx: the Risch differential equation over ℚ(x) for a simple-radical component "
          "has no rational solution",
          display(integrand, pool))});
    }
    const QList p = poly_rde::trim(h.value().num);
    if (p.empty()) continue;
    // The solution h belongs to w_k, and w_k = y^k/(A^k·D_k), so the pulled-out factors return in
    // the denominator before c^(k/n) is attached.
    const QList q = poly_rde::mul(h.value().den, poly_rde::mul(red.a_k, red.d_k));
    // k/n interned exactly: n may pass the 32-bit constructor.
    const ExprId exponent =
        pool.rational_big(BigInt(static_cast<long>(k)), BigInt(static_cast<long>(n)));
    terms.push_back(
        pool.mul({exp_case::ratfn_to_expr(p, q, var, pool), pool.pow(c_expr, exponent)}));
  }
  const ExprId sum = terms.empty()       ? pool.integer(0)
                     : terms.size() == 1 ? terms[0]
                                         : pool.add(terms);
  Derivation simp = simplify::simplify(sum, pool);
  for (RewriteStep& s : simp.steps) steps.push_back(std::move(s));
  steps.push_back(RewriteStep{
      {}, plain ? "simple_radical_risch" : "simple_radical_risch_general", integrand, simp.value});
  return Out::answer(Derivation{simp.value, std::move(steps)});
}

}  // namespace vortanix::algebraic

namespace vortanix::simple_radical_risch {

IntegrateError rde_undecided(const IntegrateError& why, ExprId integrand, const ExprPool& pool) {
  return integrate_error::NotImplemented{fmt::format(
      "∫ {} dx: the Risch differential equation for a simple-radical component could not be "
      "decided: {}",
      ExprDisplay{pool, integrand}.to_string(), why.text())};
}

}  // namespace vortanix::simple_radical_risch
