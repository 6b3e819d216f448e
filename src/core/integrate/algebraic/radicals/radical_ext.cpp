/*
 * Integrates exp(u)·g by dividing out the exponential, writing g as a polynomial in the root y,
 * and solving one Risch equation per nonzero power of y. The solutions are put together as one
 * element h, and h' + u'·h is compared with g in the extension before any expression is built. The
 * expression then has to pass a numeric comparison with f as well. A failure at any stage declines
 * the whole integral, so a partial antiderivative is never returned.
 */
#include "core/integrate/algebraic/radicals/radical_ext.hpp"

#include "core/integrate/algebraic/radicals/solver_seam.hpp"
#include "core/integrate/algebraic/radicals/tower_rde.hpp"
#include "core/kernel/fault.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::radical_ext {

namespace {
std::optional<TExpr> bounded_solver(TowerLevel::Kind kind, const RatFn& eta, const TExpr& A,
                                    const TExpr& B) {
  return tower_field::solve_rde_bounded({kind, eta}, A, B);
}
// The call's fixture solver, if a test installed one, else the bounded one.
TowerRdeSolver solver_of(const integrate::Integrator& in) {
  const integrate::RadicalSolvers* seam = in.state().radical_solvers;
  return seam != nullptr && seam->tower != nullptr ? seam->tower : &bounded_solver;
}

// Only trimming and addition of coefficient vectors go through this object; derivatives take the
// level's kind explicitly, which is why logarithmic levels can use it too.
constexpr number_field::ExpTower kField{};

TExpr mul_raw(const TExpr& a, const TExpr& b) { return TExpr::mul(a, b); }
Elem trimmed(Elem a) { return number_field::poly_trim(kField, std::move(a)); }
}  // namespace

TExpr integer(std::int64_t k) { return TExpr::from_int(k); }

// The divisor comes first: int_ratio(n, i) is i/n, so int_ratio(2, 1) is 1/2.
TExpr int_ratio(std::int64_t a, std::int64_t b) {
  if (a == 0) internal_fault("n ≥ 1 ⇒ nonzero base integer is invertible");
  return mul_raw(integer(b), *TExpr::inverse(integer(a)));
}

template <TowerLevel::Kind K>
RadicalExt<K> RadicalExt<K>::make(RatFn eta, TExpr radicand, std::uint64_t n) {
  if (n == 0) internal_fault("RadicalExt: degree n must be ≥ 1");
  return RadicalExt{std::move(eta), std::move(radicand), n};
}

template <TowerLevel::Kind K>
std::optional<TExpr> RadicalExt<K>::radicand_log_derivative() const {
  if (radicand.is_zero()) return std::nullopt;
  return mul_raw(tower_field::derivative(K, eta, radicand), *TExpr::inverse(radicand));
}

// Differentiates power by power: (hᵢ·yⁱ)' = (hᵢ' + (i/n)·(P'/P)·hᵢ)·yⁱ, so powers of y never mix.
// The power 0 carries no root and needs only h₀'. With P = 0 there is no P'/P, and only that first
// coefficient is kept.
template <TowerLevel::Kind K>
Elem RadicalExt<K>::derivative(const Elem& h) const {
  if (h.empty()) return {};
  Elem out(h.size(), TExpr::zero());
  out[0] = tower_field::derivative(K, eta, h[0]);
  const auto c = radicand_log_derivative();
  if (c) {
    const auto ni = static_cast<std::int64_t>(n);
    for (std::size_t i = 1; i < h.size(); ++i) {
      if (h[i].is_zero()) continue;
      const TExpr coef = mul_raw(int_ratio(ni, static_cast<std::int64_t>(i)), *c);
      out[i] = TExpr::add(tower_field::derivative(K, eta, h[i]), mul_raw(coef, h[i]));
    }
  }
  return trimmed(std::move(out));
}

// Multiplies as polynomials in y, then lowers every power from n upwards with yⁿ = P. For n = 2,
// the product y·y has a 1 at index 2, which moves to index 0 as P.
template <TowerLevel::Kind K>
Elem RadicalExt<K>::mul(const Elem& a, const Elem& b) const {
  if (a.empty() || b.empty()) return {};
  Elem r(a.size() + b.size() - 1, TExpr::zero());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].is_zero()) continue;
    for (std::size_t j = 0; j < b.size(); ++j) r[i + j] = TExpr::add(r[i + j], mul_raw(a[i], b[j]));
  }
  if (r.size() > n) {
    // From the top down, so folds that land at n or above fold again.
    for (std::size_t i = r.size() - 1; i >= n; --i) {
      if (!r[i].is_zero()) {
        r[i - n] = TExpr::add(r[i - n], mul_raw(r[i], radicand));
        r[i] = TExpr::zero();
      }
      if (i == n) break;
    }
    r.resize(n);
  }
  return trimmed(std::move(r));
}

template <TowerLevel::Kind K>
Elem RadicalExt<K>::add(const Elem& a, const Elem& b) {
  return number_field::poly_add(kField, a, b);
}

template <TowerLevel::Kind K>
bool RadicalExt<K>::eq(const Elem& a, const Elem& b) {
  // Trimming both sides makes elements equal when they differ only by zero coefficients at the
  // top.
  return trimmed(a) == trimmed(b);
}

// Works on g = f/E. Because y' is a multiple of y, the equation h' + u'·h = g separates into one
// independent equation for each coefficient hᵢ, and the sum of hᵢ·P^(i/n) times E is the
// antiderivative.
template <TowerLevel::Kind K>
std::optional<Derivation> exp_times_radical_over_tower(const integrate::Integrator& in,
                                                       const RatFn& eta, ExprId theta, ExprId E,
                                                       const RatFn& du, ExprId f, std::uint64_t n,
                                                       ExprId P, ExprId x, const ExprPool& pool) {
  // The modulus and the solution have n + 1 and n coefficients.
  if (n > kMaxDegree) return std::nullopt;
  const ExprId inv = pool.pow(E, pool.integer(-1));
  ExprId g;
  // A sum is divided term by term, which lets simplify cancel E inside each product before the
  // terms are added again.
  if (auto terms = pool.as_add(f)) {
    std::vector<ExprId> parts;
    for (ExprId t : *terms) parts.push_back(simplify::simplify(pool.mul({t, inv}), pool).value);
    g = simplify::simplify(pool.add(std::move(parts)), pool).value;
  } else {
    g = simplify::simplify(pool.mul({f, inv}), pool).value;
  }
  // E must be gone completely. An integrand with a term free of E, or with E squared, leaves a
  // power of E in g and does not have the form E·g that the equations assume.
  if (pool.occurs(g, E)) return std::nullopt;
  auto PT = tower::expr_to_texpr(P, x, theta, pool);
  if (!PT) return std::nullopt;
  const Ring<K> ring = make_ring<K>(*PT, n);
  const RadicalExt<K> ext = RadicalExt<K>::make(eta, *PT, n);
  auto G = expr_to_elem<K>(g, n, P, ring, x, theta, pool);
  if (!G) return std::nullopt;
  const Elem Gt = trimmed(*G);
  const auto c = ext.radicand_log_derivative();
  if (!c) return std::nullopt;
  const TowerRdeSolver solve = solver_of(in);

  const TExpr u1 = TExpr::from_ratfn(du);
  Elem H(Gt.size(), TExpr::zero());
  for (std::size_t i = 0; i < Gt.size(); ++i) {
    // A zero right side is solved by hᵢ = 0, which H already holds, so the solver is not called.
    if (Gt[i].is_zero()) continue;
    // The coefficient for yⁱ is u' + (i/n)·P'/P; a square root has n = 2, so i = 1 gives u' +
    // P'/(2P).
    const TExpr fi = i == 0 ? u1
                            : TExpr::add(u1, mul_raw(int_ratio(static_cast<std::int64_t>(n),
                                                               static_cast<std::int64_t>(i)),
                                                     *c));
    auto hi = solve(K, ext.eta, fi, Gt[i]);
    if (!hi) return std::nullopt;
    H[i] = std::move(*hi);
  }
  H = trimmed(std::move(H));
  // Exact test of the assembled solution, independent of which solver produced the coefficients:
  // h' + u'·h must reproduce g in the extension.
  const Elem S = RadicalExt<K>::add(ext.derivative(H), ext.mul(Elem{u1}, H));
  if (!RadicalExt<K>::eq(S, Gt)) return std::nullopt;

  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < H.size(); ++i) {
    if (H[i].is_zero()) continue;
    const ExprId hi = tower::texpr_poly_to_expr(H[i], x, theta, pool);
    if (i == 0) {
      terms.push_back(hi);
      continue;
    }
    // Turns yⁱ back into P^(i/n); with n = 3 the coefficient at index 2 is multiplied by P^(2/3).
    const ExprId root = pool.pow(P, pool.rational_big(BigInt(static_cast<unsigned long>(i)),
                                                      BigInt(static_cast<unsigned long>(n))));
    terms.push_back(pool.mul({hi, root}));
  }
  // No terms are left when g was zero, and that case is declined.
  if (terms.empty()) return std::nullopt;
  const ExprId sum = terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
  const ExprId F = simplify::simplify(pool.mul({E, sum}), pool).value;
  // The exact test above concerns coefficients in the extension; this one compares the finished,
  // simplified expression with f itself.
  if (!tower::numeric_check(F, f, x, pool)) return std::nullopt;
  RewriteStep step;
  step.rule = "risch_exp_times_radical_over_tower";
  step.before = f;
  step.after = F;
  return Derivation{F, {std::move(step)}};
}

#define VX_RADICAL_EXT(K)                                                               \
  template struct RadicalExt<K>;                                                        \
  template std::optional<Derivation> exp_times_radical_over_tower<K>(                   \
      const integrate::Integrator&, const RatFn&, ExprId, ExprId, const RatFn&, ExprId, \
      std::uint64_t, ExprId, ExprId, const ExprPool&);
// The template bodies live in this source file, so both kinds have to be instantiated here for
// callers elsewhere to link.
VX_RADICAL_EXT(TowerLevel::Exp)
VX_RADICAL_EXT(TowerLevel::Log)
#undef VX_RADICAL_EXT

}  // namespace vortanix::radical_ext
