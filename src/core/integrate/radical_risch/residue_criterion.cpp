// The residue criterion for one radical over a tower level, decided exactly:
// the resultants are taken over integer polynomials in x, t, y and z built
// from the field elements (denominators cleared, which scales Q(z) by a
// factor free of z), and the coefficient ratios of Q are compared as
// rational functions of x.
#include <array>

#include "core/budget/budget.hpp"
#include "core/integrate/radical_risch/alg_rde.hpp"
#include "core/integrate/radical_risch/tower_integrate.hpp"
#include "core/poly/resultant.hpp"

namespace vortanix::tower_integrate {

namespace {
using number_field::RatFnPoly;
constexpr number_field::RationalFunctions kQx{};

struct Term {
  RatFn c;
  std::size_t t, y, z;
};

// Σ c·t^a·y^b·z^c times a common denominator, with integer coefficients.
ExprId integer_expr(const std::vector<Term>& terms, ExprId x, ExprId T, ExprId Y, ExprId Z,
                    const ExprPool& pool) {
  // The whole sum gets one multiplier, L for the denominators in x and den for the rational ones;
  // clearing term by term would change the ratios between the terms.
  QList L = poly_rde::one();
  for (const Term& s : terms) L = alg_rde::poly_lcm(L, s.c.den);
  std::vector<QList> polys;
  BigInt den(1);
  for (const Term& s : terms) {
    polys.push_back(poly_rde::mul(s.c.num, rational_rde::quo(L, s.c.den)));
    for (const BigRat& v : polys.back()) {
      const BigInt d = v.den();
      // Dividing by the gcd first keeps den the least common multiple: 4 and 6 give 4·(6/2) = 12.
      den = den * d.tdiv(BigInt::gcd(den, d));
    }
  }
  std::vector<ExprId> out;
  for (std::size_t k = 0; k < terms.size(); ++k) {
    const QList p = dense::scale(polys[k], BigRat(den));
    if (poly_rde::trim(p).empty()) continue;
    std::vector<ExprId> f{poly_rde::to_expr(p, x, pool)};
    const std::array<std::pair<ExprId, std::size_t>, 3> powers{
        {{T, terms[k].t}, {Y, terms[k].y}, {Z, terms[k].z}}};
    for (const auto& [v, e] : powers)
      if (e > 0) f.push_back(pool.pow(v, pool.integer_i64(static_cast<std::int64_t>(e))));
    out.push_back(f.size() == 1 ? f[0] : pool.mul(std::move(f)));
  }
  if (out.empty()) return pool.integer(0);
  return out.size() == 1 ? out[0] : pool.add(std::move(out));
}

void push_poly(std::vector<Term>& out, const RatFnPoly& p, std::size_t y, std::size_t z,
               const RatFn& scale) {
  for (std::size_t a = 0; a < p.size(); ++a)
    if (!p[a].is_zero()) out.push_back({RatFn::mul(p[a], scale), a, y, z});
}

bool has_fresh_name(ExprId x, const ExprPool& pool, const std::array<const char*, 3>& names) {
  auto name = pool.symbol_name(x);
  if (!name) return false;
  for (const char* n : names)
    if (*name == n) return true;
  return false;
}

}  // namespace

// True proves that the integrand Σ A[i]·y^i, with y^n = R, has a residue that is not constant.
// False only says that nothing was proved: it also covers inputs the test does not handle and
// steps that give no result, so it must not be read as integrability.
bool residue_criterion_fails(const std::vector<TExpr>& A, const TExpr& R,
                             const tower_field::TowerField& F, ExprId t, std::int64_t n, ExprId x,
                             const ExprPool& pool) {
  if (n < 2) return false;
  RatFnPoly D{RatFn::one()};
  for (const TExpr& a : A)
    if (!a.is_zero()) D = tower_field::tpoly_lcm(D, a.den);
  D = number_field::poly_trim(kQx, std::move(D));
  if (D.size() <= 1) return false;
  RatFnPoly dD;
  // The plain derivative by t, used for the squarefree test alone; the derivation of the tower
  // enters with E1 below.
  for (std::size_t i = 1; i < D.size(); ++i)
    dD.push_back(RatFn::mul(RatFn::from_int(static_cast<std::int64_t>(i)), D[i]));
  {
    auto [g, s, u] = number_field::poly_xgcd(kQx, D, number_field::poly_trim(kQx, dD));
    (void)s;
    (void)u;
    if (number_field::poly_degree(kQx, g) >= 1) return false;
  }
  // At an exponential level t divides its own derivative, so a factor t would be shared by D and
  // D′, and the quotient by D′ would have no value at t = 0.
  if (F.kind == TowerLevel::Exp && D[0].is_zero()) return false;
  const std::array<const char*, 3> names{"$p1_t$", "$p1_y$", "$p1_z$"};
  // A variable of the same name would be substituted along with the
  // eliminated symbols.
  if (has_fresh_name(x, pool, names)) return false;
  const ExprId T = pool.symbol(names[0], Domain::Complex),
               Y = pool.symbol(names[1], Domain::Complex),
               Z = pool.symbol(names[2], Domain::Complex);
  if (T == x || Y == x || Z == x || exp_case::depends_on(t, T, pool) ||
      exp_case::depends_on(t, Y, pool) || exp_case::depends_on(t, Z, pool))
    return false;

  std::vector<Term> E1;
  bool any = false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    if (A[i].is_zero()) continue;
    auto [quot, rem] = number_field::poly_divrem(kQx, D, A[i].den);
    if (!number_field::poly_trim(kQx, rem).empty()) return false;
    push_poly(E1, number_field::poly_mul(kQx, A[i].num, quot), i, 0, RatFn::one());
    any = true;
  }
  if (!any) return false;
  // Subtracting z·D′ makes E1 vanish where z is the numerator over D′, the residue at a root of D.
  // For the integrand 1/t with t = log x, D′ is 1/x, and clearing x turns 1 − z/x into x − z: the
  // residue x is not constant.
  push_poly(E1, tower_field::poly_derivative(F.kind, D, F.w), 0, 1, RatFn::from_int(-1));
  std::vector<Term> E2, De;
  // The relation y^n = R with the denominator of R multiplied out.
  push_poly(E2, R.den, static_cast<std::size_t>(n), 0, RatFn::one());
  push_poly(E2, R.num, 0, 0, RatFn::from_int(-1));
  push_poly(De, D, 0, 0, RatFn::one());

  // Eliminating y combines E1 over the n values of the radical; the second resultant then does the
  // same for t over the roots of D, which leaves Q in x and z.
  auto S = resultant::resultant(integer_expr(E1, x, T, Y, Z, pool),
                                integer_expr(E2, x, T, Y, Z, pool), Y, pool);
  if (!S) return false;
  auto Q = resultant::resultant(S->first, integer_expr(De, x, T, Y, Z, pool), T, pool);
  if (!Q) return false;
  const std::optional<std::vector<ExprId>> coeffs = tower::poly_coeffs(Q->first, Z, pool);
  if (!coeffs) return false;
  std::vector<RatFn> c;
  for (ExprId e : *coeffs) {
    auto r = RatFn::from_expr(e, x, pool);
    if (!r) return false;
    c.push_back(RatFn::make(std::move(r->num), std::move(r->den)));
  }
  for (std::size_t j = 0; j < c.size(); ++j) {
    if (c[j].is_zero()) continue;
    const RatFn dj = RatFn::derivative(c[j]);
    for (std::size_t k = j + 1; k < c.size(); ++k) {
      if (c[k].is_zero()) continue;
      budget::poll();
      // Zero exactly when c[j]/c[k] is constant. For Q = x² − 2x·z + z² the pair x², −2x gives
      // 2x·(−2x) − x²·(−2) = −2x², so that ratio depends on x.
      const RatFn W = RatFn::sub(RatFn::mul(dj, c[k]), RatFn::mul(c[j], RatFn::derivative(c[k])));
      if (!W.is_zero()) return true;
    }
  }
  return false;
}

}  // namespace vortanix::tower_integrate
