/*
 * Extends a DAE with derivatives of its equations and computes Gröbner bases in which each jet
 * symbol is an ordinary polynomial variable. A round differentiates the newest equations, rebuilds
 * the jet list, moves the old polynomials onto the new exponent slots and keeps the derivatives
 * that do not reduce to zero. The jet list and the polynomials must change together, since
 * exponents are matched to jets by position alone. Index reduction tries Pantelides first and
 * turns to this elimination for two of its errors.
 */
#include "core/diffalg/rosenfeld_groebner.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/post_order.hpp"
#include "core/poly/groebner/groebner.hpp"
#include "core/poly/groebner/gb_read.hpp"

namespace vortanix {
namespace diffalg {

std::vector<ExprId> collect_jets(const DAE& dae, std::span<const ExprId> equations,
                                 const ExprPool& pool) {
  std::vector<ExprId> jets;
  std::unordered_set<ExprId> seen;
  auto add = [&](ExprId s) {
    if (seen.insert(s).second) jets.push_back(s);
  };
  add(dae.time_var);
  for (std::size_t i = 0; i < dae.variables.size(); ++i) {
    add(dae.variables[i]);
    if (i < dae.derivatives.size()) add(dae.derivatives[i]);
  }
  // Shared by all the equations, so a subterm that occurs in several of them is walked once.
  std::unordered_set<ExprId> visited;
  for (ExprId e : equations)
    walk::pre_order_until(e, visited, [&](ExprId id, std::vector<ExprId>& next) {
      if (pool.kind(id) == NodeKind::Symbol) add(id);
      const auto kids = pool.children(id);
      next.insert(next.end(), kids.begin(), kids.end());
      return false;
    });
  return jets;
}

// Looks only for a nonzero constant standing as an element by itself, so it needs a Gröbner basis
// to be conclusive: {x, x - 1} holds no constant, but its basis is {1}. A zero polynomial has no
// terms and is passed over.
bool is_unit_ideal(std::span<const GbPoly> polys) {
  for (const GbPoly& p : polys) {
    if (p.terms.size() != 1) continue;
    const auto& [e, c] = *p.terms.begin();
    if (std::all_of(e.begin(), e.end(), [](std::uint32_t x) { return x == 0; }) && c != BigRat(0))
      return true;
  }
  return false;
}

GbPoly remap(const GbPoly& p, std::span<const ExprId> from, std::span<const ExprId> to) {
  std::unordered_map<ExprId, std::size_t> slot;
  for (std::size_t i = 0; i < to.size(); ++i) slot.emplace(to[i], i);
  std::vector<std::size_t> where(from.size());
  for (std::size_t i = 0; i < from.size(); ++i) {
    auto it = slot.find(from[i]);
    if (it == slot.end()) internal_fault("rosenfeld_groebner: a jet was lost between rounds");
    where[i] = it->second;
  }
  if (p.n_vars > from.size()) internal_fault("rosenfeld_groebner: polynomial over unknown jets");
  GbPoly out;
  out.n_vars = to.size();
  for (const auto& [e, c] : p.terms) {
    Exponents m(to.size(), 0);
    // With from = {t, x} and to = {t, y, x}, the exponents (1, 2) become (1, 0, 2); a jet new in
    // `to` keeps exponent 0.
    for (std::size_t i = 0; i < e.size(); ++i) m[where[i]] = e[i];
    out.terms.emplace(std::move(m), c);
  }
  return out;
}

namespace {

std::expected<GbPoly, RosenfeldGroebnerError> to_poly(ExprId e, std::span<const ExprId> jets,
                                                      const ExprPool& pool) {
  auto p = groebner::read_gb_poly(e, jets, pool, groebner::GbRead::Equations);
  if (!p)
    return std::unexpected(RosenfeldGroebnerError(
        rosenfeld_groebner_error::NotPolynomial{groebner::gb_read_text(p.error(), groebner::GbRead::Equations)}));
  return std::move(*p);
}

std::vector<GbPoly> basis_of(const std::vector<GbPoly>& polys, MonomialOrder order) {
  return buchberger::groebner_basis(polys, order);
}

// Tests the basis for a contradiction here too, so even a truncated result can come back
// inconsistent, and then without a basis.
RosenfeldGroebnerResult finish(DAE working, std::vector<ExprId> jets, std::vector<GbPoly> basis,
                               MonomialOrder order, bool truncated, std::uint64_t rounds) {
  RosenfeldGroebnerResult r;
  r.working_dae = std::move(working);
  r.variables = std::move(jets);
  r.consistent = !is_unit_ideal(basis);
  r.truncated = truncated;
  r.prolongation_rounds = rounds;
  if (r.consistent) r.final_basis = GroebnerBasis{std::move(basis), order};
  return r;
}

}  // namespace

std::expected<RosenfeldGroebnerResult, RosenfeldGroebnerError> rosenfeld_groebner(
    const DAE& dae, const ExprPool& pool, MonomialOrder order, std::uint64_t max_rounds) {
  using namespace rosenfeld_groebner_error;
  if (dae.equations.empty()) return std::unexpected(RosenfeldGroebnerError(EmptySystem{}));
  if (DAE::shape_error(dae.variables.size(), dae.derivatives.size()))
    internal_fault("rosenfeld_groebner: variables and derivatives differ in length");
  // A copy, because the rounds add jets to its variables and derivatives. Its equations stay those
  // of the input: the derived ones are kept only as polynomials.
  DAE working = dae;
  std::vector<ExprId> jets = collect_jets(working, dae.equations, pool);
  std::vector<GbPoly> polys;
  for (ExprId e : dae.equations) {
    auto p = to_poly(e, jets, pool);
    if (!p) return std::unexpected(p.error());
    polys.push_back(std::move(*p));
  }
  // With no rounds allowed nothing is differentiated, so the basis covers the input equations
  // alone and the result counts as truncated.
  if (max_rounds == 0)
    return finish(std::move(working), std::move(jets), basis_of(polys, order), order, true, 0);
  std::vector<ExprId> prolong = dae.equations;
  // Every equation the polynomials stand for: their jets must all be kept.
  std::vector<ExprId> all = dae.equations;
  // k is the number of earlier rounds that added something; a closing round that adds nothing is
  // not counted. With max_rounds = 1 the result is either complete with 0 rounds or truncated with
  // 1.
  for (std::uint64_t k = 0;; ++k) {
    budget::poll();
    // A constant in the ideal means the equations have no common solution, and further derivatives
    // cannot restore one, so the loop stops before differentiating. From the second round on, this
    // also catches contradictions brought in by the derivatives just added.
    if (is_unit_ideal(basis_of(polys, order))) {
      RosenfeldGroebnerResult r;
      r.working_dae = std::move(working);
      r.variables = std::move(jets);
      r.consistent = false;
      r.prolongation_rounds = k;
      return r;
    }
    std::vector<ExprId> derived;
    for (ExprId g : prolong) {
      // Each derivative symbol of g becomes a variable before g is
      // differentiated, so that the jet d/dt gives it is a derivative of the
      // system and is differentiated in its turn (once registered after the
      // fact, the jet of a jet was missed: d/dt of the second derivative
      // came out 0 and its symbol was lost between rounds).
      dae::register_jets(working.variables, working.derivatives, g, pool);
      auto d = dae::total_derivative(g, working.variables, working.derivatives, dae.time_var, pool);
      if (!d) return std::unexpected(RosenfeldGroebnerError(Differentiation{d.error()}));
      derived.push_back(*d);
    }
    all.insert(all.end(), derived.begin(), derived.end());
    std::vector<ExprId> next = collect_jets(working, all, pool);
    // Newly registered jets go ahead of the other symbols and can shift their slots, so the old
    // polynomials are moved before any basis is computed with the new ones.
    for (GbPoly& p : polys) p = remap(p, jets, next);
    jets = std::move(next);
    const std::vector<GbPoly> basis = basis_of(polys, order);
    std::vector<GbPoly> kept;
    for (ExprId d : derived) {
      auto p = to_poly(d, jets, pool);
      if (!p) return std::unexpected(p.error());
      // A zero remainder means the derivative already follows from the polynomials at hand. The
      // basis is not updated within this loop, so two derivatives that imply each other may both
      // be kept, which adds redundancy but leaves the ideal the same.
      if (!groebner::reduce(*p, basis, order).is_zero()) kept.push_back(std::move(*p));
    }
    if (kept.empty())
      return finish(std::move(working), std::move(jets), basis_of(polys, order), order, false, k);
    polys.insert(polys.end(), kept.begin(), kept.end());
    if (k + 1 == max_rounds)
      return finish(std::move(working), std::move(jets), basis_of(polys, order), order, true,
                    max_rounds);
    // The next round differentiates all of this round's derivatives, including those that reduced
    // to zero, but not the older equations, whose derivatives are already taken.
    prolong = std::move(derived);
  }
}

}  // namespace diffalg

namespace dae {

// A successful elimination is returned even if it is inconsistent or truncated, so the caller must
// check those flags.
std::expected<DaeIndexReduction, DaeError> index_reduce(const DAE& dae, const ExprPool& pool,
                                                        MonomialOrder order) {
  auto p = pantelides(dae, pool);
  if (p) return DaeIndexReduction(std::move(*p));
  // Where the structure misleads (a singular Jacobian), the elimination
  // reads the equations themselves; if it cannot, the refusal stands.
  const bool singular = p.error().is<dae_error::SingularJacobian>();
  if (!singular && !p.error().is<dae_error::IndexTooHigh>()) return std::unexpected(p.error());
  auto r = diffalg::rosenfeld_groebner(dae, pool, order, diffalg::kDefaultRounds);
  if (r) return DaeIndexReduction(std::move(*r));
  // After a singular Jacobian the Pantelides error is the one reported; after too high an index,
  // the elimination's own error is translated below.
  if (singular) return std::unexpected(p.error());
  using namespace rosenfeld_groebner_error;
  return std::unexpected(std::visit(
      [](const auto& v) -> DaeError {
        using V = std::decay_t<decltype(v)>;
        // EmptySystem has no text member, so the choice must be made at compile time for the other
        // branch to build.
        if constexpr (std::is_same_v<V, EmptySystem>)
          return DaeError(dae_error::Inconsistent{});
        else
          return DaeError(dae_error::Differentiation{v.text});
      },
      r.error().variant()));
}

}  // namespace dae
}  // namespace vortanix
