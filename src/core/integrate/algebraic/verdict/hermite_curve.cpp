/*
 * Splits an algebraic integrand f into g′ + h by repeatedly subtracting derivatives that lower the
 * repeated denominator factors, with exact arithmetic over Q. On yⁿ = P each power of y is reduced
 * alone by reduce_once; for a general q, reduce rewrites the current remainder in an integral
 * basis, asks step_term for one term T, and moves T into g and T′ out of the remainder. Both
 * routes keep f equal to g′ plus the remainder after each step, so stopping early loses no
 * exactness. Each then tests the denominators and checks the identity in the field before it
 * returns a result.
 */
#include "core/integrate/algebraic/verdict/hermite_curve.hpp"

#include "core/budget/budget.hpp"
#include "core/integrate/algebraic/curve/integral_basis.hpp"
#include "core/integrate/algebraic/curve/squarefree.hpp"
#include "core/integrate/algebraic/curve/vanhoeij.hpp"
#include "core/integrate/exact/number_field.hpp"
#include "core/poly/dense/linear_solve_impl.hpp"
#include "core/poly/dense/squarefree.hpp"

namespace vortanix::hermite_curve {

namespace {
using number_field::Rationals;
std::int64_t deg(const QList& p) { return poly_rde::degree(p); }
BigRat one() { return BigRat(BigInt(1)); }

std::optional<QList> inv_mod(const QList& a, const QList& v) {
  return number_field::inverse_mod(Rationals{}, poly_rem(a, v), v);
}
QList mul_mod(const QList& a, const QList& b, const QList& v) {
  return poly_rem(poly_rde::mul(a, b), v);
}

// Progress: the denominator degree fell or F vanished. Stop: no repeated factor, a zero B, or no
// gain. Fail: an inverse modulo V is missing.
enum class Step { Progress, Stop, Fail };

// One step on the coefficient F of a basis element with logarithmic
// derivative e: lowers the power of the most repeated factor V of den F.
Step reduce_once(RatFn& F, RatFn& G, const RatFn& e) {
  const QList& D = F.den;
  const std::vector<QList> sqf = dense::squarefree_decomposition(D);
  std::size_t m = 0;
  QList V;
  for (std::size_t j = sqf.size(); j >= 2; --j)
    if (deg(sqf[j - 1]) >= 1) {
      m = j;
      V = rational_rde::monic(sqf[j - 1]);
      break;
    }
  if (m == 0) return Step::Stop;
  const QList vm = poly_pow(V, static_cast<std::uint32_t>(m));
  const QList U = rational_rde::quo(D, vm);
  auto u_inv = inv_mod(U, V);
  if (!u_inv) return Step::Fail;
  const QList t = mul_mod(F.num, *u_inv, V);
  // For T = B/V^(m−1), T′ + e·T has the numerator B′·V + B·S over V^m, where S = V·e − (m−1)·V′.
  // Modulo V only B·S remains, so B = t/S cancels the top power. For F = 1/x² and e = 0: V = x, m
  // = 2, S = −1, B = −1, T = −1/x, and the new F is 0.
  const RatFn S = RatFn::sub(RatFn::mul(RatFn::from_poly(V), e),
                             RatFn::from_poly(dense::scale(
                                 dense::derivative(V), BigRat(BigInt(static_cast<long>(m - 1))))));
  auto sd_inv = inv_mod(S.den, V);
  if (!sd_inv) return Step::Fail;
  auto s_inv = inv_mod(mul_mod(S.num, *sd_inv, V), V);
  if (!s_inv) return Step::Fail;
  const QList B = mul_mod(t, *s_inv, V);
  if (B.empty()) return Step::Stop;
  const RatFn T = RatFn::make(B, poly_pow(V, static_cast<std::uint32_t>(m - 1)));
  G = RatFn::add(G, T);
  const RatFn next = RatFn::sub(F, RatFn::add(RatFn::derivative(T), RatFn::mul(T, e)));
  const bool progress = next.is_zero() || deg(next.den) < deg(D);
  // F is updated even when the step brings no gain: G already holds T, and dropping next would
  // break the rule that G′ + e·G + F is the starting coefficient.
  F = next;
  return progress ? Step::Progress : Step::Stop;
}
}  // namespace

QList poly_rem(const QList& p, const QList& q) {
  if (deg(q) < 0) return poly_rde::trim(p);
  return rational_rde::divrem(p, q).second;
}

// By squaring, one poll per round.
QList poly_pow(const QList& p, std::uint32_t k) {
  struct RoundPolls final : dense::qlist::PowRounds {
    bool round(const QList&, const QList&, std::uint64_t) override {
      budget::poll();
      return true;
    }
  } polls;
  return *dense::qlist::pow_rounds(p, k, polls);
}

std::optional<Reduction> reduce_radical(std::uint64_t n, const QList& p_in, const AlgElem& f) {
  if (n < 2 || f.size() > n) return std::nullopt;
  const QList p = poly_rde::trim(p_in);
  auto basis = integral_basis::compute(n, p);
  auto field = AlgField::radical(n, p);
  if (!basis || !field || basis->size() != n) return std::nullopt;
  const RatFn log_p = RatFn::make(dense::derivative(p), p);
  const RatFn zero = RatFn::from_int(0);
  AlgElem g(n, zero), h(n, zero);
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= f.size() || f[i].is_zero()) continue;
    // dᵢ is read from the diagonal entry yⁱ/dᵢ; F then becomes the coordinate of f along yⁱ/dᵢ
    // rather than along yⁱ.
    const QList d = i < (*basis)[i].size() ? (*basis)[i][i].den : QList{one()};
    RatFn F = RatFn::mul(f[i], RatFn::from_poly(d));
    // e is the logarithmic derivative of yⁱ/dᵢ: (i/n)·P′/P from yⁿ = P, less dᵢ′/dᵢ. For n = 2, i
    // = 1, P = x³ and d = x it is 3/(2x) − 1/x = 1/(2x).
    RatFn e = RatFn::mul(RatFn::make(QList{BigRat(BigInt(static_cast<unsigned long>(i)),
                                                  BigInt(static_cast<unsigned long>(n)))},
                                     QList{one()}),
                         log_p);
    if (deg(d) >= 1) e = RatFn::sub(e, RatFn::make(dense::derivative(d), d));
    RatFn G = zero;
    // The bound grows with the starting denominator. Reaching it only ends the loop; the tests
    // after the loop decide whether the result stands.
    const std::uint64_t cap =
        4 * static_cast<std::uint64_t>(std::max<std::int64_t>(deg(F.den), 0)) + 7;
    for (std::uint64_t count = 0;; ++count) {
      budget::poll();
      const Step s = reduce_once(F, G, e);
      if (s == Step::Fail) return std::nullopt;
      if (s == Step::Stop || count == cap) break;
    }
    // Dividing by dᵢ turns the coordinates back into coefficients of yⁱ.
    const RatFn inv_d = RatFn::make(QList{one()}, d);
    g[i] = RatFn::mul(G, inv_d);
    h[i] = RatFn::mul(F, inv_d);
  }
  for (const RatFn& c : h)
    if (deg(c.den) >= 1 && !dense::is_squarefree(c.den)) return std::nullopt;
  if (!AlgField::elem_eq(field->add(field->derivative(g), h), field->reduce(f)))
    return std::nullopt;
  return Reduction{std::move(g), std::move(h)};
}

}  // namespace vortanix::hermite_curve

namespace vortanix::hermite_curve {

namespace {
using number_field::RationalFunctions;
const RatFn& entry(const AlgElem& row, std::size_t j) {
  static const RatFn zero = RatFn::from_int(0);
  return j < row.size() ? row[j] : zero;
}
QList lcm_poly(const QList& a, const QList& b) {
  return rational_rde::monic(rational_rde::quo(poly_rde::mul(a, b), rational_rde::gcd(a, b)));
}
// num·den⁻¹ mod v, or nothing without the inverse.
std::optional<QList> reduce_mod(const RatFn& r, const QList& v) {
  auto inv = inv_mod(r.den, v);
  if (!inv) return std::nullopt;
  return mul_mod(r.num, *inv, v);
}
// q has no repeated factor in y exactly when its gcd with ∂q/∂y has degree 0 in y. For q = y² − x,
// dq is 2y and the gcd is a constant.
bool squarefree_in_y(const std::vector<RatFn>& q) {
  std::vector<RatFn> dq;
  for (std::size_t i = 1; i < q.size(); ++i)
    dq.push_back(RatFn::mul(q[i], RatFn::from_int(static_cast<std::int64_t>(i))));
  auto [g, s, t] = number_field::poly_xgcd(RationalFunctions{}, q, dq);
  return number_field::poly_degree(RationalFunctions{}, g) == 0;
}
std::vector<QList> polynomial_q(const std::vector<RatFn>& q) {
  QList l{one()};
  for (const RatFn& c : q) l = lcm_poly(l, c.den);
  std::vector<QList> out;
  for (const RatFn& c : q) out.push_back(rational_rde::quo(poly_rde::mul(c.num, l), c.den));
  return out;
}

// Gauss–Jordan over Q; unknowns without a pivot are 0. Nothing when
// inconsistent.
std::optional<std::vector<BigRat>> solve_free(std::vector<std::vector<BigRat>> a,
                                              std::size_t cols) {
  return dense::solve_augmented(dense::QField{}, std::move(a), cols,
                                dense::EliminationPolls::kPerColumn);
}

struct Split {
  QList v, u;
  std::size_t m = 0;
};
// The first factor V of multiplicity m ≥ 2 (highest first), coprime to E
// when asked.
std::optional<Split> repeated_factor(const QList& d, const QList& e, bool coprime) {
  const std::vector<QList> sqf = dense::squarefree_decomposition(d);
  for (std::size_t j = sqf.size(); j >= 2; --j) {
    const QList v = rational_rde::monic(sqf[j - 1]);
    if (deg(v) < 1) continue;
    // A factor that shares anything with e is passed over whole: for e = x, v = x(x − 1) is
    // skipped although x − 1 is coprime to e.
    if (coprime && deg(rational_rde::gcd(v, e)) >= 1) continue;
    return Split{v, rational_rde::quo(d, poly_pow(v, static_cast<std::uint32_t>(j))), j};
  }
  return std::nullopt;
}

// T for one step, zero when none is found; nothing when the closed formula
// has no inverse (the whole reduction fails).
std::optional<AlgElem> step_term(const BasisData& b, const AlgField& k, std::size_t n,
                                 const std::vector<RatFn>& coords, bool& ended) {
  // Brings the coordinates over one denominator d = u·v^m with numerators aₖ. T is then Σ
  // bₖ·wₖ/v^(m−1), with the bₖ chosen so that T′ matches the v^m part of f.
  QList d{one()};
  for (const RatFn& c : coords) d = lcm_poly(d, c.den);
  std::vector<QList> a;
  for (const RatFn& c : coords) a.push_back(poly_rde::mul(c.num, rational_rde::quo(d, c.den)));
  const auto term = [&](const std::vector<QList>& bs, const Split& s) {
    std::vector<RatFn> c;
    const QList vm1 = poly_pow(s.v, static_cast<std::uint32_t>(s.m - 1));
    for (const QList& bk : bs) c.push_back(RatFn::make(bk, vm1));
    return combine(b.rows, c, k, n);
  };
  if (auto s = repeated_factor(d, b.e, true)) {
    // Away from E only −(m−1)·v′·bₖ/v^m counts at the top power, which gives bₖ = −aₖ/(u·(m−1)·v′)
    // mod v. For aₖ = 1, u = 1, v = x and m = 2 that is −1: w/x² is matched by T = −w/x.
    const QList dv =
        dense::scale(dense::derivative(s->v), BigRat(BigInt(static_cast<long>(s->m - 1))));
    auto inv = inv_mod(poly_rde::mul(s->u, dv), s->v);
    if (!inv) return std::nullopt;
    std::vector<QList> bs;
    for (const QList& ak : a)
      bs.push_back(poly_rem(dense::scale(poly_rde::mul(ak, *inv), -one()), s->v));
    return term(bs, *s);
  }
  auto s = repeated_factor(d, b.e, false);
  // ended marks a normal finish: the caller keeps what it has reduced so far, whereas an empty
  // optional discards everything.
  if (!s || s->u.empty()) {
    ended = true;
    return AlgElem{};
  }
  // Here the derivatives wₖ′ can mix the coordinates, so each bₖ gets dv unknown coefficients and
  // all are solved together. With n = 3 and deg v = 2 there are 6 equations in 6 unknowns, and the
  // x¹ coefficient of b₂ sits in column 2·2 + 1 = 5.
  const auto dv = static_cast<std::size_t>(deg(s->v));
  const std::size_t unknowns = n * dv;
  std::vector<std::vector<BigRat>> sys(unknowns, std::vector<BigRat>(unknowns + 1));
  const AlgElem u_el = k.embed(RatFn::from_poly(s->u));
  const AlgElem v_el = k.embed(RatFn::from_poly(s->v));
  const AlgElem dv_el = k.embed(RatFn::from_poly(
      dense::scale(dense::derivative(s->v), BigRat(BigInt(static_cast<long>(s->m - 1))))));
  for (std::size_t kk = 0; kk < n; ++kk)
    for (std::size_t e = 0; e < dv; ++e) {
      budget::poll();
      QList xe(e + 1);
      xe[e] = one();
      const AlgElem xw = k.mul(k.embed(RatFn::from_poly(xe)), k.reduce(b.rows[kk]));
      // What xᵉ·wₖ contributes to u·v^m·T′; the product rule on xᵉ·wₖ/v^(m−1) gives the two terms.
      const AlgElem col_el = k.mul(u_el, k.sub(k.mul(v_el, k.derivative(xw)), k.mul(dv_el, xw)));
      auto cc = basis_coordinates(b.rows, n, col_el);
      if (!cc) {
        ended = true;
        return AlgElem{};
      }
      // Row j·dv + i compares the xⁱ coefficients of coordinate j modulo v. A coordinate whose
      // denominator shares a factor with v has no residue, and the reduction ends there.
      for (std::size_t j = 0; j < n; ++j) {
        auto r = reduce_mod((*cc)[j], s->v);
        if (!r) {
          ended = true;
          return AlgElem{};
        }
        for (std::size_t i = 0; i < dv; ++i)
          sys[j * dv + i][kk * dv + e] = rational_rde::coeff(*r, static_cast<std::int64_t>(i));
      }
    }
  for (std::size_t j = 0; j < n; ++j) {
    const QList r = poly_rem(a[j], s->v);
    for (std::size_t i = 0; i < dv; ++i)
      sys[j * dv + i][unknowns] = rational_rde::coeff(r, static_cast<std::int64_t>(i));
  }
  auto beta = solve_free(std::move(sys), unknowns);
  if (!beta) {
    ended = true;
    return AlgElem{};
  }
  std::vector<QList> bs;
  for (std::size_t kk = 0; kk < n; ++kk) {
    QList bk(beta->begin() + static_cast<std::ptrdiff_t>(kk * dv),
             beta->begin() + static_cast<std::ptrdiff_t>((kk + 1) * dv));
    bs.push_back(poly_rde::trim(std::move(bk)));
  }
  return term(bs, *s);
}
}  // namespace

std::optional<std::vector<RatFn>> basis_coordinates(const BasisRows& rows, std::size_t n,
                                                    const AlgElem& f) {
  if (rows.size() < n) return std::nullopt;
  // Column k holds wₖ, so row j equates the coefficients of yʲ; the last column is f.
  std::vector<std::vector<RatFn>> a(n, std::vector<RatFn>(n + 1, RatFn::from_int(0)));
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t k = 0; k < n; ++k) a[j][k] = entry(rows[k], j);
    a[j][n] = entry(f, j);
  }
  return dense::solve_unique(number_field::RationalFunctions{}, std::move(a),
                             dense::EliminationPolls::kNone);
}

AlgElem combine(const BasisRows& rows, const std::vector<RatFn>& c, const AlgField& k,
                std::size_t n) {
  AlgElem acc = k.from_int(0);
  for (std::size_t i = 0; i < n && i < rows.size() && i < c.size(); ++i) {
    AlgElem t;
    for (const RatFn& r : rows[i]) t.push_back(RatFn::mul(r, c[i]));
    acc = k.add(acc, t);
  }
  return acc;
}

std::uint64_t coordinate_size(const BasisRows& rows, std::size_t n, const AlgElem& f) {
  auto c = basis_coordinates(rows, n, f);
  // reduce uses this sum as its measure of progress: coordinates 1/x² and 1/(x + 1) count 2 + 1 =
  // 3, polynomial ones count 0.
  if (!c) return 0;
  std::uint64_t s = 0;
  for (const RatFn& r : *c)
    if (deg(r.den) > 0) s += static_cast<std::uint64_t>(deg(r.den));
  return s;
}

std::optional<BasisData> integral_basis_for(const std::vector<RatFn>& q_in) {
  const std::vector<QList> q = polynomial_q(q_in);
  std::size_t n = q.size();
  while (n > 0 && q[n - 1].empty()) --n;
  if (n < 3) return std::nullopt;
  --n;  // degree in y
  const QList& lead = q[n];
  bool radical = deg(lead) == 0;
  for (std::size_t i = 1; i < n && radical; ++i) radical = q[i].empty();
  BasisData out;
  std::vector<QList> qm(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n + 1));
  if (radical) {
    // Solves q = 0 for yⁿ: 2y² − 6x gives c = −(1/2)·(−6x) = 3x.
    const QList c = dense::scale(q[0], -one() / lead[0]);
    auto b = integral_basis::compute(n, c);
    if (!b) return std::nullopt;
    out.rows = std::move(*b);
  } else {
    auto b = vanhoeij::integral_basis(qm);
    if (!b) return std::nullopt;
    out.rows = std::move(*b);
  }
  out.e = integral_basis::discriminant(qm);
  return out;
}

std::optional<Reduction> reduce(const std::vector<RatFn>& q_in, const AlgElem& f_in) {
  std::vector<RatFn> q = number_field::poly_trim(RationalFunctions{}, q_in);
  if (q.size() < 3 || !squarefree_in_y(q)) return std::nullopt;
  const std::size_t n = q.size() - 1;
  if (f_in.size() > n) return std::nullopt;
  const AlgField k = AlgField::make(polynomial_q(q));
  auto basis = integral_basis_for(q);
  if (!basis || basis->rows.size() != n) return std::nullopt;
  AlgElem f = f_in;
  f.resize(n, RatFn::from_int(0));
  AlgElem g = k.from_int(0);
  const std::uint64_t cap = 4 * coordinate_size(basis->rows, n, f) + 8;
  for (std::uint64_t count = 0;;) {
    budget::poll();
    auto coords = basis_coordinates(basis->rows, n, f);
    if (!coords) return std::nullopt;
    bool ended = false;
    auto t = step_term(*basis, k, n, *coords, ended);
    if (!t) return std::nullopt;
    if (ended || AlgField::is_zero(*t)) break;
    const std::uint64_t before = coordinate_size(basis->rows, n, f);
    // These two updates belong together: what T′ takes from f, T adds to g, so f_in = g′ + f
    // holds. The size test comes after them, so even a step without gain is kept whole.
    f = k.sub(f, k.derivative(*t));
    g = k.add(g, *t);
    if (coordinate_size(basis->rows, n, f) >= before || ++count == cap) break;
  }
  auto coords = basis_coordinates(basis->rows, n, f);
  if (!coords) return std::nullopt;
  for (const RatFn& c : *coords) {
    // The repeated part must divide E, or the result is refused. With E = x(x − 1), a repeated
    // part x passes; x² or x − 2 does not.
    const QList g1 = dense::repeated_part(c.den);
    if (deg(rational_rde::gcd(g1, basis->e)) < deg(g1)) return std::nullopt;
  }
  if (!AlgField::elem_eq(k.add(k.derivative(g), f), k.reduce(f_in))) return std::nullopt;
  f.resize(n, RatFn::from_int(0));
  return Reduction{std::move(g), std::move(f)};
}

}  // namespace vortanix::hermite_curve
