// Primary decomposition by saturation and eliminant-factor splits, accepting
// a piece that splits no further only when its primarity is established.
#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/ideal/primary.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/groebner/groebner.hpp"

namespace vortanix::primary {

namespace {

using Components = std::vector<PrimaryComponent>;
using Result = std::expected<Components, IdealError>;

constexpr const char* kCeilingText =
    "the irreducible decomposition of this monomial ideal exceeded the component ceiling; refusing "
    "rather than returning a truncated intersection that is not equal to the input ideal";
constexpr const char* kPrincipalText =
    "multivariate factorization failed: FLINT could not factor the generator of a principal ideal "
    "over ℤ";
constexpr const char* kUncertifiedText =
    "cannot certify a primary decomposition of this ideal: it splits no further and is not one of "
    "the classes whose primarity can be established (monomial, principal, or a shape-position "
    "zero-dimensional basis). Refusing rather than reporting the ideal itself as a primary "
    "component with an unjustified associated prime";
constexpr const char* kRadicalText =
    "cannot certify √I for this ideal: it is neither monomial nor principal nor zero-dimensional, "
    "and no primary decomposition of it could be certified either. The general radical needs "
    "Gianni–Trager–Zacharias or a characteristic-set method, which is not implemented — refusing "
    "rather than returning I unchanged as though it were already radical";

std::unexpected<IdealError> refuse(std::string text, ideal::RefusedOperation op) {
  return std::unexpected(IdealError(ideal_error::Other{std::move(text), op}));
}
std::unexpected<IdealError> refuse_decomposition(std::string text) {
  return refuse(std::move(text), ideal::RefusedOperation::PrimaryDecomposition);
}
// Carries no RefusedOperation, unlike refuse. It wraps the fixed texts that factor_eliminant
// reports, directly or through shape_position_component.
std::unexpected<IdealError> unrecorded(std::string text) {
  return std::unexpected(IdealError(ideal_error::Other{std::move(text)}));
}

GroebnerBasis basis_of(std::vector<GbPoly> polys, MonomialOrder order) {
  return GroebnerBasis{buchberger::groebner_basis(std::move(polys), order), order};
}

// Must run before any basis is computed: an empty list has no front(), and generators with
// different variable counts have no common ring.
std::optional<IdealError> check_generators(const std::vector<GbPoly>& gens) {
  if (gens.empty()) return IdealError(ideal_error::NoGenerators{});
  for (const GbPoly& g : gens)
    if (g.n_vars != gens.front().n_vars) return IdealError(ideal_error::InconsistentVars{});
  return std::nullopt;
}

bool divides(const Exponents& a, const Exponents& b) { return groebner::monomial_divides(a, b); }

// Each component is a list of pure powers such as (x², y³). That ideal is primary, and its prime
// comes from cutting every exponent down to 1, here (x, y).
Result monomial_case(const std::vector<Exponents>& m, std::uint64_t n, MonomialOrder order) {
  std::vector<std::vector<Exponents>> out;
  if (!monomial_components(m, n, out)) return refuse_decomposition(kCeilingText);
  Components r;
  for (const auto& comp : out) {
    std::vector<GbPoly> q, p;
    for (const Exponents& e : comp) {
      q.push_back(unit_monomial(e));
      p.push_back(unit_monomial(support_vector(e)));
    }
    r.push_back({basis_of(std::move(q), order), basis_of(std::move(p), order)});
  }
  return r;
}

// Appends the decomposition of `b` to `out`; the first error ends it.
std::optional<IdealError> append(Components& out, GroebnerBasis b, MonomialOrder order,
                                 unsigned depth) {
  auto d = decompose(std::move(b), order, depth);
  if (!d) return std::move(d.error());
  for (auto& c : *d) out.push_back(std::move(c));
  return std::nullopt;
}

// Tries B = (B : x_i^∞) ∩ (B + (x_i)) for each variable in turn. For B = (xy, y² − y) and x, the
// saturation is (y) and the other half is (x, y² − y), and their intersection is B again. An empty
// optional means that no variable splits B; an error inside the optional means that a split was
// found but one of its halves failed.
std::optional<Result> saturation_split(const GroebnerBasis& b, std::uint64_t n, MonomialOrder order,
                                       unsigned depth) {
  for (std::uint64_t i = 0; i < n; ++i) {
    budget::poll();
    GroebnerBasis s = saturate(b.generators, n, i, order);
    // The general identity adds a power x_i^k with k large enough. Only x_i itself is added here,
    // so the identity can fail, and the intersection test below has to confirm it before the
    // halves are used.
    std::vector<GbPoly> with_var = b.generators;
    with_var.push_back(variable(n, i));
    GroebnerBasis j = basis_of(std::move(with_var), order);
    // A unit half contributes nothing to the intersection, and a half equal to B would send the
    // recursion back to the same ideal until the depth limit. Either way this variable makes no
    // progress.
    if (is_unit_ideal(s.generators) || is_unit_ideal(j.generators) || ideals_equal(s, b) ||
        ideals_equal(j, b))
      continue;
    // The split is taken only once B = S ∩ J is verified.
    if (!ideals_equal(intersect(s.generators, j.generators, order), b)) continue;
    Components out;
    // An error in either half is final; the remaining variables are not tried after it.
    if (auto e = append(out, std::move(s), order, depth + 1)) return std::unexpected(*e);
    if (auto e = append(out, std::move(j), order, depth + 1)) return std::unexpected(*e);
    return out;
  }
  return std::nullopt;
}

// Holds for constants too, and for the zero polynomial, which has no terms to object. Callers that
// need a true eliminant must exclude zero themselves.
bool univariate_in(const GbPoly& g, std::uint64_t i) {
  return std::all_of(g.terms.begin(), g.terms.end(), [&](const auto& t) {
    for (std::uint64_t s = 0; s < t.first.size(); ++s)
      if (s != i && t.first[s] != 0) return false;
    return true;
  });
}

// Looks for a basis element in x_i alone and splits along its irreducible factors. An eliminant (z
// − 1)²(z + 2) gives the pieces B + ((z − 1)²) and B + (z + 2). The factors are pairwise coprime
// and their product lies in B, so the pieces intersect in exactly B.
std::optional<Result> eliminant_split(const GroebnerBasis& b, std::uint64_t n, MonomialOrder order,
                                      unsigned depth) {
  for (std::uint64_t i = 0; i < n; ++i) {
    auto g = std::find_if(b.generators.begin(), b.generators.end(),
                          [&](const GbPoly& p) { return !p.is_zero() && univariate_in(p, i); });
    if (g == b.generators.end()) continue;
    auto f = factor_eliminant(*g, i, n);
    if (!f) return unrecorded(f.error());
    // With one factor, p^e is the eliminant up to a constant and already lies in B, so the only
    // piece would be B itself.
    if (f->size() < 2) continue;
    // Coprime factors: B is the intersection of the B + (p^e).
    Components out;
    for (const auto& [p, e] : *f) {
      budget::poll();
      std::vector<GbPoly> c = b.generators;
      // The full multiplicity is needed: adding p instead of p^e can enlarge a piece, and the
      // intersection could then be larger than B.
      c.push_back(power(p, static_cast<std::uint32_t>(e)));
      if (auto err = append(out, basis_of(std::move(c), order), order, depth + 1))
        return std::unexpected(*err);
    }
    return out;
  }
  return std::nullopt;
}

// Last resort for an ideal that no split divides. Shape position settles it directly. Otherwise
// the radical is examined, because an ideal whose radical is maximal is primary. For ((x − 1)², (y
// − 1)²) the first test fails on x², but the radical (x − 1, y − 1) passes the second.
Result certify(GroebnerBasis b, std::uint64_t n, MonomialOrder order) {
  auto c = shape_position_component(b.generators, n, order);
  if (!c) return unrecorded(c.error());
  if (*c) return Components{{std::move((*c)->first), std::move((*c)->second)}};
  if (auto r = certified_radical(b, order)) {
    auto c2 = shape_position_component(r->generators, n, order);
    if (!c2) return unrecorded(c2.error());
    // Equality of the pair means that the radical is its own maximal ideal, not merely a primary
    // ideal in shape position. Only then can it serve as the associated prime of B.
    if (*c2 && ideals_equal((*c2)->first, (*c2)->second))
      return Components{{std::move(b), std::move(*r)}};
  }
  return refuse_decomposition(kUncertifiedText);
}

}  // namespace

// Splits a generator that mixes variables into two coprime parts and recurses until pure powers
// remain. For (x²y, y³), x²y is replaced by x² on the left and by y on the right, giving (x², y³)
// and, once y³ is dropped as a multiple of y, (y). When the result is false, `out` holds a partial
// list that must not be used as a decomposition.
bool monomial_components(std::vector<Exponents> gens, std::uint64_t n,
                         std::vector<std::vector<Exponents>>& out) {
  // Tested on entry, so 256 components are accepted and the call that would add another one fails.
  if (out.size() >= kComponentCeiling) return false;
  budget::poll();
  // Duplicates have to go first: the redundancy test below passes over equal vectors and would
  // keep both copies.
  std::sort(gens.begin(), gens.end());
  gens.erase(std::unique(gens.begin(), gens.end()), gens.end());
  std::vector<Exponents> minimal;
  for (const Exponents& g : gens) {
    const bool redundant = std::any_of(gens.begin(), gens.end(),
                                       [&](const Exponents& h) { return h != g && divides(h, g); });
    if (!redundant) minimal.push_back(g);
  }
  auto mixed = std::find_if(minimal.begin(), minimal.end(), [](const Exponents& e) {
    return std::count_if(e.begin(), e.end(), [](std::uint32_t x) { return x != 0; }) >= 2;
  });
  // Every minimal generator is now a power of a single variable, which makes the ideal irreducible
  // and ends this branch.
  if (mixed == minimal.end()) {
    out.push_back(std::move(minimal));
    return true;
  }
  const Exponents& m = *mixed;
  auto lead = std::find_if(m.begin(), m.end(), [](std::uint32_t x) { return x != 0; });
  if (lead == m.end()) internal_fault("a generator with ≥2 variables has support");
  const auto i = static_cast<std::size_t>(lead - m.begin());
  Exponents m1(n, 0), m2 = m;
  m1[i] = m[i];
  m2[i] = 0;
  // x^m = x_i^a · x^(m − a·e_i) with disjoint supports splits the ideal.
  std::vector<Exponents> left = minimal, right = minimal;
  const auto at = static_cast<std::size_t>(mixed - minimal.begin());
  left[at] = std::move(m1);
  right[at] = std::move(m2);
  if (!monomial_components(std::move(left), n, out)) return false;
  return monomial_components(std::move(right), n, out);
}

// Three outcomes: an error when the eliminant cannot be factored, an empty optional for another
// shape, and otherwise the pair (Q, P). For (x − y, (y² − 2)²), P is (x − y, y² − 2). Each x_j is
// a polynomial in x_last modulo Q, so the quotient ring is that of the eliminant alone, and a
// power of one irreducible there makes Q primary.
std::expected<std::optional<std::pair<GroebnerBasis, GroebnerBasis>>, std::string>
shape_position_component(std::span<const GbPoly> gens, std::uint64_t n, MonomialOrder order) {
  using None = std::optional<std::pair<GroebnerBasis, GroebnerBasis>>;
  // The shape takes one eliminant and one generator for each of the other n − 1 variables, so any
  // other count is ruled out at once.
  if (n == 0 || gens.size() != n) return None{};
  const std::uint64_t last = n - 1;
  const GbPoly* elim = nullptr;
  std::vector<std::pair<std::uint64_t, const GbPoly*>> linear;
  for (const GbPoly& g : gens) {
    if (univariate_in(g, last)) {
      if (elim) return None{};
      elim = &g;
      continue;
    }
    // Exactly one term x_j (j < last, exponent 1), the rest in x_last alone.
    std::optional<std::uint64_t> slot;
    for (const auto& [e, c] : g.terms) {
      std::uint64_t used = 0, where = 0;
      for (std::uint64_t s = 0; s < e.size(); ++s)
        if (e[s] != 0 && s != last) {
          ++used;
          where = s;
        }
      if (used == 0) continue;
      // Rejects a second term outside x_last, a product such as x·y of two leading variables, a
      // power such as x², and a term that multiplies x_j by x_last.
      if (slot || used != 1 || e[where] != 1 || (last < e.size() && e[last] != 0)) return None{};
      slot = where;
    }
    if (!slot) return None{};
    linear.emplace_back(*slot, &g);
  }
  if (!elim) return None{};
  std::vector<std::uint64_t> slots;
  for (const auto& [j, g] : linear) slots.push_back(j);
  // Sorted, the slots must read 0, 1, …, n − 2. For n = 3, the slots 0, 0 fail at k = 1, which
  // shows that one variable is given twice and another is missing.
  std::sort(slots.begin(), slots.end());
  for (std::uint64_t k = 0; k < slots.size(); ++k)
    if (slots[k] != k) return None{};
  if (slots.size() != last) return None{};
  auto f = factor_eliminant(*elim, last, n);
  if (!f) return std::unexpected(f.error());
  // Two or more distinct factors mean that several maximal ideals lie over Q, so it is not
  // primary.
  if (f->size() != 1) return None{};
  std::vector<GbPoly> p;
  for (const auto& [j, g] : linear) p.push_back(*g);
  p.push_back(f->front().first);
  return None{std::pair{basis_of(std::vector<GbPoly>(gens.begin(), gens.end()), order),
                        basis_of(std::move(p), order)}};
}

// The cheap exact classes come first, then the two splits, then certification. The splits take B
// by const reference, so it is still intact when certify receives it. Each split recurses with
// depth + 1.
std::expected<std::vector<PrimaryComponent>, IdealError> decompose(GroebnerBasis b,
                                                                   MonomialOrder order,
                                                                   unsigned depth) {
  if (depth > kMaxDepth) return std::unexpected(IdealError(ideal_error::RecursionDepth{}));
  budget::poll();
  // The unit ideal is the empty intersection, so an empty list is a valid result and not a
  // failure.
  if (is_unit_ideal(b.generators)) return Components{};
  // The zero ideal is prime because the polynomial ring is a domain, so it is its own associated
  // prime. An empty basis also ends here, which keeps front() below valid.
  if (std::all_of(b.generators.begin(), b.generators.end(),
                  [](const GbPoly& g) { return g.is_zero(); })) {
    GroebnerBasis copy = b;
    return Components{{std::move(copy), std::move(b)}};
  }
  const std::uint64_t n = b.generators.front().n_vars;
  if (auto m = monomial_generators(b.generators)) return monomial_case(*m, n, order);
  // Polynomial rings over a field have unique factorization, so (f) is the intersection of the
  // ideals (p^e), each primary with prime (p). For x² − y² these are (x − y) and (x + y).
  if (b.generators.size() == 1) {
    auto f = factor_principal(b.generators.front(), order);
    // The generator is neither zero nor a unit at this point, so an empty factor list counts as a
    // failure.
    if (!f || f->empty()) return refuse_decomposition(kPrincipalText);
    Components r;
    for (const auto& [p, e] : *f)
      r.push_back(
          {basis_of({power(p, static_cast<std::uint32_t>(e))}, order), basis_of({p}, order)});
    return r;
  }
  if (auto r = saturation_split(b, n, order, depth)) return std::move(*r);
  if (auto r = eliminant_split(b, n, order, depth)) return std::move(*r);
  return certify(std::move(b), n, order);
}

std::expected<std::vector<PrimaryComponent>, IdealError> primary_decomposition(
    std::vector<GbPoly> generators, MonomialOrder order) {
  if (auto e = check_generators(generators)) return std::unexpected(std::move(*e));
  GroebnerBasis b = basis_of(std::move(generators), order);
  if (is_unit_ideal(b.generators)) return Components{};
  auto d = decompose(std::move(b), order, 0);
  if (!d) return d;
  Components& c = *d;
  // Equal components, then components whose primary contains another's.
  for (std::size_t u = 1; u < c.size();) {
    const bool repeat = std::any_of(
        c.begin(), c.begin() + static_cast<std::ptrdiff_t>(u),
        [&](const PrimaryComponent& v) { return ideals_equal(c[u].primary, v.primary); });
    if (repeat)
      c.erase(c.begin() + static_cast<std::ptrdiff_t>(u));
    else
      ++u;
  }
  // A primary that contains another one adds nothing to the intersection: beside (x), the
  // component (x, y) is dropped. After an erase u stays put, since the next component has moved
  // into its place.
  for (std::size_t u = 0; u < c.size();) {
    bool redundant = false;
    for (std::size_t v = 0; v < c.size() && !redundant; ++v)
      redundant = v != u && contained(c[v].primary, c[u].primary);
    if (redundant)
      c.erase(c.begin() + static_cast<std::ptrdiff_t>(u));
    else
      ++u;
  }
  return d;
}

// Tries the direct classes first and otherwise intersects the associated primes of a
// decomposition, since the radical of an intersection is the intersection of the radicals.
// Redundant components need no pruning here, as a larger prime leaves the intersection unchanged.
std::expected<GroebnerBasis, IdealError> radical(std::vector<GbPoly> generators,
                                                 MonomialOrder order) {
  if (auto e = check_generators(generators)) return std::unexpected(std::move(*e));
  GroebnerBasis b = basis_of(std::move(generators), order);
  if (auto r = certified_radical(b, order)) return std::move(*r);
  // Passes a copy, because the unit ideal, whose decomposition is empty, is its own radical and is
  // returned from b below.
  auto d = decompose(b, order, 0);
  if (d) {
    if (d->empty()) return b;
    GroebnerBasis a = d->front().associated_prime;
    for (std::size_t k = 1; k < d->size(); ++k)
      a = intersect(a.generators, (*d)[k].associated_prime.generators, order);
    return a;
  }
  // Any error from decompose, the depth limit included, is replaced by this refusal.
  return refuse(kRadicalText, ideal::RefusedOperation::Radical);
}

}  // namespace vortanix::primary
