// The residue criterion for one radical over a tower level, decided exactly:
// the resultants are taken on integer polynomials in x, t, y and z built
// from the field elements (denominators cleared, which scales Q(z) by a
// factor free of z), and the coefficient ratios of Q are compared as
// rational functions of x.
#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "core/budget/budget.hpp"
#include "core/integrate/algebraic/radicals/alg_rde.hpp"
#include "core/integrate/algebraic/radicals/tower_integrate.hpp"
#include "core/modular/number_theory.hpp"
#include "core/poly/mpoly.hpp"
#include "core/poly/resultant.hpp"

namespace vortanix::tower_integrate {

namespace {
using number_field::RatFnPoly;
constexpr number_field::RationalFunctions kQx{};

struct Term {
  RatFn c;
  std::size_t t, y, z;
};

// Σ c·t^a·y^b·z^c times a common denominator, with integer coefficients, as
// terms over the slots (x, t, y, z); nothing for a power past 32 bits.
std::optional<TermMap> integer_terms(const std::vector<Term>& terms) {
  QList L = poly_rde::one();
  for (const Term& s : terms) L = alg_rde::poly_lcm(L, s.c.den);
  std::vector<QList> polys;
  BigInt den(1);
  for (const Term& s : terms) {
    polys.push_back(poly_rde::mul(s.c.num, rational_rde::quo(L, s.c.den)));
    for (const BigRat& v : polys.back()) number_theory::lcm_assign_den(den, v);
  }
  TermMap out;
  for (std::size_t k = 0; k < terms.size(); ++k) {
    if (std::max({terms[k].t, terms[k].y, terms[k].z}) > UINT32_MAX) return std::nullopt;
    const QList p = dense::scale(polys[k], BigRat(den));
    for (std::size_t d = 0; d < p.size(); ++d) {
      if (p[d].is_zero()) continue;
      ExpVec e{static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(terms[k].t),
               static_cast<std::uint32_t>(terms[k].y), static_cast<std::uint32_t>(terms[k].z)};
      while (!e.empty() && e.back() == 0) e.pop_back();
      auto [it, inserted] = out.try_emplace(std::move(e), p[d].num());
      if (!inserted) it->second += p[d].num();
    }
  }
  std::erase_if(out, [](const auto& t) { return t.second.is_zero(); });
  return out;
}

// a and b over one list: `var` and the variables that occur in either, in
// the order of their ids; with the slot of `var` in it.
std::pair<std::array<MultiPoly, 2>, std::size_t> on_one_list(const MultiPoly& a, const MultiPoly& b,
                                                             ExprId var) {
  std::set<ExprId> used{var};
  for (const MultiPoly* p : {&a, &b})
    for (const auto& [e, c] : p->terms())
      for (std::size_t i = 0; i < e.size(); ++i)
        if (e[i] != 0) used.insert(p->vars[i]);
  std::vector<ExprId> list(used.begin(), used.end());
  auto slot = [&](ExprId v) {
    return static_cast<std::size_t>(std::ranges::find(list, v) - list.begin());
  };
  auto remap = [&](const MultiPoly& p) {
    TermMap out;
    for (const auto& [e, c] : p.terms()) {
      ExpVec f(list.size(), 0);
      for (std::size_t i = 0; i < e.size(); ++i)
        if (e[i] != 0) f[slot(p.vars[i])] = e[i];
      while (!f.empty() && f.back() == 0) f.pop_back();
      out.emplace(std::move(f), c);
    }
    return MultiPoly(list, std::move(out));
  };
  return {{remap(a), remap(b)}, slot(var)};
}

std::optional<MultiPoly> resultant_in(const MultiPoly& a, const MultiPoly& b, ExprId var) {
  auto [ab, k] = on_one_list(a, b, var);
  auto r = resultant::resultant(ab[0], ab[1], k);
  if (!r) return std::nullopt;
  return std::move(*r);
}

// The coefficients in z of a polynomial in x and z, as rational functions of
// x; nothing where one is too large to hold.
std::optional<std::vector<RatFn>> coefficients_in(const MultiPoly& q, ExprId x, ExprId z) {
  std::size_t sx = q.vars.size(), sz = q.vars.size();
  for (std::size_t i = 0; i < q.vars.size(); ++i) {
    if (q.vars[i] == x) sx = i;
    if (q.vars[i] == z) sz = i;
  }
  std::map<std::uint32_t, std::map<std::uint32_t, BigInt>> by_z;
  for (const auto& [e, c] : q.terms()) {
    std::uint32_t dx = 0, dz = 0;
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (e[i] == 0) continue;
      if (i == sx)
        dx = e[i];
      else if (i == sz)
        dz = e[i];
      else
        return std::nullopt;
    }
    by_z[dz].emplace(dx, c);
  }
  if (by_z.empty()) return std::vector<RatFn>{RatFn::from_int(0)};
  budget::poll_size(std::uint64_t{by_z.rbegin()->first} + 1);
  std::vector<RatFn> out(by_z.rbegin()->first + 1, RatFn::from_int(0));
  for (const auto& [dz, terms] : by_z) {
    const std::uint32_t top = terms.rbegin()->first;
    if (top >= 2 && !risch_detail::admit_size(std::uint64_t{top} + 1)) return std::nullopt;
    QList num(std::size_t{top} + 1);
    for (const auto& [dx, c] : terms) num[dx] = BigRat(c);
    out[dz] = RatFn::from_poly(num);
  }
  return out;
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
  for (std::size_t i = 1; i < D.size(); ++i)
    dD.push_back(RatFn::mul(RatFn::from_int(static_cast<std::int64_t>(i)), D[i]));
  {
    auto [g, s, u] = number_field::poly_xgcd(kQx, D, number_field::poly_trim(kQx, dD));
    (void)s;
    (void)u;
    if (number_field::poly_degree(kQx, g) >= 1) return false;
  }
  if (F.kind == TowerLevel::Exp && D[0].is_zero()) return false;
  const std::array<const char*, 3> names{"$p1_t$", "$p1_y$", "$p1_z$"};
  // The eliminated variables are these symbols, whose ids order the
  // resultants' variable lists: x must be none of them.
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
  push_poly(E1, tower_field::poly_derivative(F.kind, D, F.w), 0, 1, RatFn::from_int(-1));
  std::vector<Term> E2, De;
  push_poly(E2, R.den, static_cast<std::size_t>(n), 0, RatFn::one());
  push_poly(E2, R.num, 0, 0, RatFn::from_int(-1));
  push_poly(De, D, 0, 0, RatFn::one());

  const std::vector<ExprId> slots{x, T, Y, Z};
  auto e1 = integer_terms(E1), e2 = integer_terms(E2), de = integer_terms(De);
  if (!e1 || !e2 || !de) return false;
  auto S = resultant_in(MultiPoly(slots, std::move(*e1)), MultiPoly(slots, std::move(*e2)), Y);
  if (!S) return false;
  auto Q = resultant_in(*S, MultiPoly(slots, std::move(*de)), T);
  if (!Q) return false;
  auto coeffs = coefficients_in(*Q, x, Z);
  if (!coeffs) return false;
  const std::vector<RatFn>& c = *coeffs;
  for (std::size_t j = 0; j < c.size(); ++j) {
    if (c[j].is_zero()) continue;
    const RatFn dj = RatFn::derivative(c[j]);
    for (std::size_t k = j + 1; k < c.size(); ++k) {
      if (c[k].is_zero()) continue;
      budget::poll();
      const RatFn W = RatFn::sub(RatFn::mul(dj, c[k]), RatFn::mul(c[j], RatFn::derivative(c[k])));
      if (!W.is_zero()) return true;
    }
  }
  return false;
}

}  // namespace vortanix::tower_integrate
