/*
 * Decides whether the boundary terms of a telescoped sum vanish over a box with constant integer
 * limits. check_boundary parses the term, the certificates and the limits back into algebraic
 * form, then builds two faces for each summation index. A face passes when the product of
 * certificate and term has a visible zero there and no pole or vanishing denominator could turn
 * that zero into a limit. The tests err towards refusal: a failed parse or an undecided face ends
 * the check as Unknown with its reason, and Vanishes needs every face to pass.
 */
#include "core/holonomic/telescope/md_boundary.hpp"

#include <fmt/format.h>

#include <optional>

#include "core/holonomic/telescope/md_term.hpp"
#include "core/holonomic/telescope/node_text.hpp"

namespace vortanix {

namespace {

using telescope_text::text_of;

// Boxes with at most this many integer points on a face are checked point by
// point; larger ones only by the bounds of affine forms.
constexpr std::uint64_t kMaxFacePoints = 4096;

BoundaryStatus unknown(std::string reason) {
  return BoundaryStatus{BoundaryStatus::Unknown{std::move(reason)}};
}

struct Range {
  BigRat lo, hi;  // lo <= hi
};

// The other indices' ranges on the face of index t (t 1-based), as a box.
struct Face {
  std::size_t t;
  // The coordinate at which x_t is held on this face, either the lower limit or the upper limit
  // plus one.
  BigRat value;
  std::vector<Range> box;  // indexed by variable, entries 0 and t unused
  std::string label;
};

// Extremes of c + Σ b_i·x_i over the box (variables other than 0 and t).
std::pair<BigRat, BigRat> affine_bounds(const BigRat& c, std::span<const BigRat> b, const Face& f) {
  BigRat lo = c, hi = c;
  for (std::size_t i = 1; i < b.size(); ++i) {
    if (i == f.t || b[i].is_zero()) continue;
    // A negative coefficient takes its minimum at the upper end, hence the swap. With c = 1, b =
    // −2 and x in [0, 3] the products are 0 and −6, and the bounds become [−5, 1].
    BigRat a = b[i] * f.box[i].lo, z = b[i] * f.box[i].hi;
    if (z < a) std::swap(a, z);
    lo += a;
    hi += z;
  }
  return {lo, hi};
}

// Whether an affine form in the box variables (no n) is zero somewhere in the
// box: false is a proof; true may be a false alarm.
bool affine_may_vanish(const MdPoly& p, const Face& f) {
  BigRat c;
  std::vector<BigRat> b(f.box.size());
  for (const auto& [e, v] : p.terms) {
    // deg is the total degree of the monomial and at the last variable in it, so for degree 1 at
    // names the only variable.
    std::size_t deg = 0, at = 0;
    for (std::size_t i = 0; i < e.size(); ++i) {
      deg += e[i];
      if (e[i] != 0) at = i;
    }
    if (deg == 0) {
      c = v;
    } else if (deg == 1 && at != 0) {
      b[at] = v;
    } else {
      // A nonlinear monomial, or one containing n, has no simple bounds, so the cautious answer is
      // given.
      return true;
    }
  }
  const auto [lo, hi] = affine_bounds(c, b, f);
  // Tests whether zero lies between the bounds. x1 + 2·x2 + 1 over [0, 3]² spans [1, 10] and is
  // excluded; 2·x1 − 1 spans [−1, 5] and is kept although no integer point makes it zero.
  return lo.sign() <= 0 && hi.sign() >= 0;
}

// The coefficients of p as a polynomial in n, each a polynomial in the
// indices.
std::map<std::uint32_t, MdPoly> by_n_power(const MdPoly& p) {
  // Variable 0 is n, so clearing that exponent leaves the part in the indices. n²·x1 + 3·x1 − n
  // becomes 0: 3·x1, 1: −1 and 2: x1. Monomials within one group stay distinct, so emplace drops
  // nothing.
  std::map<std::uint32_t, MdPoly> out;
  for (const auto& [e, v] : p.terms) {
    Exponents rest = e;
    rest[0] = 0;
    out[e[0]].terms.emplace(std::move(rest), v);
  }
  return out;
}

// The number of integer points on the face, absent when above the limit. It reads only the
// numerator of each width, which relies on parse_limit admitting integers only. A face without
// free variables counts as one point.
std::optional<std::uint64_t> point_count(const Face& f) {
  unsigned __int128 total = 1;
  for (std::size_t i = 1; i < f.box.size(); ++i) {
    if (i == f.t) continue;
    const BigRat w = f.box[i].hi - f.box[i].lo + BigRat{BigInt{1}};
    if (!w.num().fits_i64()) return std::nullopt;
    // Cannot overflow: the running total is at most 4096 before each step and the new factor is
    // below 2^63.
    total *= static_cast<unsigned __int128>(w.num().to_i64());
    if (total > kMaxFacePoints) return std::nullopt;
  }
  return static_cast<std::uint64_t>(total);
}

// Whether p (x_t already fixed) vanishes for every n at some integer point of
// the face's box. False is a proof; true may be a false alarm on a large box.
bool may_vanish_on_face(const MdPoly& p, const Face& f) {
  // Settled in three stages: the zero polynomial, then the cheap bounds, where one coefficient of
  // n without a zero is enough for a proof, and finally the search point by point.
  if (p.is_zero()) return true;
  const auto groups = by_n_power(p);
  // Vanishing for every n needs every coefficient in n to vanish at the point.
  for (const auto& [k, c] : groups)
    if (!affine_may_vanish(c, f)) return false;
  const auto count = point_count(f);
  // Too many points to visit, so the possibility of a zero stays open.
  if (!count) return true;
  std::vector<std::size_t> vars;
  for (std::size_t i = 1; i < f.box.size(); ++i)
    if (i != f.t) vars.push_back(i);
  std::vector<BigRat> at(f.box.size());
  for (std::size_t i : vars) at[i] = f.box[i].lo;
  const std::size_t nvars = f.box.size();
  for (std::uint64_t step = 0; step < *count; ++step) {
    MdPoly q = p;
    // After all indices are replaced only n remains, so q is the zero polynomial exactly when p
    // vanishes at this point for every n.
    for (std::size_t i : vars) q = MdPoly::substitute(q, i, MdPoly::constant(at[i], nvars));
    if (q.is_zero()) return true;
    // Advances the point like an odometer, with the lowest variable moving fastest: [0, 1] × [5,
    // 6] is visited as (0,5), (1,5), (0,6), (1,6).
    for (std::size_t i : vars) {
      at[i] += BigRat{BigInt{1}};
      if (at[i] <= f.box[i].hi) break;
      at[i] = f.box[i].lo;
    }
  }
  return false;
}

std::string poly_text(const MdPoly& p, ExprId n, std::span<const ExprId> indices,
                      const ExprPool& pool) {
  return text_of(pool, MdPoly::to_expr(p, pool, n, indices));
}

// Why a face that the pointwise criterion would prove is still not proved:
// a pole of a positive-exponent gamma factor or a zero of a denominator
// somewhere on the face makes G there a limit, not a value.
std::optional<std::string> face_hazard(const MdHyperTerm& F, const MdPoly& f_den,
                                       const MdPoly& c_den, const Face& f, ExprId n,
                                       std::span<const ExprId> indices, const ExprPool& pool) {
  const std::size_t nvars = F.m + 1;
  for (const MdGammaFactor& g : F.gammas) {
    // 1/Γ has no poles, so factors with a negative exponent cannot be a hazard.
    if (g.exponent <= 0 || g.coefficients[0] != 0) continue;
    std::vector<BigRat> b(nvars);
    for (std::size_t i = 0; i < nvars; ++i) b[i] = BigRat{BigInt{g.coefficients[i]}};
    // The fixed coordinate is folded into the constant, leaving a form in the free indices alone.
    const BigRat c = g.constant + b[f.t] * f.value;
    // The coefficients and the points are integers, so a fractional constant keeps the argument
    // off the poles everywhere on the face.
    if (!c.is_integer()) continue;
    // Poles lie at 0, −1, −2 and so on, so a positive lower bound excludes them. For Γ(x1 − x2 +
    // 1) at x1 = 0 with x2 in [0, 3] the lower bound is −2, and the factor is reported.
    if (affine_bounds(c, b, f).first.sign() > 0) continue;
    // Rebuilds the argument as a polynomial only to print it in the message.
    MdPoly arg = MdPoly::constant(c, nvars);
    for (std::size_t i = 1; i < nvars; ++i)
      if (i != f.t && !b[i].is_zero())
        arg = MdPoly::add(arg, MdPoly::scale(MdPoly::var(i, nvars), b[i]));
    return fmt::format(
        "the gamma factor with argument {} and positive exponent has a pole at an integer point "
        "of the box on that face",
        poly_text(arg, n, indices, pool));
  }
  // Each denominator already has x_t substituted, as may_vanish_on_face expects.
  if (may_vanish_on_face(f_den, f))
    return fmt::format(
        "the denominator {} of the summand may vanish at an integer point of the box on that face",
        poly_text(f_den, n, indices, pool));
  if (may_vanish_on_face(c_den, f))
    return fmt::format(
        "the denominator {} of certificate {} may vanish at an integer point of the box on that "
        "face",
        poly_text(c_den, n, indices, pool), f.t);
  return std::nullopt;
}

// The pointwise criterion on one face; absent when proved.
std::optional<std::string> examine_face(const MdHyperTerm& F, const MdFrac& c, const Face& f,
                                        ExprId n, std::span<const ExprId> indices,
                                        const ExprPool& pool) {
  const std::string not_proved = fmt::format(
      "boundary face at {} was not provably zero by the (deliberately conservative) pointwise "
      "criterion this module implements",
      f.label);
  const std::size_t nvars = F.m + 1;
  std::uint64_t zeros = 0, poles = 0;
  for (const MdGammaFactor& g : F.gammas) {
    // A factor counts here only if its argument involves neither n nor another index, because then
    // its value is the same over the whole face.
    bool alone = true;
    for (std::size_t i = 0; i < g.coefficients.size(); ++i)
      if (i != f.t && g.coefficients[i] != 0) alone = false;
    if (!alone) continue;
    const BigRat arg = BigRat{BigInt{g.coefficients[f.t]}} * f.value + g.constant;
    // Γ is finite and nonzero away from the nonpositive integers, so other arguments add neither a
    // zero nor a pole.
    if (!arg.is_integer() || arg.sign() > 0) continue;
    // A negative exponent turns the pole of Γ into a zero. With 1/Γ(6 − x1) and x1 running from 0
    // to 5, the upper face x1 = 6 has argument 0 and counts one zero.
    if (g.exponent < 0) zeros += static_cast<std::uint64_t>(-std::int64_t{g.exponent});
    if (g.exponent > 0) poles += static_cast<std::uint64_t>(g.exponent);
  }
  // A pole could cancel a zero counted above, so a single one already leaves the face undecided.
  if (poles >= 1) return not_proved;
  const MdPoly at = MdPoly::constant(f.value, nvars);
  const MdPoly f_den = MdPoly::substitute(F.rational.den, f.t, at);
  // A denominator that becomes the zero polynomial is undefined on the whole face, not just at
  // single points.
  if (f_den.is_zero()) return not_proved;
  const MdPoly c_den = MdPoly::substitute(c.den, f.t, at);
  if (c_den.is_zero()) return not_proved;
  // Either the term vanishes through a gamma factor or the certificate numerator does; one of them
  // is enough for the product.
  const bool proved = zeros >= 1 || MdPoly::substitute(c.num, f.t, at).is_zero();
  if (!proved) return not_proved;
  // The zero found above holds as a value only where nothing else in the product blows up, so
  // isolated points are examined last.
  if (auto hazard = face_hazard(F, f_den, c_den, f, n, indices, pool))
    return fmt::format("boundary face at {} was not provably zero: {}", f.label, *hazard);
  return std::nullopt;
}

}  // namespace

std::string_view BoundaryStatus::kind() const {
  if (std::holds_alternative<Vanishes>(value)) return "vanishes";
  if (std::holds_alternative<Nonzero>(value)) return "nonzero";
  return "unknown";
}

std::vector<std::string> BoundaryStatus::describe_2d(const BoundaryStatus& s,
                                                     const std::string& j_range,
                                                     const std::string& k_range) {
  if (std::holds_alternative<Vanishes>(s.value))
    return {fmt::format(
        "all four boundary strips for {}, {} were proved to vanish identically (pointwise, which "
        "is sufficient but not necessary), so the homogeneous recurrence sum_i a_i(n)*S(n+i) = 0 "
        "holds for the double sum",
        j_range, k_range)};
  if (const auto* nz = std::get_if<Nonzero>(&s.value))
    return {fmt::format("the boundary does not vanish; b({}) != 0 was checked exactly", nz->point)};
  // Unknown is reached by elimination; std::get would throw for an alternative not handled above.
  return {fmt::format(
      "the 2-D boundary for {}, {} could not be decided ({}); the certificate proves the "
      "telescoping identity in (j,k) and NOTHING follows about sum_j sum_k F(n,j,k) until this is "
      "discharged independently",
      j_range, k_range, std::get<Unknown>(s.value).reason)};
}

// Same report for any number of ranges, with two faces to each: three ranges are described as 6
// faces of a 3-fold sum.
std::vector<std::string> BoundaryStatus::describe_md(const BoundaryStatus& s,
                                                     std::span<const std::string> ranges) {
  const std::string joined = fmt::format("{}", fmt::join(ranges, ", "));
  if (std::holds_alternative<Vanishes>(s.value))
    return {fmt::format(
        "all {} boundary faces for {} were proved to vanish identically (pointwise, which is "
        "sufficient but not necessary), so the homogeneous recurrence sum_i a_i(n)*S(n+i) = 0 "
        "holds for the {}-fold sum",
        2 * ranges.size(), joined, ranges.size())};
  if (const auto* nz = std::get_if<Nonzero>(&s.value))
    return {fmt::format("the boundary does not vanish; b({}) != 0 was checked exactly", nz->point)};
  return {fmt::format(
      "the boundary for {} could not be decided ({}); the certificate proves the telescoping "
      "identity in the bound indices and NOTHING follows about the sum until this is discharged "
      "independently",
      joined, std::get<Unknown>(s.value).reason)};
}

namespace telescoping2d {

// Yields the value of a limit, or a string that says why it cannot be used. Callers must test for
// the string before they read the number.
std::variant<BigRat, std::string> parse_limit(ExprId limit, ExprId n,
                                              std::span<const ExprId> indices,
                                              const ExprPool& pool) {
  const std::string text = text_of(pool, limit);
  const auto a = parse_affine(limit, n, indices, pool);
  if (!a)
    return fmt::format("limit {} is not an integer-affine expression in n and the bound indices",
                       text);
  // The coefficients cover n as well as the indices, so one loop rejects both kinds of dependence.
  for (std::int64_t c : a->coefficients)
    if (c != 0)
      return fmt::format(
          "limit {} depends on n or on a bound index; this module only supports constant "
          "(n-independent) rectangular ranges — see the module docs",
          text);
  // An affine form may still carry a fractional constant such as 1/2, which is no end point for a
  // sum over integers.
  if (!a->constant.is_integer()) return fmt::format("limit {} is not an integer", text);
  return a->constant;
}

// Position t ties certs, indices and limits together, and index t becomes variable t + 1 because
// variable 0 is n. The first obstacle found decides the reason that is returned.
BoundaryStatus check_boundary(std::span<const ExprId> certs, ExprId term, ExprId n,
                              std::span<const ExprId> indices,
                              std::span<const std::pair<ExprId, ExprId>> limits,
                              const ExprPool& pool) {
  const std::size_t m = indices.size();
  if (m != limits.size())
    return unknown(
        fmt::format("{} bound indices were supplied but {} limit pairs", m, limits.size()));
  // Checked before the loops below, which index certs and limits by the same t.
  if (certs.size() != m)
    return unknown(fmt::format("result carries {} certificates but {} bound indices were supplied",
                               certs.size(), m));
  auto F = m == 0 ? MdHyperTerm::parse(term, n, indices, pool)
                  : MdHyperTerm::parse_at_depth(term, n, indices, pool, 0);
  if (!F)
    return unknown(
        fmt::format("term does not re-parse as proper hypergeometric: {}", F.error().message()));
  std::vector<MdFrac> cs;
  for (std::size_t t = 0; t < m; ++t) {
    auto c = expr_to_frac(certs[t], n, indices, pool, 0);
    if (!c) return unknown(fmt::format("certificate {} does not parse back into Q(n,x)", t + 1));
    cs.push_back(std::move(*c));
  }
  // Entry 0 belongs to n and stays at its default; the loops over the box start at 1.
  std::vector<Range> box(m + 1);
  for (std::size_t t = 0; t < m; ++t) {
    auto lo = parse_limit(limits[t].first, n, indices, pool);
    if (auto* r = std::get_if<std::string>(&lo)) return unknown(std::move(*r));
    auto hi = parse_limit(limits[t].second, n, indices, pool);
    if (auto* r = std::get_if<std::string>(&hi)) return unknown(std::move(*r));
    BigRat a = std::get<BigRat>(lo), b = std::get<BigRat>(hi);
    // Range promises lo <= hi, and the bounds, the point count and the odometer depend on it.
    if (b < a) std::swap(a, b);
    box[t + 1] = {std::move(a), std::move(b)};
  }
  for (std::size_t t = 1; t <= m; ++t) {
    // Every limit parsed in the loop above, so std::get cannot throw here. The limits are read
    // again because box may hold them swapped, while the faces need them as given.
    const BigRat lo = std::get<BigRat>(parse_limit(limits[t - 1].first, n, indices, pool));
    const BigRat hi = std::get<BigRat>(parse_limit(limits[t - 1].second, n, indices, pool));
    // Summing G(x+1) − G(x) from lo to hi leaves G(hi+1) − G(lo), so limits 0 and 5 put the faces
    // at 0 and 6.
    const Face faces[] = {{t, lo, box, fmt::format("x{} = lo", t)},
                          {t, hi + BigRat{BigInt{1}}, box, fmt::format("x{} = hi + 1", t)}};
    for (const Face& f : faces)
      if (auto reason = examine_face(*F, cs[t - 1], f, n, indices, pool))
        return unknown(std::move(*reason));
  }
  return BoundaryStatus{BoundaryStatus::Vanishes{}};
}

// Fixes the order of the variables: j is x1 and k is x2 in the labels and reasons that come back.
BoundaryStatus check_boundary_2d(ExprId term, ExprId n, ExprId j, ExprId k, ExprId cert1,
                                 ExprId cert2, ExprId j_lo, ExprId j_hi, ExprId k_lo, ExprId k_hi,
                                 const ExprPool& pool) {
  const ExprId indices[] = {j, k};
  const ExprId certs[] = {cert1, cert2};
  const std::pair<ExprId, ExprId> limits[] = {{j_lo, j_hi}, {k_lo, k_hi}};
  return check_boundary(certs, term, n, indices, limits, pool);
}

}  // namespace telescoping2d

}  // namespace vortanix
