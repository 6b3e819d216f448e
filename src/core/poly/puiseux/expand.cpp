// The entries over number fields: the branches at an algebraic point, in
// Q(alpha) or in the extensions they need, and every branch at the origin.
#include <algorithm>
#include <map>
#include <optional>

#include "core/poly/puiseux/internal.hpp"

namespace vortanix::puiseux {

namespace {

using detail::kMaxRationalPrefix;

// The list {0, 1} is the polynomial 0 + 1·t, whose class modulo the field's polynomial is the root
// alpha itself.
FieldElem generator(const NumberField& k) { return k.reduce(QList{BigRat(), BigRat(BigInt(1))}); }

std::vector<FieldTerm> lift_terms(const std::vector<RatTerm>& terms) {
  std::vector<FieldTerm> out;
  out.reserve(terms.size());
  for (const RatTerm& t : terms) out.push_back({t.exp, FieldElem{t.coeff}});
  return out;
}

// The modulus is the caller's choice: the entries at a rational point pass the constant polynomial
// 1, while at_origin passes none.
PuiseuxExpansion lift(const RatPuiseuxExpansion& e, std::optional<RatPoly> modulus) {
  return PuiseuxExpansion{lift_terms(e.terms), std::move(modulus), 1, e.ramification, e.order};
}

// phi0 = P(x = 0, y).
KPoly specialisation(const NumberField& k, const FieldBivariate& p) {
  // An exponent seen for the first time starts from a default FieldElem, which serves as zero in
  // the sum.
  std::map<std::uint32_t, FieldElem> m;
  for (const auto& [key, v] : p)
    if (key.x_exp.is_zero()) m[key.y_exp] = k.add(m[key.y_exp], v);
  return dense_from_degree_map(k, m);
}

// The point of a minimal polynomial of degree ≤ 1: 0 or −a0/a1.
BigRat rational_point(const RatPoly& m, std::int64_t n) { return n == 1 ? -m[0] / m[1] : BigRat(); }

std::vector<RatPuiseuxExpansion> rational_at(std::span<const BivariateTerm> f, const BigRat& r,
                                             std::uint32_t n) {
  // The dereference below relies on budget::stop not returning when the shift has failed.
  auto e = shift_variable(f, r, n);
  if (!e) budget::stop(e.error());
  return std::move(*e);
}

// y_deg must come from the polynomial as the caller gave it, because a branch of a polynomial of
// degree d in y has ramification at most d.
void check_all(const std::vector<PuiseuxExpansion>& es, std::uint32_t y_deg) {
  for (const PuiseuxExpansion& e : es) detail::check_ramification(e.ramification, y_deg);
}

// Expands the branches at a root alpha of m without leaving Q(alpha). Roots of the specialised
// polynomial that lie outside that field are not followed but counted in missed.
FieldExpansions in_field(std::span<const BivariateTerm> f, const RatPoly& m, std::uint32_t n) {
  const std::int64_t deg = detail::last_nonzero(m);
  const std::uint32_t y_deg = detail::y_degree(f);
  FieldExpansions out;
  // A point of degree at most 1 is rational and needs no field arithmetic. For m = 2t - 3 the
  // degree is 1 and the shift is by 3/2.
  if (deg <= 1) {
    for (const auto& e : rational_at(f, rational_point(m, deg), n))
      out.expansions.push_back(lift(e, RatPoly{BigRat(BigInt(1))}));
    return out;
  }
  const NumberField k(detail::trimmed(m));
  // Replacing x by x + alpha moves the point to x = 0. Dropping the common power of x afterwards
  // leaves some term free of x, so the specialisation at x = 0 is not identically zero.
  FieldBivariate p = shift_x_into_field(k, f, generator(k));
  drop_least_x_power(p);
  if (p.empty()) return out;
  const BigRat order{BigInt(n)};
  FieldRoots roots = detail::roots_in_field(k, specialisation(k, p));
  out.missed = roots.missed;
  for (FieldElem& c : roots.roots) {
    const bool zero = NumberField::is_zero(c);
    // Each root c is a value of y at the point. Shifting y by c makes the branch pass through the
    // origin, as the recursion expects, and the constant removed this way is put back below as the
    // term of exponent 0.
    const FieldBivariate g = zero ? p : shift_y_in_field(k, p, c);
    auto sub = recurse_in_field(k, g, order, 0);
    out.missed += sub.missed;
    for (FieldBranch& b : sub.branches) {
      std::vector<FieldTerm> terms;
      if (!zero) terms.push_back({BigRat(), c});
      for (FieldTerm& t : b.terms) terms.push_back(std::move(t));
      out.expansions.push_back(
          finish_expansion(m, static_cast<std::uint64_t>(deg), std::move(terms), b.exact, order));
    }
  }
  check_all(out.expansions, y_deg);
  return out;
}

// Appends the finished expansions of the branches, each led by `first`
// (a coefficient of the calling field, carried into the branch's own).
void collect(ExtendedExpansions& out, const RatPoly& m, Branches<FieldPuiseuxBranch> sub,
             const std::optional<FieldElem>& first, const BigRat& order) {
  // Roots given up deeper in the recursion add to those the caller has already counted.
  out.missed += sub.missed;
  for (FieldPuiseuxBranch& b : sub.branches) {
    const NumberField kb(detail::trimmed(b.modulus));
    std::vector<FieldTerm> terms;
    // `first` is a polynomial in the caller's generator, so it is evaluated at that generator's
    // image. If the caller's alpha is √2 and the branch's modulus is t^4 - 10t^2 + 1 with t = √2 +
    // √3, the image is (t^3 - 9t)/2, and 1 + 2·alpha becomes t^3 - 9t + 1.
    if (first) terms.push_back({BigRat(), eval_in_field(kb, *first, b.generator_image)});
    for (FieldTerm& t : b.terms) terms.push_back(std::move(t));
    // Two polynomials are kept apart: m describes the point, while the branch's modulus, stored
    // beside the expansion, describes the field its coefficients live in.
    out.expansions.push_back(
        {finish_expansion(m, b.degree, std::move(terms), b.exact, order), std::move(b.modulus)});
  }
}

// Takes the same path as in_field, but a factor with no root in Q(alpha) is followed into a larger
// field instead of being counted as missed at once.
ExtendedExpansions extended(std::span<const BivariateTerm> f, const RatPoly& m, std::uint32_t n) {
  const std::int64_t deg = detail::last_nonzero(m);
  const std::uint32_t y_deg = detail::y_degree(f);
  ExtendedExpansions out;
  if (deg <= 1) {
    const RatPoly one{BigRat(BigInt(1))};
    for (const auto& e : rational_at(f, rational_point(m, deg), n))
      out.expansions.push_back({lift(e, one), one});
    return out;
  }
  const NumberField k(detail::trimmed(m));
  FieldBivariate p = shift_x_into_field(k, f, generator(k));
  drop_least_x_power(p);
  if (p.empty()) return out;
  const BigRat order{BigInt(n)};
  FieldFactorization fac = detail::factor_in_field(k, specialisation(k, p));
  const auto deg_u = static_cast<std::uint64_t>(deg);
  for (FieldElem& c : fac.roots) {
    const bool zero = NumberField::is_zero(c);
    const FieldBivariate g = zero ? p : shift_y_in_field(k, p, c);
    // deg_u seeds the recursion with the degree of Q(alpha) over the rationals. A zero root passes
    // no leading term, so no zero coefficient enters the expansion.
    collect(out, m, recurse_with_extensions(k, g, order, 0, deg_u),
            zero ? std::nullopt : std::optional<FieldElem>(c), order);
  }
  for (const FieldFactor& h : fac.factors) {
    // The extension is given by a single polynomial over the rationals, with theta the image of
    // alpha and beta a root of the factor. One beta is followed per factor, standing for its
    // conjugates; if no extension is produced, all h.degree roots count as missed.
    const auto ext = detail::primitive_extension(k, h.factor);
    if (!ext) {
      out.missed += h.degree;
      continue;
    }
    const NumberField k2(ext->modulus);
    // The coefficients must be carried into the new field before the shift, since beta exists only
    // there.
    const FieldBivariate g2 =
        shift_y_in_field(k2, embed_map_coefficients(k2, p, ext->theta), ext->beta);
    // This is the degree over the rationals, not over Q(alpha): adjoining √3 to Q(√2) gives 4. The
    // clamp keeps a negative result from wrapping in the unsigned cast.
    const auto deg2 =
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, detail::last_nonzero(ext->modulus)));
    collect(out, m, recurse_with_extensions(k2, g2, order, 0, deg2), ext->beta, order);
  }
  for (const auto& e : out.expansions) detail::check_ramification(e.expansion.ramification, y_deg);
  return out;
}

// ------------------------------------------------------------ at the origin

// The terms that land below `cutoff` once moved by gamma·y_exp (all when absent).
FieldBivariate lift_bivariate(const NumberField& k, const RatBivariate& g,
                              const detail::Cutoff& cutoff = std::nullopt,
                              const BigRat& gamma = BigRat()) {
  FieldBivariate out;
  for (const auto& [key, v] : g) {
    // Putting y = x^gamma·(c + y) sends x^i·y^j to x-exponent i + gamma·j. With gamma = 1/2 and
    // cutoff 3, x^2·y^2 lands at 3 and is skipped, while x^2·y lands at 5/2 and stays.
    if (cutoff && key.x_exp + gamma * BigRat(BigInt(key.y_exp)) >= *cutoff) continue;
    FieldElem e = k.from_rational(v);
    if (!NumberField::is_zero(e)) out.emplace_hint(out.end(), key, std::move(e));
  }
  return out;
}

// The branches in the field of the factor f of degree d ≥ 2, whose root
// alpha is the next coefficient at exponent e + gamma after the prefix.
// g is known below `bound`; the edge is the one of slope gamma.
void follow_factor(std::vector<PuiseuxExpansion>& out, const RatBivariate& g, const BigRat& rho,
                   const std::vector<RatTerm>& prefix, const BigRat& e, const NewtonEdge& edge,
                   const RationalFactor& f, const detail::Precision& bound) {
  const BigRat& gamma = edge.gamma;
  const RatPoly m = detail::trimmed(f.factor);
  const NumberField k(m);
  const FieldElem alpha = generator(k);
  const BigRat at = e + gamma;
  // rho is the precision left after exponent e, so e + rho is the requested order at each level.
  // With order 4 and gamma = 3/2, the pair (0, 4) becomes (3/2, 5/2), again with sum 4.
  const BigRat order = e + rho;
  const BigRat rest = rho - gamma;
  if (rest.sign() <= 0) {
    // The next term lies at or past the order: finishing keeps the prefix only.
    std::vector<FieldTerm> terms;
    for (const RatTerm& t : prefix) terms.push_back({t.exp, k.from_rational(t.coeff)});
    terms.push_back({at, alpha});
    out.push_back(finish_expansion(f.factor, f.degree, std::move(terms), false, order));
    return;
  }
  auto sub = detail::descend(g, bound, edge, rest, [&](const detail::Precision& b) {
    // The same cut serves twice: lifting skips terms the substitution would discard, which saves
    // converting them into the field. The lambda only reads g, so it can be run again with another
    // precision.
    const detail::Cutoff cut = detail::cutoff_before_lowering(edge, b);
    const FieldBivariate h = detail::substitute_slope(k, lift_bivariate(k, g, cut, gamma), gamma,
                                                      alpha, cut);
    return detail::recurse_with_extensions(k, h, rest, 0, f.degree, b);
  });
  for (FieldPuiseuxBranch& b : sub.branches) {
    const NumberField kb(detail::trimmed(b.modulus));
    std::vector<FieldTerm> terms;
    for (const RatTerm& t : prefix) terms.push_back({t.exp, kb.from_rational(t.coeff)});
    terms.push_back({at, eval_in_field(kb, alpha, b.generator_image)});
    // The recursion reports exponents relative to the term just found, hence the added `at`. The
    // rational prefix needs no such shift, because its exponents are already absolute.
    for (FieldTerm& t : b.terms) terms.push_back({at + t.exp, std::move(t.coeff)});
    // Here the expansion carries the branch's own modulus, unlike in collect, because the point is
    // the origin and has no polynomial of its own.
    out.push_back(finish_expansion(b.modulus, b.degree, std::move(terms), b.exact, order));
  }
}

std::map<std::uint32_t, BigRat> at_x_zero(const RatBivariate& g) {
  std::map<std::uint32_t, BigRat> m;
  for (const auto& [key, v] : g)
    if (key.x_exp.is_zero()) m[key.y_exp] += v;
  return m;
}

}  // namespace

namespace {

// Finds only the branches that need a field beyond the rationals; rational roots are followed just
// to reach algebraic ones further down.
std::vector<PuiseuxExpansion> recurse_algebraic(const RatBivariate& g0, const BigRat& rho,
                                                const std::vector<RatTerm>& prefix,
                                                const detail::Precision& bound) {
  budget::poll();
  // The rational prefix ends where the rational recursion cuts its branches;
  // without a bound, an order near 2^32 would recurse that deep.
  if (prefix.size() > kMaxRationalPrefix) return {};
  // A copy only when zeros or a power of y must go.
  std::optional<RatBivariate> own;
  if (std::any_of(g0.begin(), g0.end(), [](const auto& x) { return x.second.is_zero(); })) {
    own.emplace();
    for (const auto& [key, v] : g0)
      if (!v.is_zero()) own->emplace_hint(own->end(), key, v);
  }
  const RatBivariate* gp = own ? &*own : &g0;
  // A zero polynomial leaves only y = 0, which is rational, so there is nothing to report.
  if (gp->empty()) return {};
  // Before the division by y^mu: a truncated g with no known y-free term may
  // have one past the bound.
  detail::require_known_at_y0(*gp, bound);
  std::uint32_t mu = gp->begin()->first.y_exp;
  for (const auto& [key, v] : *gp) mu = std::min(mu, key.y_exp);
  // A common factor y^mu stands for the rational branch y = 0 and is divided out: y^3 + x·y
  // becomes y^2 + x. gp may point into own, so the result is built separately and gp is set again
  // after the move.
  if (mu > 0) {
    RatBivariate lowered;
    for (const auto& [key, v] : *gp) lowered.emplace(BiKey{key.x_exp, key.y_exp - mu}, v);
    own = std::move(lowered);
    gp = &*own;
  }
  const RatBivariate& g = *gp;
  const BigRat e = prefix.empty() ? BigRat() : prefix.back().exp;
  std::vector<PuiseuxExpansion> out;
  for (const NewtonEdge& edge : detail::newton_polygon_of(g)) {
    std::map<std::uint32_t, BigRat> chi;
    // The coefficients on the edge form a polynomial in t whose nonzero roots are the possible
    // next coefficients. For y^2 + x the edge has gamma = 1/2 and gives t^2 + 1, which goes to
    // follow_factor; y^2 - x gives t^2 - 1 and the rational coefficients 1 and -1.
    for (const BiKey& p : edge.points) chi[p.y_exp] += detail::entry_at(g, p);
    const BigRat rest = rho - edge.gamma;
    for (const RationalFactor& f : factor_rational_poly(dense_rational_from_degree_map(chi))) {
      if (f.degree >= 2) {
        follow_factor(out, g, rho, prefix, e, edge, f, bound);
        continue;
      }
      if (rest.sign() <= 0) continue;  // a rational branch, reported by rational_branches
      std::vector<RatTerm> next = prefix;
      // Reading the root as -factor[0] requires a monic linear factor: t - 3 gives 3.
      next.push_back({e + edge.gamma, -f.factor[0]});
      auto more = detail::descend(g, bound, edge, rest, [&](const detail::Precision& b) {
        return recurse_algebraic(
            detail::substitute_slope_rational(g, edge.gamma, -f.factor[0],
                                              detail::cutoff_before_lowering(edge, b)),
            rest, next, b);
      });
      for (PuiseuxExpansion& x : more) out.push_back(std::move(x));
    }
  }
  return out;
}

// The rational branches (as recurse_rational at `depth` gives them) and the
// algebraic ones (as recurse_algebraic below `prefix` gives them) of one g in
// one pass: the two follow the same rational roots through the same
// substitutions, which are made once here.
struct Walk {
  // These terms are relative to the polynomial this level was given, and each caller shifts them
  // and prepends its own term.
  std::vector<RatBranch> rational;
  // These are already finished: they contain the prefix and absolute exponents, so callers pass
  // them on unchanged.
  std::vector<PuiseuxExpansion> algebraic;
};

Walk walk(const RatBivariate& g0, const BigRat& rho, std::uint32_t depth,
          const std::vector<RatTerm>& prefix, const detail::Precision& bound) {
  // Where either recursion stops, the other is all there is to do.
  if (depth > detail::kMaxRationalDepth || prefix.size() > kMaxRationalPrefix) {
    // The two limits can be reached at different levels, since a nonzero starting value puts one
    // term in the prefix at depth 0.
    Walk out{detail::recurse_rational(g0, rho, depth, bound), {}};
    out.algebraic = recurse_algebraic(g0, rho, prefix, bound);
    return out;
  }
  budget::poll();
  std::optional<RatBivariate> own;
  if (std::any_of(g0.begin(), g0.end(), [](const auto& x) { return x.second.is_zero(); })) {
    own.emplace();
    for (const auto& [key, v] : g0)
      if (!v.is_zero()) own->emplace_hint(own->end(), key, v);
  }
  const RatBivariate* gp = own ? &*own : &g0;
  Walk out;
  if (gp->empty()) {
    // The zero polynomial is satisfied by y = 0 exactly, so the branch ends here with no further
    // terms.
    out.rational.push_back({{}, true});
    return out;
  }
  detail::require_known_at_y0(*gp, bound);
  std::uint32_t mu = gp->begin()->first.y_exp;
  for (const auto& [key, v] : *gp) mu = std::min(mu, key.y_exp);
  if (mu > 0) {
    // One exact branch is reported whatever mu is, so a repeated factor y is listed once.
    out.rational.push_back({{}, true});  // y = 0
    RatBivariate lowered;
    for (const auto& [key, v] : *gp) lowered.emplace(BiKey{key.x_exp, key.y_exp - mu}, v);
    own = std::move(lowered);
    gp = &*own;
  } else if (auto chain = detail::simple_chain(*gp, rho, depth, bound)) {
    // Every root below is simple and rational: no algebraic branch.
    out.rational = std::move(*chain);
    return out;
  }
  const RatBivariate& g = *gp;
  const BigRat e = prefix.empty() ? BigRat() : prefix.back().exp;
  for (const NewtonEdge& edge : detail::newton_polygon_of(g)) {
    std::map<std::uint32_t, BigRat> chi;
    for (const BiKey& p : edge.points) chi[p.y_exp] += detail::entry_at(g, p);
    const RatPoly chi_dense = dense_rational_from_degree_map(chi);
    const BigRat rest = rho - edge.gamma;
    // The algebraic branches below each rational root, for the second list.
    std::vector<std::pair<BigRat, std::vector<PuiseuxExpansion>>> below;
    for (const BigRat& c : rational_roots(chi_dense)) {
      // Zero roots arise when the edge stops short of y-exponent 0. In y^2 + x·y + x^3 the edge of
      // slope 1 gives t^2 + t; its root 0 belongs to the edge of slope 2, which is visited
      // separately.
      if (c.is_zero()) continue;
      if (rest.sign() <= 0) {
        // The coefficient lies at or past the order, so the branch is recorded as inexact and not
        // followed. It gets no entry in `below`, which is why the factor loop skips the same case
        // before searching.
        out.rational.push_back({{RatTerm{edge.gamma, c}}, false});
        continue;
      }
      std::vector<RatTerm> next = prefix;
      next.push_back({e + edge.gamma, c});
      Walk sub = detail::descend(g, bound, edge, rest, [&](const detail::Precision& b) {
        return walk(detail::substitute_slope_rational(g, edge.gamma, c,
                                                      detail::cutoff_before_lowering(edge, b)),
                    rest, depth + 1, next, b);
      });
      for (RatBranch& s : sub.rational) {
        RatBranch b{{RatTerm{edge.gamma, c}}, s.exact};
        for (RatTerm& t : s.terms) b.terms.push_back({edge.gamma + t.exp, std::move(t.coeff)});
        out.rational.push_back(std::move(b));
      }
      // The rational list follows the order of rational_roots and the algebraic list that of the
      // factors, so these results wait here under their root.
      below.emplace_back(c, std::move(sub.algebraic));
    }
    for (const RationalFactor& f : factor_rational_poly(chi_dense)) {
      if (f.degree >= 2) {
        follow_factor(out.algebraic, g, rho, prefix, e, edge, f, bound);
        continue;
      }
      if (rest.sign() <= 0) continue;
      const BigRat c = -f.factor[0];
      const auto it = std::find_if(below.begin(), below.end(),
                                   [&](const auto& entry) { return entry.first == c; });
      // The search also relies on the factorization not listing the factor t, since the root 0 was
      // skipped above.
      if (it == below.end()) internal_fault("puiseux: a linear factor without its rational root");
      for (PuiseuxExpansion& x : it->second) out.algebraic.push_back(std::move(x));
    }
  }
  return out;
}

}  // namespace

std::vector<PuiseuxExpansion> recurse_algebraic(const RatBivariate& g, const BigRat& rho,
                                                const std::vector<RatTerm>& prefix) {
  // With no bound the terms of g are taken as complete, not as a truncation.
  return recurse_algebraic(g, rho, prefix, std::nullopt);
}

namespace {

// Lists the rational branches of all starting values first and the algebraic ones after them,
// although one walk per rational root produces both.
std::vector<PuiseuxExpansion> at_origin(std::span<const BivariateTerm> f, std::uint32_t n) {
  const std::uint32_t y_deg = detail::y_degree(f);
  std::vector<PuiseuxExpansion> out;
  RatBivariate g = rat_bivariate(f);
  drop_least_x_power_rational(g);
  if (g.empty()) return out;
  const BigRat order{BigInt(n)};
  const RatPoly phi0 = dense_rational_from_degree_map(at_x_zero(g));
  // The rational branches first, as rational_branches lists them; the
  // algebraic ones below each rational root are kept for their turn.
  std::vector<std::pair<BigRat, std::vector<PuiseuxExpansion>>> below;
  for (const BigRat& r : rational_roots(phi0)) {
    const bool zero = r.is_zero();
    // The starting value goes into the prefix, so algebraic branches come back with it included,
    // whereas rational ones get it inserted below.
    Walk w = walk(zero ? g : shift_y_rational(g, r), order, 0,
                  zero ? std::vector<RatTerm>{} : std::vector<RatTerm>{RatTerm{BigRat(), r}},
                  std::nullopt);
    for (RatBranch& b : w.rational) {
      if (!zero) b.terms.insert(b.terms.begin(), RatTerm{BigRat(), r});
      RatPuiseuxExpansion e = finish_rational(std::move(b.terms), b.exact, order);
      detail::check_ramification(e.ramification, y_deg);
      out.push_back(lift(e, std::nullopt));
    }
    below.emplace_back(r, std::move(w.algebraic));
  }
  const auto append_below = [&](const BigRat& r) {
    const auto it = std::find_if(below.begin(), below.end(),
                                 [&](const auto& entry) { return entry.first == r; });
    if (it == below.end()) internal_fault("puiseux: a linear factor without its rational root");
    for (PuiseuxExpansion& x : it->second) out.push_back(std::move(x));
  };
  // The root 0 is served apart from the factor loop. For y^2 - y its branches are appended here,
  // and those of the root 1 follow through the factor y - 1.
  if (phi0.empty() || phi0[0].is_zero()) append_below(BigRat());
  for (const RationalFactor& fac : factor_rational_poly(phi0)) {
    if (fac.degree == 1) {
      append_below(-fac.factor[0]);
      continue;
    }
    const RatPoly m = detail::trimmed(fac.factor);
    const NumberField k(m);
    const FieldElem alpha = generator(k);
    // Slope 0 turns the substitution into the plain shift of y by alpha, so exponents stay as they
    // are and alpha becomes the term of exponent 0.
    const FieldBivariate h = substitute_slope(k, lift_bivariate(k, g), BigRat(), alpha);
    auto sub = recurse_with_extensions(k, h, order, 0, fac.degree);
    for (FieldPuiseuxBranch& b : sub.branches) {
      const NumberField kb(detail::trimmed(b.modulus));
      std::vector<FieldTerm> terms{{BigRat(), eval_in_field(kb, alpha, b.generator_image)}};
      for (FieldTerm& t : b.terms) terms.push_back(std::move(t));
      out.push_back(finish_expansion(b.modulus, b.degree, std::move(terms), b.exact, order));
    }
  }
  check_all(out, y_deg);
  return out;
}

}  // namespace

// Stays inside the field of m, so the caller should read `missed` to learn whether branches were
// left out.
Result<FieldExpansions> expand_in_field(std::span<const BivariateTerm> f, const RatPoly& m,
                                        std::uint32_t n) {
  return detail::entry([&] { return in_field(f, m, n); });
}

// Each expansion comes with the modulus of its own coefficient field, which may be larger than
// that of m.
Result<ExtendedExpansions> expand(std::span<const BivariateTerm> f, const RatPoly& m,
                                  std::uint32_t n) {
  return detail::entry([&] { return extended(f, m, n); });
}

// Unlike the other two entries it returns no count of missed branches, only the list.
Result<std::vector<PuiseuxExpansion>> expand_at_origin(std::span<const BivariateTerm> f,
                                                       std::uint32_t n) {
  return detail::entry([&] { return at_origin(f, n); });
}

}  // namespace vortanix::puiseux
