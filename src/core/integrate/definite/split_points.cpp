// Where the fundamental theorem must be applied piece by piece: the points
// inside the range where the integrand has an integrable singularity (a
// zero under a fractional negative power, |·| or log), and the points where
// the antiderivative can jump (a pole of an atan's argument, a real point
// where a logarithm inside a RootSum crosses its cut). Each point is found
// by exact real-root isolation and given as an exact expression, so that
// the one-sided limits at it are limits at the true point.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/calculus/root_sum_branch.hpp"
#include "core/integrate/definite/definite.hpp"
#include "core/flint/poly.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/walk.hpp"
#include "core/poly/real_roots.hpp"
#include "core/poly/uni_poly.hpp"
#include "core/simplify/simplified.hpp"
#include "core/validated/interval_eval.hpp"

namespace vortanix::engine {

namespace {

using simplify::simplified;

bool strictly_inside(double r, double lo, double hi) {
  const double tol = 1e-12 * (1 + std::abs(r));
  return r > lo + tol && r < hi - tol;
}

// Whether the value of the constant `form` lies strictly inside the exact
// interval (lo, hi), shown by a 128-bit ball enclosure of it.
bool encloses(const RootInterval& r, ExprId form, const ExprPool& pool) {
  constexpr std::uint32_t kPrec = 128;
  const interval_eval::Context ctx(kPrec);
  auto b = interval_eval::eval(ctx, form, pool);
  if (!b || !b->is_finite()) return false;
  const ArbBall above = ArbBall::sub(*b, ArbBall::from_rational(r.lo, kPrec));
  const ArbBall below = ArbBall::sub(ArbBall::from_rational(r.hi, kPrec), *b);
  return above.is_finite() && below.is_finite() && above.lo().sign() > 0 && below.lo().sign() > 0;
}

// The sign of the constant e, when a 128-bit ball of it excludes 0.
std::optional<int> ball_sign(ExprId e, const ExprPool& pool) {
  const interval_eval::Context ctx(128);
  auto b = interval_eval::eval(ctx, e, pool);
  if (!b || !b->is_finite() || b->contains_zero()) return std::nullopt;
  return b->lo().sign() > 0 ? 1 : -1;
}

// The terms of an Add (or e alone) and the factors of a Mul (or e alone).
std::vector<ExprId> terms_of(ExprId e, const ExprPool& pool) {
  if (auto a = pool.as_add(e)) return {a->begin(), a->end()};
  return {e};
}
std::vector<ExprId> factors_of(ExprId e, const ExprPool& pool) {
  if (auto m = pool.as_mul(e)) return {m->begin(), m->end()};
  return {e};
}

// The real roots of an irreducible integer polynomial (constant term
// first) in closed form, with their values: a binomial a·x^n + c, a cubic
// with one real root (Cardano's form) or with three (the trigonometric
// form), a quartic (biquadratic after a shift, reciprocal, or by
// Ferrari's resolvent). Nothing for another
// polynomial, or when a value is not finite.
std::optional<std::vector<SplitPoint>> real_root_forms(const std::vector<BigInt>& c,
                                                       const ExprPool& pool) {
  const std::size_t n = c.size() - 1;
  std::vector<ExprId> forms;
  auto rat = [&](const BigRat& q) { return pool.number(q); };
  auto root_of = [&](ExprId base, std::int64_t k) { return pool.pow(base, pool.rational(1, k)); };
  const bool binomial = std::all_of(c.begin() + 1, c.end() - 1, [](const BigInt& v) { return v.is_zero(); });
  if (binomial && n >= 1) {
    const BigRat t = -BigRat(c[0], c[n]);
    const BigRat abs_t = t.sign() < 0 ? -t : t;
    const ExprId r = root_of(rat(abs_t), static_cast<std::int64_t>(n));
    if (n % 2 == 1) {
      forms.push_back(t.sign() < 0 ? pool.mul({pool.integer(-1), r}) : r);
    } else if (t.sign() > 0) {
      forms.push_back(r);
      forms.push_back(pool.mul({pool.integer(-1), r}));
    }
  } else if (n == 3) {
    const BigRat a(c[3]), b(c[2]), cc(c[1]), d(c[0]);
    const BigRat three(BigInt(3)), two(BigInt(2));
    // x = t − b/(3a), t³ + p·t + q = 0
    const BigRat p = (three * a * cc - b * b) / (three * a * a);
    const BigRat q = (two * b * b * b - BigRat(BigInt(9)) * a * b * cc + BigRat(BigInt(27)) * a * a * d) /
                     (BigRat(BigInt(27)) * a * a * a);
    const BigRat shift = -b / (three * a);
    const BigRat Q = q * q / BigRat(BigInt(4)) + p * p * p / BigRat(BigInt(27));
    if (p.is_zero()) {
      // A shifted binomial t³ = −q: its one real root.
      if (q.is_zero()) return std::nullopt;
      const BigRat t = -q;
      const ExprId r = root_sum_branch::rational_radical(pool, t.sign() < 0 ? -t : t, 3);
      forms.push_back(pool.add({rat(shift), t.sign() < 0 ? pool.mul({pool.integer(-1), r}) : r}));
    } else if (Q.sign() > 0) {
      // One real root: ∛(−q/2 + √Q) + ∛(−q/2 − √Q), each cube root real.
      std::vector<ExprId> parts{rat(shift)};
      for (int s : {1, -1}) {
        const ExprId u = pool.add({rat(-q / two), pool.mul({pool.integer(s), root_of(rat(Q), 2)})});
        auto uv = finite_value(u, pool);
        if (!uv || std::abs(*uv) <= 1e-12 * (1 + std::abs(q.to_double()))) return std::nullopt;
        parts.push_back(*uv > 0 ? root_of(u, 3)
                                : pool.mul({pool.integer(-1), root_of(pool.mul({pool.integer(-1), u}), 3)}));
      }
      forms.push_back(pool.add(std::move(parts)));
    } else if (Q.sign() < 0) {
      // Three real roots (then p < 0): t_k = 2·√(−p/3)·cos(θ/3 − 2πk/3),
      // θ = acos((3q/(2p))·√(−3/p)) ∈ (0, π), k = 0, 1, 2.
      const ExprId pi = walk::pi(pool);
      const ExprId m = root_sum_branch::rational_radical(pool, -p / three, 2);
      const ExprId r3p = root_sum_branch::rational_radical(pool, -three / p, 2);
      const BigRat c0 = three * q / (two * p);
      ExprId theta = pool.func("acos", {pool.mul({rat(c0), r3p})});
      // acos of 0 and ±1/2 as the multiples of π they are.
      if (auto s3 = pool.as_rational(r3p)) {
        const BigRat arg = c0 * *s3;
        const BigRat half(BigInt(1), BigInt(2));
        if (arg.is_zero()) theta = pool.mul({pool.rational(1, 2), pi});
        if (arg == half) theta = pool.mul({pool.rational(1, 3), pi});
        if (arg == -half) theta = pool.mul({pool.rational(2, 3), pi});
      }
      const ExprId third = pool.mul({pool.rational(1, 3), theta});
      for (std::int64_t k = 0; k < 3; ++k) {
        const ExprId angle =
            k == 0 ? third : pool.add({third, pool.mul({pool.rational(-2 * k, 3), pi})});
        forms.push_back(pool.add({rat(shift), pool.mul({pool.integer(2), m, pool.func("cos", {angle})})}));
      }
    } else {
      return std::nullopt;  // a double root: not square-free
    }
  } else if (n == 4) {
    // Monic, then x = s + h with h = −b3/4 to remove the cubic term.
    std::vector<BigRat> b;
    for (const BigInt& v : c) b.push_back(BigRat(v) / BigRat(c[4]));
    const BigRat h = -b[3] / BigRat(BigInt(4));
    static constexpr int kBinom[5][5] = {{1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {1, 2, 1, 0, 0},
                                         {1, 3, 3, 1, 0}, {1, 4, 6, 4, 1}};
    std::vector<BigRat> e(5);
    for (int j = 0; j <= 4; ++j)
      for (int k = j; k <= 4; ++k) {
        BigRat hp(BigInt(1));
        for (int i = 0; i < k - j; ++i) hp *= h;
        e[j] += b[k] * BigRat(BigInt(kBinom[k][j])) * hp;
      }
    const ExprId half = pool.rational(1, 2);
    // The real square roots ±√z of the constant z > 0, shifted by `by`;
    // nothing when the sign of z is not decided.
    auto both_roots = [&](ExprId z, ExprId by) -> bool {
      auto sz = ball_sign(z, pool);
      if (!sz) return false;
      if (*sz < 0) return true;
      const ExprId r = root_of(z, 2);
      forms.push_back(pool.add({by, r}));
      forms.push_back(pool.add({by, pool.mul({pool.integer(-1), r})}));
      return true;
    };
    if (e[1].is_zero()) {
      // s⁴ + e2·s² + e0: s² = z = (−e2 ± √D)/2, real roots where z > 0.
      const BigRat D = e[2] * e[2] - BigRat(BigInt(4)) * e[0];
      if (D.sign() <= 0) return std::nullopt;
      for (int sgn : {1, -1}) {
        const ExprId z =
            pool.mul({half, pool.add({rat(-e[2]), pool.mul({pool.integer(sgn), root_of(rat(D), 2)})})});
        if (!both_roots(z, rat(h))) return std::nullopt;
      }
    } else if (!b[3].is_zero() && b[0] == (b[1] / b[3]) * (b[1] / b[3])) {
      // Reciprocal: g/x² = w² + b3·w + b2 − 2λ with w = x + λ/x, λ = b1/b3;
      // then x = (w ± √(w² − 4λ))/2 for each real w.
      const BigRat lambda = b[1] / b[3];
      const BigRat Dw = b[3] * b[3] - BigRat(BigInt(4)) * (b[2] - BigRat(BigInt(2)) * lambda);
      if (Dw.sign() <= 0) return std::nullopt;
      for (int sgn : {1, -1}) {
        const ExprId w =
            pool.mul({half, pool.add({rat(-b[3]), pool.mul({pool.integer(sgn), root_of(rat(Dw), 2)})})});
        const ExprId inside =
            pool.add({pool.pow(w, pool.integer(2)), rat(BigRat(BigInt(-4)) * lambda)});
        auto si = ball_sign(inside, pool);
        if (!si) return std::nullopt;
        if (*si < 0) continue;
        const ExprId r = pool.mul({half, root_of(inside, 2)});
        const ExprId mid = pool.mul({half, w});
        forms.push_back(pool.add({mid, r}));
        forms.push_back(pool.add({mid, pool.mul({pool.integer(-1), r})}));
      }
    } else {
      // Ferrari: s⁴ + P·s² + Q·s + R = (s² + P/2 + m)² − 2m·(s − Q/(4m))²
      // for a root m > 0 of 8m³ + 8P·m² + (2P² − 8R)·m − Q² (one exists:
      // the cubic is −Q² < 0 at 0). With u = √(2m) the roots are
      // s = (ε·u ± √(−2P − 2m − ε·2Q/u))/2, ε = ±1, real where the radicand
      // is positive.
      const BigRat P = e[2], Qc = e[1], R = e[0];
      std::vector<BigRat> res{-Qc * Qc, BigRat(BigInt(2)) * P * P - BigRat(BigInt(8)) * R,
                              BigRat(BigInt(8)) * P, BigRat(BigInt(8))};
      BigInt den(1);
      for (const BigRat& v : res) {
        BigInt g;
        mpz_lcm(g.raw(), den.raw(), v.den().raw());
        den = g;
      }
      std::vector<BigInt> ires;
      for (const BigRat& v : res) ires.push_back((v * BigRat(den)).num());
      auto rfac = UniPoly{FlintPoly::from_integers(ires), ExprId{}}.factor_z();
      if (!rfac) return std::nullopt;
      std::optional<ExprId> m;
      for (const auto& [g, mult] : rfac->factors) {
        (void)mult;
        if (m || g.degree() < 1) continue;
        const std::vector<BigInt> gc = g.coefficients();
        std::vector<ExprId> cands;
        if (g.degree() == 1) {
          cands.push_back(rat(-BigRat(gc[0], gc[1])));
        } else if (g.degree() == 2) {
          const BigInt disc = gc[1] * gc[1] - BigInt(4) * gc[2] * gc[0];
          if (disc.sign() < 0) continue;
          for (int sgn : {1, -1})
            cands.push_back(pool.mul({pool.add({rat(BigRat(-gc[1])), pool.mul({pool.integer(sgn),
                                                                              root_of(pool.integer_big(disc), 2)})}),
                                      rat(BigRat(BigInt(1), BigInt(2) * gc[2]))}));
        } else {
          auto cubic = real_root_forms(gc, pool);
          if (!cubic) continue;
          for (const SplitPoint& sp : *cubic) cands.push_back(sp.at);
        }
        for (ExprId cand : cands)
          if (auto sg = ball_sign(cand, pool); sg && *sg > 0) {
            m = simplified(cand, pool);
            break;
          }
      }
      if (!m) return std::nullopt;
      const ExprId u = root_of(pool.mul({pool.integer(2), *m}), 2);
      for (int eps : {1, -1}) {
        const ExprId inside = pool.add({rat(BigRat(BigInt(-2)) * P), pool.mul({pool.integer(-2), *m}),
                                        pool.mul({rat(BigRat(BigInt(-2 * eps)) * Qc),
                                                  pool.pow(u, pool.integer(-1))})});
        auto si = ball_sign(inside, pool);
        if (!si) return std::nullopt;
        if (*si < 0) continue;
        const ExprId w = root_of(inside, 2);
        for (int sgn : {1, -1})
          forms.push_back(pool.add({rat(h), pool.mul({half, pool.add({pool.mul({pool.integer(eps), u}),
                                                                      pool.mul({pool.integer(sgn), w})})})}));
      }
    }
  } else {
    return std::nullopt;
  }
  std::vector<SplitPoint> out;
  for (ExprId f : forms) {
    const ExprId at = simplified(f, pool);
    auto v = finite_value(at, pool);
    if (!v) return std::nullopt;
    // The form against the polynomial: a slip is a refusal.
    double acc = 0, scale = 0;
    for (std::size_t i = n + 1; i-- > 0;) {
      acc = acc * *v + c[i].to_double();
      scale = scale * std::abs(*v) + std::abs(c[i].to_double());
    }
    if (!(std::abs(acc) <= 1e-9 * (1 + scale))) return std::nullopt;
    out.push_back({at, *v});
  }
  return out;
}

// The real zeros of a polynomial with rational coefficients inside (lo, hi):
// exact for factors of degree 1 and 2, binomials, cubics and quartics;
// nothing when
// another factor has a zero there (it has no closed form here).
std::optional<std::vector<SplitPoint>> polynomial_zeros(const UniPoly& U, double lo, double hi,
                                                        const ExprPool& pool) {
  std::vector<SplitPoint> out;
  if (U.degree() < 1) return out;
  auto fac = U.factor_z();
  if (!fac) return std::nullopt;
  for (const auto& [g, mult] : fac->factors) {
    (void)mult;
    const std::int64_t d = g.degree();
    if (d < 1) continue;
    const std::vector<BigInt> c = g.coefficients();
    if (d == 1) {
      const BigRat r = -BigRat(c[0], c[1]);
      const double v = r.to_double();
      if (strictly_inside(v, lo, hi)) out.push_back({pool.number(r), v});
      continue;
    }
    if (d == 2) {
      const BigInt disc = c[1] * c[1] - BigInt(4) * c[2] * c[0];
      if (disc.sign() <= 0) continue;
      const double a = c[2].to_double(), b = c[1].to_double(), sd = std::sqrt(disc.to_double());
      for (int s : {-1, 1}) {
        const double v = (-b + s * sd) / (2 * a);
        if (!strictly_inside(v, lo, hi)) continue;
        const ExprId root = pool.pow(pool.integer_big(disc), pool.rational(1, 2));
        const ExprId num = pool.add({pool.integer_big(-c[1]), pool.mul({pool.integer(s), root})});
        const ExprId at = simplified(pool.mul({num, pool.number(BigRat(BigInt(1), BigInt(2) * c[2]))}), pool);
        out.push_back({at, v});
      }
      continue;
    }
    auto roots = real_roots::isolate(g.poly);
    if (!roots || !roots->complete) return std::nullopt;
    if (std::ranges::none_of(roots->intervals, [&](const RootInterval& r) {
          return r.hi_f64() > lo && r.lo_f64() < hi;
        }))
      continue;
    // Each real root by radicals, matched to the isolating interval its
    // value lies in (the intervals are exact and disjoint); nothing when a
    // root has no form here or a value does not fall clearly inside one.
    auto forms = real_root_forms(c, pool);
    if (!forms || forms->size() != roots->intervals.size()) return std::nullopt;
    std::vector<bool> taken(forms->size(), false);
    for (const RootInterval& r : roots->intervals) {
      std::optional<std::size_t> match;
      for (std::size_t i = 0; i < forms->size(); ++i) {
        if (taken[i] || !encloses(r, (*forms)[i].at, pool)) continue;
        if (match) return std::nullopt;
        match = i;
      }
      if (!match) return std::nullopt;
      taken[*match] = true;
      if (strictly_inside((*forms)[*match].value, lo, hi)) out.push_back((*forms)[*match]);
    }
  }
  return out;
}

// The real zeros inside (lo, hi) of u: a polynomial with rational
// coefficients, or c0 + c1·x^k with c0, c1 free of x and k a fraction
// (what the substitutions t = x^(1/q) leave). Nothing when u has another
// shape or a zero cannot be given exactly.
std::optional<std::vector<SplitPoint>> zeros_inside(ExprId u, ExprId x, double lo, double hi,
                                                    const ExprPool& pool) {
  if (!contains(u, x, pool)) return std::vector<SplitPoint>{};
  if (auto U = UniPoly::from_symbolic_rational(u, x, pool); U && U->var == x)
    return polynomial_zeros(*U, lo, hi, pool);
  std::vector<ExprId> free;
  std::optional<std::pair<ExprId, BigRat>> term;  // c1, k
  for (ExprId t : terms_of(u, pool)) {
    if (!contains(t, x, pool)) {
      free.push_back(t);
      continue;
    }
    if (term) return std::nullopt;
    std::vector<ExprId> coeff;
    std::optional<BigRat> k;
    for (ExprId f : factors_of(t, pool)) {
      if (!contains(f, x, pool)) {
        coeff.push_back(f);
        continue;
      }
      auto p = pool.as_pow(f);
      auto q = p && p->first == x ? pool.as_rational(p->second) : std::nullopt;
      if (k || !q || q->is_zero()) return std::nullopt;
      k = *q;
    }
    if (!k) return std::nullopt;
    term = std::pair{coeff.empty() ? pool.integer(1) : pool.mul(std::move(coeff)), *k};
  }
  if (!term) return std::vector<SplitPoint>{};
  const ExprId c0 = free.empty() ? pool.integer(0) : pool.add(std::move(free));
  const ExprId t0 =
      simplified(pool.mul({pool.integer(-1), c0, pool.pow(term->first, pool.integer(-1))}), pool);
  auto tv = finite_value(t0, pool);
  std::vector<SplitPoint> out;
  // x^k = t0 with x > 0 (the principal power is real only there).
  if (!tv || !(*tv > 0)) return out;
  const BigRat inv = BigRat(BigInt(1)) / term->second;
  const ExprId at = simplified(pool.pow(t0, pool.number(inv)), pool);
  auto v = finite_value(at, pool);
  if (!v) return std::nullopt;
  if (strictly_inside(*v, lo, hi)) out.push_back({at, *v});
  return out;
}

// |u|, √u, u^k with k > 0: the zeros of u.
ExprId strip_to_base(ExprId u, const ExprPool& pool) {
  for (;;) {
    if (auto a = pool.func_view(u);
        a && (a->head.name() == "abs" || a->head.name() == "sqrt") && a->args.size() == 1) {
      u = a->args[0];
      continue;
    }
    if (auto in = pool.as_pow(u)) {
      auto k = pool.as_rational(in->second);
      if (k && k->sign() > 0) {
        u = in->first;
        continue;
      }
    }
    return u;
  }
}

void add_points(std::vector<SplitPoint>& out, const std::vector<SplitPoint>& more) {
  for (const SplitPoint& p : more)
    if (std::ranges::none_of(out, [&](const SplitPoint& q) {
          return std::abs(q.value - p.value) <= 1e-12 * (1 + std::abs(p.value));
        }))
      out.push_back(p);
}

void sort_points(std::vector<SplitPoint>& v) {
  std::ranges::sort(v, [](const SplitPoint& a, const SplitPoint& b) { return a.value < b.value; });
}

// w = a·x + b with a rational and b = b0 + b1·π (b0, b1 rational).
struct LinearArgument {
  BigRat a, b0, b1;
};
// Adds scale·w to out; false when w is not of that shape. A product of a
// rational and a sum, (a·x + b)·(1/2) as the half-angle form writes it, is
// read through.
bool add_linear(ExprId w, ExprId x, const BigRat& scale, const ExprPool& pool, LinearArgument& out,
                int depth) {
  for (ExprId term : terms_of(w, pool)) {
    BigRat c = scale;
    int xs = 0, pis = 0;
    std::optional<ExprId> sum;
    for (ExprId fac : factors_of(term, pool)) {
      if (fac == x) {
        ++xs;
      } else if (walk::is_pi_symbol(pool, fac)) {
        ++pis;
      } else if (auto q = pool.as_rational(fac)) {
        c = c * *q;
      } else if (pool.as_add(fac) && !sum && depth < 4) {
        sum = fac;
      } else {
        return false;
      }
    }
    if (sum) {
      if (xs + pis > 0 || !add_linear(*sum, x, c, pool, out, depth + 1)) return false;
      continue;
    }
    if (xs + pis > 1) return false;
    BigRat& slot = xs ? out.a : pis ? out.b1 : out.b0;
    slot = slot + c;
  }
  return true;
}
std::optional<LinearArgument> linear_argument(ExprId w, ExprId x, const ExprPool& pool) {
  LinearArgument out{BigRat(0), BigRat(0), BigRat(0)};
  if (!add_linear(w, x, BigRat(1), pool, out, 0) || out.a.is_zero()) return std::nullopt;
  return out;
}

// The poles inside (lo, hi) of tan, sec (where the argument is an odd
// multiple of π/2) and cot, csc (a multiple of π) of an argument linear in x,
// each as ((k + s − b1)/a)·π − b0/a; nothing past a few dozen of them.
void trig_poles(ExprId u, ExprId x, double lo, double hi, const ExprPool& pool,
                std::vector<SplitPoint>& out) {
  constexpr double kMaxPoles = 64;
  walk::pre_order_operands(pool, u, walk::OperandOrder::FirstFirst, [&](ExprId t) {
    auto fn = pool.func_view(t);
    if (!fn || fn->args.size() != 1) return walk::Next::Into;
    const std::string_view name = fn->head.name();
    const bool half = name == "tan" || name == "sec";
    if (!half && name != "cot" && name != "csc") return walk::Next::Into;
    auto lin = linear_argument(fn->args[0], x, pool);
    if (!lin) return walk::Next::Into;
    // x = ((k + s − b1)·π − b0)/a, s = 1/2 or 0
    const BigRat s = half ? BigRat(BigInt(1), BigInt(2)) : BigRat(0);
    const double a = lin->a.to_double(), b0 = lin->b0.to_double(), b1 = lin->b1.to_double();
    const double sd = half ? 0.5 : 0.0;
    // a·v + b0 + b1·π = (k + s)·π
    auto k_at = [&](double v) { return (a * v + b0) / M_PI + b1 - sd; };
    double k_lo = k_at(lo), k_hi = k_at(hi);
    if (k_lo > k_hi) std::swap(k_lo, k_hi);
    if (!std::isfinite(k_lo) || !std::isfinite(k_hi) || k_hi - k_lo > kMaxPoles)
      return walk::Next::Into;
    std::vector<SplitPoint> found;
    for (double k = std::ceil(k_lo); k <= std::floor(k_hi); ++k) {
      const BigRat kk(BigInt(static_cast<long>(k)));
      const BigRat c1 = (kk + s - lin->b1) / lin->a, c0 = -lin->b0 / lin->a;
      const double v = c1.to_double() * M_PI + c0.to_double();
      if (!strictly_inside(v, lo, hi)) continue;
      std::vector<ExprId> parts;
      if (c1 == BigRat(BigInt(1)))
        parts.push_back(walk::pi(pool));
      else if (!c1.is_zero())
        parts.push_back(pool.mul({pool.number(c1), walk::pi(pool)}));
      if (!c0.is_zero()) parts.push_back(pool.number(c0));
      const ExprId at = parts.empty() ? pool.integer(0)
                        : parts.size() == 1 ? parts[0]
                                            : pool.add(std::move(parts));
      found.push_back({at, v});
    }
    add_points(out, found);
    return walk::Next::Into;
  });
}

}  // namespace

std::vector<SplitPoint> singular_points(ExprId f, ExprId x, double lo, double hi,
                                        const ExprPool& pool) {
  std::vector<SplitPoint> out;
  walk::pre_order_operands(pool, f, walk::OperandOrder::FirstFirst, [&](ExprId t) {
    std::optional<ExprId> base;
    if (auto p = pool.as_pow(t)) {
      auto q = pool.as_rational(p->second);
      if (q && q->sign() < 0) {
        const ExprId u = strip_to_base(p->first, pool);
        // A polynomial to a negative integer power is a pole: not split.
        if (!(u == p->first && q->is_integer())) base = u;
      }
    } else if (auto fn = pool.func_view(t); fn && fn->head.name() == "log" && fn->args.size() == 1) {
      base = strip_to_base(fn->args[0], pool);
    }
    if (base)
      if (auto z = zeros_inside(*base, x, lo, hi, pool)) add_points(out, *z);
    return walk::Next::Into;
  });
  sort_points(out);
  return out;
}

std::vector<SplitPoint> jump_points(ExprId F, ExprId x, double lo, double hi,
                                    const ExprPool& pool) {
  std::vector<SplitPoint> out;
  // The poles of an atan's argument: the zeros of the bases of its negative
  // powers.
  auto argument_poles = [&](ExprId u) {
    walk::pre_order_operands(pool, u, walk::OperandOrder::FirstFirst, [&](ExprId t) {
      if (auto p = pool.as_pow(t); p && contains(p->first, x, pool))
        if (auto q = pool.as_rational(p->second); q && q->sign() < 0)
          if (auto z = zeros_inside(strip_to_base(p->first, pool), x, lo, hi, pool))
            add_points(out, *z);
      return walk::Next::Into;
    });
  };
  walk::pre_order_operands(pool, F, walk::OperandOrder::FirstFirst, [&](ExprId t) {
    if (auto fn = pool.func_view(t); fn && fn->head.name() == "atan" && fn->args.size() == 1) {
      argument_poles(fn->args[0]);
      trig_poles(fn->args[0], x, lo, hi, pool, out);
    }
    if (auto rs = pool.root_sum_view(t)) {
      // log(A0(x) + r·A1(x)) at a root r off the real line: Im A = Im(r)·A1,
      // so the argument meets the real axis (and may cross the cut) only
      // where A1 vanishes.
      const ExprId r = rs->var;
      walk::pre_order_operands(pool, rs->body, walk::OperandOrder::FirstFirst, [&](ExprId s) {
        auto lg = pool.func_view(s);
        if (!lg || lg->head.name() != "log" || lg->args.size() != 1) return walk::Next::Into;
        std::vector<ExprId> a1;
        for (ExprId term : terms_of(lg->args[0], pool)) {
          if (!contains(term, r, pool)) continue;
          std::vector<ExprId> rest;
          int seen = 0;
          for (ExprId fac : factors_of(term, pool)) {
            if (fac == r) {
              ++seen;
              continue;
            }
            if (contains(fac, r, pool)) seen = 2;
            rest.push_back(fac);
          }
          if (seen != 1) return walk::Next::Over;
          a1.push_back(rest.empty() ? pool.integer(1) : pool.mul(std::move(rest)));
        }
        if (!a1.empty())
          if (auto z = zeros_inside(simplified(pool.add(std::move(a1)), pool), x, lo, hi, pool))
            add_points(out, *z);
        return walk::Next::Over;
      });
      argument_poles(rs->body);
    }
    return walk::Next::Into;
  });
  sort_points(out);
  return out;
}

}  // namespace vortanix::engine
