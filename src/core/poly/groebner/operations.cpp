// The basis operations behind GroebnerBasis.
#include <algorithm>

#include "core/poly/groebner/groebner.hpp"
#include "core/poly/groebner/walk.hpp"

namespace vortanix::groebner {

// Takes a grevlex basis first and converts it, by fglm for a zero-dimensional ideal and otherwise
// by the walk; a direct lex run is the last resort. The grevlex call gets a copy of polys because
// that last run still needs the inputs.
GroebnerBasis compute(std::vector<GbPoly> polys) {
  // Empty input has no front() to ask for n_vars, and below two variables lex and grevlex order
  // monomials alike, so there would be nothing to convert.
  if (polys.empty() || polys.front().n_vars < 2)
    return GroebnerBasis{buchberger::groebner_basis(std::move(polys), MonomialOrder::Lex),
                         MonomialOrder::Lex};
  const std::uint64_t n = polys.front().n_vars;
  std::vector<GbPoly> grevlex = buchberger::groebner_basis(polys, MonomialOrder::GRevLex);
  // The unit ideal: {1} is its reduced basis in every order, and a lex run
  // on the inputs would have to rediscover the constant the hard way.
  for (const GbPoly& g : grevlex)
    if (auto c = GbPoly::constant_value(g); c && !g.is_zero())
      return GroebnerBasis{{GbPoly::constant(BigRat(BigInt(1)), n)}, MonomialOrder::Lex};
  if (is_zero_dimensional(grevlex, n)) {
    // An empty result is no error here: control falls through to the walk.
    if (auto lex = fglm::convert(grevlex, n))
      return GroebnerBasis{std::move(*lex), MonomialOrder::Lex};
  }
  if (auto lex = walk::from_grevlex(grevlex, n, MonomialOrder::Lex))
    return GroebnerBasis{std::move(*lex), MonomialOrder::Lex};
  // Releases the grevlex basis, now of no further use, before the direct run needs memory.
  grevlex.clear();
  return GroebnerBasis{buchberger::groebner_basis(std::move(polys), MonomialOrder::Lex),
                       MonomialOrder::Lex};
}

GroebnerBasis compute_direct(std::vector<GbPoly> polys, MonomialOrder order) {
  return GroebnerBasis{buchberger::groebner_basis(std::move(polys), order), order};
}

GroebnerBasis compute_f5(std::vector<GbPoly> polys, MonomialOrder order) {
  return GroebnerBasis{f5::groebner_basis(std::move(polys), order), order};
}

GbPoly reduce_by_basis(const GroebnerBasis& basis, const GbPoly& p) {
  return reduce(p, basis.generators, basis.order);
}

bool contains(const GroebnerBasis& basis, const GbPoly& p) {
  // A zero remainder decides membership only because the generators form a Gröbner basis under
  // basis.order.
  return reduce_by_basis(basis, p).is_zero();
}

GroebnerBasis eliminate(const GroebnerBasis& basis, std::span<const std::uint64_t> slots) {
  GroebnerBasis out{{}, basis.order};
  for (const GbPoly& g : basis.generators) {
    if (!groebner::uses_slots(g.terms, slots)) out.generators.push_back(g);
  }
  return out;
}

}  // namespace vortanix::groebner
