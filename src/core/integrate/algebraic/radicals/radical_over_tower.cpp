// ∫ f for f = Σ Aᵢ·yⁱ in K(y), K = Q(x)(t) one tower level, y^n = R in K:
// (b·yⁱ)' = (b' + (i/n)·(R'/R)·b)·yⁱ, so each power i ≥ 1 is one tower
// equation, and the y-free part goes to the full integrator. The residue
// criterion is tried first; answers pass the numeric acceptance test.
#include <fmt/format.h>

#include "core/budget/budget.hpp"
#include "core/integrate/algebraic/radicals/tower_integrate.hpp"
#include "core/integrate/risch/case_helpers.hpp"
#include "core/integrate/risch/risch.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::tower_integrate {

namespace {

using tower_field::RadicalCoeffs;
// Nesting limit for convert, which recurses once per level of the expression; anything deeper is
// declined.
constexpr int kMaxDepth = 256;
// Integer powers of y and of elements of K(y) beyond this are declined.
constexpr std::uint64_t kMaxPower = 1024;

// True when collect_atoms finds at least one tower level in b. collect_tower_radicals needs this
// so that a fractional power whose base merely depends on x is not taken for a radical over the
// tower.
bool has_level(ExprId b, ExprId x, const ExprPool& pool) {
  std::vector<TowerLevel> levels;
  tower::collect_atoms(b, x, pool, levels);
  return !levels.empty();
}

// What convert and its helpers share during one conversion. R is the value in K of the node
// radicand and is held by reference, so the caller's TExpr must outlive the Ctx. Elements are
// built with n coefficients, slot k belonging to yᵏ.
struct Ctx {
  std::size_t n;
  ExprId radicand;
  const TExpr& R;
  ExprId x, t;
  const ExprPool& pool;
};

// Embeds a value of K as the coefficient of y⁰, with the other n − 1 slots zero.
RadicalCoeffs unit(const Ctx& c, TExpr v) {
  RadicalCoeffs out(c.n, TExpr::zero());
  out[0] = std::move(v);
  return out;
}

// Raises base to the power e by repeated squaring; radical_mul gets R and n because products must
// fold yⁿ back to R. The result is none when |e| exceeds kMaxPower, or when e is negative and base
// is zero or mixes several powers of y.
std::optional<RadicalCoeffs> power(const Ctx& c, RadicalCoeffs base, std::int64_t e) {
  // For the smallest int64 value −e would overflow, so e + 1 is negated and the missing 1 is added
  // after the cast.
  const std::uint64_t mag =
      e >= 0 ? static_cast<std::uint64_t>(e) : static_cast<std::uint64_t>(-(e + 1)) + 1;
  if (mag > kMaxPower) return std::nullopt;
  if (e < 0) {
    // Only the inverse of a single power of y is formed: y^(-k) = y^(n−k)/R^⌈k/n⌉.
    std::size_t nz = 0, at = 0;
    for (std::size_t k = 0; k < c.n; ++k)
      if (!base[k].is_zero()) ++nz, at = k;
    if (nz != 1) return std::nullopt;
    auto inv = TExpr::inverse(base[at]);
    auto Rinv = TExpr::inverse(c.R);
    if (!inv || !Rinv) return std::nullopt;
    RadicalCoeffs r(c.n, TExpr::zero());
    // An element of K inverts within slot 0; the formula of the other branch would write to slot
    // n, one past the end.
    if (at == 0) {
      r[0] = *inv;
    } else {
      // 1/(a·yᵏ) = a⁻¹·yⁿ⁻ᵏ/R because yⁿ = R. With n = 3 and k = 1 this gives y²/(a·R).
      r[c.n - at] = TExpr::mul(*inv, *Rinv);
    }
    base = std::move(r);
  }
  RadicalCoeffs acc = unit(c, tower_field::one());
  for (std::uint64_t m = mag; m > 0; m >>= 1) {
    budget::poll();
    if (m & 1u) acc = tower_field::radical_mul(c.R, c.n, acc, base);
    // The squaring after the last bit is skipped, since its result would not be used.
    if (m > 1) base = tower_field::radical_mul(c.R, c.n, base, base);
  }
  return acc;
}

// y^(p·n/q) for R^(p/q), q | n.
std::optional<RadicalCoeffs> root_power(const Ctx& c, const BigRat& e) {
  // With n = 6 and e = 2/3, k = 6/3 = 2 and p = 2, so the result is y⁴. A denominator that does
  // not divide n matches no whole power of y and is declined.
  const BigInt q = e.den(), p = e.num();
  if (!q.fits_i64() || !p.fits_i64()) return std::nullopt;
  const std::int64_t qq = q.to_i64();
  if (qq < 1 || static_cast<std::int64_t>(c.n) % qq != 0) return std::nullopt;
  const std::int64_t k = static_cast<std::int64_t>(c.n) / qq;
  const std::int64_t pp = p.to_i64();
  // Bounding p before the multiplication keeps pp * k inside 64 bits; power then applies the same
  // limit to the product.
  if (pp > static_cast<std::int64_t>(kMaxPower) || pp < -static_cast<std::int64_t>(kMaxPower))
    return std::nullopt;
  RadicalCoeffs y(c.n, TExpr::zero());
  if (c.n == 1) return std::nullopt;
  y[1] = tower_field::one();
  return power(c, std::move(y), pp * k);
}

// Rewrites e as coefficients of 1, y, …, yⁿ⁻¹ by walking sums, products and powers. One part that
// cannot be read makes the whole result none, so a returned element stands for all of e.
std::optional<RadicalCoeffs> convert(const Ctx& c, ExprId e, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  budget::poll();
  const ExprPool& pool = c.pool;
  // A subtree that lies wholly in K is taken in one piece; the cases below see just what
  // expr_to_texpr cannot read, such as the parts holding the radical.
  if (auto v = tower::expr_to_texpr(e, c.x, c.t, pool)) return unit(c, std::move(*v));
  if (auto a = pool.as_add(e)) {
    RadicalCoeffs acc(c.n, TExpr::zero());
    for (ExprId s : *a) {
      auto v = convert(c, s, depth + 1);
      if (!v) return std::nullopt;
      for (std::size_t k = 0; k < c.n; ++k) acc[k] = TExpr::add(acc[k], (*v)[k]);
    }
    return acc;
  }
  if (auto m = pool.as_mul(e)) {
    RadicalCoeffs acc = unit(c, tower_field::one());
    for (ExprId s : *m) {
      auto v = convert(c, s, depth + 1);
      if (!v) return std::nullopt;
      acc = tower_field::radical_mul(c.R, c.n, acc, *v);
    }
    return acc;
  }
  if (auto pw = pool.as_pow(e)) {
    // The radical is recognised by node identity, so a fractional power of a different node, even
    // one of equal value, ends at the integer test below and is declined.
    if (pw->first == c.radicand)
      if (const BigRat* r = pool.rational_view(pw->second)) return root_power(c, *r);
    const BigInt* k = pool.integer_view(pw->second);
    if (k == nullptr || !k->fits_i64()) return std::nullopt;
    auto b = convert(c, pw->first, depth + 1);
    if (!b) return std::nullopt;
    return power(c, std::move(*b), k->to_i64());
  }
  if (auto name = risch_case::unary(e, pool);
      name && (*name == "sqrt" || *name == "cbrt") && pool.func_view(e)->args[0] == c.radicand)
    return root_power(c, BigRat::from_i64_pair(1, *name == "sqrt" ? 2 : 3));
  return std::nullopt;
}

}  // namespace

// Appends the radicals it meets whose base holds a tower level, repeats included; applies removes
// those. The walk does not enter the base of a recorded radical, and neither exponents nor the
// arguments of other functions are searched.
void collect_tower_radicals(ExprId e, ExprId x, const ExprPool& pool,
                            std::vector<TowerRadical>& out) {
  if (auto a = pool.as_add(e)) {
    for (ExprId s : *a) collect_tower_radicals(s, x, pool, out);
    return;
  }
  if (auto m = pool.as_mul(e)) {
    for (ExprId s : *m) collect_tower_radicals(s, x, pool, out);
    return;
  }
  if (auto pw = pool.as_pow(e)) {
    if (const BigRat* r = pool.rational_view(pw->second)) {
      const BigInt q = r->den();
      if (q.fits_i64() && q.to_i64() >= 2 && !tower::is_free_of(pw->first, x, pool) &&
          has_level(pw->first, x, pool)) {
        out.push_back({q.to_i64(), pw->first});
        return;
      }
    }
    collect_tower_radicals(pw->first, x, pool, out);
    return;
  }
  if (auto name = risch_case::unary(e, pool); name && (*name == "sqrt" || *name == "cbrt")) {
    const ExprId a = pool.func_view(e)->args[0];
    if (tower::has_tower_atom(x, a, pool)) out.push_back({*name == "sqrt" ? 2 : 3, a});
  }
}

// Succeeds for exactly one distinct pair of degree and radicand. g^(1/2) and sqrt(g) count as one
// pair, while sqrt(g) beside g^(1/4) makes two and is declined.
std::optional<TowerRadical> applies(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<TowerRadical> all;
  collect_tower_radicals(f, x, pool, all);
  std::vector<TowerRadical> distinct;
  for (const TowerRadical& r : all)
    if (std::none_of(distinct.begin(), distinct.end(),
                     [&](const TowerRadical& d) { return d.n == r.n && d.R == r.R; }))
      distinct.push_back(r);
  if (distinct.size() != 1) return std::nullopt;
  return distinct[0];
}

std::optional<std::vector<TExpr>> expr_to_radical_elem(ExprId f, std::int64_t n, ExprId radicand,
                                                       const TExpr& R_T, ExprId x, ExprId t,
                                                       const ExprPool& pool) {
  // Testing n < 2 first also keeps negative values away from the cast to unsigned.
  if (n < 2 || static_cast<std::uint64_t>(n) > kMaxPower) return std::nullopt;
  const Ctx c{static_cast<std::size_t>(n), radicand, R_T, x, t, pool};
  return convert(c, f, 0);
}

// For f = eˣ·sqrt(1 + eˣ): n = 2, t = eˣ, R = 1 + t and A₁ = t. With η = t/(2(1 + t)) the equation
// b' + η·b = t has the solution b = (2/3)(1 + t), which gives (2/3)(1 + eˣ)^(3/2).
integrate::Outcome<Derivation> radical_over_transcendental(const integrate::Integrator& in,
                                                           ExprId f, ExprId x,
                                                           const ExprPool& pool) {
  using Out = integrate::Outcome<Derivation>;
  auto rad = applies(f, x, pool);
  if (!rad) return std::nullopt;
  const std::vector<TowerLevel> levels = tower::atoms(rad->R, x, pool);
  if (levels.size() != 1) return std::nullopt;
  const TowerLevel& lv = levels[0];
  auto u = poly_rde::from_expr(lv.arg, x, pool);
  if (!u) return std::nullopt;
  tower_field::TowerField F{static_cast<TowerLevel::Kind>(lv.kind), RatFn::one()};
  ExprId t;
  // F.w is u'/u for a log level, where t' = w, and u' for an exp level, where t' = w·t.
  if (lv.kind == TowerLevel::Log) {
    t = pool.func("log", {lv.arg});
    auto w = tower::log_derivative_poly(*u);
    if (!w) return std::nullopt;
    F.w = *w;
  } else {
    t = pool.func("exp", {lv.arg});
    F.w = RatFn::from_poly(dense::derivative(*u));
  }
  auto R_T = tower::expr_to_texpr(rad->R, x, t, pool);
  // The logarithmic derivative R'/R needs a nonzero R.
  if (!R_T || R_T->is_zero()) return std::nullopt;
  auto A = expr_to_radical_elem(f, rad->n, rad->R, *R_T, x, t, pool);
  if (!A) return std::nullopt;
  // The criterion is asked only when the integrand is not integrated here:
  // an antiderivative found and checked means it cannot fire, and the tower
  // equations cost less than its two resultants.
  auto decline = [&]() -> Out {
    // Only a failed criterion yields the definite verdict; otherwise the plain decline leaves the
    // question open for other methods.
    if (residue_criterion_fails(*A, *R_T, F, t, rad->n, x, pool))
      return Out::verdict(integrate_error::NonElementary{
          "radical-over-transcendental integrand fails the residue criterion: R ∤ κ(R) in "
          "K[z], so no elementary antiderivative exists"});
    return Out::decline();
  };
  auto L = tower_field::log_derivative(F, *R_T);
  if (!L) return decline();
  std::vector<ExprId> terms;
  for (std::size_t i = 1; i < A->size(); ++i) {
    const TExpr& Ai = (*A)[i];
    if (Ai.is_zero()) continue;
    const TExpr eta = TExpr::mul(
        TExpr::from_ratfn(RatFn::make(QList{BigRat(BigInt(static_cast<std::int64_t>(i)))},
                                      QList{BigRat(BigInt(rad->n))})),
        *L);
    // The powers of y are solved one by one, and a single equation without a solution ends the
    // attempt before the full integrator is called for the y-free part.
    auto b = tower_field::solve_rde(F, eta, Ai, std::nullopt);
    if (!b) return decline();
    if (b->is_zero()) continue;
    const ExprId e = pool.number(BigRat(BigInt(static_cast<std::int64_t>(i)), BigInt(rad->n)));
    terms.push_back(pool.mul({tower::texpr_poly_to_expr(*b, x, t, pool), pool.pow(rad->R, e)}));
  }
  if (!A->empty() && !(*A)[0].is_zero()) {
    auto r = in.integrate(tower::texpr_poly_to_expr((*A)[0], x, t, pool), x, pool);
    // A budget stop, a refusal included, goes on as budget::Stop: it is the
    // caller's, not a reason to try another method.
    if (!r) return decline();
    terms.insert(terms.begin(), r->value);
  }
  const ExprId sum = terms.empty()       ? pool.integer(0)
                     : terms.size() == 1 ? terms[0]
                                         : pool.add(std::move(terms));
  const ExprId Fs = simplify::simplify(sum, pool).value;
  if (!tower::numeric_check(Fs, f, x, pool)) return decline();
  return Derivation{Fs, {risch_case::make_step("risch_radical_over_transcendental", f, Fs)}};
}

}  // namespace vortanix::tower_integrate
