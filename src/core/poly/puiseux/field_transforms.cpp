// Bivariate polynomials over K = Q[t]/(m): shifts, the substitution along a
// Newton edge, and the move into an extension field.
#include <algorithm>

#include "core/kernel/fault.hpp"
#include "core/poly/puiseux/internal.hpp"

namespace vortanix::puiseux {

namespace {

void add_into(const NumberField& k, FieldBivariate& g, const BigRat& e, std::uint32_t j,
              FieldElem w) {
  if (NumberField::is_zero(w)) return;
  auto [it, fresh] = g.try_emplace(BiKey{e, j}, std::move(w));
  if (!fresh) it->second = k.add(it->second, w);
}
void drop_zeros(FieldBivariate& g) {
  std::erase_if(g, [](const auto& e) { return NumberField::is_zero(e.second); });
}

// c^0 … c^top by successive products.
std::vector<FieldElem> powers(const NumberField& k, const FieldElem& c, std::uint32_t top) {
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

// v·(c + y)^j placed under x-exponent e: Σ_k C(j, k)·c^(j−k)·v·y^k.
void expand_shifted(const NumberField& k, FieldBivariate& out, const BigRat& e, std::uint32_t j,
                    const FieldElem& v, const std::vector<FieldElem>& cpow) {
  BigInt bin(1);
  for (std::uint32_t i = 0; i <= j; ++i) {
    budget::poll();
    add_into(k, out, e, i, k.mul(k.mul(v, k.from_rational(BigRat(bin))), cpow[j - i]));
    if (i == j) break;
    bin = (bin * BigInt(j - i)).tdiv(BigInt(i + 1));
  }
}

}  // namespace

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

FieldBivariate shift_y_in_field(const NumberField& k, const FieldBivariate& g, const FieldElem& c) {
  const std::vector<FieldElem> cpow = powers(k, c, max_y(g));
  FieldBivariate out;
  for (const auto& [key, v] : g) expand_shifted(k, out, key.x_exp, key.y_exp, v, cpow);
  drop_zeros(out);
  return out;
}

FieldBivariate substitute_slope(const NumberField& k, const FieldBivariate& g, const BigRat& gamma,
                                const FieldElem& c) {
  const std::vector<FieldElem> cpow = powers(k, c, max_y(g));
  FieldBivariate out;
  for (const auto& [key, v] : g)
    expand_shifted(k, out, key.x_exp + gamma * BigRat(BigInt(key.y_exp)), key.y_exp, v, cpow);
  drop_zeros(out);
  drop_least_x_power(out);
  return out;
}

void drop_least_x_power(FieldBivariate& g) {
  if (g.empty()) return;
  const BigRat v = g.begin()->first.x_exp;
  if (v.is_zero()) return;
  FieldBivariate out;
  for (auto& [key, val] : g) out.emplace_hint(out.end(), BiKey{key.x_exp - v, key.y_exp}, val);
  g = std::move(out);
}

FieldElem field_pow(const NumberField& k, const FieldElem& b, std::uint32_t n) {
  FieldElem r = k.from_int(1);
  for (std::uint32_t i = 0; i < n; ++i) {
    budget::poll();
    r = k.mul(r, b);
  }
  return r;
}

FieldBivariate embed_map_coefficients(const NumberField& k_new, const FieldBivariate& g,
                                      const FieldElem& theta) {
  FieldBivariate out;
  for (const auto& [key, v] : g) {
    FieldElem w = eval_in_field(k_new, v, theta);
    if (!NumberField::is_zero(w)) out.insert_or_assign(key, std::move(w));
  }
  return out;
}

KPoly dense_from_degree_map(const NumberField& k, const std::map<std::uint32_t, FieldElem>& m) {
  if (m.empty()) return {};
  const std::uint64_t len = std::uint64_t{m.rbegin()->first} + 1;
  budget::poll_size(len);
  KPoly out{std::vector<FieldElem>(static_cast<std::size_t>(len))};
  for (const auto& [d, v] : m) out.coeffs[d] = k.reduce(v);
  return out;
}

}  // namespace vortanix::puiseux
