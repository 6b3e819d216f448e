// Newton–Puiseux with rational coefficients: the branches at a rational
// point whose every coefficient is rational.
#include <algorithm>
#include <map>
#include <optional>

#include "core/poly/puiseux/internal.hpp"

namespace vortanix::puiseux {

namespace {

// (x_exp, y_exp) of every nonzero term, accumulated.
void add_into(RatBivariate& g, const BigRat& e, std::uint32_t j, BigRat w) {
  if (w.is_zero()) return;
  const auto it = g.lower_bound(BiKeyView{e, j});
  if (it != g.end() && it->first.y_exp == j && it->first.x_exp == e)
    it->second += w;
  else
    g.emplace_hint(it, BiKey{e, j}, std::move(w));
}
void drop_zeros(RatBivariate& g) {
  std::erase_if(g, [](const auto& e) { return e.second.is_zero(); });
}

// The substitution y → c + y term by term: Σ_k C(j, k)·c^(j−k)·a·y^k for
// a·y^j, with the powers of c and the binomial rows made once per call.
class Shifter {
 public:
  Shifter(const BigRat& c, std::uint32_t top) {
    budget::poll_size(std::uint64_t{top} + 1);
    if (!c.is_zero()) budget::poll_size(c.bit_length() * top);
    powers_.reserve(std::size_t{top} + 1);
    powers_.emplace_back(BigInt(1));
    for (std::uint32_t i = 0; i < top; ++i) powers_.push_back(powers_.back() * c);
  }
  void add(RatBivariate& out, const BigRat& e, std::uint32_t j, const BigRat& a) {
    const std::vector<BigRat>& row = binomials(j);
    for (std::uint32_t k = 0; k <= j; ++k) {
      budget::poll();
      if (powers_[j - k].is_zero()) continue;
      add_into(out, e, k, row[k] * powers_[j - k] * a);
    }
  }

 private:
  const std::vector<BigRat>& binomials(std::uint32_t j) {
    auto it = rows_.find(j);
    if (it != rows_.end()) return it->second;
    std::vector<BigRat> row;
    row.reserve(std::size_t{j} + 1);
    BigInt bin(1);
    for (std::uint32_t k = 0; k <= j; ++k) {
      row.emplace_back(bin);
      if (k < j) bin = (bin * BigInt(j - k)).tdiv(BigInt(k + 1));
    }
    return rows_.emplace(j, std::move(row)).first->second;
  }
  std::vector<BigRat> powers_;
  std::map<std::uint32_t, std::vector<BigRat>> rows_;
};

std::uint32_t max_y(const RatBivariate& g) {
  std::uint32_t d = 0;
  for (const auto& [k, v] : g) d = std::max(d, k.y_exp);
  return d;
}

}  // namespace

RatBivariate rat_bivariate(std::span<const BivariateTerm> f) {
  RatBivariate g;
  for (const BivariateTerm& t : f) {
    budget::poll();
    add_into(g, BigRat(BigInt(t.x_exp)), t.y_exp, t.coeff);
  }
  drop_zeros(g);
  return g;
}

void drop_least_x_power_rational(RatBivariate& g) {
  if (g.empty()) return;
  BigRat v = g.begin()->first.x_exp;
  for (const auto& [k, val] : g)
    if (k.x_exp < v) v = k.x_exp;
  if (v.is_zero()) return;
  lower_x_exponents(g, v);
}

RatBivariate shift_y_rational(const RatBivariate& g, const BigRat& r) {
  if (r.is_zero()) return g;
  RatBivariate out;
  Shifter shift(r, max_y(g));
  for (const auto& [k, a] : g) shift.add(out, k.x_exp, k.y_exp, a);
  drop_zeros(out);
  return out;
}

RatBivariate substitute_slope_rational(const RatBivariate& g, const BigRat& gamma,
                                       const BigRat& c) {
  return detail::substitute_slope_rational(g, gamma, c, std::nullopt);
}

namespace detail {

RatBivariate substitute_slope_rational(const RatBivariate& g, const BigRat& gamma, const BigRat& c,
                                       const Cutoff& cutoff) {
  RatBivariate out;
  Shifter shift(c, max_y(g));
  for (const auto& [k, a] : g) {
    const BigRat e = k.x_exp + gamma * BigRat(BigInt(k.y_exp));
    // Every term of a·(c + y)^j lands at x^e.
    if (cutoff && e >= *cutoff) continue;
    shift.add(out, e, k.y_exp, a);
  }
  drop_zeros(out);
  drop_least_x_power_rational(out);
  return out;
}

}  // namespace detail

namespace {


}  // namespace

// g = a·y + b(x) + (terms of higher order), a ≠ 0 a constant: the Newton
// polygon has the one edge from (0, ord b) to (1, 0), the root of its
// polynomial is simple, and so at every level below. The levels then follow
// the one solution y(x) in powers of t = x^(1/q) (q the lcm of g's exponent
// denominators), one nonzero coefficient per level; it is found here
// coefficient by coefficient from g(x, y(x)) = 0: [t^m] of y^j for j ≥ 2 only
// needs the coefficients below m. The levels' own rules apply unchanged:
// the depth cut, the cut past the order (its term kept), and y = 0 where
// the series ends. Truncated at bound, the coefficients below bound are
// known; whole, the series ends once none is left up to the x-degree that
// g(x, y_partial) can have. Absent where g is not of that form or the series
// would be long.
std::optional<std::vector<RatBranch>> detail::simple_chain(const RatBivariate& g, const BigRat& rho,
                                                           std::uint32_t depth,
                                                           const Precision& prec) {
  const BigRat zero;
  const auto lead = g.find(BiKeyView{zero, 1});
  if (lead == g.end() || g.find(BiKeyView{zero, 0}) != g.end()) return std::nullopt;
  BigInt q(1);
  std::uint32_t deg_y = 0;
  const BigRat* top = &g.begin()->first.x_exp;
  for (const auto& [k, v] : g) {
    q = number_theory::lcm(q, k.x_exp.den());
    deg_y = std::max(deg_y, k.y_exp);
    if (k.x_exp > *top) top = &k.x_exp;
  }
  if (q > BigInt(1 << 16)) return std::nullopt;
  // Coefficients m = 1 … count − 1.
  const BigRat reach = (prec ? prec->bound : *top + rho * BigRat(BigInt(deg_y))) * BigRat(q);
  BigInt whole_part = reach.num().tdiv(reach.den());
  if (prec && BigRat(whole_part) == reach) whole_part -= BigInt(1);  // below the bound only
  if (whole_part.sign() < 0) whole_part = BigInt(0);
  if (whole_part >= BigInt(static_cast<long>(detail::kMaxChainCoefficients))) return std::nullopt;
  const auto count = static_cast<std::size_t>(whole_part.to_i64()) + 1;
  // The powers of y take deg_y·count entries and about deg_y·count²/2 products.
  if (std::uint64_t{deg_y} * count * count > detail::kMaxChainWork) return std::nullopt;
  // The terms other than a·y that land below count, by y-exponent.
  std::vector<std::vector<std::pair<std::size_t, const BigRat*>>> by_j(std::size_t{deg_y} + 1);
  for (const auto& [k, v] : g) {
    if (k.y_exp == 1 && k.x_exp.is_zero()) continue;
    const BigRat at = k.x_exp * BigRat(q);
    if (at >= BigRat(BigInt(static_cast<long>(count)))) continue;
    by_j[k.y_exp].emplace_back(static_cast<std::size_t>(at.num().to_i64()), &v);
  }
  const BigRat minus_inv_a = -(BigRat(BigInt(1)) / lead->second);
  // pow[j][m] = [t^m] y^j for j ≥ 2; pow[1] is y itself.
  std::vector<std::vector<BigRat>> pow(std::size_t{deg_y} + 1);
  for (std::size_t j = 1; j <= deg_y; ++j) pow[j].resize(count);
  std::vector<BigRat>& y = pow[1];
  std::size_t done = 0;
  const auto next_coefficient = [&] {
    budget::poll();
    const std::size_t m = ++done;
    for (std::size_t j = 2; j <= deg_y; ++j) {
      BigRat acc;
      for (std::size_t i = 1; i < m; ++i)
        if (!y[i].is_zero() && !pow[j - 1][m - i].is_zero()) acc += y[i] * pow[j - 1][m - i];
      pow[j][m] = std::move(acc);
    }
    BigRat sum;
    for (const auto& [at, c] : by_j[0])
      if (at == m) sum += *c;
    for (std::size_t j = 1; j <= deg_y; ++j)
      for (const auto& [at, c] : by_j[j])
        if (at < m && !pow[j][m - at].is_zero()) sum += *c * pow[j][m - at];
    y[m] = sum * minus_inv_a;
  };
  std::vector<RatTerm> terms;
  std::size_t last = 0;
  for (std::uint32_t level = depth;; ++level) {
    if (level > kMaxRationalDepth) return std::vector<RatBranch>{{std::move(terms), false}};
    std::size_t m = last + 1;
    for (; m < count; ++m) {
      if (m > done) next_coefficient();
      if (!y[m].is_zero()) break;
    }
    if (m >= count) {
      if (prec) throw Insufficient{};
      return std::vector<RatBranch>{{std::move(terms), true}};  // y = 0 at this level
    }
    BigRat e(BigInt(static_cast<long>(m)), q);
    const bool cut = e >= rho;
    terms.push_back({std::move(e), y[m]});
    last = m;
    if (cut) return std::vector<RatBranch>{{std::move(terms), false}};
  }
}

std::vector<RatBranch> detail::recurse_rational(const RatBivariate& g0, const BigRat& rho,
                                                std::uint32_t depth, const Precision& bound) {
  budget::poll();
  // A copy only when zeros or a power of y must go (the substitutions
  // never leave zeros, and most levels have no y factor).
  std::optional<RatBivariate> own;
  if (std::any_of(g0.begin(), g0.end(), [](const auto& e) { return e.second.is_zero(); })) {
    own = g0;
    drop_zeros(*own);
  }
  const RatBivariate* g = own ? &*own : &g0;
  if (g->empty()) return {RatBranch{{}, true}};
  if (depth > detail::kMaxRationalDepth) return {RatBranch{{}, false}};
  detail::require_known_at_y0(*g, bound);
  std::vector<RatBranch> out;
  std::uint32_t mu = g->begin()->first.y_exp;
  for (const auto& [k, v] : *g) mu = std::min(mu, k.y_exp);
  if (mu > 0) {
    out.push_back({{}, true});  // y = 0
    RatBivariate lowered;
    for (const auto& [k, v] : *g) lowered.emplace(BiKey{k.x_exp, k.y_exp - mu}, v);
    own = std::move(lowered);
    g = &*own;
  } else if (auto chain = detail::simple_chain(*g, rho, depth, bound)) {
    return std::move(*chain);
  }
  for (const NewtonEdge& edge : detail::newton_polygon_of(*g)) {
    if (edge.gamma.sign() <= 0) continue;
    std::map<std::uint32_t, BigRat> chi;
    for (const BiKey& p : edge.points) chi[p.y_exp] += detail::entry_at(*g, p);
    const BigRat rest = rho - edge.gamma;
    for (const BigRat& c : rational_roots(dense_rational_from_degree_map(chi))) {
      if (c.is_zero()) continue;
      if (rest.sign() <= 0) {
        out.push_back({{RatTerm{edge.gamma, c}}, false});
        continue;
      }
      auto subs = detail::descend(*g, bound, edge, rest, [&](const detail::Precision& b) {
        const RatBivariate g1 = detail::substitute_slope_rational(
            *g, edge.gamma, c, detail::cutoff_before_lowering(edge, b));
        return recurse_rational(g1, rest, depth + 1, b);
      });
      for (RatBranch& sub : subs) {
        RatBranch b{{RatTerm{edge.gamma, c}}, sub.exact};
        for (RatTerm& t : sub.terms) b.terms.push_back({edge.gamma + t.exp, std::move(t.coeff)});
        out.push_back(std::move(b));
      }
    }
  }
  return out;
}

std::vector<RatBranch> recurse_rational(const RatBivariate& g, const BigRat& rho,
                                        std::uint32_t depth) {
  return detail::recurse_rational(g, rho, depth, std::nullopt);
}

namespace {

std::vector<RatPuiseuxExpansion> branches_at_origin(std::span<const BivariateTerm> f,
                                                    std::uint32_t n) {
  RatBivariate g = rat_bivariate(f);
  if (g.empty()) return {};
  drop_least_x_power_rational(g);
  std::map<std::uint32_t, BigRat> phi0;
  for (const auto& [k, v] : g)
    if (k.x_exp.is_zero()) phi0.emplace(k.y_exp, v);
  const BigRat order{BigInt(n)};
  const std::uint32_t y_deg = detail::y_degree(f);
  std::vector<RatPuiseuxExpansion> out;
  for (const BigRat& r : rational_roots(dense_rational_from_degree_map(phi0))) {
    const RatBivariate h = shift_y_rational(g, r);
    for (RatBranch& b : recurse_rational(h, order, 0)) {
      if (!r.is_zero()) b.terms.insert(b.terms.begin(), RatTerm{BigRat(), r});
      RatPuiseuxExpansion e = finish_rational(std::move(b.terms), b.exact, order);
      detail::check_ramification(e.ramification, y_deg);
      out.push_back(std::move(e));
    }
  }
  return out;
}

std::vector<BivariateTerm> shifted_terms(std::span<const BivariateTerm> f, const BigRat& c) {
  // F(x + c, y): Σ_i C(a, i)·c^(a−i)·x^i for each x^a.
  std::map<std::pair<std::uint32_t, std::uint32_t>, BigRat> acc;
  for (const BivariateTerm& t : f) {
    if (t.coeff.is_zero()) continue;
    budget::poll_size(std::uint64_t{t.x_exp} + 1);
    BigRat pw = detail::rat_pow(c, t.x_exp);
    const BigRat inv_c = BigRat(BigInt(1)) / c;
    BigInt bin(1);
    for (std::uint32_t i = 0; i <= t.x_exp; ++i) {
      budget::poll();
      const BigRat w = BigRat(bin) * pw * t.coeff;
      if (!w.is_zero()) acc[{i, t.y_exp}] += w;
      if (i == t.x_exp) break;
      bin = (bin * BigInt(t.x_exp - i)).tdiv(BigInt(i + 1));
      pw *= inv_c;
    }
  }
  std::vector<BivariateTerm> out;
  out.reserve(acc.size());
  for (auto& [k, v] : acc) out.push_back({k.first, k.second, std::move(v)});
  return out;
}

}  // namespace

Result<std::vector<RatPuiseuxExpansion>> rational_branches(std::span<const BivariateTerm> f,
                                                           std::uint32_t n) {
  return detail::entry([&] { return branches_at_origin(f, n); });
}

Result<std::vector<RatPuiseuxExpansion>> shift_variable(std::span<const BivariateTerm> f,
                                                        const BigRat& c, std::uint32_t n) {
  return detail::entry([&] {
    if (c.is_zero()) return branches_at_origin(f, n);
    return branches_at_origin(shifted_terms(f, c), n);
  });
}

}  // namespace vortanix::puiseux
