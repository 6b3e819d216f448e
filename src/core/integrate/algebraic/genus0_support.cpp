// Shared pieces of the genus-0 routes.
#include <algorithm>
#include <cmath>
#include <functional>

#include "core/integrate/algebraic/gate/gate.hpp"
#include "core/integrate/algebraic/genus0.hpp"
#include "core/integrate/algebraic/rootsum.hpp"
#include "core/integrate/exact/ratfn.hpp"
#include "core/kernel/walk.hpp"

namespace vortanix::parametrize {

namespace {

// The argument count is checked as well as the name, so callers may read args[0] directly.
bool is_func1(const ExprPool& pool, ExprId e, std::string_view name) {
  auto f = pool.func_view(e);
  return f && f->args.size() == 1 && f->head.name() == name;
}

}  // namespace

// Appends radicals in walk order, duplicates included, and does not look inside a radicand: √(1 +
// √x) reports just the outer root. Only the root index is kept, so x^(3/2) and x^(-1/2) both give
// {2, x}. Functions other than sqrt and cbrt are not entered.
void collect_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<Radical>& out) {
  if (auto a = pool.as_add(e)) {
    for (ExprId o : *a) collect_radicals(o, x, pool, out);
    return;
  }
  if (auto m = pool.as_mul(e)) {
    for (ExprId o : *m) collect_radicals(o, x, pool, out);
    return;
  }
  if (auto p = pool.as_pow(e)) {
    const BigRat* q = pool.rational_view(p->second);
    if (q != nullptr && q->den().fits_i64() && q->den() > BigInt(1) &&
        !expr::is_free_of(pool, p->first, x)) {
      out.push_back({static_cast<std::uint64_t>(q->den().to_i64()), p->first});
      return;
    }
    collect_radicals(p->first, x, pool, out);
    return;
  }
  if (auto f = pool.func_view(e); f && f->args.size() == 1) {
    const std::string_view n = f->head.name();
    if ((n == "sqrt" || n == "cbrt") && !expr::is_free_of(pool, f->args[0], x))
      out.push_back({n == "sqrt" ? 2u : 3u, f->args[0]});
  }
}

// Radicals are the same when index and radicand id both match: √x and x^(3/2) count as one, while
// √x and x^(1/3) are two and give nothing.
std::optional<Radical> single_radical(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<Radical> all;
  collect_radicals(f, x, pool, all);
  std::vector<Radical> distinct;
  for (const Radical& r : all)
    if (std::find(distinct.begin(), distinct.end(), r) == distinct.end()) distinct.push_back(r);
  if (distinct.size() != 1) return std::nullopt;
  return distinct[0];
}

// Compares by cross-multiplication, so neither fraction has to be in lowest terms: 2x/2 matches
// x/1 because 2x·1 = x·2. A constant multiple such as 4x does not match x. A radicand that is not
// a rational function of x is refused.
bool same_radicand(ExprId b, const QList& N, const QList& D, ExprId x, const ExprPool& pool) {
  auto r = RatFn::from_expr(b, x, pool);
  if (!r) return false;
  const QList bn = poly_rde::trim(r->num), bd = poly_rde::trim(r->den);
  if (poly_rde::degree(bn) <= 0 && poly_rde::degree(bd) <= 0) return false;
  return poly_rde::trim(poly_rde::mul(bn, D)) == poly_rde::trim(poly_rde::mul(N, bd));
}

namespace {

// The walk of the substitution walkers: x ↦ X, sums and products term by
// term, a walked base to an integer power through `int_pow`, and every
// radical b^(p/q) (√b and ∛b as p/q = 1/2 and 1/3) through `radical`, which
// maps (b, p, q); nothing at any other node that depends on x.
template <class Radical, class IntPow>
std::optional<ExprId> walk_radicals(ExprId e, ExprId x, ExprId X, const ExprPool& pool,
                                    const Radical& radical, const IntPow& int_pow) {
  auto rec = [&](ExprId c) { return walk_radicals(c, x, X, pool, radical, int_pow); };
  if (e == x) return X;
  if (expr::is_free_of(pool, e, x)) return e;
  if (pool.as_add(e) || pool.as_mul(e)) {
    const bool add = static_cast<bool>(pool.as_add(e));
    std::vector<ExprId> out;
    for (ExprId o : pool.operands(e)) {
      auto r = rec(o);
      // One refused operand refuses the whole expression, since a partial result would mix x with
      // the new variable.
      if (!r) return std::nullopt;
      out.push_back(*r);
    }
    return add ? pool.add(std::move(out)) : pool.mul(std::move(out));
  }
  if (auto p = pool.as_pow(e)) {
    if (auto n = pool.small_integer(p->second)) {
      auto b = rec(p->first);
      if (!b) return std::nullopt;
      return int_pow(*b, *n);
    }
    const BigRat* q = pool.rational_view(p->second);
    if (q == nullptr || !q->num().fits_i64() || !q->den().fits_i64()) return std::nullopt;
    // The base is passed on unwalked, because the callbacks compare it with the radicand while it
    // is still written in x.
    return radical(p->first, q->num().to_i64(), q->den().to_i64());
  }
  if (is_func1(pool, e, "sqrt")) return radical(pool.func_view(e)->args[0], 1, 2);
  if (is_func1(pool, e, "cbrt")) return radical(pool.func_view(e)->args[0], 1, 3);
  return std::nullopt;
}

// 2p/q when q divides 2p.
std::optional<std::int64_t> half_power(std::int64_t p, std::int64_t q) {
  // Turns P^(p/q) into the exponent k of √P: 3/2 gives 6/2 = 3, while 1/3 gives nothing because 3
  // does not divide 2.
  std::int64_t two_p = 0;
  if (__builtin_mul_overflow(p, std::int64_t{2}, &two_p) || q == 0 || two_p % q != 0)
    return std::nullopt;
  return two_p / q;
}

}  // namespace

std::optional<ExprId> substitute_sqrt(ExprId e, ExprId x, const QList& Pnum, ExprId Y, ExprId X,
                                      const ExprPool& pool) {
  const QList one = poly_rde::one();
  auto radical = [&](ExprId u, std::int64_t p, std::int64_t q) -> std::optional<ExprId> {
    auto k = half_power(p, q);
    if (!k || !same_radicand(u, Pnum, one, x, pool)) return std::nullopt;
    return pool.pow(Y, pool.integer_i64(*k));
  };
  auto int_pow = [&](ExprId b, std::int64_t n) { return pool.pow(b, pool.integer_i64(n)); };
  return walk_radicals(e, x, X, pool, radical, int_pow);
}

// Differs from substitute_sqrt in keeping r and W apart: P^(3/2) becomes r^3·W^3. Integer powers
// go through distribute_power for the same reason, so a walked product r·W squared becomes r^2·W^2
// rather than a power of a product.
std::optional<ExprId> substitute_sqrt_split(ExprId e, ExprId x, const QList& Pnum, ExprId r,
                                            ExprId W, ExprId X, const ExprPool& pool) {
  const QList one = poly_rde::one();
  auto radical = [&](ExprId u, std::int64_t p, std::int64_t q) -> std::optional<ExprId> {
    auto k = half_power(p, q);
    if (!k || !same_radicand(u, Pnum, one, x, pool)) return std::nullopt;
    const ExprId kk = pool.integer_i64(*k);
    return pool.mul({pool.pow(r, kk), pool.pow(W, kk)});
  };
  auto int_pow = [&](ExprId b, std::int64_t n) { return distribute_power(b, n, pool); };
  return walk_radicals(e, x, X, pool, radical, int_pow);
}

// Here s stands for the n-th root of N/D. With n = 6 the power 1/2 becomes s^3 and 2/3 becomes
// s^4; with n = 2 the power 1/3 is refused, as s would need a fractional exponent.
std::optional<ExprId> substitute_parameter(ExprId e, ExprId x, const QList& N, const QList& D,
                                           std::uint64_t n, ExprId s, ExprId X,
                                           const ExprPool& pool) {
  // s^(p·n/q) for the radicand's power p/q.
  auto radical = [&](ExprId b, std::int64_t p, std::int64_t q) -> std::optional<ExprId> {
    if (!same_radicand(b, N, D, x, pool)) return std::nullopt;
    if (n > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    std::int64_t pn = 0;
    if (__builtin_mul_overflow(p, static_cast<std::int64_t>(n), &pn) || pn % q != 0)
      return std::nullopt;
    return pool.pow(s, pool.integer_i64(pn / q));
  };
  auto int_pow = [&](ExprId b, std::int64_t k) { return pool.pow(b, pool.integer_i64(k)); };
  return walk_radicals(e, x, X, pool, radical, int_pow);
}

// Spreads an integer power over a product and merges it with inner integer powers: (a·b^2)^3
// becomes a^3·b^6. These rewrites hold because both exponents are integers; an inner fractional
// power stays nested, and a sum is raised as a whole.
ExprId distribute_power(ExprId e, std::int64_t n, const ExprPool& pool) {
  if (n == 1) return e;
  if (auto m = pool.as_mul(e)) {
    std::vector<ExprId> out;
    for (ExprId f : *m) out.push_back(distribute_power(f, n, pool));
    return pool.mul(std::move(out));
  }
  if (auto p = pool.as_pow(e)) {
    if (auto m = pool.small_integer(p->second)) {
      std::int64_t nm = 0;
      // On overflow the exponent is formed as a big integer below, so it stays exact instead of
      // wrapping.
      if (!__builtin_mul_overflow(n, *m, &nm)) return pool.pow(p->first, pool.integer_i64(nm));
      return pool.pow(
          p->first, pool.integer_big(BigInt(static_cast<long>(n)) * BigInt(static_cast<long>(*m))));
    }
  }
  return pool.pow(e, pool.integer_i64(n));
}

// Rewrites cube roots at every depth it can rebuild, exponents included. In eval_f64 a negative
// base to the power 1/3 is NaN, so value_at gives nothing there and such points drop out of the
// scan.
ExprId cbrt_as_power(ExprId e, const ExprPool& pool) {
  auto rec = [&](ExprId c) { return cbrt_as_power(c, pool); };
  if (is_func1(pool, e, "cbrt"))
    return pool.pow(rec(pool.func_view(e)->args[0]), pool.rational(1, 3));
  if (auto p = pool.as_pow(e)) return pool.pow(rec(p->first), rec(p->second));
  if (auto r = genus0::map_operands(e, pool, rec)) return *r;
  return e;
}

namespace {

std::optional<double> value_at(ExprId e, ExprId x, double t, const ExprPool& pool) {
  auto v = gate::eval_f64(e, x, t, pool);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

struct Scan {
  std::vector<double> samples;
  std::vector<std::pair<double, double>> boxes;
};

// Samples and boxes in the longest runs of qualifying grid points (H = 6,
// then 60 unless the first scan gave four samples).
Scan candidate_scan(const std::function<bool(double)>& qualifies) {
  Scan best;
  for (double H : {6.0, 60.0}) {
    // The step is 0.025 for H = 6 and 0.25 for H = 60, so the wider scan is also ten times
    // coarser.
    const double step = (H + H) / 480;
    std::vector<std::vector<double>> runs;
    std::vector<double> run;
    for (int k = 0; k <= 480; ++k) {
      const double t = k * step - H;
      if (qualifies(t)) {
        run.push_back(t);
        continue;
      }
      if (!run.empty()) runs.push_back(std::move(run));
      // A moved-from vector has unspecified contents, so it is cleared before the next run starts.
      run.clear();
    }
    if (!run.empty()) runs.push_back(std::move(run));
    // Stability keeps runs of equal length in left-to-right order, which makes the choice of
    // samples repeatable.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });
    Scan scan;
    int used = 0;
    for (const auto& r : runs) {
      if (used == 3) break;
      if (r.size() < 3) continue;
      ++used;
      const std::size_t len = r.size();
      for (std::size_t i = 1; i <= 4; ++i) {
        // Takes points at one to four fifths of the run, away from its left end. A full run of 481
        // gives indices 96, 192, 288, 384, or -3.6, -1.2, 1.2, 3.6 for H = 6. A run of 3 gives 0,
        // 1, 1, 2, and the repeat is filtered out.
        const double s = r[std::min(len - 1, len * i / 5)];
        const bool near = std::any_of(scan.samples.begin(), scan.samples.end(),
                                      [&](double o) { return std::fabs(o - s) <= 1e-9; });
        if (!near) scan.samples.push_back(s);
      }
      // Cuts a sixth off each end, to keep boxes off the edges where points stop qualifying. A
      // full run for H = 6 gives the box (-4, 4).
      const double lo = r[len / 6], hi = r[len - 1 - len / 6];
      if (hi - lo > 4 * step) scan.boxes.emplace_back(lo, hi);
    }
    // The wide scan replaces the narrow one only if it found more samples.
    if (scan.samples.size() > best.samples.size()) best = std::move(scan);
    if (best.samples.size() >= 4) break;
  }
  return best;
}

}  // namespace

bool verify_candidate(ExprId F, ExprId f, ExprId P, ExprId x, const ExprPool& pool) {
  if (algebraic::contains_placeholder(F, pool)) return false;
  const ExprId F1 = cbrt_as_power(F, pool), f1 = cbrt_as_power(f, pool),
               P1 = cbrt_as_power(P, pool);
  const std::function<bool(double)> qualifies = [f1, P1, x, &pool](double t) {
    auto p = value_at(P1, x, t, pool);
    auto v = value_at(f1, x, t, pool);
    // The margins keep samples away from zeros of P and from poles of f. The same test becomes the
    // domain predicate, so the gate filters points as the scan did.
    return p && *p > 0.001 && v && std::fabs(*v) < 1e6;
  };
  Scan scan = candidate_scan(qualifies);
  // This refusal comes before the gate runs, so a candidate whose P stays at or below 0.001 on
  // both grids fails without a symbolic attempt.
  if (scan.samples.size() < 2) return false;
  gate::Domain domain;
  domain.samples = std::move(scan.samples);
  for (const auto& [lo, hi] : scan.boxes)
    if (hi > lo && std::isfinite(lo) && std::isfinite(hi)) domain.boxes.emplace_back(lo, hi);
  domain.predicate = qualifies;
  // Sampled is the level required, so enclosures could only raise the level
  // reported, which the routes drop; they would cost 30–200 ms a candidate.
  gate::GateConfig config;
  config.interval_mode = gate::IntervalMode::Off;
  config.enclosure_order = 6;
  config.enclosure_tolerance = 1e-7;
  config.enclosure_subdivisions = 16;
  config.box_budget = 2;
  config.enclosure_precision = 96;
  config.sample_tolerance = 1e-7;
  config.min_samples = 2;
  config.symbolic = true;
  config.egraph = false;
  config.required = gate::VerificationLevel::Sampled;
  gate::Integrand integrand;
  // The evaluator stays empty, so the gate evaluates f1 itself, with its cube roots in the same
  // power form as F1.
  integrand.expr = f1;
  return gate::accepts(gate::check(F1, integrand, x, domain, config, pool));
}

}  // namespace vortanix::parametrize
