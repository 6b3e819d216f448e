// K(beta) for a root beta of an irreducible f over K, rewritten as a simple
// extension Q[z]/(M) with primitive element gamma = alpha + k·beta.
#include "core/kernel/fault.hpp"
#include "core/poly/dense/echelon.hpp"
#include "core/poly/puiseux/internal.hpp"

namespace vortanix::puiseux {

namespace {

constexpr std::uint64_t kMaxExtensionDegree = 16;

// The coordinates of an element of L = K[y]/(f) on the basis t^i·y^j, at
// index i + j·dm. The element must be reduced modulo f.
std::vector<BigRat> coordinates(const NumberField& k, std::size_t n, std::size_t d, std::size_t dm,
                                const KPoly& e) {
  if (e.coeffs.size() > d) internal_fault("puiseux: an unreduced element of the extension");
  std::vector<BigRat> out(n);
  for (std::size_t j = 0; j < e.coeffs.size(); ++j) {
    const FieldElem c = k.reduce(e.coeffs[j]);
    for (std::size_t i = 0; i < dm && i < c.size(); ++i) out[i + j * dm] = c[i];
  }
  return out;
}

// g mod f. A refused division would leave an unreduced element and so a
// wrong field; f is monic, so it is a broken invariant, and a stop is thrown.
KPoly reduce_mod(const NumberField& k, const KPoly& f, const KPoly& g) {
  auto r = KPoly::rem(k, g, f);
  if (!r) internal_fault("puiseux: division by a monic polynomial refused");
  return KPoly::normalize(std::move(*r));
}

RatPoly reduced_mod(RatPoly p, const RatPoly& m) {
  return dense::rational_rem(detail::trimmed(std::move(p)), m);
}

std::optional<PrimitiveExtension> extend(const NumberField& k, const KPoly& f0) {
  const auto f = KPoly::monic(k, f0);
  if (!f) return std::nullopt;
  const std::int64_t d = KPoly::degree(*f);
  const std::int64_t dm = detail::last_nonzero(k.minpoly());
  if (d < 2 || dm < 1) return std::nullopt;
  const auto n = static_cast<std::uint64_t>(d) * static_cast<std::uint64_t>(dm);
  if (n > kMaxExtensionDegree) return std::nullopt;
  const auto sn = static_cast<std::size_t>(n), sd = static_cast<std::size_t>(d),
             sdm = static_cast<std::size_t>(dm);
  const KPoly y{{FieldElem{}, k.from_int(1)}};
  const KPoly a{{k.reduce(QList{BigRat(), BigRat(BigInt(1))})}};
  const auto coords = [&](const KPoly& e) { return coordinates(k, sn, sd, sdm, e); };
  for (std::int64_t shift = 1; shift <= 8; ++shift) {
    budget::poll();
    const KPoly gamma = reduce_mod(k, *f, KPoly::add(k, a, KPoly::scale(k, y, k.from_int(shift))));
    std::vector<std::vector<BigRat>> columns;
    KPoly power{{k.from_int(1)}};
    for (std::size_t i = 0; i < sn; ++i) {
      columns.push_back(coords(power));
      power = reduce_mod(k, *f, KPoly::mul(k, power, gamma));
    }
    const auto c = rat_solve(columns, coords(power), sn);
    if (!c) continue;
    RatPoly m;
    for (const BigRat& ci : *c) m.push_back(-ci);
    m.emplace_back(BigInt(1));
    const auto theta = rat_solve(columns, coords(a), sn);
    if (!theta) continue;
    const auto beta = rat_solve(columns, coords(y), sn);
    if (!beta) continue;
    m = detail::trimmed(std::move(m));
    return PrimitiveExtension{m, reduced_mod(*theta, m), reduced_mod(*beta, m)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<BigRat>> rat_solve(const std::vector<std::vector<BigRat>>& columns,
                                             const std::vector<BigRat>& b, std::size_t n) {
  if (columns.size() < n || b.size() < n) internal_fault("puiseux::rat_solve: short system");
  std::vector<std::vector<BigRat>> rows(n, std::vector<BigRat>(n + 1));
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < n; ++c) rows[r][c] = columns[c][r];
    rows[r][n] = b[r];
  }
  return dense::solve_unique(dense::QField{}, std::move(rows), dense::EliminationPolls::kPerColumn);
}

namespace detail {
std::optional<PrimitiveExtension> primitive_extension(const NumberField& k, const KPoly& f) {
  return extend(k, f);
}
}  // namespace detail

Result<std::optional<PrimitiveExtension>> primitive_extension(const NumberField& k,
                                                              const KPoly& f) {
  return detail::entry([&] { return extend(k, f); });
}

}  // namespace vortanix::puiseux
