/*
 * Builds an integral basis 1, w₁, …, wₙ₋₁ for the function field of q(x, y) = 0. integral_basis
 * tries the closed form for y^n = P, and otherwise takes its places from the repeated factors of
 * the discriminant. For each new element it calls try_place until no place yields a further
 * division. try_place gets the local branches from branches_at, turns the vanishing conditions
 * into a rational linear system and tests the quotient exactly. The Curve record carries the
 * equation, its field and its term list through these steps.
 */
#include "core/integrate/algebraic/curve/vanhoeij.hpp"

#include <algorithm>
#include <map>

#include "core/budget/budget.hpp"
#include "core/integrate/algebraic/curve/local_series.hpp"
#include "core/integrate/algebraic/curve/rational_constant.hpp"
#include "core/poly/dense/echelon.hpp"
#include "core/poly/dense/squarefree.hpp"
#include "core/poly/puiseux/puiseux.hpp"

namespace vortanix::vanhoeij {

namespace {

using integral_basis::IntegralBasis;
using Terms = std::vector<puiseux::BivariateTerm>;

using algebraic::rat;

// q and field are references, so both must outlive the record. terms starts empty and must be
// filled before try_place, since branches_at expands the curve from it.
struct Curve {
  const std::vector<QList>& q;
  const AlgField& field;
  std::uint64_t n;
  Terms terms;
};

// Largest denominator degree among the coefficients of the basis and t.
std::int64_t largest_denominator(const IntegralBasis& basis, const AlgElem& t) {
  // Starting from 0 keeps the precision derived from this value positive when no element has a
  // denominator yet.
  std::int64_t m = 0;
  for (const RatFn& c : t) m = std::max(m, poly_rde::degree(c.den));
  for (const AlgElem& w : basis)
    for (const RatFn& c : w) m = std::max(m, poly_rde::degree(c.den));
  return m;
}

AlgElem scaled(const AlgElem& w, const RatFn& c) {
  AlgElem r;
  r.reserve(w.size());
  for (const RatFn& a : w) r.push_back(RatFn::mul(a, c));
  return r;
}

// The exact test decides. The series in try_place are truncated and look at one place only, so
// they can propose a quotient but not prove it integral. Refusing a candidate equal to t keeps the
// caller's loop from counting a step without progress.
bool accept(const Curve& cv, const AlgElem& t, const AlgElem& candidate) {
  return !number_field::poly_eq(number_field::RationalFunctions{}, candidate, t) &&
         integral_basis::is_integral(cv.field, candidate);
}

// One branch at a root of a place's polynomial, in a field that holds all
// its coefficients, with the image of that root there.
struct LocalBranch {
  // The branch is x = θ + t^e with y given by ys as a series in t. θ and the series coefficients
  // are elements of field.
  NumberField field;
  QList theta;
  NfLocalSeries ys;
  std::uint64_t e;
};

// f(x + c, y).
Terms shifted(const Terms& f, const BigRat& c) {
  std::map<std::pair<std::uint32_t, std::uint32_t>, BigRat> acc;
  // Binomial expansion with like terms merged in the map. For x²y and c = 3, k runs 2, 1, 0 while
  // power runs 1, 3, 9, giving x²y + 6xy + 9y. The form k-- > 0 lets the unsigned counter reach 0
  // without wrapping inside the body.
  for (const puiseux::BivariateTerm& t : f) {
    BigRat power = rat(1);  // c^(i − k), k from i down
    for (std::uint32_t k = t.x_exp + 1; k-- > 0;) {
      budget::poll();
      acc[{k, t.y_exp}] += t.coeff * BigRat(puiseux::binomial(t.x_exp, k)) * power;
      power *= c;
    }
  }
  Terms out;
  for (auto& [key, v] : acc)
    if (!v.is_zero()) out.push_back({key.first, key.second, std::move(v)});
  return out;
}

// Whether (θ + t^e, ys) satisfies q below t^bound.
bool on_curve(const Curve& cv, const NumberField& k, const QList& theta, std::uint64_t e,
              std::int64_t bound, const NfLocalSeries& ys) {
  // Treats q's coefficients as those of a field element in powers of y, so the same substitution
  // routine evaluates q on the branch. An empty series means that no term survives below the
  // bound.
  AlgElem qs;
  for (const QList& c : cv.q) qs.push_back(RatFn::from_poly(c));
  const NfLocalSeries v = nf_element_series(k, qs, theta, e, bound, ys);
  return v.empty();
}

// The branches above the roots of p (monic, irreducible). Above a rational
// point every branch is kept, those needing algebraic coefficients too;
// above the roots of p of degree ≥ 2 the root's image in a branch's own
// field is the root of p there that the branch lies over.
std::vector<LocalBranch> branches_at(const Curve& cv, const QList& p, std::uint32_t prec,
                                     std::int64_t n) {
  std::vector<LocalBranch> out;
  const QList z{BigRat(), rat(1)};
  if (poly_rde::degree(p) == 1) {
    // p is monic and linear, p = x + p[0], so its root is −p[0].
    const BigRat c = -p[0];
    auto ex = puiseux::expand_at_origin(shifted(cv.terms, c), prec);
    if (!ex) budget::stop(ex.error());
    for (const puiseux::PuiseuxExpansion& b : *ex) {
      // A branch without a modulus has rational coefficients; the modulus z = x has degree 1 and
      // stands for Q itself.
      NumberField k(b.modulus ? poly_rde::trim(*b.modulus) : z);
      auto ys = nf_branch_series(k, b);
      if (!ys) continue;
      // θ has to be built before k is moved into the record on the next line.
      QList theta = k.from_rational(c);
      out.push_back({std::move(k), std::move(theta), std::move(*ys), b.ramification});
    }
    return out;
  }
  auto ex = puiseux::expand(cv.terms, p, prec);
  if (!ex) budget::stop(ex.error());
  for (const puiseux::ExtendedPuiseuxExpansion& x : ex->expansions) {
    const QList m = poly_rde::trim(x.branch_modulus);
    const NumberField k(m);
    auto ys = nf_branch_series(k, x.expansion);
    if (!ys) continue;
    const std::uint64_t e = x.expansion.ramification;
    // When the branch field is Q[x]/(p), the class of x is already the wanted root and no
    // factorisation is needed.
    if (m == p) {
      out.push_back({k, k.reduce(z), std::move(*ys), e});
      continue;
    }
    KPoly lifted;
    for (const BigRat& a : p) lifted.coeffs.push_back(k.from_rational(a));
    // Its roots there (through the squarefree norm of a shift: p has
    // rational coefficients, so its own norm is a power of p).
    auto roots = puiseux::factor_in_field(k, lifted);
    if (!roots) budget::stop(roots.error());
    // The series is known to about x^prec, which is t^(e·prec), so comparing beyond that would
    // reject the right root because of truncation.
    const std::int64_t bound = std::min<std::int64_t>(n, static_cast<std::int64_t>(e) * prec);
    for (QList& r : roots->roots)
      if (on_curve(cv, k, r, e, bound, *ys)) {
        out.push_back({k, std::move(r), std::move(*ys), e});
        // The loop must stop here, as ys has just been moved from and cannot be tested against
        // another root.
        break;
      }
  }
  return out;
}

// t + Σ Cⱼ(x)·wⱼ with deg Cⱼ < deg p vanishing to order e on every branch
// above the roots of p, divided by p; nothing when no combination exists or
// the quotient is not integral.
std::optional<AlgElem> try_place(const Curve& cv, const IntegralBasis& basis, const AlgElem& t,
                                 const QList& p) {
  const std::size_t k = basis.size();
  const auto d = static_cast<std::size_t>(poly_rde::degree(p));
  // The wanted cancellation has to remain visible below the denominators, so the precision grows
  // with their degree. With m = 2 and n = 3, prec is 8 and the cut-off in t is 3·11 + 4 = 37.
  const std::int64_t m = largest_denominator(basis, t);
  const auto prec = static_cast<std::uint32_t>(
      std::min<std::int64_t>(m + static_cast<std::int64_t>(cv.n) + 3, INT32_MAX / 8));
  // Every ramification index is at most n.
  const auto big_n = static_cast<std::int64_t>(cv.n) * (static_cast<std::int64_t>(prec) + 3) + 4;
  const std::vector<LocalBranch> branches = branches_at(cv, p, prec, big_n);
  // Without branches there would be no equations, and any combination would seem to fit.
  if (branches.empty()) return std::nullopt;
  std::vector<std::vector<BigRat>> rows;
  std::vector<BigRat> rhs;
  for (const LocalBranch& b : branches) {
    const NumberField& kf = b.field;
    // An element of the branch field vanishes when each of its coordinates over Q does, so one
    // condition on a series coefficient becomes coords rational equations.
    const auto coords = static_cast<std::size_t>(poly_rde::degree(kf.minpoly()));
    // x itself as a series, θ + t^e. A zero θ is left out because emptiness and the lowest key of
    // these maps are read as vanishing and order. powers[l] then holds x^l.
    NfLocalSeries xs{{static_cast<std::int64_t>(b.e), kf.from_int(1)}};
    if (!NumberField::is_zero(b.theta)) xs.emplace(0, b.theta);
    std::vector<NfLocalSeries> powers{{{0, kf.from_int(1)}}};
    for (std::size_t l = 1; l < d; ++l)
      powers.push_back(nf_series_mul(kf, powers.back(), xs, big_n));
    std::vector<NfLocalSeries> u;
    // Appends the series of x^l·wⱼ at position j·d + l. The solution is cut into the polynomials
    // Cⱼ by the same layout further down, so the two must change together.
    for (const AlgElem& w : basis) {
      const NfLocalSeries sj = nf_element_series(kf, w, b.theta, b.e, big_n, b.ys);
      for (std::size_t l = 0; l < d; ++l) u.push_back(nf_series_mul(kf, powers[l], sj, big_n));
    }
    const NfLocalSeries st = nf_element_series(kf, t, b.theta, b.e, big_n, b.ys);
    std::optional<std::int64_t> v;
    if (!st.empty()) v = st.begin()->first;
    for (const NfLocalSeries& s : u)
      if (!s.empty()) v = std::min(v.value_or(INT64_MAX), s.begin()->first);
    // p has a simple zero at θ, which is order e in t, so the coefficients of t^r must cancel for
    // r < e. For (y − x)² = x³ at p = x, e = 2 and y = t² + t³, so y/x passes. In the next round
    // y/x = 1 + t needs C = −1 at r = 0, while r = 1 demands −1 = 0, and the division stops.
    for (std::int64_t r = v.value_or(0); r < static_cast<std::int64_t>(b.e); ++r)
      for (std::size_t i = 0; i < coords; ++i) {
        budget::poll();
        std::vector<BigRat> row;
        for (const NfLocalSeries& s : u) row.push_back(nf_series_component(s, r, i));
        rows.push_back(std::move(row));
        rhs.push_back(-nf_series_component(st, r, i));
      }
  }
  auto sol = solve_linear_system(std::move(rows), std::move(rhs), k * d);
  if (!sol) return std::nullopt;
  AlgElem cand = t;
  for (std::size_t j = 0; j < k; ++j) {
    QList cj(sol->begin() + static_cast<std::ptrdiff_t>(j * d),
             sol->begin() + static_cast<std::ptrdiff_t>(j * d + d));
    cj = poly_rde::trim(std::move(cj));
    if (!cj.empty()) cand = cv.field.add(cand, scaled(basis[j], RatFn::from_poly(cj)));
  }
  // Dividing by p comes last, after the combination has been added, since t alone need not vanish
  // on the branches.
  cand = scaled(cand, RatFn::make(poly_rde::one(), p));
  if (!accept(cv, t, cand)) return std::nullopt;
  return cand;
}

// The pure radical y^n − P written as q, or nothing.
std::optional<QList> radical_form(const std::vector<QList>& q, std::uint64_t n) {
  if (q.size() != n + 1 || q[n] != poly_rde::one()) return std::nullopt;
  for (std::size_t i = 1; i < n; ++i)
    if (!poly_rde::trim(q[i]).empty()) return std::nullopt;
  // q[0] is −P, hence the sign change. A zero P is refused, because y^n = 0 is no curve to treat
  // in closed form.
  QList p = poly_rde::trim(dense::scale(q[0], rat(-1)));
  if (p.empty()) return std::nullopt;
  return p;
}

}  // namespace

std::optional<std::vector<BigRat>> solve_linear_system(std::vector<std::vector<BigRat>> rows,
                                                       std::vector<BigRat> rhs,
                                                       std::uint64_t ncols) {
  // Each right-hand side becomes column ncols of its row, which is the layout the augmented solver
  // is given. rhs must hold one entry for each row.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].resize(ncols);
    rows[i].push_back(std::move(rhs[i]));
  }
  return dense::solve_augmented(dense::QField{}, std::move(rows), ncols,
                                dense::EliminationPolls::kPerColumn);
}

std::optional<IntegralBasis> integral_basis(const std::vector<QList>& q) {
  const AlgField field = AlgField::make(q);
  const std::int64_t deg = field.degree_in_y();
  if (deg <= 0) return std::nullopt;
  const auto n = static_cast<std::uint64_t>(deg);
  // If the closed form yields nothing, control falls through to the general method.
  if (auto p = radical_form(q, n))
    if (auto b = integral_basis::compute(n, *p)) return b;

  Curve cv{q, field, n, {}};
  for (std::size_t j = 0; j < q.size(); ++j)
    for (std::size_t i = 0; i < q[j].size(); ++i)
      if (!q[j][i].is_zero())
        cv.terms.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), q[j][i]});

  // The basis can be improved only where the discriminant has a repeated factor. Rational multiple
  // roots become linear places, and irreducible factors of higher degree are kept when they divide
  // the repeated part, which the gcd degree checks.
  const QList disc = integral_basis::discriminant(q);
  const std::vector<BigRat> rational = integral_basis::rational_multiple_roots(disc);
  std::vector<QList> algebraic;
  if (poly_rde::degree(disc) >= 2) {
    const QList g = dense::repeated_part(disc);
    if (poly_rde::degree(g) >= 2)
      for (const puiseux::RationalFactor& f : puiseux::factor_rational_poly(disc))
        if (f.degree >= 2 &&
            poly_rde::degree(rational_rde::gcd(g, f.factor)) == static_cast<std::int64_t>(f.degree))
          algebraic.push_back(f.factor);
  }

  // Rational points first, as linear places x − c.
  std::vector<QList> places;
  for (const BigRat& c : rational) places.push_back({-c, rat(1)});
  for (QList& p : algebraic) places.push_back(poly_rde::trim(std::move(p)));
  IntegralBasis basis{field.from_int(1)};
  const std::uint64_t count_places = places.size();
  // A cap on the divisions made for one element. With one place and a discriminant of degree 3 it
  // is 1·(3 + 2) + 4 = 9. The dummy count of 1 keeps it meaningful when there are no places.
  const std::uint64_t bound =
      (count_places + (count_places == 0 ? 1 : 0)) *
          static_cast<std::uint64_t>(std::max<std::int64_t>(0, poly_rde::degree(disc)) + 2) +
      4;
  for (std::uint64_t k = 1; k < n; ++k) {
    // Multiplying by y raises the degree in y by one, and try_place adds only earlier elements. So
    // wₖ keeps degree k in y and the basis stays linearly independent.
    AlgElem t = field.mul(basis.back(), AlgField::generator());
    for (std::uint64_t count = 0; count < bound;) {
      std::optional<AlgElem> better;
      // After each success the search starts again at the first place, because the new t may be
      // divisible there once more.
      for (const QList& p : places)
        if ((better = try_place(cv, basis, t, p))) break;
      if (!better) break;
      t = std::move(*better);
      ++count;
    }
    basis.push_back(std::move(t));
  }
  for (const AlgElem& w : basis)
    if (!integral_basis::is_integral(field, w)) return std::nullopt;
  return basis;
}

}  // namespace vortanix::vanhoeij
