// The rationalizing substitution u = w^(1/L) and the pieces both
// substitutions share.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/integrate/algebraic/elliptic/legendre.hpp"
#include "core/integrate/algebraic/elliptic/numeric.hpp"
#include "core/integrate/algebraic/elliptic/recognize.hpp"
#include "core/integrate/algebraic/radicals/substitution/substitution.hpp"
#include "core/integrate/exact/ratfn.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/walk.hpp"
#include "core/simplify/simplified.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::subst {
namespace {

// Integrates expressions whose x-dependent radicals share one radicand w, where w is tan, cot,
// tanh or exp of a linear argument. rationalize collects the radicals, takes L as the lcm of their
// indices, rewrites the integrand with w = u^L and requires a rational function of u. The
// integrator and a numerical fit over an ansatz basis each propose an antiderivative in u; the
// proposals are taken back to x and must pass the gate against the original integrand. The
// generator reduction reads the same sampling grid.
bool depends(ExprId e, ExprId x, const ExprPool& pool) { return !expr::is_free_of(pool, e, x); }
using simplify::simplified;

std::optional<std::string_view> one_arg_func(ExprId e, const ExprPool& pool, ExprId& arg) {
  auto f = pool.func_view(e);
  if (!f || f->args.size() != 1) return std::nullopt;
  arg = f->args[0];
  return f->head.name();
}

// The denominator d > 1 of a Rational exponent node.
std::optional<std::uint32_t> radical_index(ExprId q, const ExprPool& pool) {
  const BigRat* r = pool.rational_view(q);
  if (r == nullptr || r->is_integer()) return std::nullopt;
  const BigInt d = r->den();
  if (!d.fits_u32()) return std::nullopt;
  return static_cast<std::uint32_t>(d.to_i64());
}

// Records x-dependent radicals as index and radicand: sqrt(w) gives 2 and w, w^(-5/3) gives 3 and
// w. A recorded radicand is not searched further, and duplicates stay because the caller only
// compares radicands and takes an lcm.
void collect(ExprId e, ExprId x, const ExprPool& pool, std::vector<Radical>& out) {
  ExprId arg = 0;
  if (auto name = one_arg_func(e, pool, arg); name && (*name == "sqrt" || *name == "cbrt")) {
    if (depends(arg, x, pool))
      out.push_back({*name == "sqrt" ? 2u : 3u, arg});
    else
      collect(arg, x, pool, out);
    return;
  }
  if (auto pw = pool.as_pow(e)) {
    auto n = radical_index(pw->second, pool);
    if (n && depends(pw->first, x, pool)) {
      out.push_back({*n, pw->first});
      return;
    }
    collect(pw->first, x, pool, out);
    return;
  }
  if (auto ops = pool.as_add(e)) {
    for (ExprId t : *ops) collect(t, x, pool, out);
  } else if (auto fs = pool.as_mul(e)) {
    for (ExprId t : *fs) collect(t, x, pool, out);
  } else if (auto fn = pool.func_view(e)) {
    for (ExprId t : fn->args) collect(t, x, pool, out);
  }
}

// dw/dx written in u with w = u^L.
std::optional<ExprId> w_prime(std::string_view name, ExprId a, ExprId u, std::uint32_t L,
                              const ExprPool& pool) {
  // Each derivative is a polynomial in w itself, for example a(1 + w^2) for tan, so with w = u^L
  // no other function of x remains. a is the slope of the linear argument.
  const ExprId one = pool.integer(1), m1 = pool.integer(-1);
  const ExprId u2L = pool.pow(u, pool.integer_i64(2 * L));
  if (name == "tan") return pool.mul({a, pool.add({one, u2L})});
  if (name == "cot") return pool.mul({m1, a, pool.add({one, u2L})});
  if (name == "tanh") return pool.mul({a, pool.add({one, pool.mul({m1, u2L})})});
  if (name == "exp") return pool.mul({a, pool.pow(u, pool.integer_i64(L))});
  return std::nullopt;
}

// The last coefficient is the leading one. Dropping negligible ones there makes size minus one the
// degree, and an all-zero polynomial becomes empty.
std::vector<double> trimmed(std::vector<double> p) {
  while (!p.empty() && std::fabs(p.back()) <= 1e-14) p.pop_back();
  return p;
}

}  // namespace

// Built once on first use: 165 ascending points from -6 in steps of 0.0731, a step that misses the
// integers between -6 and 6.
const std::vector<double>& sampling_grid() {
  static const std::vector<double> grid = [] {
    std::vector<double> g;
    for (double v = -6.0; v < 6.0; v += 0.0731) g.push_back(v);
    return g;
  }();
  return grid;
}

gate::GateConfig gate_settings() {
  gate::GateConfig c;
  c.interval_mode = gate::IntervalMode::IfPossible;
  c.enclosure_order = 6;
  c.enclosure_tolerance = 1e-7;
  c.enclosure_subdivisions = 16;
  c.box_budget = 2;
  c.enclosure_precision = 96;
  c.sample_tolerance = 1e-7;
  c.min_samples = 8;
  c.symbolic = true;
  c.egraph = false;
  c.required = gate::VerificationLevel::Sampled;
  return c;
}

gate::Domain with_boxes(gate::Domain domain, std::span<const std::pair<double, double>> intervals) {
  domain.boxes.clear();
  for (auto [lo, hi] : intervals)
    if (std::isfinite(lo) && std::isfinite(hi) && lo < hi) domain.boxes.emplace_back(lo, hi);
  return domain;
}

// Turns stretches of consecutive points where ok holds into at most three intervals, longest
// first. The points must ascend, because a run is described by its first and last accepted point
// only.
std::vector<std::pair<double, double>> run_intervals(std::span<const double> points,
                                                     const std::function<bool(double)>& ok) {
  std::vector<std::pair<double, double>> out;
  std::optional<double> start;
  double last = 0;
  auto close = [&] {
    // Each end is pulled in by 12% of the run, away from where ok failed. A run from 0 to 1
    // becomes 0.12 to 0.88; one shorter than about 0.263 shrinks below 0.2 and is dropped, as is a
    // single point.
    const double d = (last - *start) * 0.12;
    if ((last - d) - (*start + d) > 0.2) out.emplace_back(*start + d, last - d);
    start.reset();
  };
  for (double p : points) {
    if (ok(p)) {
      if (!start) start = p;
      last = p;
    } else if (start) {
      close();
    }
  }
  if (start) close();
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.second - a.first > b.second - b.first;
  });
  if (out.size() > 3) out.resize(3);
  return out;
}

// An even L needs w positive for a real root, so points with w at or below 1e-4 break a run; an
// odd L accepts any finite value, negative ones included.
std::vector<std::pair<double, double>> radicand_intervals(std::span<const double> points, ExprId w,
                                                          ExprId x, std::uint32_t L,
                                                          const ExprPool& pool) {
  return run_intervals(points, [&](double p) {
    auto v = gate::eval_f64(w, x, p, pool);
    return v && std::isfinite(*v) && (L % 2 == 1 || *v > 1e-4);
  });
}

bool contains_root_sum(ExprId e, const ExprPool& pool) {
  if (pool.kind(e) == NodeKind::RootSum) return true;
  for (ExprId c : walk::operands(pool, e))
    if (contains_root_sum(c, pool)) return true;
  return false;
}

std::vector<Radical> collect_radicals(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<Radical> out;
  collect(f, x, pool, out);
  return out;
}

// Rebuilds e with u in place of x, or yields nullopt as soon as one part still needs x. The
// comparison with w comes first because w depends on x and would otherwise be taken apart.
std::optional<ExprId> rewrite_in_u(ExprId e, ExprId x, ExprId w, std::uint32_t L, ExprId u,
                                   const ExprPool& pool) {
  if (e == w) return pool.pow(u, pool.integer_i64(L));
  if (!depends(e, x, pool)) return e;
  if (e == x) return std::nullopt;
  auto each = [&](std::span<const ExprId> ops) -> std::optional<std::vector<ExprId>> {
    std::vector<ExprId> out;
    for (ExprId o : ops) {
      auto r = rewrite_in_u(o, x, w, L, u, pool);
      if (!r) return std::nullopt;
      out.push_back(*r);
    }
    return out;
  };
  if (auto ops = pool.as_add(e)) {
    auto r = each(*ops);
    if (!r) return std::nullopt;
    return pool.add(std::move(*r));
  }
  if (auto ops = pool.as_mul(e)) {
    auto r = each(*ops);
    if (!r) return std::nullopt;
    return pool.mul(std::move(*r));
  }
  if (auto pw = pool.as_pow(e)) {
    auto [b, q] = *pw;
    if (b == w) {
      auto qv = walk::to_exact_rational(pool, q);
      if (!qv || (!pool.integer_view(q) && !pool.rational_view(q))) return std::nullopt;
      // w^q = u^(qL) needs qL integral: with L = 6, w^(3/2) becomes u^9, while w^(1/4) would give
      // the exponent 3/2 and is refused.
      const BigRat ql = *qv * BigRat(BigInt(static_cast<unsigned long>(L)));
      if (!ql.is_integer()) return std::nullopt;
      const BigInt n = ql.num();
      if (!n.fits_i64() || n.to_i64() < INT32_MIN || n.to_i64() > INT32_MAX) return std::nullopt;
      return pool.pow(u, pool.integer_i64(n.to_i64()));
    }
    if (depends(q, x, pool)) return std::nullopt;
    auto rb = rewrite_in_u(b, x, w, L, u, pool);
    if (!rb) return std::nullopt;
    return pool.pow(*rb, q);
  }
  ExprId arg = 0;
  if (auto name = one_arg_func(e, pool, arg); name && arg == w) {
    if (*name == "sqrt" && L % 2 == 0) return pool.pow(u, pool.integer_i64(L / 2));
    if (*name == "cbrt" && L % 3 == 0) return pool.pow(u, pool.integer_i64(L / 3));
  }
  return std::nullopt;
}

// Lists functions whose combinations can form an antiderivative of num/den: powers of u for the
// polynomial part, then logs, arctangents and negative powers built from the numerical roots of
// den. Coefficients run from constant to leading term, and seen goes to constant recognition,
// whose tally ansatz_candidate reads.
std::optional<std::vector<ExprId>> ansatz_basis(std::vector<double> num, std::vector<double> den,
                                                ExprId u, const ExprPool& pool,
                                                elliptic_output::InexactCount* seen) {
  den = trimmed(std::move(den));
  num = trimmed(std::move(num));
  const std::int64_t dd = static_cast<std::int64_t>(den.size()) - 1;
  const std::int64_t dn = std::max<std::int64_t>(0, static_cast<std::int64_t>(num.size()) - 1);
  if (dd < 1 || dd > 8) return std::nullopt;
  auto roots = elliptic_output::poly_roots(den);
  if (!roots) return std::nullopt;
  for (const auto& r : *roots)
    if (!std::isfinite(r.real()) || !std::isfinite(r.imag())) return std::nullopt;
  const elliptic_output::RootSplit split = elliptic_output::split_roots(*roots);
  auto c = [&](double v) { return elliptic_output::recognize_constant(v, pool, seen); };
  std::vector<ExprId> basis;
  // Degree 3 over degree 1 leaves a quadratic quotient, whose integral needs u, u^2 and u^3.
  if (dn >= dd)
    for (std::int64_t k = 1; k <= dn - dd + 1; ++k)
      basis.push_back(pool.pow(u, pool.integer_i64(k)));
  for (std::size_t i = 0; i < split.real.size(); ++i) {
    const double r = split.real[i];
    // m counts the earlier roots within 1e-6 of this one, so a triple root r contributes log(u -
    // r), (u - r)^-1 and (u - r)^-2 in turn.
    std::int64_t m = 0;
    for (std::size_t j = 0; j < i; ++j)
      if (std::fabs(split.real[j] - r) <= 1e-6) ++m;
    const ExprId lin = pool.add({u, c(-r)});
    basis.push_back(m == 0 ? pool.func("log", {lin}) : pool.pow(lin, pool.integer_i64(-m)));
  }
  for (std::size_t i = 0; i < split.pairs.size(); ++i) {
    const auto [re, im] = split.pairs[i];
    if (std::fabs(im) < 1e-9) continue;
    // A conjugate pair gives the real quadratic (u - re)^2 + im^2. For the roots i and -i that is
    // u^2 + 1, with the terms log(u^2 + 1) and atan(u); a repeated pair adds q^-l and u q^-l
    // instead.
    const ExprId q =
        pool.add({pool.pow(u, pool.integer(2)), pool.mul({c(-2 * re), u}), c(re * re + im * im)});
    std::int64_t l = 0;
    for (std::size_t j = 0; j < i; ++j)
      if (std::fabs(split.pairs[j].first - re) <= 1e-6 &&
          std::fabs(split.pairs[j].second - im) <= 1e-6)
        ++l;
    if (l == 0) {
      basis.push_back(pool.func("log", {q}));
      basis.push_back(pool.func("atan", {pool.mul({pool.add({u, c(-re)}), c(1 / im)})}));
    } else {
      const ExprId ql = pool.pow(q, pool.integer_i64(-l));
      basis.push_back(ql);
      basis.push_back(pool.mul({u, ql}));
    }
  }
  if (basis.empty() || basis.size() > 12) return std::nullopt;
  return basis;
}

namespace {

// The ansatz candidate for num/den in u, if the fit succeeds.
std::optional<ExprId> ansatz_candidate(const std::vector<double>& num,
                                       const std::vector<double>& den, ExprId u,
                                       const ExprPool& pool) {
  // One counter serves both the root constants in the basis and the fitted coefficients, so its
  // value is final only after build_combination has run.
  elliptic_output::InexactCount inexact;
  auto basis = ansatz_basis(num, den, u, pool, &inexact);
  if (!basis) return std::nullopt;
  const std::vector<double> d = trimmed(den), n = trimmed(num);
  auto split = elliptic_output::sorted_roots(d);
  double lo = -3.0;
  // With a first listed real root of 1 the samples run from 1.4 to 8.4; without real roots they
  // start at -3. Points where the denominator nearly vanishes are left out, as num/den would swamp
  // the fit there.
  if (split && !split->real.empty()) lo = std::max(-3.0, split->real.front() + 0.4);
  std::vector<double> points;
  for (double p = lo; p < lo + 7; p += 0.0913)
    if (std::fabs(elliptic_output::horner(d, p)) > 0.001) points.push_back(p);
  gate::Target target = [n, d](double p) -> std::optional<double> {
    const double q = elliptic_output::horner(d, p);
    if (std::fabs(q) < 1e-6) return std::nullopt;
    const double v = elliptic_output::horner(n, p) / q;
    if (!std::isfinite(v)) return std::nullopt;
    return v;
  };
  const gate::FitConfig fit{1e-7, 1e-10, 1e-12, 60};
  auto coeffs = gate::fit_coefficients(*basis, u, points, target, fit, pool);
  if (!coeffs) return std::nullopt;
  auto built = gate::build_combination(
      *basis, *coeffs, fit,
      [&inexact](double v, const ExprPool& p) {
        return elliptic_output::recognize_float(v, p, &inexact);
      },
      pool);
  // A root or coefficient left as a rounded double makes the candidate inexact.
  if (inexact.n != 0) return std::nullopt;
  return built;
}

// cbrt(u) as u^(1/3), for the gate only: cbrt is no primitive the
// differentiator or the point evaluator knows, and for u > 0 the two agree.
ExprId cbrt_as_power(ExprId e, const ExprPool& pool) {
  if (auto f = pool.func_view(e)) {
    std::vector<ExprId> args;
    for (ExprId a : f->args) args.push_back(cbrt_as_power(a, pool));
    if (args.size() == 1 && f->head.name() == "cbrt") return pool.pow(args[0], pool.rational(1, 3));
    return pool.func(f->head, std::move(args));
  }
  std::vector<ExprId> children;
  expr::append_all_children(pool, e, children);
  if (children.empty() || !(pool.as_add(e) || pool.as_mul(e) || pool.as_pow(e))) return e;
  for (ExprId& c : children) c = cbrt_as_power(c, pool);
  return expr::with_all_children(pool, e, children);
}

std::vector<double> doubles(const QList& p) {
  std::vector<double> out;
  for (const BigRat& c : p) out.push_back(c.nearest_double());
  return out;
}

AlgebraicRouteOutcome rationalize(const integrate::Integrator& in, ExprId f, ExprId x,
                         const ExprPool& pool) {
  const std::vector<Radical> rs = collect_radicals(f, x, pool);
  if (rs.empty()) return AlgebraicRouteOutcome::decline();
  const ExprId w = rs.front().radicand;
  for (const Radical& r : rs)
    if (r.radicand != w) return AlgebraicRouteOutcome::decline();
  if (poly_rde::from_expr(w, x, pool)) return AlgebraicRouteOutcome::decline();
  std::uint64_t L = 1;
  for (const Radical& r : rs) {
    L = std::lcm(L, std::uint64_t{r.index});
    // Indices 2 and 3 give L = 6, 4 and 6 give 12, and 3 and 5 give 15 and a decline. Testing
    // inside the loop keeps L small before the next lcm, so 64 bits cannot overflow.
    if (L > 12) return AlgebraicRouteOutcome::decline();
  }
  if (L < 2) return AlgebraicRouteOutcome::decline();
  ExprId arg = 0;
  auto name = one_arg_func(w, pool, arg);
  // These are exactly the names w_prime handles, which is why its result can be dereferenced
  // below; a name added here must be added there too.
  if (!name || !(*name == "tanh" || *name == "tan" || *name == "cot" || *name == "exp"))
    return AlgebraicRouteOutcome::decline();
  auto lin = poly_rde::from_expr(arg, x, pool);
  if (!lin || lin->size() != 2 || (*lin)[1].is_zero()) return AlgebraicRouteOutcome::decline();
  const auto L32 = static_cast<std::uint32_t>(L);
  const ExprId u = pool.symbol("$subst_u$", Domain::Real);
  auto r = rewrite_in_u(f, x, w, L32, u, pool);
  if (!r) return AlgebraicRouteOutcome::decline();
  const ExprId a = pool.number((*lin)[1]);
  const ExprId wp = *w_prime(*name, a, u, L32, pool);
  // dx = L u^(L-1) du / w'. For sqrt(tan x), L is 2, the integrand becomes u, w' is 1 + u^4, and h
  // is 2u^2 / (1 + u^4).
  const ExprId h = simplified(
      pool.mul({*r, pool.mul({pool.integer_i64(L32), pool.pow(u, pool.integer_i64(L32 - 1)),
                              pool.pow(wp, pool.integer(-1))})}),
      pool);
  auto rf = RatFn::from_expr(h, u, pool);
  if (!rf) return AlgebraicRouteOutcome::decline();
  const std::vector<double> num = doubles(rf->num), den = doubles(rf->den);
  if (std::all_of(den.begin(), den.end(), [](double c) { return c == 0.0; }))
    return AlgebraicRouteOutcome::decline();

  std::vector<ExprId> candidates;
  {
    // The policy is tied to the lifetime of forbid, so its scope must enclose the integrate call.
    // The result is still searched for a RootSum and not used if it holds one.
    const integrate::RootSumPolicyScope forbid(in, RootSumPolicy::Forbid);
    auto H = in.integrate(h, u, pool);
    // A stop below is the caller's, not a failed attempt: it goes on as
    // budget::Stop.
    if (H && !contains_root_sum(H->value, pool)) candidates.push_back(H->value);
  }
  // The fit runs even if the integrator succeeded, which leaves the gate a second candidate should
  // it reject the first.
  if (auto c = ansatz_candidate(num, den, u, pool)) candidates.push_back(*c);
  if (candidates.empty())
    return AlgebraicRouteOutcome::decline(integrate_error::NotImplemented{fmt::format(
        "rationalizing substitution u^{} = {} produced a rational integrand this engine cannot "
        "integrate",
        L32, ExprDisplay{pool, w}.to_string())});

  const ExprId v = L32 == 2   ? pool.func("sqrt", {w})
                   : L32 == 3 ? pool.func("cbrt", {w})
                              : pool.pow(w, pool.rational(1, static_cast<std::int32_t>(L32)));
  for (ExprId& c : candidates) c = simplified(pool.substitute(c, {{u, v}}), pool);
  gate::Domain domain;
  domain.samples = sampling_grid();
  // Same condition as in radicand_intervals, so sample points and boxes describe the same region.
  // The predicate holds pool by reference and must not outlive it.
  domain.predicate = [w, x, &pool, L32](double t) {
    auto val = gate::eval_f64(w, x, t, pool);
    return val && std::isfinite(*val) && (*val > 1e-4 || L32 % 2 == 1);
  };
  const auto boxes = radicand_intervals(sampling_grid(), w, x, L32, pool);
  domain = with_boxes(std::move(domain), boxes);
  std::vector<ExprId> gated;
  for (ExprId c : candidates) gated.push_back(cbrt_as_power(c, pool));
  auto passed = gate::first_accepted(gated, gate::Integrand{{}, cbrt_as_power(f, pool)}, x, domain,
                                     gate_settings(), pool);
  if (!passed) return AlgebraicRouteOutcome::decline();
  // gated keeps the order and length of candidates, so the position of the accepted power form
  // leads back to the answer with its cbrt intact.
  const auto at = std::find(gated.begin(), gated.end(), passed->second) - gated.begin();
  const ExprId F = candidates[static_cast<std::size_t>(at)];
  return AlgebraicRouteOutcome::answer(Derivation{F, {RewriteStep{{}, "rationalizing_substitution", f, F}}});
}

}  // namespace

AlgebraicRouteOutcome rationalizing_substitution(const integrate::Integrator& in, ExprId f, ExprId x,
                                        const ExprPool& pool) {
  return rationalize(in, f, x, pool);
}

}  // namespace vortanix::subst
