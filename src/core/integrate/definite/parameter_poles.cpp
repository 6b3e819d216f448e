// The exact check of an integrand with parameters for singularities that
// enter the range for some of their values: the numeric sweeps sample a few
// values only, and a pole at x = c + 5 over [0, 1] (inside for c in
// [-5, -4]) slips between them. Every base of a negative power that depends
// on x and a parameter must be shown zero-free over the range for every value
// the parameter's domain admits, or (linear in x, one parameter) its root
// must be shown to stay outside; powers with a parameter in the exponent and
// functions with real poles are looked at the same way.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/integrate/definite/definite.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"
#include "core/poly/real_roots.hpp"
#include "core/poly/uni_poly.hpp"
#include "core/simplify/simplified.hpp"

namespace vortanix::engine {

// Its own namespace: the folder's files share one translation unit in a
// batched build, and their file-scope helpers have short names too.
namespace parameter_poles {
namespace {

using simplify::simplified;

std::string txt(ExprId e, const ExprPool& pool) { return plain_text(pool, e); }

// The signs a real expression can take, as a set: bits for < 0, = 0, > 0.
// Absent: not known to be real.
using Signs = std::optional<std::uint8_t>;
constexpr std::uint8_t kNeg = 1, kZero = 2, kPos = 4, kAny = 7;

std::uint8_t times(std::uint8_t a, std::uint8_t b) {
  std::uint8_t out = 0;
  if ((a & kZero) || (b & kZero)) out |= kZero;
  if (((a & kPos) && (b & kPos)) || ((a & kNeg) && (b & kNeg))) out |= kPos;
  if (((a & kPos) && (b & kNeg)) || ((a & kNeg) && (b & kPos))) out |= kNeg;
  return out;
}

std::uint8_t plus(std::uint8_t a, std::uint8_t b) {
  if (a == kZero) return b;
  if (b == kZero) return a;
  for (std::uint8_t one : {kPos, kNeg})
    if ((a & ~(one | kZero)) == 0 && (b & ~(one | kZero)) == 0)
      return static_cast<std::uint8_t>(one | ((a & b) & kZero));
  return kAny;
}

// The range of x and the domains of the parameters, as the sign reading sees
// them. The signs of x come from the exact ends (a bound of -10^-400 is -0 as
// a double); the doubles serve the polynomial test below, which keeps a
// margin around them.
struct Region {
  ExprId x;
  double lo, hi;
  int lo_sign, hi_sign;  // of the exact ends, -1 and 1 for infinite ones
  const ExprPool& pool;
  // Each shared node read once.
  mutable walk::Memo<Signs> memo;
};

int sign_at(const UniPoly& p, const BigRat& t) { return p.eval_rational(t).sign(); }

// The signs over [lo, hi] of a polynomial in x with rational coefficients,
// from its real roots: none inside (with a margin for bounds that are
// rounded), the sign at one point of the range.
Signs polynomial_signs(ExprId e, const Region& r) {
  auto P = UniPoly::from_symbolic_rational(e, r.x, r.pool);
  if (!P || P->degree() < 1) return std::nullopt;
  auto roots = real_roots::isolate(P->poly);
  if (!roots || !roots->complete) return kAny;
  const double slack = 1e-9 * (1 + std::max(std::abs(r.lo), std::abs(r.hi)));
  for (const RootInterval& iv : roots->intervals)
    if (!(iv.hi_f64() < r.lo - slack || iv.lo_f64() > r.hi + slack)) return kAny;
  double at = 0;
  if (std::isfinite(r.lo) && std::isfinite(r.hi))
    at = (r.lo + r.hi) / 2;
  else if (std::isfinite(r.lo))
    at = r.lo + 1;
  else if (std::isfinite(r.hi))
    at = r.hi - 1;
  auto t = BigRat::from_double(at);
  if (!t) return kAny;
  const int s = sign_at(*P, *t);
  return s > 0 ? kPos : s < 0 ? kNeg : kAny;
}

Signs signs_of(ExprId e, const Region& r);

Signs sum_signs(std::span<const ExprId> terms, const Region& r) {
  std::uint8_t acc = kZero;
  for (ExprId t : terms) {
    Signs s = signs_of(t, r);
    if (!s) return std::nullopt;
    acc = plus(acc, *s);
  }
  if (acc != kAny) return acc;
  // The terms free of the parameters together, as one polynomial in x
  // (x^2 - 3x + 5 has terms of both signs but none of its values is 0).
  std::vector<ExprId> own, rest;
  for (ExprId t : terms) {
    std::vector<ExprId> ps;
    collect_parameters(t, r.x, r.pool, ps);
    (ps.empty() ? own : rest).push_back(t);
  }
  if (own.size() < 2) return kAny;
  Signs s = polynomial_signs(r.pool.add(own), r);
  if (!s) return kAny;
  acc = *s;
  for (ExprId t : rest) acc = plus(acc, *signs_of(t, r));
  return acc;
}

Signs pow_signs(ExprId base, ExprId exp, const Region& r) {
  Signs b = signs_of(base, r);
  if (!b) return std::nullopt;
  if (auto q = r.pool.as_rational(exp)) {
    if (q->is_integer()) {
      const BigInt n = q->num();
      if (n.is_zero()) return kPos;
      const bool even = mpz_even_p(n.raw()) != 0;
      std::uint8_t s = *b;
      if (even) s = static_cast<std::uint8_t>((s & kZero) | ((s & (kPos | kNeg)) ? kPos : 0));
      if (n.sign() < 0 && (s & kZero)) return std::nullopt;  // 1/0 somewhere
      return s;
    }
    // A fractional power is real where its base is not negative.
    if (*b & kNeg) return std::nullopt;
    if (q->sign() < 0 && (*b & kZero)) return std::nullopt;
    return *b;
  }
  // A positive base to a real power.
  if (*b == kPos && signs_of(exp, r)) return kPos;
  return std::nullopt;
}

Signs func_signs(const view::Func& f, const Region& r) {
  const std::string_view name = f.head.name();
  if (f.args.size() != 1) return std::nullopt;
  Signs a = signs_of(f.args[0], r);
  if (!a) return std::nullopt;
  if (name == "exp" || name == "cosh") return kPos;
  if (name == "sinh" || name == "atan" || name == "tanh" || name == "asinh" || name == "erf")
    return *a;
  if (name == "sin" || name == "cos") return kAny;
  if (name == "sqrt") return (*a & kNeg) ? Signs{} : a;
  return std::nullopt;
}

Signs signs_uncached(ExprId e, const Region& r);

// The signs e takes over x in the range and every parameter value its
// symbol's domain admits; kAny when not narrowed, absent when e may not be
// real (a Complex parameter, a root of a negative number, 1/0).
Signs signs_of(ExprId e, const Region& r) {
  if (auto it = r.memo.find(e); it != r.memo.end()) return it->second;
  budget::poll();
  Signs s = signs_uncached(e, r);
  r.memo.emplace(e, s);
  return s;
}

Signs signs_uncached(ExprId e, const Region& r) {
  const ExprPool& pool = r.pool;
  if (auto q = pool.as_rational(e)) return q->sign() > 0 ? kPos : q->sign() < 0 ? kNeg : kZero;
  if (auto s = pool.symbol_view(e)) {
    if (e == r.x) {
      std::uint8_t out = 0;
      if (r.hi_sign > 0) out |= kPos;
      if (r.lo_sign < 0) out |= kNeg;
      if (r.lo_sign <= 0 && r.hi_sign >= 0) out |= kZero;
      return out;
    }
    if (walk::is_pi_symbol(pool, e)) return kPos;
    switch (s->domain) {
      case Domain::Positive: return kPos;
      case Domain::NonNegative: return static_cast<std::uint8_t>(kPos | kZero);
      case Domain::NonZero: return static_cast<std::uint8_t>(kPos | kNeg);
      case Domain::Complex: return std::nullopt;
      default: return kAny;
    }
  }
  if (auto a = pool.as_add(e)) return sum_signs(std::span<const ExprId>(a->begin(), a->end()), r);
  if (auto m = pool.as_mul(e)) {
    std::uint8_t acc = kPos;
    for (ExprId t : *m) {
      Signs s = signs_of(t, r);
      if (!s) return std::nullopt;
      acc = times(acc, *s);
    }
    return acc;
  }
  if (auto p = pool.as_pow(e)) return pow_signs(p->first, p->second, r);
  if (auto f = pool.func_view(e)) return func_signs(*f, r);
  return std::nullopt;
}

bool zero_free(ExprId e, const Region& r) {
  Signs s = signs_of(e, r);
  return s && !(*s & kZero);
}

// e = p1·x + p0 with p1, p0 free of x; absent when e is not read so.
std::optional<std::pair<ExprId, ExprId>> linear_in(ExprId e, ExprId x, const ExprPool& pool) {
  if (!contains(e, x, pool)) return std::pair{pool.integer(0), e};
  if (e == x) return std::pair{pool.integer(1), pool.integer(0)};
  if (auto a = pool.as_add(e)) {
    std::vector<ExprId> c1, c0;
    for (ExprId t : *a) {
      auto l = linear_in(t, x, pool);
      if (!l) return std::nullopt;
      c1.push_back(l->first);
      c0.push_back(l->second);
    }
    return std::pair{pool.add(std::move(c1)), pool.add(std::move(c0))};
  }
  if (auto m = pool.as_mul(e)) {
    std::vector<ExprId> rest;
    std::optional<std::pair<ExprId, ExprId>> inner;
    for (ExprId f : *m) {
      if (!contains(f, x, pool)) {
        rest.push_back(f);
        continue;
      }
      if (inner) return std::nullopt;
      inner = linear_in(f, x, pool);
      if (!inner) return std::nullopt;
    }
    const ExprId k = rest.empty() ? pool.integer(1) : pool.mul(std::move(rest));
    return std::pair{pool.mul({k, inner->first}), pool.mul({k, inner->second})};
  }
  return std::nullopt;
}

// Whether the domain admits t.
bool admits(Domain d, const BigRat& t) {
  switch (d) {
    case Domain::Positive: return t.sign() > 0;
    case Domain::NonNegative: return t.sign() >= 0;
    case Domain::NonZero: return t.sign() != 0;
    default: return true;
  }
}

// Whether the domain meets a stretch whose right end is at most hi (absent:
// no right end).
bool meets(Domain d, const std::optional<BigRat>& hi) {
  if (d != Domain::Positive && d != Domain::NonNegative) return true;
  return !hi || hi->sign() > 0;
}

// A value of the parameter (of domain d) where g < 0 or h = 0, read off the
// real roots of g and h: g keeps its sign between consecutive roots, and a
// point between two isolating intervals is never a root (their ends are not).
// `certain` when such a value is shown to exist (`at` one, when named);
// otherwise one may exist (a search stopped short, a root not placed on its
// side of 0).
struct Witness {
  bool found = false;
  bool certain = false;
  std::optional<BigRat> at;
};

// With ends widened outward (`exact` false) a root of h (the singularity at
// a widened end) proves nothing, and no value is named.
Witness negative_or_root(const UniPoly& g, const UniPoly& h, Domain d, bool exact) {
  Witness w;
  auto flag = [&](std::optional<BigRat> t, bool certain) {
    if (!w.at && t && exact) w.at = std::move(t);
    w.found = true;
    w.certain = w.certain || certain;
  };
  if (g.is_zero() || h.is_zero()) {
    flag(BigRat(BigInt(1)), true);
    return w;
  }
  // The sign of g on each stretch between its roots, at a point inside.
  auto roots = real_roots::isolate(g.poly);
  if (!roots || !roots->complete) {
    flag(std::nullopt, false);
    return w;
  }
  const auto& ivs = roots->intervals;
  const BigRat one(BigInt(1)), half(BigInt(1), BigInt(2));
  std::vector<std::pair<BigRat, std::optional<BigRat>>> samples;  // (point, right end)
  if (ivs.empty()) {
    samples.emplace_back(one, std::nullopt);
  } else {
    samples.emplace_back(ivs.front().lo - one, ivs.front().hi);
    for (std::size_t i = 0; i + 1 < ivs.size(); ++i) {
      const RootInterval &a = ivs[i], &b = ivs[i + 1];
      BigRat t = !(a.lo == a.hi) ? a.hi : !(b.lo == b.hi) ? b.lo : (a.hi + b.lo) * half;
      samples.emplace_back(std::move(t), b.hi);
    }
    samples.emplace_back(ivs.back().hi + one, std::nullopt);
  }
  for (auto& [t, right] : samples) {
    if (!meets(d, right) || sign_at(g, t) >= 0) continue;
    // A stretch that meets the domain away from its sample is negative
    // there too.
    if (admits(d, t))
      flag(t, true);
    else
      flag(std::nullopt, false);
  }
  // The roots of h in the domain.
  if (h.degree() >= 1) {
    auto zeros = real_roots::isolate(h.poly);
    if (!zeros || !zeros->complete) {
      flag(std::nullopt, false);
      return w;
    }
    for (const RootInterval& iv : zeros->intervals) {
      if (iv.lo == iv.hi) {
        if (admits(d, iv.lo)) flag(iv.lo, exact);
        continue;
      }
      // An irrational root: not 0, and in (0, ∞) at least when lo >= 0.
      if (d == Domain::Positive || d == Domain::NonNegative) {
        if (iv.hi.sign() <= 0) continue;
        if (iv.lo.sign() < 0) {
          flag(std::nullopt, false);
          continue;
        }
      }
      flag(std::nullopt, exact);
    }
  }
  return w;
}

struct Range {
  std::optional<BigRat> lo, hi;  // absent: infinite
  bool exact;                    // both finite ends rational, not widened
};

std::string decimal(const BigRat& q) { return plain_decimal(q.nearest_double()); }

struct Check {
  ExprId x;
  const Range& range;
  const ExprPool& pool;
  std::string interval;

  std::string param_names(ExprId e) const {
    std::vector<ExprId> ps;
    collect_parameters(e, x, pool, ps);
    std::vector<std::string> parts;
    for (ExprId p : ps) parts.push_back(txt(p, pool));
    return fmt::format("{}", fmt::join(parts, ", "));
  }

  std::string refusal(std::string what, ExprId e, std::string where = {}) const {
    const std::string names = param_names(e);
    return fmt::format(
        "improper integral over {}: {} for some values of {}{}; the answer would be returned for "
        "every value of {}, so it is refused rather than stated without the side condition that "
        "keeps the singularity outside {}",
        interval, what, names, where, names, interval);
  }

  // For a base linear in x with one parameter: its root's position over the
  // parameter's domain, exactly. Absent when the question is not read so.
  std::optional<std::optional<std::string>> linear_root(ExprId base) const {
    std::vector<ExprId> ps;
    collect_parameters(base, x, pool, ps);
    if (ps.size() != 1) return std::nullopt;
    const ExprId c = ps[0];
    auto l = linear_in(base, x, pool);
    if (!l) return std::nullopt;
    const auto [p1, p0] = *l;
    auto at = [&](const BigRat& v) { return pool.add({pool.mul({p1, pool.number(v)}), p0}); };
    auto read = [&](ExprId e) {
      return UniPoly::from_symbolic_rational(simplified(e, pool), c, pool);
    };
    // The root lies in the range (or the base is 0 for every x) exactly where
    // g < 0 or h = 0; see each case.
    ExprId g, h;
    const ExprId minus = pool.integer(-1);
    if (range.lo && range.hi) {
      // d(lo)·d(hi) = p1²(lo − r)(hi − r), and p0² where p1 = 0.
      g = h = pool.mul({at(*range.lo), at(*range.hi)});
    } else if (range.lo) {
      // p1·d(lo) = p1²(lo − r) < 0 for r > lo; d(lo) = 0 for r = lo.
      g = pool.mul({p1, at(*range.lo)});
      h = at(*range.lo);
    } else if (range.hi) {
      g = pool.mul({minus, p1, at(*range.hi)});
      h = at(*range.hi);
    } else {
      // On the whole line a root exists wherever p1 ≠ 0.
      g = pool.mul({minus, p1, p1});
      h = pool.integer(1);
    }
    auto G = read(g), H = read(h);
    if (!G || !H) return std::nullopt;
    const Domain d = pool.symbol_view(c)->domain;
    if (d == Domain::Complex) return std::nullopt;
    Witness w = negative_or_root(*G, *H, d, range.exact);
    if (!w.found) return std::optional<std::string>{};
    if (!w.certain)
      return refusal(fmt::format("the denominator factor {} of the integrand may vanish inside "
                                 "the interval",
                                 txt(base, pool)),
                     base);
    std::string where;
    if (w.at) {
      const ExprId cv = pool.number(*w.at);
      const ExprId r = simplified(
          pool.mul({minus, pool.substitute(p0, {{c, cv}}),
                    pool.pow(pool.substitute(p1, {{c, cv}}), minus)}),
          pool);
      auto rv = finite_value(r, pool);
      where = rv ? fmt::format(" (for {} = {} at {} = {})", txt(c, pool), decimal(*w.at),
                               txt(x, pool), plain_decimal(*rv))
                 : fmt::format(" (for {} = {})", txt(c, pool), decimal(*w.at));
    }
    return refusal(fmt::format("the denominator factor {} of the integrand vanishes inside the "
                               "interval",
                               txt(base, pool)),
                   base, where);
  }

  // A base under a negative power: zero-free, or its root kept outside.
  std::optional<std::string> singular_base(ExprId base, const Region& r) const {
    if (zero_free(base, r)) return std::nullopt;
    if (auto lin = linear_root(base)) return *lin;
    return refusal(fmt::format("the denominator factor {} of the integrand may vanish inside "
                               "the interval",
                               txt(base, pool)),
                   base, ", and it was not shown free of zeros there");
  }
};

// Odd functions with a simple zero at 0: fn(λ·u)^j vanishes to order j where
// u does, for every λ.
bool simple_zero_at_zero(std::string_view name) {
  return name == "sin" || name == "sinh" || name == "atan" || name == "asin" || name == "asinh" ||
         name == "tanh" || name == "atanh";
}

// The order to which the factors of f other than base^-k vanish where base
// does, counted from factors fn(λ·base)^j (λ free of x): sin(x − c)/(x − c)
// is bounded for every c.
std::int64_t cancelling_order(std::span<const ExprId> factors, ExprId base, ExprId x,
                              const ExprPool& pool) {
  std::int64_t order = 0;
  for (ExprId fac : factors) {
    ExprId b = fac;
    std::int64_t j = 1;
    if (auto p = pool.as_pow(fac)) {
      const BigInt* n = pool.integer_view(p->second);
      if (n == nullptr || n->sign() <= 0 || !n->fits_i64()) continue;
      b = p->first;
      j = n->to_i64();
    }
    auto f = pool.func_view(b);
    if (!f || f->args.size() != 1 || !simple_zero_at_zero(f->head.name())) continue;
    const ExprId ratio = simplified(pool.mul({f->args[0], pool.pow(base, pool.integer(-1))}), pool);
    if (!contains(ratio, x, pool)) order += j;
  }
  return order;
}

// Functions with poles on the real line.
bool has_real_poles(std::string_view name) {
  return name == "tan" || name == "gamma" || name == "digamma" || name == "trigamma" ||
         name == "polygamma" || name == "EllipticPi";
}

std::optional<std::string> find(ExprId f, ExprId x, ExprId lower, ExprId upper, double lo,
                                double hi, const ExprPool& pool) {
  std::vector<ExprId> params;
  collect_parameters(f, x, pool, params);
  if (params.empty()) return std::nullopt;
  // Without a power, a log (exp(−log u) is u^−1) or a function with poles
  // there is nothing to look at, and nothing is simplified.
  bool candidate = false;
  walk::Memo<char> looked;
  walk::post_order(
      f, looked, [] { budget::poll(); },
      [&](ExprId t, std::vector<ExprId>& next) { expr::append_all_children(pool, t, next); },
      [&](ExprId t) {
        auto fv = pool.func_view(t);
        if (pool.as_pow(t) || (fv && (fv->head.name() == "log" || has_real_poles(fv->head.name()))))
          candidate = true;
        return char{};
      });
  if (!candidate) return std::nullopt;
  const ExprId g = simplified(f, pool);
  // A wider range can only find more: the lower end's lo, the upper's hi.
  const auto lo_end = exact_end(simplified(lower, pool), lo, pool);
  const auto hi_end = exact_end(simplified(upper, pool), hi, pool);
  const Range range{lo_end ? std::optional<BigRat>(lo_end->lo) : std::nullopt,
                    hi_end ? std::optional<BigRat>(hi_end->hi) : std::nullopt,
                    (!lo_end || lo_end->exact) && (!hi_end || hi_end->exact)};
  const Region region{x, lo, hi, range.lo ? range.lo->sign() : -1, range.hi ? range.hi->sign() : 1,
                      pool, {}};
  const Check check{x, range, pool,
                    fmt::format("[{}, {}]", plain_decimal(lo), plain_decimal(hi))};
  auto depends = [&](ExprId e) {
    std::vector<ExprId> ps;
    collect_parameters(e, x, pool, ps);
    return contains(e, x, pool) && !ps.empty();
  };
  std::vector<ExprId> top;
  if (auto m = pool.as_mul(g))
    top.assign(m->begin(), m->end());
  else
    top.push_back(g);

  // Every node once, top-level factors and nested ones alike.
  std::vector<ExprId> nodes;
  walk::Memo<char> seen;
  walk::post_order(
      g, seen, [] { budget::poll(); },
      [&](ExprId t, std::vector<ExprId>& next) { expr::append_all_children(pool, t, next); },
      [&](ExprId t) {
        nodes.push_back(t);
        return char{};
      });
  for (ExprId t : nodes) {
    if (auto fv = pool.func_view(t); fv && has_real_poles(fv->head.name()) && depends(t))
      return check.refusal(fmt::format("the factor {} of the integrand may have a pole inside the "
                                       "interval",
                                       txt(t, pool)),
                           t);
    auto p = pool.as_pow(t);
    if (!p || !contains(p->first, x, pool)) continue;
    const ExprId base = p->first, e = p->second;
    if (auto q = pool.as_rational(e)) {
      if (q->sign() >= 0 || !depends(base)) continue;
      const bool at_top = std::ranges::find(top, t) != top.end();
      // A simple zero under a power above −1 is integrable, when no other
      // factor depends on x.
      const bool alone =
          std::ranges::none_of(top, [&](ExprId o) { return o != t && contains(o, x, pool); });
      if (at_top && alone && *q > BigRat(BigInt(-1)) && linear_in(base, x, pool)) continue;
      if (at_top && q->is_integer() && q->num().fits_i64() && linear_in(base, x, pool) &&
          cancelling_order(top, base, x, pool) >= -q->num().to_i64())
        continue;
      if (auto r = check.singular_base(base, region)) return r;
      continue;
    }
    // A parameter in the exponent: bounded where the base vanishes only for
    // an exponent that is never negative.
    if (contains(e, x, pool) || !depends(t)) continue;
    if (zero_free(base, region)) continue;
    if (Signs s = signs_of(e, region); s && !(*s & kNeg)) continue;
    return check.refusal(fmt::format("the power {} of the integrand may not be integrable where "
                                     "its base {} vanishes in the interval",
                                     txt(t, pool), txt(base, pool)),
                         t);
  }
  return std::nullopt;
}

}  // namespace
}  // namespace parameter_poles

std::optional<std::string> parameter_singularity(ExprId f, ExprId x, ExprId lower, ExprId upper,
                                                 double lo, double hi, const ExprPool& pool) {
  return parameter_poles::find(f, x, lower, upper, lo, hi, pool);
}

}  // namespace vortanix::engine
