// Square roots: square factors taken out from under a root, and a
// product √a·√b as ±√(a·b); both by the two branches of the sign.
#include "core/integrate/heuristics/rewrite/rewrite.hpp"

#include <unordered_map>
#include <vector>

#include "core/integrate/rational/rational_ops.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::engine::rewrite {

namespace {

// ---- square factors under a square root. B = N/D over Q, N = c·∏Nᵢ^i and
// D = ∏Dⱼ^j squarefree, is Q²·R with Q = ∏Nᵢ^⌊i/2⌋·∏Dⱼ^(−⌈j/2⌉) and
// R = c·∏Nᵢ^(i mod 2)·∏Dⱼ^(j mod 2). For odd k, B^(k/2) = s·Q^k·R^(k/2)
// where s = B^(1/2)·Q⁻¹·R^(−1/2) is ±1 and constant between the zeros and
// poles of B; with the s set aside, ∫f = (∏s)·∫g.
struct SquareSplit {
  ExprId q, r, s;
};

std::optional<SquareSplit> square_split(ExprId B, ExprId x, const ExprPool& pool) {
  auto fr = rational_integrate::as_fraction(B, x, pool);
  if (!fr || fr->first.is_zero()) return std::nullopt;
  auto sn = rational_integrate::squarefree(fr->first.coeffs);
  auto sd = rational_integrate::squarefree(fr->second.coeffs);
  if (!sn || !sd) return std::nullopt;
  std::vector<ExprId> q, r{pool.number(fr->first.lc())};
  bool square = false;
  auto take = [&](const std::vector<rational_integrate::SquarefreeFactor>& fs, bool den) {
    for (const auto& f : fs) {
      if (f.factor.size() <= 1) continue;
      const ExprId p = rational_integrate::poly_expr(RatUniPoly{f.factor}, x, pool);
      const std::int64_t m = f.multiplicity;
      square |= m >= 2;
      const std::int64_t e = den ? -((m + 1) / 2) : m / 2;
      if (e != 0) q.push_back(pool.pow(p, pool.integer_i64(e)));
      if (m % 2 != 0) r.push_back(p);
    }
  };
  take(*sn, false);
  take(*sd, true);
  if (!square) return std::nullopt;
  const ExprId Q = q.size() == 1 ? q[0] : pool.mul(std::move(q));
  const ExprId R = r.size() == 1 ? r[0] : pool.mul(std::move(r));
  const ExprId s = pool.mul({pool.pow(B, pool.rational(1, 2)), inv(pool, Q),
                             pool.pow(R, pool.rational(-1, 2))});
  return SquareSplit{Q, R, s};
}

// The exponent k/2 (k odd) of a square-root power, sqrt(B) counting as B^(1/2).
std::optional<std::pair<ExprId, std::int64_t>> half_power(ExprId e, const ExprPool& pool) {
  if (auto u = unary(pool, e); u && u->first == "sqrt") return std::pair{u->second, std::int64_t{1}};
  auto p = pool.as_pow(e);
  if (!p) return std::nullopt;
  auto q = pool.as_rational(p->second);
  if (!q || !(q->den() == BigInt(2)) || !q->num().fits_i64()) return std::nullopt;
  const std::int64_t k = q->num().to_i64();
  if (k > kMaxTrigPower || k < -kMaxTrigPower) return std::nullopt;
  return std::pair{p->first, k};
}

// f with B^(k/2) → σ·Q^k·R^(k/2) for the one radicand B of f that splits,
// σ = ±1; nothing when none or two different ones split.
std::optional<std::pair<ExprId, SquareSplit>> with_sign(ExprId f, ExprId x, const ExprPool& pool,
                                                        std::int64_t sigma) {
  std::optional<std::pair<ExprId, SquareSplit>> split;
  bool two = false;
  std::unordered_map<ExprId, ExprId> memo;
  auto node = [&](ExprId e) -> std::optional<ExprId> {
    auto h = half_power(e, pool);
    if (!h || free_of(h->first, x, pool)) return std::nullopt;
    if (split && split->first != h->first) {
      two = true;
      return std::nullopt;
    }
    if (!split) {
      auto sp = square_split(h->first, x, pool);
      if (!sp) return std::nullopt;
      split = std::pair{h->first, *sp};
    }
    return pool.mul({pool.integer_i64(sigma), pool.pow(split->second.q, pool.integer_i64(h->second)),
                     pool.pow(split->second.r, pool.rational_i64(h->second, 2))});
  };
  const ExprId g = rebuild(f, x, pool, node, memo);
  if (!split || two) return std::nullopt;
  return std::pair{simplify::simplify(g, pool).value, split->second};
}

// F from the antiderivatives of the two branches of f: s = ±1 constant
// between its jumps, F = (1 + s)/2·G₊ + (1 − s)/2·G₋ has F′ = g₊ where s = 1
// and g₋ where s = −1; when g₋ = −g₊ this is s·G₊.
RewriteOutcome by_sign_branches(const integrate::Integrator& in, ExprId f, ExprId x, const ExprPool& pool,
                         ExprId s, ExprId g_plus, ExprId g_minus, const char* tag) {
  auto Gp = integrate_in(in, g_plus, x, pool);
  if (!Gp) return std::nullopt;
  ExprId F;
  const ExprId sum = simplify::simplify(pool.add({g_plus, g_minus}), pool).value;
  if (is_zero_expr(pool, sum)) {
    F = pool.mul({s, *Gp});
  } else {
    budget::poll();
    auto Gm = integrate_in(in, g_minus, x, pool);
    if (!Gm) return std::nullopt;
    const ExprId half = pool.rational(1, 2);
    F = pool.add({pool.mul({half, pool.add({pool.integer(1), s}), *Gp}),
                  pool.mul({half, pool.add({pool.integer(1), neg(pool, s)}), *Gm})});
  }
  F = simplify::simplify(F, pool).value;
  return Derivation{F, {RewriteStep{{}, tag, f, F}}};
}

}  // namespace

// ---- √a·√b as s·√(a·b), s = √a·√b/√(a·b) = ±1, for the two square roots
// of polynomials that f (expanded) holds only as that product.
RewriteOutcome root_products(const integrate::Integrator& in, ExprId f, ExprId x, const ExprPool& pool) {
  const ExprId e = simplify::simplify_expanded(f, pool).value;
  std::vector<ExprId> roots;
  walk_x_dependent(e, x, pool, [&](ExprId t) {
    if (auto h = half_power(t, pool); h && h->second == 1 && is_polynomial_in(h->first, x, pool)) {
      if (std::find(roots.begin(), roots.end(), t) == roots.end()) roots.push_back(t);
      return Step::Pass;
    }
    return has_operands(t, pool) ? Step::Descend : Step::Pass;
  });
  if (roots.size() != 2) return std::nullopt;
  const ExprId A = roots[0], B = roots[1];
  const ExprId ab = simplify::simplify_expanded(
                        pool.mul({half_power(A, pool)->first, half_power(B, pool)->first}), pool)
                        .value;
  const ExprId C = pool.pow(ab, pool.rational(1, 2));
  const ExprId s = pool.mul({A, B, inv(pool, C)});
  auto branch = [&](std::int64_t sigma) -> std::optional<ExprId> {
    std::vector<ExprId> terms;
    for (ExprId t : pool.as_add(e) ? std::vector<ExprId>(pool.as_add(e)->begin(), pool.as_add(e)->end())
                                   : std::vector<ExprId>{e}) {
      std::vector<ExprId> fs;
      int a = 0, b = 0;
      for (ExprId fac : pool.mul_factors(t)) {
        if (fac == A) ++a;
        else if (fac == B) ++b;
        else fs.push_back(fac);
      }
      if (a != b || a > 1) return std::nullopt;
      if (a == 1) {
        fs.push_back(pool.integer_i64(sigma));
        fs.push_back(C);
      }
      const ExprId r = fs.empty() ? pool.integer(1) : fs.size() == 1 ? fs[0] : pool.mul(fs);
      if (!free_of(r, A, pool) || !free_of(r, B, pool)) return std::nullopt;
      terms.push_back(r);
    }
    return simplify::simplify(terms.size() == 1 ? terms[0] : pool.add(terms), pool).value;
  };
  auto gp = branch(1);
  auto gm = branch(-1);
  if (!gp || !gm) return std::nullopt;
  return by_sign_branches(in, f, x, pool, s, *gp, *gm, "int_square_root_product");
}

// Exact, so no check at sample points, where a logarithm of G may leave
// the reals while F′ does not.
RewriteOutcome square_factor_radicals(const integrate::Integrator& in, ExprId f, ExprId x,
                               const ExprPool& pool) {
  auto plus = with_sign(f, x, pool, 1);
  if (!plus) return std::nullopt;
  auto minus = with_sign(f, x, pool, -1);
  if (!minus) return std::nullopt;
  return by_sign_branches(in, f, x, pool, plus->second.s, plus->first, minus->first,
                          "int_square_factor_radical");
}

}  // namespace vortanix::engine::rewrite
