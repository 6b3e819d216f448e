// Gosper's algorithm: the normal form of the shift quotient, the degree
// bound of the polynomial unknown, and the linear systems for each degree.
#include "core/sum/gosper.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/dense/echelon.hpp"

namespace vortanix::gosper {

namespace {

const BigRat kOne{BigInt{1}};

BigRat rat(std::int64_t v) { return BigRat{BigInt{static_cast<long>(v)}}; }

// p(k + h); h may be negative.
RatUniPoly shifted(const RatUniPoly& p, std::int64_t h) {
  return qfield::compose_affine(p, kOne, rat(h));
}

bool is_one(const RatUniPoly& p) { return p.coeffs.size() == 1 && p.coeffs[0] == kOne; }

// Solves Σ x_j·cols[j] = c for x by Gauss–Jordan elimination over Q; nothing
// when the system is inconsistent or only x = 0 solves it.
std::optional<RatUniPoly> solve_degree(const std::vector<RatUniPoly>& cols, const RatUniPoly& c) {
  const std::size_t n = cols.size();
  std::int64_t top = c.degree();
  for (const RatUniPoly& l : cols) top = std::max(top, l.degree());
  // One equation per power of x up to the highest degree on either side, so that no coefficient
  // goes unmatched. The count stays at least 1 even when all the polynomials are zero.
  const auto m = static_cast<std::size_t>(std::max<std::int64_t>(top, 0) + 1);
  // Augmented rows: the coefficients of x^i in the columns, then in c.
  std::vector<std::vector<BigRat>> a(m, std::vector<BigRat>(n + 1));
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < n; ++j)
      a[i][j] = qfield::coeff(cols[j], static_cast<std::int64_t>(i));
    a[i][n] = qfield::coeff(c, static_cast<std::int64_t>(i));
  }
  // Free unknowns stay 0.
  auto solved =
      dense::solve_augmented(dense::QField{}, std::move(a), n, dense::EliminationPolls::kNone);
  if (!solved) return std::nullopt;
  RatUniPoly x;
  x.coeffs = std::move(*solved);
  x = RatUniPoly::trim(std::move(x));
  if (x.is_zero()) return std::nullopt;
  // Substitutes x back: Σ x_j·cols[j] − c must be the zero polynomial before x is accepted.
  // Trimming may have shortened x, so its entries are read through coeff.
  RatUniPoly check = RatUniPoly::scale(c, rat(-1));
  for (std::size_t j = 0; j < n; ++j)
    check = RatUniPoly::add(
        check, RatUniPoly::scale(cols[j], qfield::coeff(x, static_cast<std::int64_t>(j))));
  if (!check.is_zero()) return std::nullopt;
  return x;
}

// The special candidate (b1_{n-1} − a_{n-1})/λ when it is an integer.
std::optional<std::int64_t> integer_candidate(const BigRat& v) {
  if (!v.is_integer()) return std::nullopt;
  const BigInt n = v.num();
  // A huge positive value saturates, so that the caller's bound passes kMaxDegree and is refused.
  // A huge negative one is dropped, as it could not raise the bound.
  if (!n.fits_i64()) return n.sign() > 0 ? std::optional<std::int64_t>{INT64_MAX} : std::nullopt;
  return n.to_i64();
}

}  // namespace

// Moves factors that f and g share at an integer shift into c, while z·f/g·c(k+1)/c(k) stays equal
// to the input quotient. For (k+1)/k, the shift h = 1 gives gh = k+1, and the result is a = 1, b =
// 1, c = k.
std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> normal_form(RatUniPoly f, RatUniPoly g) {
  if (g.is_zero()) internal_fault("gosper_normal_form: denominator is zero");
  if (f.is_zero()) return {RatUniPoly{}, RatUniPoly::one(), RatUniPoly::one()};
  const BigRat z = f.lc() / g.lc();
  f = qfield::monic(f);
  g = qfield::monic(g);
  RatUniPoly c = RatUniPoly::one();
  const std::int64_t top = std::max<std::int64_t>(1, std::max<std::int64_t>(f.degree(), 0) +
                                                         std::max<std::int64_t>(g.degree(), 0)) +
                           32;
  for (std::int64_t h = 1; h <= top; ++h) {
    budget::poll();
    const RatUniPoly gh = qfield::gcd_shifted(f, g, rat(h));
    if (gh.is_zero() || is_one(gh) || gh.degree() < 1) continue;
    auto f2 = qfield::try_exquo(f, gh);
    auto g2 = qfield::try_exquo(g, shifted(gh, -h));
    // Both quotients must exist before f or g changes; replacing just one would break the
    // identity.
    if (!f2 || !g2) continue;
    f = std::move(*f2);
    g = std::move(*g2);
    // The product telescopes: c(k+1)/c(k) gains gh(k)/gh(k−h), exactly what f and g have just
    // lost.
    for (std::int64_t i = 1; i <= h; ++i) c = RatUniPoly::mul(c, shifted(gh, -i));
    // The increment restarts the search at h = 1 with the reduced pair. This ends because each hit
    // lowers the degree of f by at least one.
    h = 0;
  }
  return {RatUniPoly::scale(f, z), std::move(g), std::move(c)};
}

// Looks for a polynomial x with a(k)·x(k+1) − b(k−1)·x(k) = c(k) and returns R = b(k−1)·x(k)/c(k).
// For t = k, r = (k+1)/k gives a = b = 1 and c = k; degree 2 yields x = (k² − k)/2, so R = (k−1)/2
// and T = k(k−1)/2.
std::expected<std::optional<QFrac>, SumOpError> certificate(const QFrac& r0) {
  const QFrac r = QFrac::make(r0.num, r0.den);
  if (r.is_zero()) return QFrac::zero();
  auto [a, b, c] = normal_form(r.num, r.den);
  const RatUniPoly b1 = shifted(b, -1);
  const std::int64_t na = a.degree();
  const std::int64_t nb = b1.degree();
  const std::int64_t nc = c.degree();
  const BigRat& la = a.lc();
  const BigRat& lb = b1.lc();
  std::vector<std::int64_t> cand;
  // The leading terms do not cancel, so the left side has degree deg x + max(na, nb), which must
  // equal nc.
  if (na != nb || la != lb) {
    cand.push_back(nc - std::max(na, nb));
  } else if (na == 0) {
    cand.push_back(nc + 1);
    cand.push_back(0);
  } else {
    cand.push_back(nc - na + 1);
    // With equal leading terms, the next coefficient for x of degree d is la·d + a_{n−1} −
    // b1_{n−1}. It vanishes at d = d0, where the degree count behind nc − na + 1 no longer holds.
    const BigRat d0 = (qfield::coeff(b1, nb - 1) - qfield::coeff(a, na - 1)) / la;
    if (auto d = integer_candidate(d0)) cand.push_back(*d);
  }
  // Candidates can only raise this floor, so a negative one does no harm.
  std::int64_t bound = 25;
  for (std::int64_t d : cand) bound = std::max(bound, d);
  if (bound > kMaxDegree)
    return std::unexpected(SumOpError{sum_op_error::NotHypergeometric{fmt::format(
        "the degree bound {} of Gosper's equation exceeds the limit {}", bound, kMaxDegree)}});
  std::vector<RatUniPoly> cols;
  RatUniPoly kj = RatUniPoly::one();
  for (std::int64_t d = 0; d <= bound; ++d) {
    budget::poll();
    // Column d: a(k)·(k+1)^d − b1(k)·k^d; the earlier columns are unchanged.
    cols.push_back(RatUniPoly::sub(RatUniPoly::mul(a, shifted(kj, 1)), RatUniPoly::mul(b1, kj)));
    kj = RatUniPoly::mul(kj, RatUniPoly::x());
    // Degrees rise from 0, so the first solvable system ends the search before larger ones are
    // built.
    if (auto x = solve_degree(cols, c)) return QFrac::make(RatUniPoly::mul(b1, *x), c);
  }
  return std::optional<QFrac>{};
}

}  // namespace vortanix::gosper
