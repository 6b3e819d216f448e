// Φ_d by division and exact arithmetic in Q(ζ_d).
#include "core/holonomic/qzeil/cyclotomic.hpp"

#include <map>
#include <utility>

#include "core/budget/budget.hpp"

namespace vortanix {

namespace cyclotomic {

// Works through the divisors l of N in increasing order, so the Φ_D of every proper divisor D of l
// is in the map before q^l − 1 is divided by them. For N = 6 the map gets Φ_1, Φ_2 and Φ_3 first,
// then q^6 − 1 divided by q − 1, q + 1 and q^2 + q + 1 leaves q^2 − q + 1.
RatUniPoly polynomial(std::uint32_t n) {
  const std::uint32_t N = n == 0 ? 1 : n;
  std::map<std::uint32_t, RatUniPoly> phis;
  for (std::uint32_t l = 1; l <= N; ++l) {
    if (N % l != 0) continue;
    RatUniPoly p;
    p.coeffs.assign(static_cast<std::size_t>(l) + 1, BigRat{});
    p.coeffs[0] = BigRat{BigInt{-1}};
    p.coeffs[l] = BigRat{BigInt{1}};
    for (const auto& [D, phi] : phis) {
      if (l % D != 0) continue;
      auto [quo, rem] = RatUniPoly::divrem(p, phi);
      if (rem.is_zero()) p = std::move(quo);
    }
    phis.emplace(l, std::move(p));
  }
  auto it = phis.find(N);
  return it == phis.end() ? RatUniPoly::one() : std::move(it->second);
}

std::optional<RatUniPoly> exact_div(const RatUniPoly& a, const RatUniPoly& b) {
  if (b.is_zero()) return std::nullopt;
  auto [quo, rem] = RatUniPoly::divrem(a, b);
  if (!rem.is_zero()) return std::nullopt;
  return std::move(quo);
}

// Divides by phi until a remainder appears, counting the steps. phi must have positive degree:
// each step then lowers the degree of c and the loop ends, whereas a nonzero constant would divide
// forever.
std::optional<std::pair<std::uint64_t, RatUniPoly>> phi_adic_split(const RatUniPoly& phi,
                                                                   const RatUniPoly& p) {
  if (p.is_zero()) return std::nullopt;
  std::uint64_t v = 0;
  RatUniPoly c = p;
  while (true) {
    budget::poll();
    auto q = exact_div(c, phi);
    if (!q || q->is_zero()) break;
    c = std::move(*q);
    ++v;
  }
  return std::pair{v, std::move(c)};
}

}  // namespace cyclotomic

std::optional<CyclotomicField> CyclotomicField::make(std::uint32_t d) {
  if (d < 1 || d > kMaxOrder) return std::nullopt;
  return CyclotomicField{cyclotomic::polynomial(d), d};
}

std::int32_t CyclotomicField::degree() const {
  return phi.coeffs.empty() ? 0 : static_cast<std::int32_t>(phi.coeffs.size() - 1);
}

RatUniPoly CyclotomicField::reduce(const RatUniPoly& p) const {
  return RatUniPoly::trim(RatUniPoly::divrem(p, phi).second);
}

RatUniPoly CyclotomicField::from_rational(const BigRat& c) const {
  return reduce(RatUniPoly::constant(c));
}

// Trims but does not reduce: being static, it has no phi at hand. The list must hold at most
// degree() coefficients for the result to be a proper representative.
RatUniPoly CyclotomicField::from_coeffs(std::vector<BigRat> list) {
  return RatUniPoly::trim(RatUniPoly{std::move(list)});
}

RatUniPoly CyclotomicField::one() const { return reduce(RatUniPoly::one()); }

RatUniPoly CyclotomicField::add(const RatUniPoly& a, const RatUniPoly& b) const {
  return reduce(RatUniPoly::add(a, b));
}

RatUniPoly CyclotomicField::sub(const RatUniPoly& a, const RatUniPoly& b) const {
  return reduce(RatUniPoly::sub(a, b));
}

RatUniPoly CyclotomicField::mul(const RatUniPoly& a, const RatUniPoly& b) const {
  if (a.is_zero() || b.is_zero()) return {};
  return reduce(RatUniPoly::mul(a, b));
}

// xgcd gives s·a + t·phi = g, so s·a = g modulo phi, and dividing s by the constant g yields the
// inverse. A nonzero a that is a multiple of phi stands for zero in the field; g then has positive
// degree and the result is absent.
std::optional<RatUniPoly> CyclotomicField::inv(const RatUniPoly& a) const {
  if (a.is_zero()) return std::nullopt;
  auto [s, t, g] = RatUniPoly::xgcd(a, phi);
  if (g.coeffs.size() != 1) return std::nullopt;
  return reduce(RatUniPoly::scale(s, BigRat{BigInt{1}} / g.coeffs[0]));
}

RatUniPoly CyclotomicField::zeta_power(std::int64_t e) const {
  // ζ_d^d = 1, so only e modulo d matters. The remainder of a negative e can be negative and is
  // moved up by d: for d = 5, e = −1 gives r = −1, then 4, and q^4 reduces to −q^3 − q^2 − q − 1.
  std::int64_t r = e % static_cast<std::int64_t>(d);
  if (r < 0) r += d;
  RatUniPoly p;
  p.coeffs.assign(static_cast<std::size_t>(r) + 1, BigRat{});
  p.coeffs[static_cast<std::size_t>(r)] = BigRat{BigInt{1}};
  return reduce(p);
}

std::optional<std::int64_t> CyclotomicField::valuation(const QFrac& f) const {
  if (f.num.is_zero()) return std::nullopt;
  const auto vn = cyclotomic::phi_adic_split(phi, f.num);
  const auto vd = cyclotomic::phi_adic_split(phi, f.den);
  return static_cast<std::int64_t>(vn->first) - static_cast<std::int64_t>(vd ? vd->first : 0);
}

// Compares the powers of Φ_d above and below: more above means f vanishes at ζ_d, more below means
// a pole. With equal powers they cancel, and the cofactors, which Φ_d no longer divides, are
// reduced and divided. For d = 2, (q + 1)/q has vn = 1 and vd = 0, hence the value 0.
std::optional<RatUniPoly> CyclotomicField::specialize(const QFrac& f) const {
  if (f.num.is_zero()) return RatUniPoly{};
  auto [vn, cn] = *cyclotomic::phi_adic_split(phi, f.num);
  std::uint64_t vd = 0;
  RatUniPoly cd = RatUniPoly::one();
  if (auto s = cyclotomic::phi_adic_split(phi, f.den)) std::tie(vd, cd) = std::move(*s);
  if (vn > vd) return RatUniPoly{};
  if (vn < vd) return std::nullopt;
  auto b = inv(reduce(cd));
  if (!b) return std::nullopt;
  return mul(reduce(cn), *b);
}

}  // namespace vortanix
