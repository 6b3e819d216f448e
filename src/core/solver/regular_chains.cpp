/*
 * Turns polynomial equations into triangular chains. triangularize reads the equations, computes
 * their lex basis and lets split keep one polynomial per main variable. If the chain's last
 * polynomial involves the last variable alone, its distinct irreducible factors each give a copy
 * of the chain. Every chain must then pass a membership check against the whole basis, and one
 * failure refuses the entire result. An empty list is a valid answer, returned for no variables or
 * for a system without solutions.
 */
#include "core/solver/regular_chains.hpp"

#include <fmt/format.h>

#include "core/modular/number_theory.hpp"
#include "core/poly/groebner/groebner.hpp"
#include "core/poly/uni_poly.hpp"
#include "core/poly/groebner/gb_read.hpp"

namespace vortanix::regular_chains {

namespace {

// u, a polynomial in the last slot alone, as integer coefficients (constant
// first) scaled by the lcm of the denominators.
std::vector<BigInt> integer_coefficients(const GbPoly& u, std::uint64_t last) {
  const std::uint32_t d = GbPoly::degree_in(u, last);
  BigInt l(1);
  // Scaling by the common denominator leaves the roots unchanged. For x/2 + 1/3 the lcm is 6 and
  // the result is [2, 3].
  for (const auto& [e, c] : u.terms) number_theory::lcm_assign_den(l, c);
  std::vector<BigInt> out(d + 1);
  for (const auto& [e, c] : u.terms) {
    BigRat scaled = c * BigRat(l);
    // After scaling, the denominator is 1, so the numerator is the whole coefficient.
    out[e[last]] = scaled.num();
  }
  while (out.size() > 1 && out.back().is_zero()) out.pop_back();
  return out;
}
}  // namespace

std::optional<std::uint64_t> main_variable(const GbPoly& p) {
  std::optional<std::uint64_t> best;
  for (const auto& [e, c] : p.terms)
    for (std::uint64_t s = 0; s < e.size(); ++s)
      if (e[s] != 0) {
        if (!best || s < *best) best = s;
        // Slots are scanned upwards, so the first nonzero exponent is the smallest slot of this
        // term and later ones cannot improve on it.
        break;
      }
  return best;
}

// Checks only that slots below k are unused. A nonzero constant therefore passes, but split puts
// no constants into a chain, so triangularize does not meet that case.
bool only_last_variable(const GbPoly& p, std::uint64_t k) {
  if (p.is_zero()) return false;
  for (const auto& [e, c] : p.terms)
    for (std::uint64_t s = 0; s < k && s < e.size(); ++s)
      if (e[s] != 0) return false;
  return true;
}

// Among basis polynomials sharing a main variable, the one of lowest degree in it wins, and the
// earlier one on a tie. Polynomials come out by ascending slot, so polys.back() has the largest
// main variable, which triangularize relies on.
RegularChain split(std::span<const GbPoly> basis, std::uint64_t n, MonomialOrder order) {
  std::vector<std::optional<std::pair<GbPoly, std::uint32_t>>> slots(n);
  for (const GbPoly& p : basis) {
    auto v = main_variable(p);
    if (!v || *v >= n) continue;
    const std::uint32_t d = GbPoly::degree_in(p, *v);
    if (!slots[*v] || d < slots[*v]->second) slots[*v] = std::pair{GbPoly::monic(p, order), d};
  }
  RegularChain chain{{}, n};
  for (auto& s : slots)
    if (s) chain.polys.push_back(std::move(s->first));
  return chain;
}

std::expected<std::vector<RegularChain>, PolySystemError> triangularize(
    std::span<const ExprId> equations, std::span<const ExprId> vars, const ExprPool& pool) {
  using poly_system_error::NotPolynomial;
  if (vars.empty()) return std::vector<RegularChain>{};
  const std::uint64_t n = vars.size();
  std::vector<GbPoly> polys;
  for (ExprId e : equations) {
    auto p = groebner::read_gb_poly(e, vars, n, pool, groebner::GbRead::Equations);
    if (!p)
      return std::unexpected(
          PolySystemError(NotPolynomial{groebner::gb_read_text(p.error(), groebner::GbRead::Equations)}));
    polys.push_back(std::move(*p));
  }
  const std::vector<GbPoly> basis = buchberger::groebner_basis(polys, MonomialOrder::Lex);
  // A basis consisting of one nonzero constant generates the whole ring, so the system has no
  // common zero and no chain.
  if (basis.size() == 1 && GbPoly::constant_value(basis[0]) &&
      !GbPoly::constant_value(basis[0])->is_zero())
    return std::vector<RegularChain>{};
  RegularChain chain = split(basis, n, MonomialOrder::Lex);
  std::vector<RegularChain> components;
  if (!chain.polys.empty() && only_last_variable(chain.polys.back(), n - 1)) {
    const std::size_t pos = chain.polys.size() - 1;
    const ExprId x = vars.back();
    UniPoly u(FlintPoly::from_integers(integer_coefficients(chain.polys[pos], n - 1)), x);
    // The squarefree part has the same roots. At degree 1 or less there is nothing to split, so
    // factoring is skipped.
    if (u.squarefree_part().degree() > 1) {
      auto f = u.squarefree_part().factor_z();
      if (!f)
        return std::unexpected(PolySystemError(
            NotPolynomial{fmt::format("triangularize factorization: {}", f.error().message())}));
      std::vector<const UniPoly*> factors;
      for (const auto& [g, mult] : f->factors)
        if (g.degree() > 0) factors.push_back(&g);
      // A single factor gives no split, and the chain is then kept as it is, including any
      // repeated factor in its last polynomial.
      if (factors.size() > 1) {
        for (const UniPoly* g : factors) {
          // Rebuilds the factor as a polynomial in n slots: coefficient i goes to the exponent
          // vector that is zero except for i in the last slot.
          GbPoly h = GbPoly::constant(BigRat(), n);
          const std::vector<BigInt> cs = g->coefficients();
          for (std::size_t i = 0; i < cs.size(); ++i) {
            if (cs[i].is_zero()) continue;
            Exponents e(n, 0);
            e[n - 1] = static_cast<std::uint32_t>(i);
            h = GbPoly::add(h, GbPoly::from_term(e, BigRat(cs[i])));
          }
          h.n_vars = n;
          RegularChain copy = chain;
          copy.polys[pos] = GbPoly::monic(h, MonomialOrder::Lex);
          components.push_back(std::move(copy));
        }
      }
    }
  }
  if (components.empty()) components.push_back(std::move(chain));
  for (const RegularChain& c : components) {
    // A polynomial lies in an ideal exactly when it reduces to zero by a Gröbner basis of that
    // ideal, so the chain needs its own basis first. For x², xy, y² split keeps xy and y²; x² does
    // not reduce to zero, and the refusal carries the sizes 3 and 2.
    const std::vector<GbPoly> cb = buchberger::groebner_basis(c.polys, MonomialOrder::Lex);
    // A chain without polynomials cannot generate a nonempty basis, so it is refused before any
    // reduction.
    bool contains_all = !(c.polys.empty() && !basis.empty());
    for (std::size_t i = 0; contains_all && i < basis.size(); ++i)
      contains_all = groebner::reduce(basis[i], cb, MonomialOrder::Lex).is_zero();
    if (!contains_all)
      return std::unexpected(
          PolySystemError(poly_system_error::TriangularRefusal{basis.size(), c.polys.size()}));
  }
  return components;
}


}  // namespace vortanix::regular_chains
