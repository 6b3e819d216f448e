// Radicals of the ideals whose radical can be written down directly: zero,
// unit, monomial, principal and zero-dimensional.
#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/flint/poly.hpp"
#include "core/flint/zpoly_steps.hpp"
#include "core/ideal/primary.hpp"
#include "core/poly/groebner/groebner.hpp"

namespace vortanix::primary {

namespace {

bool only_slot(const GbPoly& p, std::uint64_t i, std::uint64_t n) {
  return !p.is_zero() && std::all_of(p.terms.begin(), p.terms.end(), [&](const auto& t) {
    if (t.first.size() != n) return false;
    for (std::uint64_t s = 0; s < n; ++s)
      if (s != i && t.first[s] != 0) return false;
    return true;
  });
}

// A univariate generator in slot i: one of the basis, else from a lex basis
// with slot i moved last (its last element there).
std::optional<GbPoly> eliminant(const GroebnerBasis& b, std::uint64_t i, std::uint64_t n) {
  for (const GbPoly& g : b.generators)
    if (only_slot(g, i, n)) return g;
  std::vector<std::uint64_t> perm;
  for (std::uint64_t s = 0; s < n; ++s)
    if (s != i) perm.push_back(s);
  perm.push_back(i);
  std::vector<GbPoly> moved;
  for (const GbPoly& g : b.generators) moved.push_back(permute_slots(g, perm));
  const std::vector<GbPoly> m = buchberger::groebner_basis(std::move(moved), MonomialOrder::Lex);
  for (const GbPoly& g : m) {
    if (!only_slot(g, n - 1, n)) continue;
    GbPoly back;
    back.n_vars = n;
    for (const auto& [e, c] : g.terms) {
      Exponents f(n, 0);
      f[i] = e[n - 1];
      back.terms.emplace(std::move(f), c);
    }
    return back;
  }
  return std::nullopt;
}

// The square-free part of a univariate generator, monic.
GbPoly squarefree_part(const GbPoly& u, std::uint64_t i, std::uint64_t n, MonomialOrder order) {
  const std::uint32_t deg = GbPoly::degree_in(u, i);
  budget::poll_size(deg);
  std::vector<BigRat> dense(std::size_t{deg} + 1);
  for (const auto& [e, c] : u.terms) dense[e[i]] = c;
  // u is not zero; whatever scalar the part keeps, monic below removes.
  const FlintPoly s = flint::poly_squarefree_part(*integer_model(dense));
  GbPoly out;
  out.n_vars = n;
  const std::vector<BigInt> cs = s.coefficients();
  for (std::size_t k = 0; k < cs.size(); ++k) {
    if (cs[k].is_zero()) continue;
    Exponents e(n, 0);
    e[i] = static_cast<std::uint32_t>(k);
    out.terms.emplace(std::move(e), BigRat(cs[k]));
  }
  return GbPoly::monic(out, order);
}

}  // namespace

std::optional<GroebnerBasis> certified_radical(const GroebnerBasis& basis, MonomialOrder order) {
  const auto& gens = basis.generators;
  if (std::all_of(gens.begin(), gens.end(), [](const GbPoly& g) { return g.is_zero(); }))
    return basis;
  if (is_unit_ideal(gens)) return basis;
  if (auto m = monomial_generators(gens)) {
    std::vector<GbPoly> s;
    for (const Exponents& e : *m) s.push_back(unit_monomial(support_vector(e)));
    return GroebnerBasis{buchberger::groebner_basis(std::move(s), order), order};
  }
  const std::uint64_t n = gens.front().n_vars;
  if (gens.size() == 1) {
    auto f = factor_principal(gens.front(), order);
    if (!f) return std::nullopt;
    GbPoly prod = GbPoly::constant(BigRat(BigInt(1)), n);
    for (const auto& [p, m] : *f) prod = GbPoly::mul(prod, p);
    return GroebnerBasis{buchberger::groebner_basis({std::move(prod)}, order), order};
  }
  if (n == 0) return std::nullopt;
  const std::vector<GbPoly> grevlex = buchberger::groebner_basis(gens, MonomialOrder::GRevLex);
  if (!groebner::is_zero_dimensional(grevlex, n)) return std::nullopt;
  // A zero-dimensional ideal plus one square-free univariate per variable is
  // its radical.
  std::vector<GbPoly> l = gens;
  for (std::uint64_t i = 0; i < n; ++i) {
    auto u = eliminant(basis, i, n);
    if (!u) return std::nullopt;
    l.push_back(squarefree_part(*u, i, n, order));
  }
  return GroebnerBasis{buchberger::groebner_basis(std::move(l), order), order};
}

}  // namespace vortanix::primary
