// Bivariate polynomials over K = Q[t]/(m): shifts, the substitution along a
// Newton edge, and the move into an extension field.
#include <algorithm>

#include "core/flint/integer.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/puiseux/flint_elem.hpp"
#include "core/poly/puiseux/internal.hpp"

namespace vortanix::puiseux {

namespace {

// Sums of reduced elements are reduced: added coefficientwise.
void add_into(const NumberField&, FieldBivariate& g, const BigRat& e, std::uint32_t j,
              FieldElem w) {
  // A sum that later cancels to zero keeps its key as an empty list, so callers finish with
  // drop_zeros.
  if (NumberField::is_zero(w)) return;
  // One search serves both cases: it finds the entry for (e, j) or the position where a new one
  // belongs.
  const auto it = g.lower_bound(BiKeyView{e, j});
  if (it == g.end() || it->first.y_exp != j || it->first.x_exp != e) {
    g.emplace_hint(it, BiKey{e, j}, std::move(w));
    return;
  }
  FieldElem& acc = it->second;
  // Coefficient lists may differ in length, so the shorter is padded first; trailing zeros are
  // then popped so that full cancellation leaves an empty list.
  if (acc.size() < w.size()) acc.resize(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) acc[i] += w[i];
  while (!acc.empty() && acc.back().is_zero()) acc.pop_back();
}
void drop_zeros(FieldBivariate& g) {
  std::erase_if(g, [](const auto& e) { return NumberField::is_zero(e.second); });
}

// c^0 … c^top by successive products.
std::vector<FieldElem> powers(const NumberField& k, const FieldElem& c, std::uint32_t top) {
  // Widened before the + 1, which would wrap to 0 for the largest 32-bit top.
  budget::poll_size(std::uint64_t{top} + 1);
  std::vector<FieldElem> p{k.from_int(1)};
  p.reserve(std::size_t{top} + 1);
  for (std::uint32_t i = 0; i < top; ++i) {
    budget::poll();
    p.push_back(k.mul(p.back(), c));
  }
  return p;
}

std::uint32_t max_y(const FieldBivariate& g) {
  std::uint32_t d = 0;
  for (const auto& [key, v] : g) d = std::max(d, key.y_exp);
  return d;
}

// v·(c + y)^j placed under x-exponent e: Σ_k C(j, k)·c^(j−k)·v·y^k, the
// products in FLINT, the binomials as rational scalars.
class Expander {
 public:
  // The powers c^0 … c^top are computed once and shared by every add, whose j must therefore not
  // exceed top.
  Expander(const NumberField& k, const FieldElem& c, std::uint32_t top)
      : k_(k), field_{detail::Elem(detail::trimmed(k.minpoly()))} {
    flint::install_abort_handler();
    const std::vector<FieldElem> p = powers(k, c, top);
    cpow_.reserve(p.size());
    for (const FieldElem& e : p) cpow_.emplace_back(e);
  }
  void add(FieldBivariate& out, const BigRat& e, std::uint32_t j, const FieldElem& v) {
    const detail::Elem ve(v);
    detail::Elem w;
    BigInt bin(1);
    for (std::uint32_t i = 0; i <= j; ++i) {
      budget::poll();
      field_.mul(w, ve, cpow_[j - i]);
      FlintQPoly::scalar_mul(w, w, bin);
      add_into(k_, out, e, i, w.to_list());
      if (i == j) break;
      // The division is exact because C(j, i)·(j − i) = C(j, i + 1)·(i + 1). For j = 4, bin runs
      // 1, 4, 12/2 = 6, 12/3 = 4, 4/4 = 1.
      bin = (bin * BigInt(j - i)).tdiv(BigInt(i + 1));
    }
  }

 private:
  // Held by reference, so the field must outlive the expander.
  const NumberField& k_;
  detail::FastField field_;
  std::vector<detail::Elem> cpow_;
};

}  // namespace

// F(alpha + x, y) by the binomial theorem: x^2·y becomes alpha^2·y + 2·alpha·x·y + x^2·y.
FieldBivariate shift_x_into_field(const NumberField& k, std::span<const BivariateTerm> f,
                                  const FieldElem& alpha) {
  std::uint32_t top = 0;
  for (const BivariateTerm& t : f)
    if (!t.coeff.is_zero()) top = std::max(top, t.x_exp);
  const std::vector<FieldElem> apow = powers(k, alpha, top);
  FieldBivariate out;
  for (const BivariateTerm& t : f) {
    if (t.coeff.is_zero()) continue;
    const FieldElem a = k.from_rational(t.coeff);
    BigInt bin(1);
    for (std::uint32_t i = 0; i <= t.x_exp; ++i) {
      budget::poll();
      add_into(k, out, BigRat(BigInt(i)), t.y_exp,
               k.mul(k.mul(a, k.from_rational(BigRat(bin))), apow[t.x_exp - i]));
      if (i == t.x_exp) break;
      bin = (bin * BigInt(t.x_exp - i)).tdiv(BigInt(i + 1));
    }
  }
  drop_zeros(out);
  return out;
}

// g(x, c + y): x-exponents stay as they are, and only terms sharing one can combine.
FieldBivariate shift_y_in_field(const NumberField& k, const FieldBivariate& g, const FieldElem& c) {
  Expander expand(k, c, max_y(g));
  FieldBivariate out;
  for (const auto& [key, v] : g) expand.add(out, key.x_exp, key.y_exp, v);
  drop_zeros(out);
  return out;
}

FieldBivariate substitute_slope(const NumberField& k, const FieldBivariate& g, const BigRat& gamma,
                                const FieldElem& c) {
  return detail::substitute_slope(k, g, gamma, c, std::nullopt);
}

// Forms g(x, x^gamma·(c + y)), then divides by the least power of x left. With g = y^2 − x, gamma
// = 1/2 and c = 1, both terms land at x^1, the constants 1 and −1 cancel, and lowering by 1 leaves
// y^2 + 2y. The cutoff is compared with exponents before that lowering.
FieldBivariate detail::substitute_slope(const NumberField& k, const FieldBivariate& g,
                                        const BigRat& gamma, const FieldElem& c,
                                        const Cutoff& cutoff) {
  Expander expand(k, c, max_y(g));
  FieldBivariate out;
  for (const auto& [key, v] : g) {
    const BigRat e = key.x_exp + gamma * BigRat(BigInt(key.y_exp));
    // Every term of v·(c + y)^j lands at x^e.
    if (cutoff && e >= *cutoff) continue;
    expand.add(out, e, key.y_exp, v);
  }
  // Cancelled entries must go before the lowering, which takes the first key's x-exponent as the
  // least one in use.
  drop_zeros(out);
  drop_least_x_power(out);
  return out;
}

void drop_least_x_power(FieldBivariate& g) {
  if (g.empty()) return;
  // Relies on the map ordering its keys by x-exponent first.
  const BigRat v = g.begin()->first.x_exp;
  if (v.is_zero()) return;
  lower_x_exponents(g, v);
}

FieldElem field_pow(const NumberField& k, const FieldElem& b, std::uint32_t n) {
  FieldElem r = k.from_int(1);
  for (std::uint32_t i = 0; i < n; ++i) {
    budget::poll();
    r = k.mul(r, b);
  }
  return r;
}

// Each coefficient is a polynomial in the old generator, and theta is that generator's image in
// k_new, so evaluating at theta carries the coefficient over. Keys do not change, hence no two
// terms merge.
FieldBivariate embed_map_coefficients(const NumberField& k_new, const FieldBivariate& g,
                                      const FieldElem& theta) {
  FieldBivariate out;
  for (const auto& [key, v] : g) {
    FieldElem w = eval_in_field(k_new, v, theta);
    if (!NumberField::is_zero(w)) out.insert_or_assign(key, std::move(w));
  }
  return out;
}

// Degrees absent from the map become empty, that is zero, coefficients: entries at degrees 0 and 3
// give a list of length 4.
KPoly dense_from_degree_map(const NumberField& k, const std::map<std::uint32_t, FieldElem>& m) {
  if (m.empty()) return {};
  const std::uint64_t len = std::uint64_t{m.rbegin()->first} + 1;
  budget::poll_size(len);
  KPoly out{std::vector<FieldElem>(static_cast<std::size_t>(len))};
  for (const auto& [d, v] : m) out.coeffs[d] = k.reduce(v);
  return out;
}

}  // namespace vortanix::puiseux
