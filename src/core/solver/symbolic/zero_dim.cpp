/*
 * Solves a polynomial system by turning its equations into polynomials over the solve variables
 * followed by the parameters, computing a lex Gröbner basis, and assigning one variable at a time.
 * Each step looks for a basis polynomial with a single unassigned solve variable, applies the
 * linear or quadratic formula, and branches the partial assignment once per root. Leading
 * coefficients that depend on parameters may be accepted under an assumption, which is recorded in
 * the caller's Hypotheses. Finished tuples are checked against the equations as read, not against
 * the basis. If that gives no answer, a regular chain split from the basis is tried, and after
 * that the basis itself is returned.
 */
#include "core/solver/symbolic/zero_dim.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/groebner/groebner.hpp"
#include "core/poly/mpoly.hpp"
#include "core/poly/groebner/gb_read.hpp"
#include "core/solver/regular_chains.hpp"
#include "core/solver/symbolic/complex_ball.hpp"
#include "core/solver/views.hpp"

namespace vortanix::solver {

namespace {

// The two tests complement each other: 1 + (-1) is found only by exact evaluation, √0 only by the
// syntactic walk. False means "not shown to be zero", not "non-zero".
bool is_zero_value(ExprId e, const ExprPool& pool) {
  if (is_syntactic_zero(e, pool)) return true;
  auto q = expr_to_rational(e, pool);
  return q && q->is_zero();
}

// A polynomial ready to be solved for `var`. `coefficients[j]` multiplies var^j, so the last entry
// is the leading one; `hypothesis` says that entry is only assumed non-zero.
struct Pivot {
  std::size_t var = 0;
  std::uint32_t degree = 0;
  std::vector<ExprId> coefficients;
  bool hypothesis = false;
};

// Fixed values for the parameters, of both signs: a coefficient that is a
// non-zero rational function of them is non-zero at all of these points
// unless one happens to be a root of it.
constexpr std::array<std::array<std::int32_t, 2>, 3> kProbe = {{{13, 7}, {-29, 17}, {41, 23}}};

// The shift of 5/11 per slot gives the parameters of one probe distinct values, so a difference
// such as a − b does not vanish there. Slot 1 of point 0 gets 13/7 + 5/11 = 178/77.
BigRat probe_value(std::size_t point, std::size_t slot) {
  const auto [n, d] = kProbe[point];
  return BigRat(BigInt(n), BigInt(d)) + BigRat(BigInt(static_cast<std::int64_t>(slot) * 5), BigInt(11));
}

// Whether the leading coefficient can serve: nullopt skips the polynomial,
// otherwise the flag says whether it stands on the hypothesis c ≠ 0.
std::optional<bool> accept_leading(ExprId c, std::span<const ExprId> params, const ExprPool& pool) {
  if (auto q = expr_to_rational(c, pool)) {
    if (q->is_zero()) return std::nullopt;
    return false;
  }
  // With no values seeded, evaluation succeeds only for a coefficient free of parameters; the
  // Symbolic failure is what leads to the probes below.
  BallMemo memo;
  auto b = eval_complex_ball(c, memo, pool);
  if (!b) {
    if (b.error() != EvalFailure::Symbolic) return std::nullopt;
    // Symbolic in the parameters: a hypothesis only when the coefficient is
    // shown non-zero at every probe. One that vanishes at some probe is the
    // zero it looks like (0·(b + b²)⁻¹), or vanishes on a whole region
    // (a − √(a²) for a > 0), where the roots built on it would be wrong or
    // miss solutions; skipping it at worst leaves the system unsolved.
    for (std::size_t point = 0; point < kProbe.size(); ++point) {
      BallMemo seeded;
      for (std::size_t j = 0; j < params.size(); ++j)
        seeded.emplace(params[j], ComplexBall::from_rational(probe_value(point, j)));
      auto at = eval_complex_ball(c, seeded, pool);
      // A ball excludes zero as soon as one of its two parts does: for the value i the real part
      // contains 0 but the imaginary part does not, so it counts as non-zero.
      if (!at || !at->is_finite() || (at->re.contains_zero() && at->im.contains_zero()))
        return std::nullopt;
    }
    return true;
  }
  // A constant whose ball still touches zero is undecided, and dividing by it could be dividing by
  // zero, so the polynomial is skipped.
  if (b->re.contains_zero() && b->im.contains_zero()) return std::nullopt;
  return false;
}

// `high_degree` is the smallest degree above 2 seen among polynomials in one unknown;
// back_substitute reads it only when there is no pivot.
struct Search {
  std::optional<Pivot> pivot;
  std::optional<std::uint32_t> high_degree;
};

// Scans the whole basis for the polynomial of lowest degree in exactly one unassigned solve
// variable. Indices from f on are parameters and do not count as unknowns, so they may appear in
// the coefficients.
Search find_pivot(std::span<const GbPoly> basis, std::span<const ExprId> variables, std::size_t f,
                  const Assignment& t, const ExprPool& pool) {
  Search s;
  for (const GbPoly& p : basis) {
    budget::poll();
    std::optional<std::size_t> k;
    bool several = false;
    for (std::size_t i = 0; i < f && !several; ++i) {
      if (t[i]) continue;
      if (GbPoly::degree_in(p, i) == 0) continue;
      if (k) several = true;
      k = i;
    }
    if (!k || several) continue;
    const std::uint32_t d = GbPoly::degree_in(p, *k);
    if (d == 0) continue;
    if (d > 2) {
      s.high_degree = s.high_degree ? std::min(*s.high_degree, d) : d;
      continue;
    }
    // Only a lower degree replaces the pivot held: a linear polynomial displaces a quadratic one,
    // and among equals the first stays.
    if (s.pivot && s.pivot->degree <= d) continue;
    std::vector<ExprId> c;
    for (std::uint32_t j = 0; j <= d; ++j)
      c.push_back(coefficient_expr(p, *k, j, variables, t, pool));
    // The degree was read from the exponents before values went in, so the leading coefficient can
    // now be zero: y·x − 1 with y = 0 is rejected here.
    auto accepted = accept_leading(c[d], variables.subspan(f), pool);
    if (!accepted) continue;
    s.pivot = Pivot{*k, d, std::move(c), *accepted};
  }
  return s;
}

// Applies the formula of the highest coefficient not shown to be zero. For x² − 3x + 2 the
// coefficients are {2, -3, 1}, the discriminant is 9 − 8 = 1 and the roots are (3 ± √1)/2, that is
// 2 and 1, left unevaluated by this code.
std::vector<ExprId> roots_of(const Pivot& pv, const ExprPool& pool) {
  const auto& c = pv.coefficients;
  std::uint32_t e = 0;
  for (std::uint32_t j = 0; j <= pv.degree; ++j)
    if (!is_zero_value(c[j], pool)) e = j;
  if (e == 0) return {};
  if (e == 1) return {div_expr(neg_expr(c[0], pool), c[1], pool)};
  const ExprId two = pool.integer(2), four = pool.integer(4);
  const ExprId disc = pool.add({pool.pow(c[1], two), neg_expr(pool.mul({four, c[2], c[0]}), pool)});
  const ExprId den = pool.mul({two, c[2]});
  // A discriminant shown to be zero gives the double root once; otherwise the same tuple would be
  // carried on twice.
  if (is_zero_value(disc, pool)) return {div_expr(neg_expr(c[1], pool), den, pool)};
  const ExprId s = pool.func("sqrt", {disc});
  const ExprId minus_b = neg_expr(c[1], pool);
  return {div_expr(pool.add({minus_b, s}), den, pool),
          div_expr(pool.add({minus_b, neg_expr(s, pool)}), den, pool)};
}

// Gives nullopt both for a result without tuples and when verify_solutions returns nothing, so
// callers must handle Failed and NoSolutions before calling it if they need them.
std::optional<solve_outcome::Solutions> verified(const BackSubstitution& b,
                                                 std::span<const GbPoly> equations,
                                                 std::uint64_t n, const ExprPool& pool) {
  auto* t = std::get_if<back_substitution::Tuples>(&b);
  if (t == nullptr) return std::nullopt;
  solve_outcome::Solutions out;
  auto v = verify_solutions(t->tuples, equations, n, pool, &out.balls);
  if (!v) return std::nullopt;
  out.tuples = std::move(*v);
  return out;
}

}  // namespace

std::vector<SideCondition> Hypotheses::conditions() const {
  std::vector<SideCondition> out;
  for (ExprId e : nonzero_) out.push_back(SideCondition::non_zero(e));
  return out;
}

void Hypotheses::note_nonzero(ExprId expr) {
  if (std::find(nonzero_.begin(), nonzero_.end(), expr) == nonzero_.end())
    nonzero_.push_back(expr);
}

std::vector<ExprId> collect_parameters(std::span<const ExprId> equations,
                                       std::span<const ExprId> vars, const ExprPool& pool) {
  std::set<ExprId> symbols;
  for (ExprId e : equations) multipoly::free_symbols_into(e, pool, symbols);
  std::vector<ExprId> out;
  for (ExprId s : symbols)
    if (std::find(vars.begin(), vars.end(), s) == vars.end()) out.push_back(s);
  return out;
}

// Works breadth first: each level assigns one more variable in every surviving tuple, so f levels
// complete them. The solve variables must occupy the first f places of `variables`. With f = 0 the
// result is one empty tuple.
BackSubstitution back_substitute(std::span<const GbPoly> basis, std::span<const ExprId> variables,
                                 std::size_t f, const ExprPool& pool, Hypotheses& assumed) {
  const std::size_t n = variables.size();
  const bool has_parameters = n > f;
  Assignment start(n);
  // A parameter is assigned itself, so it enters the coefficients as a symbol.
  for (std::size_t i = f; i < n; ++i) start[i] = variables[i];
  std::vector<Assignment> current{std::move(start)};
  for (std::size_t level = 0; level < f; ++level) {
    std::vector<Assignment> next;
    std::optional<std::uint32_t> failure;
    for (const Assignment& t : current) {
      Search s = find_pivot(basis, variables, f, t, pool);
      if (s.pivot) {
        // Recorded before the tuple is known to survive, so the assumption stays in the list even
        // if this attempt fails later.
        if (s.pivot->hypothesis) assumed.note_nonzero(s.pivot->coefficients.back());
        for (ExprId r : roots_of(*s.pivot, pool)) {
          Assignment copy = t;
          copy[s.pivot->var] = r;
          next.push_back(std::move(copy));
        }
        continue;
      }
      if (s.high_degree) {
        // The failure is held until the level is finished, so a NotTriangular from a later tuple
        // is returned in preference to it.
        failure = *s.high_degree;
        continue;
      }
      if (has_parameters) return back_substitution::NotTriangular{};
      // With no pivot, a tuple is dropped only if its residuals refute it; otherwise variables
      // remain that cannot be determined here and the whole substitution gives up.
      if (!refuted_by_residuals(basis, t, pool)) return back_substitution::NotTriangular{};
    }
    if (failure)
      return back_substitution::Failed{
          PolySystemError(poly_system_error::DegreeUnsupported{*failure})};
    // Every tuple was refuted or had no roots, so no branch is left to extend.
    if (next.empty()) return back_substitution::NoSolutions{};
    current = std::move(next);
  }
  back_substitution::Tuples out;
  for (const Assignment& t : current) {
    std::vector<ExprId> tuple;
    for (std::size_t i = 0; i < f; ++i) {
      if (!t[i]) internal_fault("all solve vars assigned");
      tuple.push_back(*t[i]);
    }
    out.tuples.push_back(std::move(tuple));
  }
  return out;
}

SolveOutcome solve_polynomial_system(std::span<const ExprId> equations,
                                     std::span<const ExprId> vars, const ExprPool& pool,
                                     Hypotheses& assumed) {
  // This order is what back_substitute relies on: solve variables at 0 to f − 1, parameters from f
  // on.
  std::vector<ExprId> variables(vars.begin(), vars.end());
  for (ExprId p : collect_parameters(equations, vars, pool)) variables.push_back(p);
  const std::uint64_t n = variables.size();
  const std::size_t f = vars.size();
  std::vector<GbPoly> polys;
  for (ExprId e : equations) {
    auto p = groebner::read_gb_poly(e, variables, n, pool, groebner::GbRead::Equations);
    if (!p)
      return solve_outcome::Failed{PolySystemError(
          poly_system_error::NotPolynomial{groebner::gb_read_text(p.error(), groebner::GbRead::Equations)})};
    polys.push_back(std::move(*p));
  }
  std::vector<GbPoly> g;
  try {
    g = buchberger::groebner_basis(polys, MonomialOrder::Lex);
  } catch (const groebner::ExponentOverflow& o) {
    return solve_outcome::Failed{PolySystemError(poly_system_error::NotPolynomial{o.message()})};
  }
  // A basis that is one non-zero constant generates the whole ring, so the equations have no
  // common zero.
  if (g.size() == 1 && g[0].terms.size() == 1 && GbPoly::constant_value(g[0])) {
    if (!GbPoly::constant_value(g[0])->is_zero()) return solve_outcome::NoSolutions{};
  }
  // nullopt means the basis was not triangular or its tuples could not be verified, and sends
  // control on to the regular chain.
  const auto attempt = [&](std::span<const GbPoly> basis) -> std::optional<SolveOutcome> {
    BackSubstitution b = back_substitute(basis, variables, f, pool, assumed);
    if (auto* fail = std::get_if<back_substitution::Failed>(&b))
      return solve_outcome::Failed{fail->error};
    if (std::holds_alternative<back_substitution::NoSolutions>(b))
      return solve_outcome::NoSolutions{};
    if (auto v = verified(b, polys, n, pool)) return std::move(*v);
    return std::nullopt;
  };
  if (auto r = attempt(g)) return std::move(*r);
  RegularChain chain = regular_chains::split(g, n, MonomialOrder::Lex);
  if (!chain.polys.empty()) {
    BackSubstitution b = back_substitute(chain.polys, variables, f, pool, assumed);
    if (auto* fail = std::get_if<back_substitution::Failed>(&b))
      return solve_outcome::Failed{fail->error};
    // Unlike in `attempt`, NoSolutions from the chain is not reported: it yields nullopt here and
    // the basis is returned instead.
    if (auto v = verified(b, polys, n, pool)) return std::move(*v);
  }
  return solve_outcome::Basis{GroebnerBasis{std::move(g), MonomialOrder::Lex}};
}

}  // namespace vortanix::solver
