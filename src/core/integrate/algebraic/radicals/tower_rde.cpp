/*
 * Searches for solutions of y' + A·y = B, over Q(x)(t) and with a radical θ^n = b adjoined. Both
 * solvers fix a denominator and a numerator of bounded degree, turn the equation into rational
 * linear equations for the numerator's coefficients, and return a result only after putting it
 * back into the equation. The plain solver clears its denominators first and fills its matrix in
 * Q[x][t]; the radical one works on tower fractions, sends every basis element through the
 * operator and stacks one system per power of θ. The x-degrees of the data, clamped to a fixed
 * range, set the size of the search.
 */
#include "core/integrate/algebraic/radicals/tower_rde.hpp"

#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/integrate/algebraic/radicals/sqrt_rde.hpp"
#include "core/integrate/algebraic/radicals/alg_rde.hpp"
#include "core/poly/dense/ring_poly.hpp"
#include "core/poly/dense/ring_poly_impl.hpp"

namespace vortanix::tower_field {

namespace {
using number_field::RatFnPoly;
constexpr number_field::RationalFunctions kQx{};

std::int64_t xdeg(const QList& p) { return poly_rde::degree(p); }

// The largest x-degree among the numerators and denominators of the
// coefficients of a and b.
std::int64_t max_x_degree(const TExpr& a, std::int64_t m) {
  for (const RatFnPoly* p : {&a.num, &a.den})
    for (const RatFn& c : *p) m = std::max({m, xdeg(c.num), xdeg(c.den)});
  return m;
}

// The datum w enters each derivative of t, so its x-degree is the extra that differentiation can
// bring into the equation.
std::int64_t datum_degree(const TowerField& F) { return std::max(xdeg(F.w.num), xdeg(F.w.den)); }

TExpr constant(const BigRat& c) { return TExpr::from_ratfn(RatFn::from_poly(QList{c})); }

// Only adjacent entries are compared and the first entry stays first. With dB = 1 and dA = d the
// candidate list 1, 1, d, d, 1, d, d² becomes 1, d, 1, d, d².
std::vector<TExpr> dedup_neighbours(std::vector<TExpr> in) {
  std::vector<TExpr> out;
  for (TExpr& e : in)
    if (out.empty() || !(out.back() == e)) out.push_back(std::move(e));
  return out;
}

}  // namespace

const TExpr& one() {
  static const TExpr value = TExpr::one();
  return value;
}

namespace {
// The one x-degree bound of the tower solvers: m the largest x-degree of
// their data, extra that of the field's datum.
std::int64_t x_degree_bound(std::int64_t m, std::int64_t extra) {
  // Negative inputs count as 0, so the starting value -1 of the degree scan gives no less than 2.
  // Data of x-degree 7 and extra 1 give 7 + 1 + 2 = 10.
  return std::max<std::int64_t>(0, m) + std::max<std::int64_t>(0, extra) + 2;
}
}  // namespace

std::int64_t degree_bound(const TExpr& P, const TExpr& Q, std::int64_t extra) {
  return x_degree_bound(max_x_degree(Q, max_x_degree(P, -1)), extra);
}

std::optional<std::int64_t> rde_bound(const TowerField& F, const TExpr& A, const TExpr& B) {
  return degree_bound(A, B, datum_degree(F));
}

std::int64_t ansatz_degree(std::optional<std::int64_t> hint) {
  // A hint of 2 is raised to 5 and one of 60 is cut to 48; the upper limit keeps the number of
  // unknowns, 4·(D + 1) in the plain solver, at 196 or below.
  return hint ? std::clamp(*hint, kMinXDegree, kMaxXDegree) : kMinXDegree;
}

// The namespace qualifier is needed in these forwarders: inside the class the bare name would find
// the member itself.
TExpr TowerField::derivative(const TExpr& a) const { return tower_field::derivative(kind, w, a); }
std::optional<std::int64_t> TowerField::rde_bound(const TExpr& A, const TExpr& B) const {
  return tower_field::rde_bound(*this, A, B);
}
// Goes through the default solver, so the x-degree is 5 whatever A and B are; the degree bound is
// used only by solve_rde_bounded.
std::optional<TExpr> TowerField::solve_rde(const TExpr& A, const TExpr& B) const {
  return solve_rde_default(*this, A, B);
}
std::optional<std::vector<TExpr>> TowerField::solve_radical_rde(std::int64_t n, const TExpr& b,
                                                                const std::vector<TExpr>& A,
                                                                const std::vector<TExpr>& B) const {
  return tower_field::solve_radical_rde(*this, n, b, A, B);
}

// A zero operand is neutral here and the other one is returned, so a fold over several
// denominators is not wiped out by a zero.
QList qpoly_lcm(const QList& a, const QList& b) {
  if (poly_rde::trim(a).empty()) return b;
  if (poly_rde::trim(b).empty()) return a;
  return alg_rde::poly_lcm(a, b);
}

RatFnPoly tpoly_lcm(const RatFnPoly& a, const RatFnPoly& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  // The gcd divides the product, so the remainder is dropped. The result is fixed only up to a
  // factor from Q(x), which is enough for a common denominator. For t and t·(t + 1) it is t²·(t +
  // 1)/t = t·(t + 1), up to such a factor.
  return number_field::poly_divrem(kQx, number_field::poly_mul(kQx, a, b), poly_gcd(a, b)).first;
}

// The lcm runs over the x-denominators of both numerator and denominator, so X times the result is
// again a polynomial in t over Q[x]. A numerator 1/x over t + 1 gives s = x and the result x·t +
// x.
TExpr poly_denominator(const TExpr& X) {
  QList s = poly_rde::one();
  for (const RatFnPoly* p : {&X.num, &X.den})
    for (const RatFn& c : *p) s = qpoly_lcm(s, c.den);
  return TExpr::make(number_field::poly_scale(kQx, X.den, RatFn::from_poly(s)), {RatFn::one()});
}

std::vector<TExpr> candidate_denominators(const TExpr& A, const TExpr& B) {
  const TExpr dA = poly_denominator(A), dB = poly_denominator(B);
  const TExpr dB2 = TExpr::mul(dB, dB);
  // Order matters: the solvers return the first candidate that works, and solve_rde relies on
  // entry 0 being 1 when it swaps this list in.
  return dedup_neighbours({one(), dB, dA, TExpr::mul(dB, dA), dB2, TExpr::mul(dB2, dA),
                           TExpr::mul(dB, TExpr::mul(dA, dA))});
}

TExpr monomial(std::size_t i, std::size_t j, const BigRat& c) {
  // The i leading zeros put the coefficient at t^i: i = 2, j = 1, c = 3 gives the list 0, 0, 3x.
  RatFnPoly num(i, RatFn::from_int(0));
  QList xj(j + 1);
  xj[j] = c;
  num.push_back(RatFn::from_poly(xj));
  return TExpr::make(std::move(num), {RatFn::one()});
}

namespace {
// Rows of Σ c_k·O_k = O_B for polynomials in t over Q(x): one block per
// t-power, its x-denominators cleared, one row per x-power.
void append_rows(const std::vector<RatFnPoly>& O, const RatFnPoly& OB, std::vector<QList>& rows,
                 QList& rhs) {
  std::size_t N = OB.size();
  for (const RatFnPoly& o : O) N = std::max(N, o.size());
  const RatFn zero = RatFn::from_int(0);
  for (std::size_t i = 0; i < N; ++i) {
    budget::poll();
    std::vector<RatFn> c;
    c.reserve(O.size());
    for (const RatFnPoly& o : O) c.push_back(i < o.size() ? o[i] : zero);
    const RatFn beta = i < OB.size() ? OB[i] : zero;
    // Both sides of one t-power are multiplied by the same nonzero p, which leaves the solutions
    // unchanged. For the coefficients 1/x and 1/(x + 1) with right side 1/x, p = x·(x + 1) gives
    // c0·(x + 1) + c1·x = x + 1, hence the rows (1, 0 | 1) and (1, 1 | 1) and the solution c0 = 1,
    // c1 = 0.
    QList p = poly_rde::one();
    for (const RatFn& v : c) p = qpoly_lcm(p, v.den);
    p = qpoly_lcm(p, beta.den);
    std::vector<QList> U;
    std::size_t W = 0;
    for (const RatFn& v : c) {
      U.push_back(poly_rde::mul(v.num, rational_rde::quo(p, v.den)));
      W = std::max(W, U.back().size());
    }
    const QList V = poly_rde::mul(beta.num, rational_rde::quo(p, beta.den));
    W = std::max(W, V.size());
    for (std::size_t j = 0; j < W; ++j) {
      QList row(U.size());
      for (std::size_t k = 0; k < U.size(); ++k)
        if (j < U[k].size()) row[k] = U[k][j];
      // Rows whose unknowns all have coefficient 0 are kept: with a nonzero right side such a row
      // is what makes the system inconsistent when B has a power no L_k can supply.
      rows.push_back(std::move(row));
      rhs.push_back(j < V.size() ? V[j] : BigRat());
    }
  }
}

RatFnPoly pmul(const RatFnPoly& a, const RatFnPoly& b) { return number_field::poly_mul(kQx, a, b); }
}  // namespace

std::pair<std::vector<QList>, QList> linear_system(const std::vector<TExpr>& L, const TExpr& B) {
  // The unknowns are rational constants, so after multiplying everything by one common
  // t-denominator m, equality of the fractions is equality of the coefficients of each power of t
  // and x.
  RatFnPoly m{RatFn::one()};
  for (const TExpr& l : L) m = tpoly_lcm(m, l.den);
  m = tpoly_lcm(m, B.den);
  // m is a multiple of e.den, so the division is exact and only the quotient is needed.
  auto scaled = [&](const TExpr& e) {
    return pmul(e.num, number_field::poly_divrem(kQx, m, e.den).first);
  };
  std::vector<RatFnPoly> O;
  O.reserve(L.size());
  for (const TExpr& l : L) O.push_back(scaled(l));
  std::vector<QList> rows;
  QList rhs;
  append_rows(O, scaled(B), rows, rhs);
  return {std::move(rows), std::move(rhs)};
}

namespace {
// Polynomials in t over Q[x] (entry i the coefficient of tⁱ): the ansatz
// system is built in this ring, with every denominator cleared once, so no
// gcd is taken per basis element. Q[x] is poly_rde's coefficient lists,
// kept trimmed.
struct QxListRing {
  using Elem = QList;
  static constexpr bool kPositiveLeading = false;
  static Elem zero() { return {}; }
  // Zero is the empty list alone; a list holding a single 0 would count as nonzero, which is why
  // elements must be trimmed before they enter this ring.
  static bool is_zero(const Elem& a) { return a.empty(); }
  static Elem add(const Elem& a, const Elem& b) { return poly_rde::add(a, b); }
  static void addmul(Elem& acc, const Elem& a, const Elem& b) {
    acc = poly_rde::add(acc, poly_rde::mul(a, b));
  }
};
using BiPoly = dense::RingPoly<QxListRing>;

// Scaling by -1 cannot turn a nonzero coefficient into zero, so a trimmed input stays trimmed
// without another pass.
BiPoly bi_neg(BiPoly a) {
  for (QList& c : a.coeffs) c = dense::scale(c, BigRat(BigInt(-1)));
  return a;
}
bool bi_is_one(const BiPoly& p) {
  return p.coeffs.size() == 1 && p.coeffs[0].size() == 1 && p.coeffs[0][0] == BigRat(BigInt(1));
}
BiPoly bi_mul(const BiPoly& a, const BiPoly& b) {
  // Denominators and w.den are often 1.
  if (bi_is_one(a)) return BiPoly::trim(b);
  if (bi_is_one(b)) return BiPoly::trim(a);
  return BiPoly::mul(a, b);
}
// A polynomial in t over Q(x) as c·p with p over Q[x]: c the lcm of the
// x-denominators.
QList x_denominator(const RatFnPoly& p, QList acc) {
  // Starting from acc lets calls be nested, so that one multiplier covers the numerator and the
  // denominator of a fraction.
  for (const RatFn& c : p) acc = qpoly_lcm(acc, c.den);
  return acc;
}
// c must be a multiple of every v.den, since the quotient drops any remainder. When v.den equals c
// the multiplier is 1 and the division is skipped.
BiPoly cleared(const RatFnPoly& p, const QList& c) {
  BiPoly r;
  r.coeffs.reserve(p.size());
  for (const RatFn& v : p)
    r.coeffs.push_back(poly_rde::trim(v.den == c ? v.num : poly_rde::mul(v.num, rational_rde::quo(c, v.den))));
  return BiPoly::trim(std::move(r));
}
// w.den·p' in the tower, t' = w·t or t' = w.
BiPoly bi_derivative(TowerLevel::Kind kind, const BiPoly& p, const RatFn& w) {
  // The factor w.den keeps the result in Q[x][t]. For t' = 1/x and p = x·t², entry 2 becomes x·1 =
  // x and entry 1 becomes 2·1·x = 2x, that is x·p' = x·t² + 2x·t. In the exponential case both
  // parts land on the same power of t.
  BiPoly r{std::vector<QList>(p.coeffs.size())};
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    r.coeffs[i] = poly_rde::add(r.coeffs[i], poly_rde::mul(w.den, dense::derivative(p.coeffs[i])));
    // The constant term has no part from t', and in the logarithmic case i - 1 would wrap around
    // at 0.
    if (i == 0) continue;
    const QList iw = dense::scale(poly_rde::mul(w.num, p.coeffs[i]),
                                  BigRat(BigInt(static_cast<std::int64_t>(i))));
    const std::size_t at = kind == TowerLevel::Exp ? i : i - 1;
    // This must add, not assign: in the logarithmic case entry i - 1 already holds the derivative
    // of its own coefficient from the previous round.
    r.coeffs[at] = poly_rde::add(r.coeffs[at], iw);
  }
  return BiPoly::trim(std::move(r));
}
}  // namespace

std::optional<TExpr> solve_rde(const TowerField& F, const TExpr& A, const TExpr& B,
                               std::optional<std::int64_t> hint) {
  const std::int64_t D = ansatz_degree(hint);
  // A = An/Ad and B = Bn/Bd over Q[x][t].
  const QList cA = x_denominator(A.den, x_denominator(A.num, poly_rde::one()));
  const QList cB = x_denominator(B.den, x_denominator(B.num, poly_rde::one()));
  // Numerator and denominator are scaled by the same cA, so An/Ad is still exactly A; the same
  // holds for B with cB.
  const BiPoly An = cleared(A.num, cA), Ad = cleared(A.den, cA);
  const BiPoly Bn = cleared(B.num, cB), Bd = cleared(B.den, cB);
  const BiPoly wd{std::vector<QList>{F.w.den}};
  // The first candidate is 1, tried before the others are formed (their
  // products cost a normalisation each).
  std::vector<TExpr> candidates{one()};
  bool all = false;
  for (std::size_t ci = 0;; ++ci) {
    // Reached once after 1 has failed. The full list replaces the short one and ci stays at 1, so
    // its entry 0, again 1, is not retried. If A and B need no denominator the list collapses to 1
    // alone and the search ends here.
    if (ci == candidates.size()) {
      if (all) break;
      candidates = candidate_denominators(A, B);
      all = true;
      if (ci == candidates.size()) break;
    }
    const TExpr& h = candidates[ci];
    if (h.is_zero()) continue;
    // The candidates are polynomials in t over Q[x]. For y = m/h times
    // Ad·h²·w.den the equation reads Σ c_k·(Ad·(m'·h − m·h') + An·m·h)·Bd =
    // Bn·Ad·h² (primes times w.den): equivalent to Σ c_k·L_k = B.
    const BiPoly hb = cleared(h.num, x_denominator(h.num, poly_rde::one()));
    if (hb.coeffs.empty()) continue;
    // dh is w.den·h', not h'. Every derivative below carries the same factor, which is why A's
    // term and the right side are multiplied by wd as well.
    const BiPoly dh = bi_derivative(F.kind, hb, F.w);
    const BiPoly wAnh = bi_mul(bi_mul(wd, An), hb);
    // With m = x^j·tⁱ: O(i, j) = x^j·O(i, 0) + j·x^(j−1)·tⁱ·Ad·w.den·h·Bd.
    // Row (a, b) of the system is the coefficient of t^a·x^b; column
    // i·(D + 1) + j the unknown of x^j·tⁱ, written straight into the matrix.
    const BiPoly P = bi_mul(bi_mul(Ad, wd), bi_mul(hb, Bd));
    std::vector<BiPoly> O0;
    O0.reserve(kMaxTDegree + 1);
    // O0[i] is the cleared left side for m = t^i alone. The higher powers of x follow from it by
    // shifting and one product-rule term, so no polynomial product is needed for each x^j.
    for (std::size_t i = 0; i <= kMaxTDegree; ++i) {
      BiPoly m{std::vector<QList>(i + 1)};
      m.coeffs[i] = poly_rde::one();
      const BiPoly inner = BiPoly::add(bi_mul(bi_derivative(F.kind, m, F.w), hb), bi_neg(bi_mul(m, dh)));
      O0.push_back(bi_mul(BiPoly::add(bi_mul(Ad, inner), bi_mul(wAnh, m)), Bd));
    }
    const BiPoly rhs_poly = bi_mul(bi_mul(Bn, Ad), bi_mul(bi_mul(hb, hb), wd));
    const auto uD = static_cast<std::size_t>(D);
    // T and X must cover every index written below. Multiplying by x^j moves a coefficient up by
    // as much as D places and t^i moves P by as much as kMaxTDegree. With X too small, an entry
    // would fall into the rows of the next power of t.
    std::size_t T = std::max(rhs_poly.coeffs.size(), P.coeffs.size() + kMaxTDegree), X = 0;
    for (const BiPoly& o : O0) {
      T = std::max(T, o.coeffs.size());
      for (const QList& c : o.coeffs) X = std::max(X, c.size() + uD);
    }
    for (const QList& c : P.coeffs) X = std::max(X, c.size() + uD);
    for (const QList& c : rhs_poly.coeffs) X = std::max(X, c.size());
    const std::size_t cols = (kMaxTDegree + 1) * (uD + 1);
    DenseSystem sys(T * X, cols);
    for (std::size_t i = 0; i <= kMaxTDegree; ++i)
      for (std::size_t j = 0; j <= uD; ++j) {
        budget::poll();
        // With D = 5 there are 24 unknowns, and x³·t² is column 2·6 + 3 = 15. The loop that reads
        // the solution back counts k in the same order.
        const std::size_t k = i * (uD + 1) + j;
        const std::vector<QList>& o = O0[i].coeffs;
        for (std::size_t a = 0; a < o.size(); ++a)
          for (std::size_t b = 0; b < o[a].size(); ++b) sys.add(a * X + b + j, k, o[a][b]);
        // x^0 has no derivative, and the row index b + j - 1 below would wrap around for b = 0.
        if (j == 0) continue;
        for (std::size_t a = 0; a < P.coeffs.size(); ++a)
          for (std::size_t b = 0; b < P.coeffs[a].size(); ++b)
            sys.add_scaled((a + i) * X + b + j - 1, k, P.coeffs[a][b], static_cast<std::int64_t>(j));
      }
    const std::vector<QList>& rc = rhs_poly.coeffs;
    // The right-hand side goes in column cols, just past the unknowns.
    for (std::size_t a = 0; a < rc.size(); ++a)
      for (std::size_t b = 0; b < rc[a].size(); ++b) sys.add(a * X + b, cols, rc[a][b]);
    auto c = sys.solve();
    // An inconsistent system rules out only this denominator at these degrees, so the next
    // candidate is tried.
    if (!c) continue;
    BiPoly Y{std::vector<QList>(kMaxTDegree + 1)};
    for (std::size_t i = 0, k = 0; i <= kMaxTDegree; ++i) {
      QList& yi = Y.coeffs[i];
      for (std::int64_t j = 0; j <= D; ++j, ++k)
        if (!(*c)[k].is_zero()) {
          // The list is enlarged only when a nonzero coefficient turns up, so powers of t that do
          // not occur stay empty, the ring's zero.
          yi.resize(static_cast<std::size_t>(D) + 1);
          yi[static_cast<std::size_t>(j)] = (*c)[k];
        }
      yi = poly_rde::trim(std::move(yi));
    }
    Y = BiPoly::trim(std::move(Y));
    // Y/h substituted into the cleared equation, computed afresh.
    const BiPoly lhs = bi_mul(
        BiPoly::add(bi_mul(Ad, BiPoly::add(bi_mul(bi_derivative(F.kind, Y, F.w), hb), bi_neg(bi_mul(Y, dh)))),
               bi_mul(wAnh, Y)),
        Bd);
    // This compares whole polynomials in Q[x][t], so it tests the answer independently of how the
    // matrix was laid out and solved.
    if (lhs != rhs_poly) continue;
    RatFnPoly top;
    for (const QList& yi : Y.coeffs) top.push_back(RatFn::from_poly(yi));
    return TExpr::make(std::move(top), h.num);
  }
  return std::nullopt;
}

std::optional<TExpr> solve_rde_bounded(const TowerField& F, const TExpr& A, const TExpr& B) {
  // With x-degrees 4 in A and 7 in B and w = 2x, the hint is 7 + 1 + 2 = 10, so 44 unknowns
  // instead of the default 24.
  return solve_rde(F, A, B, rde_bound(F, A, B));
}

std::optional<TExpr> solve_rde_default(const TowerField& F, const TExpr& A, const TExpr& B) {
  return solve_rde(F, A, B, std::nullopt);
}

// ---- θ^n = b

std::optional<TExpr> log_derivative(const TowerField& F, const TExpr& b) {
  // Zero has no logarithmic derivative; b.num would also make the denominator below zero.
  if (b.is_zero()) return std::nullopt;
  // (n/d)'/(n/d) = (n'·d − n·d')/(n·d), normalised once.
  const RatFnPoly dn = poly_derivative(F.kind, b.num, F.w),
                  dd = poly_derivative(F.kind, b.den, F.w);
  return TExpr::make(number_field::poly_sub(kQx, pmul(dn, b.den), pmul(b.num, dd)),
                     pmul(b.num, b.den));
}

// Entries from index n on are dropped, not folded back through θ^n = b; the folding is done in
// radical_mul.
RadicalCoeffs resize_coeffs(std::size_t n, const RadicalCoeffs& c) {
  RadicalCoeffs out(n, TExpr::zero());
  for (std::size_t k = 0; k < n && k < c.size(); ++k) out[k] = c[k];
  return out;
}

std::optional<RadicalCoeffs> radical_derivative(const TowerField& F, const TExpr& b, std::size_t n,
                                                const RadicalCoeffs& c) {
  // From θ^n = b follows θ'/θ = v/n with v = b'/b, so (c·θ^k)' = (c' + (k/n)·v·c)·θ^k and no power
  // of θ mixes with another. For n = 2 and b = t with t' = t, v is 1 and θ' = θ/2.
  auto v = log_derivative(F, b);
  if (!v) return std::nullopt;
  RadicalCoeffs out(n, TExpr::zero());
  for (std::size_t k = 0; k < n && k < c.size(); ++k) {
    const TExpr d = derivative(F.kind, F.w, c[k]);
    if (k == 0) {
      out[k] = d;
      continue;
    }
    const TExpr kn =
        TExpr::from_ratfn(RatFn::make(QList{BigRat(BigInt(static_cast<std::int64_t>(k)))},
                                      QList{BigRat(BigInt(static_cast<std::int64_t>(n)))}));
    out[k] = TExpr::add(d, TExpr::mul(c[k], TExpr::mul(kn, *v)));
  }
  return out;
}

RadicalCoeffs radical_mul(const TExpr& b, std::size_t n, const RadicalCoeffs& p,
                          const RadicalCoeffs& q) {
  // Without this, two empty lists would make the size p.size() + q.size() - 1 wrap around.
  if (p.empty() || q.empty()) return RadicalCoeffs(n, TExpr::zero());
  // A factor 1 is common (the start of every product and power).
  auto is_one = [](const RadicalCoeffs& c) {
    if (c.empty() || !(c[0] == one())) return false;
    return std::all_of(c.begin() + 1, c.end(), [](const TExpr& e) { return e.is_zero(); });
  };
  // The length test matters: a longer list still has to be reduced by θ^n = b, and resize_coeffs
  // would cut its tail off.
  if (is_one(p) && q.size() <= n) return resize_coeffs(n, q);
  if (is_one(q) && p.size() <= n) return resize_coeffs(n, p);
  RadicalCoeffs prod(p.size() + q.size() - 1, TExpr::zero());
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i].is_zero()) continue;
    for (std::size_t j = 0; j < q.size(); ++j)
      if (!q[j].is_zero()) prod[i + j] = TExpr::add(prod[i + j], TExpr::mul(p[i], q[j]));
  }
  if (prod.size() < n) prod.resize(n, TExpr::zero());
  // Runs from the top down so that a folded term which is still too high is folded again. For n =
  // 2 and five entries, entry 4 goes to 2, 3 goes to 1, and then 2, now complete, goes to 0, each
  // time multiplied by b.
  for (std::size_t k = prod.size(); k-- > n;) {
    if (prod[k].is_zero()) continue;
    prod[k - n] = TExpr::add(prod[k - n], TExpr::mul(b, prod[k]));
    prod[k] = TExpr::zero();
  }
  prod.resize(n);
  return prod;
}

std::pair<std::vector<QList>, QList> stacked_linear_system(const std::vector<RadicalCoeffs>& L,
                                                           const RadicalCoeffs& beta,
                                                           std::size_t n) {
  std::vector<QList> rows;
  QList rhs;
  // Every power of θ contributes its own block of rows, with its own common denominator, over the
  // same unknowns; one solution must satisfy all blocks at once.
  for (std::size_t c = 0; c < n; ++c) {
    std::vector<TExpr> col;
    col.reserve(L.size());
    for (const RadicalCoeffs& l : L) col.push_back(c < l.size() ? l[c] : TExpr::zero());
    auto [r, h] = linear_system(col, c < beta.size() ? beta[c] : TExpr::zero());
    for (QList& row : r) rows.push_back(std::move(row));
    for (BigRat& v : h) rhs.push_back(std::move(v));
  }
  return {std::move(rows), std::move(rhs)};
}

std::optional<RadicalCoeffs> solve_radical_rde(const TowerField& F, std::int64_t n, const TExpr& b,
                                               const RadicalCoeffs& A, const RadicalCoeffs& B) {
  // The tower's bound over b and every entry of A and B (the entries past n
  // included).
  std::int64_t m = max_x_degree(b, -1);
  for (const RadicalCoeffs* l : {&A, &B})
    for (const TExpr& e : *l) m = max_x_degree(e, m);
  const std::int64_t D = ansatz_degree(x_degree_bound(m, datum_degree(F)));
  // Rejecting n below 2 first also makes the cast to unsigned in the next test keep the value.
  if (n < 2 || b.is_zero()) return std::nullopt;
  // The ansatz has n·4·(D+1) unknowns, so n itself is capped first.
  if (static_cast<std::uint64_t>(n) > alg_rde::kAnsatzCap) return std::nullopt;
  const auto nn = static_cast<std::size_t>(n);
  const RadicalCoeffs Ac = resize_coeffs(nn, A), Bc = resize_coeffs(nn, B);
  auto v = log_derivative(F, b);
  if (!v) return std::nullopt;
  // S and T serve only to collect denominators for the candidates; the equation itself is built
  // from Ac, Bc and b.
  TExpr S = TExpr::add(b, *v), T = TExpr::zero();
  for (const TExpr& e : Ac) S = TExpr::add(S, e);
  for (const TExpr& e : Bc) T = TExpr::add(T, e);
  S = TExpr::add(S, T);
  // The operator Y → Y' + A·Y in the radical extension. It is linear over Q, so the images of the
  // basis elements determine the system, and it is used once more to check the result.
  auto apply = [&](const RadicalCoeffs& Y) -> std::optional<RadicalCoeffs> {
    auto d = radical_derivative(F, b, nn, Y);
    if (!d) return std::nullopt;
    const RadicalCoeffs p = radical_mul(b, nn, Ac, Y);
    for (std::size_t k = 0; k < nn; ++k) (*d)[k] = TExpr::add((*d)[k], p[k]);
    return d;
  };
  for (const TExpr& h : candidate_denominators(S, T)) {
    auto r = TExpr::inverse(h);
    if (!r) continue;
    std::vector<RadicalCoeffs> basis, images;
    bool ok = true;
    // The basis is x^j·t^i·θ^k/h, so n = 3 and D = 5 give 3·4·6 = 72 elements. basis and images
    // grow together, and column u of the system belongs to basis[u]. The break leaves only the
    // innermost loop; ok ends the outer two.
    for (std::size_t k = 0; k < nn && ok; ++k)
      for (std::size_t i = 0; i <= kMaxTDegree && ok; ++i)
        for (std::int64_t j = 0; j <= D; ++j) {
          budget::poll();
          RadicalCoeffs E(nn, TExpr::zero());
          E[k] = TExpr::mul(monomial(i, static_cast<std::size_t>(j), BigRat(BigInt(1))), *r);
          auto im = apply(E);
          if (!im) {
            ok = false;
            break;
          }
          basis.push_back(std::move(E));
          images.push_back(std::move(*im));
        }
    if (!ok) continue;
    auto [rows, rhs] = stacked_linear_system(images, Bc, nn);
    auto c = solve_linear(std::move(rows), std::move(rhs), basis.size());
    if (!c) continue;
    RadicalCoeffs Y(nn, TExpr::zero());
    for (std::size_t u = 0; u < basis.size(); ++u) {
      // Each basis element has a single nonzero power of θ, so skipping zero unknowns and zero
      // entries avoids most of the fraction arithmetic.
      if ((*c)[u].is_zero()) continue;
      for (std::size_t k = 0; k < nn; ++k)
        if (!basis[u][k].is_zero())
          Y[k] = TExpr::add(Y[k], TExpr::mul(basis[u][k], constant((*c)[u])));
    }
    auto chk = apply(Y);
    // Y is returned only if the operator reproduces every coefficient of Bc; otherwise the next
    // denominator is tried.
    if (chk && *chk == Bc) return Y;
  }
  return std::nullopt;
}

}  // namespace vortanix::tower_field
