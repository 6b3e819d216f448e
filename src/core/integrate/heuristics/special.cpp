// Integrals whose antiderivatives are special functions of the registry:
// Ei/Si/Ci/Shi/Chi of a linear argument over a linear polynomial, li of a
// linear argument, erf of a Gaussian, the Fresnel integrals and dilog.
// One candidate per shape; the first that verifies is taken.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <vector>

#include "core/eval/complex_eval.hpp"
#include "core/eval/eval_const.hpp"
#include "core/integrate/engine.hpp"
#include "core/integrate/heuristics/special_polylog.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/walk.hpp"
#include "core/poly/dense/partial_fractions.hpp"
#include "core/simplify/simplified.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::special {

namespace {


struct Split {
  ExprId c;
  std::vector<ExprId> dependent;
};
Split split_constant_factor(ExprId e, ExprId x, const ExprPool& pool) {
  if (!pool.as_mul(e)) {
    if (engine::free_of(e, x, pool)) return {e, {}};
    return {pool.integer(1), {e}};
  }
  std::vector<ExprId> free;
  Split s{0, {}};
  for (ExprId f : *pool.as_mul(e)) (engine::free_of(f, x, pool) ? free : s.dependent).push_back(f);
  s.c = free.empty() ? pool.integer(1) : free.size() == 1 ? free[0] : pool.mul(std::move(free));
  return s;
}

using simplify::simplified;
bool is_zero(ExprId e, const ExprPool& pool) {
  const BigInt* v = pool.integer_view(simplified(e, pool));
  return v != nullptr && v->is_zero();
}
ExprId inv(ExprId e, const ExprPool& pool) { return pool.pow(e, pool.integer(-1)); }
ExprId neg(ExprId e, const ExprPool& pool) { return pool.mul({pool.integer(-1), e}); }

std::optional<std::pair<ExprId, ExprId>> reciprocal_linear(ExprId e, ExprId x,
                                                           const ExprPool& pool) {
  auto p = pool.as_pow(e);
  if (!p || !walk::is_minus_one(pool, p->second)) return std::nullopt;
  return engine::as_linear(p->first, x, pool);
}

std::optional<std::pair<std::string_view, ExprId>> unary(ExprId e, const ExprPool& pool) {
  auto f = pool.func_view(e);
  if (!f || f->args.size() != 1) return std::nullopt;
  return std::pair{f->head.name(), f->args[0]};
}

std::optional<double> constant_value(ExprId t, ExprId x, const ExprPool& pool,
                                     bool bind_pi = false) {
  if (!engine::free_of(t, x, pool)) return std::nullopt;
  if (auto v = eval_const::number_to_f64(pool, t)) return v;
  auto v = jit::sampler::eval_at(
      t, bind_pi ? engine::pi_bindings(t, pool) : jit::sampler::Bindings{}, pool);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}


ExprId kernel_at(std::string_view name, ExprId z, ExprId d, const ExprPool& pool);

// p·∫ K(α·x + β)/(p·x + q) dx for K in exp, sin, cos, sinh, cosh: with
// z = α·(p·x + q)/p and δ = β − α·q/p the argument is z + δ, and the
// addition formula leaves K(z)/z kernels.
ExprId shifted_kernel(std::string_view name, ExprId alpha, ExprId beta, ExprId p, ExprId q,
                      ExprId x, const ExprPool& pool) {
  const ExprId ratio = pool.mul({alpha, inv(p, pool)});
  const ExprId z = simplified(pool.mul({ratio, pool.add({pool.mul({p, x}), q})}), pool);
  const ExprId d = simplified(pool.add({beta, neg(pool.mul({ratio, q}), pool)}), pool);
  return kernel_at(name, z, d, pool);
}

// ∫ K(z + d)·z′/z dx by the addition formula, for K in exp, sin, cos, sinh, cosh.
ExprId kernel_at(std::string_view name, ExprId z, ExprId d, const ExprPool& pool) {
  auto f = [&](std::string_view n, ExprId a) { return pool.func(n, {a}); };
  if (name == "exp") return pool.mul({f("exp", d), f("Ei", z)});
  if (name == "sin")
    return pool.add({pool.mul({f("cos", d), f("Si", z)}), pool.mul({f("sin", d), f("Ci", z)})});
  if (name == "cos")
    return pool.add(
        {pool.mul({f("cos", d), f("Ci", z)}), neg(pool.mul({f("sin", d), f("Si", z)}), pool)});
  if (name == "sinh")
    return pool.add({pool.mul({f("cosh", d), f("Shi", z)}), pool.mul({f("sinh", d), f("Chi", z)})});
  return pool.add({pool.mul({f("cosh", d), f("Chi", z)}), pool.mul({f("sinh", d), f("Shi", z)})});
}


// u = β + z with z = c·xⁿ the one x-dependent term: (z, β, n).
struct ShiftedMonomial {
  ExprId z, beta, n;
};
std::optional<ShiftedMonomial> shifted_monomial(ExprId u, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> terms;
  if (auto add = pool.as_add(u))
    terms.assign(add->begin(), add->end());
  else
    terms.push_back(u);
  std::vector<ExprId> free;
  std::optional<ExprId> z;
  for (ExprId t : terms) {
    if (engine::free_of(t, x, pool)) {
      free.push_back(t);
    } else {
      if (z) return std::nullopt;
      z = t;
    }
  }
  if (!z) return std::nullopt;
  auto mono = monomial_of(*z, x, pool);
  if (!mono) return std::nullopt;
  const ExprId beta = free.empty()      ? pool.integer(0)
                      : free.size() == 1 ? free[0]
                                         : pool.add(std::move(free));
  return ShiftedMonomial{*z, beta, mono->second};
}

// Bessel products: g = Σ cᵢ·x^mᵢ·J₀(x)^aᵢ·J₁(x)^bᵢ with aᵢ + bᵢ = d for one d
// in {1, 2} and rational cᵢ. J₀′ = −J₁ and J₁′ = J₀ − J₁/x keep the span of
// x^k times the degree-d products closed under d/dx, so an antiderivative in
// that span is the solution of a linear system over ℚ.
struct BesselTerm {
  std::int64_t m;
  int a;  // power of J₀; the power of J₁ is d − a
  BigRat c;
};

std::optional<std::vector<BesselTerm>> bessel_terms(ExprId g, ExprId x, const ExprPool& pool,
                                                    int& d) {
  const ExprId e = simplify::simplify_expanded(g, pool).value;
  std::vector<ExprId> terms;
  if (auto add = pool.as_add(e))
    terms.assign(add->begin(), add->end());
  else
    terms.push_back(e);
  std::vector<BesselTerm> out;
  d = 0;
  for (ExprId t : terms) {
    std::vector<ExprId> factors;
    if (auto m = pool.as_mul(t))
      factors.assign(m->begin(), m->end());
    else
      factors.push_back(t);
    BesselTerm bt{0, 0, BigRat(BigInt(1))};
    int degree = 0;
    for (ExprId f : factors) {
      if (auto q = pool.as_rational(f)) {
        bt.c *= *q;
        continue;
      }
      ExprId base = f;
      std::int64_t n = 1;
      if (auto p = pool.as_pow(f)) {
        const auto k = pool.small_integer(p->second);
        if (!k || *k < -64 || *k > 64) return std::nullopt;
        base = p->first;
        n = *k;
      }
      if (base == x) {
        bt.m += n;
        continue;
      }
      auto u = unary(base, pool);
      if (!u || u->second != x || n < 1 || (u->first != "bessel_j0" && u->first != "bessel_j1"))
        return std::nullopt;
      degree += static_cast<int>(n);
      if (u->first == "bessel_j0") bt.a += static_cast<int>(n);
    }
    if (degree < 1 || degree > 2 || (d != 0 && degree != d)) return std::nullopt;
    d = degree;
    out.push_back(std::move(bt));
  }
  return out;
}

bool has_bessel(ExprId e, const ExprPool& pool) {
  return walk::pre_order_operands(pool, e, walk::OperandOrder::LastFirst, [&](ExprId t) {
    auto u = unary(t, pool);
    return u && (u->first == "bessel_j0" || u->first == "bessel_j1") ? walk::Next::End
                                                                     : walk::Next::Into;
  });
}

std::optional<ExprId> bessel_product_antiderivative(ExprId g, ExprId x, const ExprPool& pool) {
  // Expanding builds nodes: only for an integrand that has a Bessel function.
  if (!has_bessel(g, pool)) return std::nullopt;
  int d = 0;
  auto terms = bessel_terms(g, x, pool, d);
  if (!terms || terms->empty()) return std::nullopt;
  std::int64_t lo = terms->front().m, hi = lo;
  for (const BesselTerm& t : *terms) lo = std::min(lo, t.m), hi = std::max(hi, t.m);
  if (hi - lo > 16 || lo < -16 || hi > 16) return std::nullopt;
  // The recurrences lower the power of x two steps at a time, down through 0.
  hi = std::max<std::int64_t>(hi, 0);
  lo = std::min<std::int64_t>(lo, 0) - 2;
  // Unknowns x^k·(basis b), k in [lo, hi + 1]; the basis indexes the power of
  // J₀ descending: b = 0 is J₀^d, b = d is J₁^d. Equations: x^j·(basis b),
  // j in [lo − 1, hi + 1].
  const int nb = d + 1;
  const std::int64_t nk = hi - lo + 2;
  const std::size_t cols = static_cast<std::size_t>(nk * nb), rows = static_cast<std::size_t>((nk + 1) * nb);
  auto col = [&](std::int64_t k, int b) { return static_cast<std::size_t>((k - lo) * nb + b); };
  auto row = [&](std::int64_t j, int b) { return static_cast<std::size_t>((j - lo + 1) * nb + b); };
  std::vector<std::vector<BigRat>> A(rows, std::vector<BigRat>(cols + 1));
  for (std::int64_t k = lo; k <= hi + 1; ++k) {
    for (int b = 0; b < nb; ++b) {
      // (x^k·J₀^(d−b)·J₁^b)′ by the product rule.
      const int p0 = d - b, p1 = b;
      const std::size_t c = col(k, b);
      auto add = [&](std::int64_t j, int bb, std::int64_t v) {
        if (v != 0) A[row(j, bb)][c] += BigRat(BigInt(v));
      };
      // x^k′ and the −J₁/x part of each J₁′ lower the power of x by one.
      add(k - 1, b, k - p1);
      if (p0 > 0) add(k, b + 1, -p0);  // J₀′ = −J₁
      if (p1 > 0) add(k, b - 1, p1);   // J₁′ ∋ J₀
    }
  }
  for (const BesselTerm& t : *terms) A[row(t.m, d - t.a)][cols] += t.c;
  // Gauss–Jordan elimination over ℚ.
  std::vector<std::size_t> pivot_col;
  std::size_t r = 0;
  for (std::size_t c = 0; c < cols && r < rows; ++c) {
    budget::poll();
    std::size_t p = r;
    while (p < rows && A[p][c].is_zero()) ++p;
    if (p == rows) continue;
    std::swap(A[p], A[r]);
    const BigRat inv_p = BigRat(BigInt(1)) / A[r][c];
    for (BigRat& v : A[r]) v *= inv_p;
    for (std::size_t i = 0; i < rows; ++i) {
      if (i == r || A[i][c].is_zero()) continue;
      const BigRat f = A[i][c];
      for (std::size_t j = c; j <= cols; ++j) A[i][j] -= f * A[r][j];
    }
    pivot_col.push_back(c);
    ++r;
  }
  for (std::size_t i = r; i < rows; ++i)
    if (!A[i][cols].is_zero()) return std::nullopt;
  std::vector<ExprId> sum;
  const ExprId j0 = pool.func("bessel_j0", {x}), j1 = pool.func("bessel_j1", {x});
  for (std::size_t i = 0; i < r; ++i) {
    if (A[i][cols].is_zero()) continue;
    const std::size_t c = pivot_col[i];
    const std::int64_t k = lo + static_cast<std::int64_t>(c) / nb;
    const int b = static_cast<int>(c % nb);
    std::vector<ExprId> f{pool.number(A[i][cols]), pool.pow(x, pool.integer_i64(k))};
    if (d - b > 0) f.push_back(pool.pow(j0, pool.integer(d - b)));
    if (b > 0) f.push_back(pool.pow(j1, pool.integer(b)));
    sum.push_back(pool.mul(std::move(f)));
  }
  if (sum.empty()) return std::nullopt;
  return sum.size() == 1 ? sum[0] : pool.add(std::move(sum));
}

// F(α·x + β)/(p·x + q) where α·q − β·p is not zero and q is not zero for
// exp (the rows the five shapes leave out): the kernel of the shifted
// argument, e.g. exp(2x)/(x + 1) = e⁻²·exp(2(x + 1))/(x + 1).
std::vector<ExprId> shifted_candidates(ExprId g, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> out;
  const Split s = split_constant_factor(g, x, pool);
  if (s.dependent.size() != 2) return out;
  for (int order = 0; order < 2; ++order) {
    auto fn = unary(s.dependent[order], pool);
    auto rl = reciprocal_linear(s.dependent[1 - order], x, pool);
    if (!fn || !rl) continue;
    if (fn->first != "exp" && fn->first != "sin" && fn->first != "cos" && fn->first != "sinh" &&
        fn->first != "cosh")
      continue;
    auto lin = engine::as_linear(fn->second, x, pool);
    if (!lin) continue;
    const auto [alpha, beta] = *lin;
    const auto [p, q] = *rl;
    const ExprId det = pool.add({pool.mul({alpha, q}), neg(pool.mul({beta, p}), pool)});
    if (is_zero(det, pool) || (fn->first == "exp" && is_zero(q, pool))) continue;
    out.push_back(
        pool.mul({s.c, inv(p, pool), shifted_kernel(fn->first, alpha, beta, p, q, x, pool)}));
  }
  return out;
}

struct ExactQuadratic {
  ExprId a, b, c;
};
std::optional<ExactQuadratic> exact_quadratic(ExprId w, ExprId x, const ExprPool& pool);
bool float_gaussian_serves(const ExactQuadratic& q, ExprId x, const ExprPool& pool);
ExprId sqrt_of(ExprId a, const ExprPool& pool);
std::pair<ExprId, ExprId> completed_square(const ExactQuadratic& q, const ExprPool& pool);
ExprId gaussian_antiderivative(const ExactQuadratic& q, ExprId u, const ExprPool& pool);
std::optional<ExprId> fresnel_exact(bool is_sine, const ExactQuadratic& q, ExprId x,
                                    const ExprPool& pool);

std::vector<ExprId> candidates(ExprId g, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> out;
  const Split s = split_constant_factor(g, x, pool);
  const ExprId c = s.c;
  // 1: F(α·x + β)/(p·x + q).
  if (s.dependent.size() == 2) {
    for (int order = 0; order < 2; ++order) {
      auto fn = unary(s.dependent[order], pool);
      auto rl = reciprocal_linear(s.dependent[1 - order], x, pool);
      if (!fn || !rl) continue;
      static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
          {"exp", "Ei"}, {"sin", "Si"}, {"cos", "Ci"}, {"sinh", "Shi"}, {"cosh", "Chi"}};
      std::string_view target;
      for (auto [from, to] : kNames)
        if (fn->first == from) target = to;
      auto lin = engine::as_linear(fn->second, x, pool);
      if (target.empty() || !lin) continue;
      const auto [alpha, beta] = *lin;
      const auto [p, q] = *rl;
      const ExprId det = pool.add({pool.mul({alpha, q}), neg(pool.mul({beta, p}), pool)});
      if (is_zero(det, pool)) {
        out.push_back(pool.mul({c, inv(p, pool), pool.func(target, {fn->second})}));
      } else if (fn->first == "exp" && is_zero(q, pool)) {
        out.push_back(pool.mul({c, pool.func("exp", {beta}), inv(p, pool),
                                pool.func("Ei", {simplified(pool.mul({alpha, x}), pool)})}));
      }
    }
  }
  if (s.dependent.size() == 1) {
    const ExprId d = s.dependent[0];
    // 2: 1/log(a·x + b).
    if (auto p = pool.as_pow(d); p && walk::is_minus_one(pool, p->second)) {
      if (auto u = unary(p->first, pool); u && u->first == "log") {
        if (auto lin = engine::as_linear(u->second, x, pool))
          out.push_back(pool.mul({c, inv(lin->first, pool), pool.func("li", {u->second})}));
      }
    }
    auto u = unary(d, pool);
    // 3: exp of a concave quadratic, its coefficients kept exact.
    if (u && u->first == "exp") {
      if (auto q = exact_quadratic(u->second, x, pool); q && float_gaussian_serves(*q, x, pool))
        out.push_back(pool.mul({c, gaussian_antiderivative(*q, x, pool)}));
    }
    // 4: sin or cos of A·x².
    if (u && (u->first == "sin" || u->first == "cos")) {
      if (auto q = exact_quadratic(u->second, x, pool);
          q && is_zero(q->b, pool) && is_zero(q->c, pool)) {
        if (auto F = fresnel_exact(u->first == "sin", *q, x, pool)) out.push_back(pool.mul({c, *F}));
      }
    }
  }
  // 5: log(x)/(p·x + q).
  if (s.dependent.size() == 2) {
    for (int order = 0; order < 2; ++order) {
      auto lg = unary(s.dependent[order], pool);
      auto rl = reciprocal_linear(s.dependent[1 - order], x, pool);
      if (!lg || lg->first != "log" || lg->second != x || !rl) continue;
      const auto [p, q] = *rl;
      if (is_zero(q, pool)) continue;
      const ExprId w =
          simplified(pool.mul({simplified(pool.mul({p, inv(q, pool)}), pool), x}), pool);
      const ExprId body = pool.add(
          {pool.mul({pool.func("log", {x}), pool.func("log", {pool.add({pool.integer(1), w})})}),
           pool.func("dilog", {neg(w, pool)})});
      out.push_back(pool.mul({c, inv(p, pool), body}));
    }
  }
  return out;
}

// ---- Gaussians with exact coefficients
//
// ∫ exp(A·u² + B·u + C)·u′ dx = √π/(2s)·exp(C − B²/(4A))·erf(s·(u + B/(2A)))
// with s² = −A, for a complex constant A or a negative one with complex B or
// C: the error function is taken at a complex argument. The float Gaussian above
// serves a numeric negative A in x itself; here A, B and C stay exact.

// Whether multiplying e out stays small: no power above the fourth of a sum
// or product (a quadratic in the atom needs none above the second).
bool small_to_expand(ExprId e, ExprId atom, const ExprPool& pool) {
  const bool large =
      walk::pre_order_operands(pool, e, walk::OperandOrder::LastFirst, [&](ExprId t) {
        auto p = pool.as_pow(t);
        if (p && p->first != atom && (pool.as_add(p->first) || pool.as_mul(p->first))) {
          auto n = pool.small_integer(p->second);
          if (n && (*n > 4 || *n < -4)) return walk::Next::End;
        }
        return pool.func_view(t) ? walk::Next::Over : walk::Next::Into;
      });
  return !large;
}

// w as Σ coefficient·atomᵏ over integer k, the coefficients free of x and
// listed per power; nothing when a term is another function of x.
std::optional<std::map<std::int64_t, std::vector<ExprId>>> powers_of(ExprId w, ExprId atom,
                                                                     ExprId x,
                                                                     const ExprPool& pool) {
  if (!small_to_expand(w, atom, pool)) return std::nullopt;
  const ExprId e = simplify::simplify_expanded(w, pool).value;
  std::vector<ExprId> terms;
  if (auto add = pool.as_add(e))
    terms.assign(add->begin(), add->end());
  else
    terms.push_back(e);
  std::map<std::int64_t, std::vector<ExprId>> out;
  for (ExprId t : terms) {
    std::int64_t k = 0;
    std::vector<ExprId> coefficient;
    for (ExprId f : pool.mul_factors(t)) {
      if (engine::free_of(f, x, pool)) {
        coefficient.push_back(f);
        continue;
      }
      std::optional<std::int64_t> n;
      if (f == atom) n = 1;
      if (auto p = pool.as_pow(f); p && p->first == atom)
        n = pool.small_integer(p->second);
      if (!n || *n < -64 || *n > 64) return std::nullopt;
      k += *n;
    }
    out[k].push_back(coefficient.empty()       ? pool.integer(1)
                     : coefficient.size() == 1 ? coefficient[0]
                                               : pool.mul(std::move(coefficient)));
  }
  return out;
}

ExprId sum_of(const std::vector<ExprId>& terms, const ExprPool& pool) {
  if (terms.empty()) return pool.integer(0);
  return simplified(terms.size() == 1 ? terms[0] : pool.add(terms), pool);
}

// w = A·atomⁿ·atomⁿ + B·atomⁿ + C for the given n ≥ 1, A not zero.
std::optional<ExactQuadratic> quadratic_in_power(
    const std::map<std::int64_t, std::vector<ExprId>>& powers, std::int64_t n,
    const ExprPool& pool) {
  ExactQuadratic q{pool.integer(0), pool.integer(0), pool.integer(0)};
  for (const auto& [k, cs] : powers) {
    if (k == 0)
      q.c = sum_of(cs, pool);
    else if (k == n)
      q.b = sum_of(cs, pool);
    else if (k == 2 * n)
      q.a = sum_of(cs, pool);
    else
      return std::nullopt;
  }
  if (is_zero(q.a, pool)) return std::nullopt;
  return q;
}

// w = A·x² + B·x + C with A, B, C free of x and A not zero, exactly.
std::optional<ExactQuadratic> exact_quadratic(ExprId w, ExprId x, const ExprPool& pool) {
  auto powers = powers_of(w, x, x, pool);
  if (!powers || powers->empty() || powers->rbegin()->first != 2) return std::nullopt;
  return quadratic_in_power(*powers, 1, pool);
}

// A real quadratic with a negative leading coefficient is the float
// Gaussian's, by itself or after the substitutions of other methods.
bool float_gaussian_serves(const ExactQuadratic& q, ExprId x, const ExprPool& pool) {
  for (ExprId c : {q.a, q.b, q.c})
    if (engine::holds_imaginary_unit(c, pool)) return false;
  auto a = constant_value(q.a, x, pool, true);
  return a && *a < 0;
}

// The exact shape takes a leading coefficient that is a number: complex, or
// real and negative. A real positive one (exp(x²), whose error function
// would sit at i·x) and a symbolic one (exp(−y·x²)) give nothing, as for the
// float Gaussian.
bool exact_leading_coefficient(const ExactQuadratic& q, const ExprPool& pool) {
  const auto v = eval::eval_complex_finite(pool, q.a, {});
  if (!v) return false;
  return engine::holds_imaginary_unit(q.a, pool) || v->real() < 0;
}

// (h, k) with A·u² + B·u + C = A·(u + h)² + k: h = B/(2A), k = C − B²/(4A),
// in rationals when the coefficients are.
std::pair<ExprId, ExprId> completed_square(const ExactQuadratic& q, const ExprPool& pool) {
  auto A = pool.as_rational(simplified(q.a, pool)), B = pool.as_rational(simplified(q.b, pool)),
       C = pool.as_rational(simplified(q.c, pool));
  if (A && B && C) {
    const BigRat a = *A, b = *B, c = *C;
    const BigRat h = b / (BigRat(BigInt(2)) * a);
    return {pool.number(h), pool.number(c - b * h / BigRat(BigInt(2)))};
  }
  const ExprId h = simplified(pool.mul({q.b, inv(pool.mul({pool.integer(2), q.a}), pool)}), pool);
  const ExprId k =
      simplified(pool.add({q.c, neg(pool.mul({pool.pow(q.b, pool.integer(2)),
                                              inv(pool.mul({pool.integer(4), q.a}), pool)}),
                                    pool)}),
                 pool);
  return {h, k};
}

// √a, a positive rational as √p/√q so that square integers come out whole.
ExprId sqrt_of(ExprId a, const ExprPool& pool) {
  const auto r = pool.as_rational(a);
  if (!r || r->sign() <= 0) return pool.func("sqrt", {a});
  const ExprId num = pool.func("sqrt", {pool.number(BigRat(r->num()))});
  if (r->is_integer()) return num;
  return pool.mul({num, inv(pool.func("sqrt", {pool.number(BigRat(r->den()))}), pool)});
}

ExprId gaussian_antiderivative(const ExactQuadratic& q, ExprId u, const ExprPool& pool) {
  // A positive rational A has the square root i·√A of −A.
  const auto ra = pool.as_rational(q.a);
  const ExprId s = ra && ra->sign() > 0 ? pool.mul({pool.imaginary_unit(), sqrt_of(q.a, pool)})
                                        : sqrt_of(simplified(neg(q.a, pool), pool), pool);
  const auto [h, k] = completed_square(q, pool);
  // √π/2 exactly, with the symbol pi.
  const ExprId half_sqrt_pi =
      pool.mul({pool.rational(1, 2), pool.pow(walk::pi(pool), pool.rational(1, 2))});
  return pool.mul({half_sqrt_pi, inv(s, pool), pool.func("exp", {k}),
                   pool.func("erf", {pool.mul({s, pool.add({u, h})})})});
}

// sin or cos of A·(x + h)² + k with A a real number of known sign: the
// addition formula leaves the Fresnel integrals of √(2|A|/π)·(x + h), all
// constants exact.
std::optional<ExprId> fresnel_exact(bool is_sine, const ExactQuadratic& q, ExprId x,
                                    const ExprPool& pool) {
  for (ExprId e : {q.a, q.b, q.c})
    if (engine::holds_imaginary_unit(e, pool)) return std::nullopt;
  auto av = constant_value(q.a, x, pool, true);
  if (!av || *av == 0.0) return std::nullopt;
  const bool negative = *av < 0;
  const ExprId two_abs = simplified(pool.mul({pool.integer(negative ? -2 : 2), q.a}), pool);
  const ExprId pi = walk::pi(pool);
  const ExprId root = sqrt_of(two_abs, pool);
  const ExprId sc = pool.mul({root, pool.pow(pi, pool.rational(-1, 2))});
  const ExprId K = pool.mul({pool.pow(pi, pool.rational(1, 2)), inv(root, pool)});
  const ExprId Ks = negative ? neg(K, pool) : K;
  const auto [h, k] = completed_square(q, pool);
  const ExprId arg = pool.mul({sc, is_zero(h, pool) ? x : pool.add({x, h})});
  const ExprId S = pool.func("fresnels", {arg}), C = pool.func("fresnelc", {arg});
  if (is_zero(k, pool)) return is_sine ? pool.mul({Ks, S}) : pool.mul({K, C});
  const ExprId ck = pool.func("cos", {k}), sk = pool.func("sin", {k});
  // sin(θ + k) = sin θ·cos k + cos θ·sin k; cos(θ + k) = cos θ·cos k − sin θ·sin k.
  if (is_sine) return pool.add({pool.mul({ck, Ks, S}), pool.mul({sk, K, C})});
  return pool.add({pool.mul({ck, K, C}), neg(pool.mul({sk, Ks, S}), pool)});
}

// exp(w)·xᵐ with w quadratic in xⁿ and m = n − 1 (u = xⁿ), or w quadratic in
// log(x) (u = log(x), xᵐ·dx = e^((m+1)·u)·du): the Gaussian in u.
std::optional<ExprId> substituted_gaussian(ExprId w, std::int64_t m, ExprId x,
                                           const ExprPool& pool) {
  if (auto powers = powers_of(w, x, x, pool); powers && !powers->empty()) {
    const std::int64_t top = powers->rbegin()->first;
    if (top >= 2 && top % 2 == 0 && top / 2 == m + 1) {
      const std::int64_t n = top / 2;
      auto q = quadratic_in_power(*powers, n, pool);
      if (q && exact_leading_coefficient(*q, pool)) {
        const ExprId u = n == 1 ? x : pool.pow(x, pool.integer_i64(n));
        return pool.mul({inv(pool.integer_i64(n), pool), gaussian_antiderivative(*q, u, pool)});
      }
    }
  }
  const ExprId lg = pool.func("log", {x});
  if (auto powers = powers_of(w, lg, x, pool); powers && !powers->empty()) {
    if (auto q = quadratic_in_power(*powers, 1, pool)) {
      if (!exact_leading_coefficient(*q, pool)) return std::nullopt;
      if (m != -1) q->b = simplified(pool.add({q->b, pool.integer_i64(m + 1)}), pool);
      return gaussian_antiderivative(*q, lg, pool);
    }
  }
  return std::nullopt;
}

// c·exp(w)·K(v) for K in sin, cos, sinh, cosh: K as two exponentials, each
// exp(w ± ε·v) a Gaussian in x.
std::optional<ExprId> gaussian_times_kernel(ExprId w, std::string_view name, ExprId v, ExprId x,
                                            const ExprPool& pool) {
  const bool trig = name == "sin" || name == "cos";
  if (!trig && name != "sinh" && name != "cosh") return std::nullopt;
  const ExprId iv = trig ? pool.mul({pool.imaginary_unit(), v}) : v;
  // K(v) = (exp(ε·v) ± exp(−ε·v))/τ with ε = i for sin and cos, 1 else,
  // the minus for the odd ones and τ = 2i for sin, 2 else.
  const bool odd = name == "sin" || name == "sinh";
  const ExprId tau = name == "sin" ? pool.mul({pool.integer(2), pool.imaginary_unit()})
                                   : pool.integer(2);
  std::vector<ExprId> parts;
  for (int sign : {1, -1}) {
    const ExprId exponent = pool.add({w, sign > 0 ? iv : neg(iv, pool)});
    auto powers = powers_of(exponent, x, x, pool);
    if (!powers) return std::nullopt;
    auto q = quadratic_in_power(*powers, 1, pool);
    if (!q || !exact_leading_coefficient(*q, pool)) return std::nullopt;
    ExprId G = gaussian_antiderivative(*q, x, pool);
    if (sign < 0 && odd) G = neg(G, pool);
    parts.push_back(G);
  }
  return pool.mul({inv(tau, pool), pool.add(std::move(parts))});
}

// The exact Gaussian shapes of one product c·Π dependent.
std::vector<ExprId> exact_gaussians(const Split& s, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> out;
  std::optional<ExprId> w;
  std::optional<std::pair<std::string_view, ExprId>> kernel;
  std::int64_t m = 0;
  for (ExprId d : s.dependent) {
    if (auto u = unary(d, pool); u && u->first == "exp" && !w) {
      w = u->second;
      continue;
    }
    if (auto u = unary(d, pool); u && !kernel) {
      kernel = u;
      continue;
    }
    if (d == x) {
      ++m;
      continue;
    }
    auto p = pool.as_pow(d);
    auto n = p && p->first == x ? pool.small_integer(p->second) : std::nullopt;
    if (!n || *n < -64 || *n > 64) return out;
    m += *n;
  }
  if (!w) return out;
  if (!kernel) {
    if (auto F = substituted_gaussian(*w, m, x, pool)) out.push_back(pool.mul({s.c, *F}));
  } else if (m == 0) {
    if (auto F = gaussian_times_kernel(*w, kernel->first, kernel->second, x, pool))
      out.push_back(pool.mul({s.c, *F}));
  }
  return out;
}

// Shapes tried only when the plain ones give nothing, so that those build
// no more nodes than they need.
std::vector<ExprId> later_candidates(ExprId g, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> out;
  const Split s = split_constant_factor(g, x, pool);
  const ExprId c = s.c;
  if (s.dependent.size() == 1) {
    auto u = unary(s.dependent[0], pool);
    if (u && (u->first == "sin" || u->first == "cos")) {
      // The plain shape took A·x² with numeric A.
      auto q = exact_quadratic(u->second, x, pool);
      if (q && !(is_zero(q->b, pool) && is_zero(q->c, pool))) {
        if (auto F = fresnel_exact(u->first == "sin", *q, x, pool)) out.push_back(pool.mul({c, *F}));
      }
    }
  }
  if (s.dependent.size() == 2) {
    for (int order = 0; order < 2; ++order) {
      auto fn = unary(s.dependent[order], pool);
      auto rl = reciprocal_linear(s.dependent[1 - order], x, pool);
      if (!fn || !rl) continue;
      const auto [p, q] = *rl;
      // 6: log(c·xᵏ)/(p·x + q): by parts, with (log(c·xᵏ))′ = k/x.
      if (fn->first == "log" && fn->second != x && !is_zero(q, pool)) {
        auto mono = monomial_of(fn->second, x, pool);
        if (!mono) continue;
        const ExprId w =
            simplified(pool.mul({simplified(pool.mul({p, inv(q, pool)}), pool), x}), pool);
        const ExprId body = pool.add(
            {pool.mul({s.dependent[order], pool.func("log", {pool.add({pool.integer(1), w})})}),
             pool.mul({mono->second, pool.func("dilog", {neg(w, pool)})})});
        out.push_back(pool.mul({c, inv(p, pool), body}));
      }
      // 7: K(c·xⁿ + β)/(p·x), n ≠ 1: with z = c·xⁿ, z′/z = n/x.
      static constexpr std::string_view kKernels[] = {"exp", "sin", "cos", "sinh", "cosh"};
      if (std::find(std::begin(kKernels), std::end(kKernels), fn->first) == std::end(kKernels) ||
          !is_zero(q, pool))
        continue;
      auto sm = shifted_monomial(fn->second, x, pool);
      if (!sm || eval_const::number_to_f64(pool, sm->n) == 1.0) continue;
      out.push_back(pool.mul(
          {c, inv(p, pool), inv(sm->n, pool), kernel_at(fn->first, sm->z, sm->beta, pool)}));
    }
  }
  // 8: Bessel products of one degree.
  if (auto F = bessel_product_antiderivative(g, x, pool)) out.push_back(*F);
  // 9: Gaussians with exact, possibly complex or positive, leading coefficients.
  for (ExprId F : exact_gaussians(s, x, pool)) out.push_back(F);
  return out;
}

// c·log(u)·R(x) with R rational: the partial fractions of R, each term
// times log(u) through the driver (the dilog shapes take the linear ones).
std::optional<ExprId> log_times_partial_fractions(const integrate::Integrator& in, ExprId g,
                                                  ExprId x, const ExprPool& pool) {
  const Split s = split_constant_factor(g, x, pool);
  std::optional<ExprId> lg;
  std::vector<ExprId> rest;
  for (ExprId d : s.dependent) {
    auto u = unary(d, pool);
    if (u && u->first == "log") {
      if (lg) return std::nullopt;
      lg = d;
    } else {
      rest.push_back(d);
    }
  }
  if (!lg || rest.empty()) return std::nullopt;
  const ExprId R = rest.size() == 1 ? rest[0] : pool.mul(std::move(rest));
  auto A = partial_fractions::apart(R, x, pool);
  if (!A) return std::nullopt;
  auto terms = pool.as_add(*A);
  if (!terms || terms->size() < 2) return std::nullopt;
  std::vector<ExprId> parts{};
  for (ExprId t : *terms) {
    budget::poll();
    // A size refusal inside (steps left) is a decline here, as any failure
    // of the integral is, and lets the other candidates run; a spent budget
    // goes on.
    auto F = budget::catch_refusal(
        [&] { return engine::integrate_nested(in, pool.mul({*lg, t}), x, pool); });
    if (!F || !*F) return std::nullopt;
    parts.push_back((*F)->value);
  }
  return pool.mul({s.c, pool.add(std::move(parts))});
}

// A candidate simplified and checked against f, or a decline when it does
// not verify. The exact constants hold the symbol pi (√π/2 of the Gaussian).
SpecialOutcome verified_candidate(ExprId cand, ExprId f, ExprId x, const ExprPool& pool) {
  const ExprId v = simplified(cand, pool);
  const auto ver = engine::verify_antiderivative_binding_pi(v, f, x, pool);
  if (ver == engine::Verification::Unverified) return std::nullopt;
  return std::pair{v, ver};
}

}  // namespace

// (c, n) for e = c·xⁿ, c free of x and n a number node.
std::optional<std::pair<ExprId, ExprId>> monomial_of(ExprId e, ExprId x, const ExprPool& pool) {
  auto power = [&](ExprId t) -> std::optional<ExprId> {
    if (t == x) return pool.integer(1);
    if (auto p = pool.as_pow(t); p && p->first == x && eval_const::number_to_f64(pool, p->second))
      return p->second;
    return std::nullopt;
  };
  if (auto n = power(e)) return std::pair{pool.integer(1), *n};
  auto m = pool.as_mul(e);
  if (!m) return std::nullopt;
  std::vector<ExprId> free;
  std::optional<ExprId> n;
  for (ExprId f : *m) {
    if (engine::free_of(f, x, pool)) {
      free.push_back(f);
    } else {
      if (n) return std::nullopt;
      n = power(f);
      if (!n) return std::nullopt;
    }
  }
  if (!n) return std::nullopt;
  return std::pair{free.size() == 1 ? free[0] : pool.mul(std::move(free)), *n};
}

SpecialOutcome integrate_special(ExprId f, ExprId x, const ExprPool& pool) {
  budget::poll();
  const ExprId g = simplified(f, pool);
  for (ExprId cand : candidates(g, x, pool))
    if (auto r = verified_candidate(cand, f, x, pool)) return r;
  return std::nullopt;
}

SpecialOutcome integrate_special_further(const integrate::Integrator& in, ExprId f, ExprId x,
                                         const ExprPool& pool) {
  budget::poll();
  const ExprId g = simplified(f, pool);
  for (ExprId cand : shifted_candidates(g, x, pool))
    if (auto r = verified_candidate(cand, f, x, pool)) return r;
  for (ExprId cand : later_candidates(g, x, pool))
    if (auto r = verified_candidate(cand, f, x, pool)) return r;
  if (auto cand = log_times_partial_fractions(in, g, x, pool))
    if (auto r = verified_candidate(*cand, f, x, pool)) return r;
  if (auto r = integrate_polynomial_gaussian(in, g, f, x, pool)) return *r;
  if (auto r = integrate_log_over_x(g, f, x, pool)) return *r;
  return std::nullopt;
}

engine::DerivationOutcome special_function_integral(ExprId f, ExprId x, const ExprPool& pool) {
  auto r = integrate_special(f, x, pool);
  if (!r) return std::nullopt;
  return Derivation{r->first, {RewriteStep{{}, "special_function_integral", f, r->first}}};
}

SpecialOutcome integrate_special_further(ExprId f, ExprId x, const ExprPool& pool) {
  const engine::Driver in;
  return integrate_special_further(in, f, x, pool);
}

engine::DerivationOutcome further_special_function_integral(const integrate::Integrator& in,
                                                            ExprId f, ExprId x,
                                                            const ExprPool& pool) {
  auto r = integrate_special_further(in, f, x, pool);
  if (!r) return std::nullopt;
  return Derivation{r->first, {RewriteStep{{}, "special_function_integral", f, r->first}}};
}

std::vector<std::string> special_functions_used(ExprId e, const ExprPool& pool) {
  static constexpr std::string_view kNames[] = {
      "Ei",   "li",       "Si",       "Ci",    "Shi",       "Chi",       "erf",
      "erfc", "fresnels", "fresnelc", "dilog", "EllipticF", "EllipticE", "EllipticK"};
  std::vector<std::string> out;
  walk::pre_order_operands(pool, e, walk::OperandOrder::FirstFirst, [&](ExprId t) {
    if (auto f = pool.func_view(t)) {
      for (std::string_view n : kNames)
        if (n == f->head.name()) out.emplace_back(n);
    }
    return walk::Next::Into;
  });
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

NamedDerivation annotate_special_functions(Derivation d, const ExprPool& pool) {
  std::vector<std::string> names = special_functions_used(d.value, pool);
  return NamedDerivation{std::move(d), std::move(names)};
}

IntegrateError no_closed_form_error(ExprId f, const ExprPool& pool) {
  return integrate_error::NotImplemented{fmt::format(
      "∫ {} — no closed form over the registered special-function basis", plain_text(pool, f))};
}

}  // namespace vortanix::special

namespace vortanix::engine {
std::expected<special::NamedDerivation, IntegrateError> integrate_naming_special_functions(
    ExprId f, ExprId x, const ExprPool& pool) {
  auto d = integrate(f, x, pool);
  if (!d) return std::unexpected(std::move(d.error()));
  return special::annotate_special_functions(std::move(*d), pool);
}
}  // namespace vortanix::engine
