// Newton–Puiseux over a number field: in one fixed field, counting the roots
// that lie outside it, and opening an extension wherever a root needs one.
#include <algorithm>
#include <map>
#include <optional>

#include "core/flint/integer.hpp"
#include "core/poly/puiseux/flint_elem.hpp"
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


struct Chain {
  std::vector<FieldTerm> terms;
  bool exact = false;
  bool cut = false;  // the last term lies at or past the order
};

// The one branch below a level whose polynomial is a·y + (higher terms), a a
// nonzero constant, no constant term: as over Q (detail::simple_chain), each
// level's simple root is the next nonzero coefficient of the solution y(x)
// in t = x^(1/q), found here coefficient by coefficient, with the products
// in FLINT and one reduction per coefficient. The depth cut is the field
// recursions' own. Absent where g is not of that form, a has no inverse or
// the series would be long.
std::optional<Chain> field_chain(const NumberField& k, const FieldBivariate& g, const BigRat& rho,
                                  std::uint32_t depth, const Precision& prec) {
  const BigRat zero;
  const auto lead = g.find(BiKeyView{zero, 1});
  if (lead == g.end() || g.find(BiKeyView{zero, 0}) != g.end()) return std::nullopt;
  BigInt q(1);
  std::uint32_t deg_y = 0;
  const BigRat* top = &g.begin()->first.x_exp;
  for (const auto& [key, v] : g) {
    q = number_theory::lcm(q, key.x_exp.den());
    deg_y = std::max(deg_y, key.y_exp);
    if (key.x_exp > *top) top = &key.x_exp;
  }
  if (q > BigInt(1 << 16)) return std::nullopt;
  const BigRat reach = (prec ? prec->bound : *top + rho * BigRat(BigInt(deg_y))) * BigRat(q);
  BigInt whole_part = reach.num().tdiv(reach.den());
  if (prec && BigRat(whole_part) == reach) whole_part -= BigInt(1);  // below the bound only
  if (whole_part.sign() < 0) whole_part = BigInt(0);
  if (whole_part >= BigInt(static_cast<long>(detail::kMaxChainCoefficients))) return std::nullopt;
  const auto count = static_cast<std::size_t>(whole_part.to_i64()) + 1;
  // The powers of y take deg_y·count entries and about deg_y·count²/2 products.
  if (std::uint64_t{deg_y} * count * count > detail::kMaxChainWork) return std::nullopt;
  flint::install_abort_handler();
  const detail::FastField field{detail::Elem(detail::trimmed(k.minpoly()))};
  detail::Elem minus_inv_a;
  if (!field.inverse(minus_inv_a, detail::Elem(lead->second))) return std::nullopt;
  FlintQPoly::neg(minus_inv_a, minus_inv_a);
  std::vector<std::vector<std::pair<std::size_t, detail::Elem>>> by_j(std::size_t{deg_y} + 1);
  for (const auto& [key, v] : g) {
    if (key.y_exp == 1 && key.x_exp.is_zero()) continue;
    const BigRat at = key.x_exp * BigRat(q);
    if (at >= BigRat(BigInt(static_cast<long>(count)))) continue;
    by_j[key.y_exp].emplace_back(static_cast<std::size_t>(at.num().to_i64()), detail::Elem(v));
  }
  std::vector<std::vector<detail::Elem>> pow(std::size_t{deg_y} + 1);
  for (std::size_t j = 1; j <= deg_y; ++j) pow[j].resize(count);
  std::vector<detail::Elem>& y = pow[1];
  std::size_t done = 0;
  detail::Elem prod, sum;
  const auto next_coefficient = [&] {
    budget::poll();
    const std::size_t m = ++done;
    for (std::size_t j = 2; j <= deg_y; ++j) {
      sum.zero();
      for (std::size_t i = 1; i < m; ++i) {
        if (y[i].is_zero() || pow[j - 1][m - i].is_zero()) continue;
        FlintQPoly::mul(prod, y[i], pow[j - 1][m - i]);
        FlintQPoly::add(sum, sum, prod);
      }
      FlintQPoly::rem(pow[j][m], sum, field.m);
    }
    sum.zero();
    for (const auto& [at, c] : by_j[0])
      if (at == m) FlintQPoly::add(sum, sum, c);
    for (std::size_t j = 1; j <= deg_y; ++j)
      for (const auto& [at, c] : by_j[j]) {
        if (at >= m || pow[j][m - at].is_zero()) continue;
        FlintQPoly::mul(prod, c, pow[j][m - at]);
        FlintQPoly::add(sum, sum, prod);
      }
    FlintQPoly::rem(sum, sum, field.m);
    field.mul(y[m], sum, minus_inv_a);
  };
  Chain out;
  std::size_t last = 0;
  for (std::uint32_t level = depth;; ++level) {
    if (level >= kMaxFieldDepth) return out;
    std::size_t m = last + 1;
    for (; m < count; ++m) {
      if (m > done) next_coefficient();
      if (!y[m].is_zero()) break;
    }
    if (m >= count) {
      if (prec) throw detail::Insufficient{};
      out.exact = true;  // y = 0 at this level
      return out;
    }
    BigRat e(BigInt(static_cast<long>(m)), q);
    out.cut = e >= rho;
    out.terms.push_back({std::move(e), y[m].to_list()});
    last = m;
    if (out.cut) return out;
  }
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
  if (mu > 0) {
    out.branches.push_back({{}, true});  // y = 0
  } else if (auto chain = field_chain(k, g, rho, depth, bound)) {
    out.branches.push_back({std::move(chain->terms), chain->exact});
    return out;
  }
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
  if (mu > 0) {
    out.branches.push_back(in_k({}, true));
  } else if (auto chain = field_chain(k, g, rho, depth, bound)) {
    // Each level reads its own root through the branch's generator image, a
    // cut term excepted.
    const NumberField kb(detail::trimmed(k.minpoly()));
    for (std::size_t i = 0; i < chain->terms.size(); ++i)
      if (!(chain->cut && i + 1 == chain->terms.size()))
        chain->terms[i].coeff = eval_in_field(kb, chain->terms[i].coeff, alpha);
    out.branches.push_back(in_k(std::move(chain->terms), chain->exact));
    return out;
  }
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
