// Newton–Puiseux over a number field: in one fixed field, counting the roots
// that lie outside it, and opening an extension wherever a root needs one.
#include <algorithm>
#include <map>
#include <optional>

#include "core/poly/puiseux/internal.hpp"

namespace vortanix::puiseux {

using detail::cutoff_before_lowering;
using detail::descend;
using detail::Precision;

namespace {

// Both recursions cut a branch at this depth.
constexpr std::uint32_t kMaxFieldDepth = 49;

// G without zero values and divided by y^mu: G itself when nothing goes,
// else a copy held here.
struct Prepared {
  std::optional<FieldBivariate> own;
  const FieldBivariate* g = nullptr;
  std::uint32_t mu = 0;
};
void prepare(const FieldBivariate& g0, Prepared& p) {
  p.g = &g0;
  if (std::any_of(g0.begin(), g0.end(),
                  [](const auto& e) { return NumberField::is_zero(e.second); })) {
    p.own = g0;
    std::erase_if(*p.own, [](const auto& e) { return NumberField::is_zero(e.second); });
    p.g = &*p.own;
  }
  if (p.g->empty()) return;
  p.mu = p.g->begin()->first.y_exp;
  for (const auto& [k, v] : *p.g) p.mu = std::min(p.mu, k.y_exp);
  if (p.mu > 0) {
    FieldBivariate lowered;
    for (const auto& [k, v] : *p.g) lowered.emplace(BiKey{k.x_exp, k.y_exp - p.mu}, v);
    p.own = std::move(lowered);
    p.g = &*p.own;
  }
}

KPoly characteristic(const NumberField& k, const FieldBivariate& g, const NewtonEdge& edge) {
  std::map<std::uint32_t, FieldElem> chi;
  for (const BiKey& p : edge.points) {
    FieldElem& slot = chi[p.y_exp];
    slot = k.add(slot, detail::entry_at(g, p));
  }
  return dense_from_degree_map(k, chi);
}

// (gamma, c) followed by the sub-branch's terms, moved up by gamma.
std::vector<FieldTerm> prepend(const BigRat& gamma, FieldElem c, std::vector<FieldTerm> sub) {
  std::vector<FieldTerm> out{{gamma, std::move(c)}};
  out.reserve(sub.size() + 1);
  for (FieldTerm& t : sub) out.push_back({gamma + t.exp, std::move(t.coeff)});
  return out;
}

}  // namespace

Branches<FieldBranch> recurse_in_field(const NumberField& k, const FieldBivariate& g,
                                       const BigRat& rho, std::uint32_t depth) {
  return detail::recurse_in_field(k, g, rho, depth, std::nullopt);
}

Branches<FieldPuiseuxBranch> recurse_with_extensions(const NumberField& k, const FieldBivariate& g,
                                                     const BigRat& rho, std::uint32_t depth,
                                                     std::uint64_t degree) {
  return detail::recurse_with_extensions(k, g, rho, depth, degree, std::nullopt);
}

Branches<FieldBranch> detail::recurse_in_field(const NumberField& k, const FieldBivariate& g0,
                                               const BigRat& rho, std::uint32_t depth,
                                               const Precision& bound) {
  budget::poll();
  Branches<FieldBranch> out;
  Prepared prep;
  prepare(g0, prep);
  const FieldBivariate& g = *prep.g;
  const std::uint32_t mu = prep.mu;
  if (g.empty()) return {{FieldBranch{{}, true}}, 0};
  if (depth >= kMaxFieldDepth) return {{FieldBranch{{}, false}}, 0};
  // g is G divided by y^mu: a truncated G with mu > 0 may have a y-free term
  // past the bound.
  if (bound && mu > 0) throw detail::Insufficient{};
  if (mu > 0) out.branches.push_back({{}, true});  // y = 0
  for (const NewtonEdge& edge : detail::newton_polygon_of(g)) {
    FieldRoots roots = detail::roots_in_field(k, characteristic(k, g, edge));
    out.missed += roots.missed;
    const BigRat rest = rho - edge.gamma;
    for (FieldElem& c : roots.roots) {
      if (NumberField::is_zero(c)) continue;
      if (rest.sign() <= 0) {
        out.branches.push_back({{FieldTerm{edge.gamma, c}}, false});
        continue;
      }
      auto sub = descend(g, bound, edge, rest, [&](const Precision& b) {
        return recurse_in_field(
            k, substitute_slope(k, g, edge.gamma, c, cutoff_before_lowering(edge, b)), rest,
            depth + 1, b);
      });
      out.missed += sub.missed;
      for (FieldBranch& b : sub.branches)
        out.branches.push_back({prepend(edge.gamma, c, std::move(b.terms)), b.exact});
    }
  }
  return out;
}

Branches<FieldPuiseuxBranch> detail::recurse_with_extensions(const NumberField& k,
                                                             const FieldBivariate& g0,
                                                             const BigRat& rho, std::uint32_t depth,
                                                             std::uint64_t degree,
                                                             const Precision& bound) {
  budget::poll();
  const FieldElem alpha = k.reduce(QList{BigRat(), BigRat(BigInt(1))});
  const auto in_k = [&](std::vector<FieldTerm> terms, bool exact) {
    return FieldPuiseuxBranch{k.minpoly(), alpha, std::move(terms), degree, exact};
  };
  Branches<FieldPuiseuxBranch> out;
  Prepared prep;
  prepare(g0, prep);
  const FieldBivariate& g = *prep.g;
  const std::uint32_t mu = prep.mu;
  if (g.empty()) return {{in_k({}, true)}, 0};
  if (depth >= kMaxFieldDepth) return {{in_k({}, false)}, 0};
  // g is G divided by y^mu: a truncated G with mu > 0 may have a y-free term
  // past the bound.
  if (bound && mu > 0) throw detail::Insufficient{};
  if (mu > 0) out.branches.push_back(in_k({}, true));
  for (const NewtonEdge& edge : detail::newton_polygon_of(g)) {
    FieldFactorization fac = detail::factor_in_field(k, characteristic(k, g, edge));
    const BigRat rest = rho - edge.gamma;
    for (FieldElem& c : fac.roots) {
      if (NumberField::is_zero(c)) continue;
      if (rest.sign() <= 0) {
        out.branches.push_back(in_k({FieldTerm{edge.gamma, c}}, false));
        continue;
      }
      auto sub = descend(g, bound, edge, rest, [&](const Precision& b) {
        return recurse_with_extensions(
            k, substitute_slope(k, g, edge.gamma, c, cutoff_before_lowering(edge, b)), rest,
            depth + 1, degree, b);
      });
      out.missed += sub.missed;
      for (FieldPuiseuxBranch& b : sub.branches) {
        const NumberField kb(detail::trimmed(b.modulus));
        FieldElem cb = eval_in_field(kb, c, b.generator_image);
        b.terms = prepend(edge.gamma, std::move(cb), std::move(b.terms));
        out.branches.push_back(std::move(b));
      }
    }
    for (const FieldFactor& f : fac.factors) {
      const auto ext = detail::primitive_extension(k, f.factor);
      if (!ext) {
        out.missed += f.degree;
        continue;
      }
      const NumberField k2(ext->modulus);
      const auto degree2 = static_cast<std::uint64_t>(detail::last_nonzero(ext->modulus));
      if (rest.sign() <= 0) {
        out.branches.push_back(FieldPuiseuxBranch{
            ext->modulus, ext->theta, {FieldTerm{edge.gamma, ext->beta}}, degree2, false});
        continue;
      }
      auto sub = descend(g, bound, edge, rest, [&](const Precision& b) {
        const FieldBivariate g2 =
            substitute_slope(k2, embed_map_coefficients(k2, g, ext->theta), edge.gamma, ext->beta,
                             cutoff_before_lowering(edge, b));
        return recurse_with_extensions(k2, g2, rest, depth + 1, degree2, b);
      });
      out.missed += sub.missed;
      for (FieldPuiseuxBranch& b : sub.branches) {
        const NumberField kb(detail::trimmed(b.modulus));
        FieldElem beta_b = eval_in_field(kb, ext->beta, b.generator_image);
        b.generator_image = eval_in_field(kb, ext->theta, b.generator_image);
        b.terms = prepend(edge.gamma, std::move(beta_b), std::move(b.terms));
        out.branches.push_back(std::move(b));
      }
    }
  }
  return out;
}

}  // namespace vortanix::puiseux
