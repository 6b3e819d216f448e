#include "core/solver/homotopy/homotopy.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <set>
#include <string>

#include "core/budget/budget.hpp"
#include "core/poly/groebner/groebner.hpp"
#include "core/solver/homotopy/dense.hpp"
#include "core/poly/groebner/gb_read.hpp"

namespace vortanix::homotopy {

namespace {

using Error = HomotopyOpError;

// A path abandoned with a coordinate beyond this is taken to run off to a
// solution at infinity (a deficient system); below it, it is a lost solution.
constexpr double kDivergedBound = 1e5;

double residual(std::span<const Complex> v) {
  double m = 0.0;
  for (const Complex& z : v) {
    const double a = std::hypot(z.real(), z.imag());
    if (a > m) m = a;
  }
  return m;
}

double max_modulus(std::span<const Complex> x) {
  double m = 0.0;
  for (const Complex& z : x) m = std::max(m, std::abs(z));
  return m;
}

struct Tracker {
  const DSystem& sys;
  std::span<const std::uint32_t> d;
  Complex gamma;
  HomotopyOpts opts;
  std::uint64_t corrector_iters = opts.max_newton_iters;

  CVec h(std::span<const Complex> x, double t) const {
    CVec out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      const Complex start = start_value(x[i], d[i]);
      out[i] = cmul(Complex{1.0 - t, 0.0}, cmul(gamma, start)) + t * sys.f[i].eval(x);
    }
    return out;
  }
  CMat jac(std::span<const Complex> x, double t) const {
    const std::size_t n = x.size();
    CMat m(n, CVec(n));
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) m[i][j] = t * sys.jac[i][j].eval(x);
      m[i][i] += (1.0 - t) * cmul(gamma, start_derivative(x[i], d[i]));
    }
    return m;
  }
  CVec dh_dt(std::span<const Complex> x) const {
    CVec out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      out[i] = sys.f[i].eval(x) - cmul(gamma, start_value(x[i], d[i]));
    }
    return out;
  }

  std::optional<CVec> correct(CVec y, double t1) const {
    for (std::uint64_t it = 0; it < corrector_iters; ++it) {
      CVec hv = h(y, t1);
      const double r = residual(hv);
      if (r < opts.corrector_tol) return y;
      for (Complex& v : hv) v = -v;
      auto delta = gauss_jordan_complex(jac(y, t1), std::move(hv));
      if (!delta) return std::nullopt;
      double lambda = 1.0;
      for (;;) {
        CVec trial = y;
        for (std::size_t i = 0; i < y.size(); ++i) trial[i] += lambda * (*delta)[i];
        const double r2 = residual(h(trial, t1));
        if (r > r2 || r2 < opts.corrector_tol) {
          y = std::move(trial);
          break;
        }
        lambda *= 0.5;
        if (lambda < 1e-12) return std::nullopt;
      }
    }
    if (residual(h(y, t1)) <= 8.0 * opts.corrector_tol) return y;
    return std::nullopt;
  }

  struct Lost {
    std::string reason;
    double modulus;  // of the last point reached
  };
  // The end point at t = 1, or why and where the path was given up.
  std::expected<CVec, Lost> track(CVec x) const {
    double t = 0.0, dt = opts.dt_initial;
    std::uint64_t steps = 0;
    for (;;) {
      budget::poll();
      if (steps > opts.max_tracker_steps)
        return std::unexpected(Lost{"max_tracker_steps", max_modulus(x)});
      const double t1 = std::min(t + dt, 1.0);
      CVec rhs = dh_dt(x);
      for (Complex& v : rhs) v *= -(t1 - t);
      auto delta = gauss_jordan_complex(jac(x, t), std::move(rhs));
      if (!delta) {
        dt *= 0.5;
        if (dt < opts.dt_min) return std::unexpected(Lost{"singular Jacobian", max_modulus(x)});
        continue;
      }
      CVec xp = x;
      for (std::size_t i = 0; i < x.size(); ++i) xp[i] += (*delta)[i];
      if (auto y = correct(std::move(xp), t1)) {
        x = std::move(*y);
        t = t1;
        const double grown = std::min(dt * 1.15, opts.dt_initial);
        dt = std::isnan(grown) ? dt * 1.15 : grown;
      } else {
        dt *= 0.5;
        if (dt < opts.dt_min) return std::unexpected(Lost{"corrector", max_modulus(x)});
      }
      ++steps;
      if (t >= 0.999999999999999) return x;
    }
  }
};

// F(x) at a point of doubles, exactly.
std::vector<BigRat> exact_residual(std::span<const GbPoly> f, std::span<const double> x) {
  std::vector<BigRat> xs;
  for (double v : x) xs.push_back(*BigRat::from_double(v));
  std::vector<BigRat> out;
  for (const GbPoly& p : f) {
    BigRat acc;
    for (const auto& [e, c] : p.terms) {
      BigRat t = c;
      for (std::size_t j = 0; j < e.size(); ++j)
        for (std::uint32_t k = 0; k < e[j]; ++k) t *= xs[j];
      acc += t;
    }
    out.push_back(std::move(acc));
  }
  return out;
}

// F at a complex point of doubles, computed exactly and rounded once: near
// two close roots F in doubles is rounding noise, which neither Newton's
// method nor the α test can see past. Absent when a coordinate is not finite
// or a degree above kExactDegree would make the exact powers too long.
constexpr std::uint32_t kExactDegree = 64;

std::optional<CVec> exact_value(std::span<const GbPoly> f, std::span<const Complex> x) {
  const std::size_t n = x.size();
  std::vector<std::uint32_t> top(n, 0);
  for (const GbPoly& p : f)
    for (const auto& [e, c] : p.terms)
      for (std::size_t j = 0; j < n && j < e.size(); ++j) top[j] = std::max(top[j], e[j]);
  struct Gauss {
    BigRat re, im;
  };
  std::vector<std::vector<Gauss>> pw(n);
  for (std::size_t j = 0; j < n; ++j) {
    if (top[j] > kExactDegree) return std::nullopt;
    auto re = BigRat::from_double(x[j].real());
    auto im = BigRat::from_double(x[j].imag());
    if (!re || !im) return std::nullopt;
    pw[j].push_back({BigRat(BigInt(1)), BigRat()});
    for (std::uint32_t k = 1; k <= top[j]; ++k) {
      const Gauss& a = pw[j].back();
      pw[j].push_back({a.re * *re - a.im * *im, a.re * *im + a.im * *re});
    }
  }
  CVec out;
  for (const GbPoly& p : f) {
    budget::poll();
    Gauss acc;
    for (const auto& [e, c] : p.terms) {
      Gauss t{c, BigRat()};
      for (std::size_t j = 0; j < n && j < e.size(); ++j) {
        if (e[j] == 0) continue;
        const Gauss& w = pw[j][e[j]];
        t = {t.re * w.re - t.im * w.im, t.re * w.im + t.im * w.re};
      }
      acc.re += t.re;
      acc.im += t.im;
    }
    out.push_back({acc.re.to_double(), acc.im.to_double()});
  }
  return out;
}

// F(x), exactly where exact_value can, else in doubles.
CVec best_value(std::span<const GbPoly> f, const DSystem& sys, std::span<const Complex> x) {
  if (auto v = exact_value(f, x)) return std::move(*v);
  CVec out;
  for (const DPoly& p : sys.f) out.push_back(p.eval(x));
  return out;
}

double max_abs(std::span<const double> v) {
  double m = 0.0;
  for (double x : v)
    if (std::abs(x) > m) m = std::abs(x);
  return m;
}

RMat real_jacobian(const DSystem& sys, std::span<const double> x) {
  const std::size_t n = x.size();
  RMat j(n, RVec(n));
  CVec cx(x.begin(), x.end());
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c < n; ++c) j[r][c] = sys.jac[r][c].eval(cx).real();
  return j;
}

// Newton steps from the exact residual: F in doubles cancels to noise near
// two close roots, and the steps taken from it stall between them.
RVec refine_exactly(std::span<const GbPoly> f, const DSystem& sys, RVec x) {
  double last = INFINITY;
  for (int it = 0; it < 12; ++it) {
    budget::poll();
    RVec minus_f;
    for (const BigRat& v : exact_residual(f, x)) minus_f.push_back(-v.to_double());
    if (max_abs(minus_f) == 0.0) break;
    auto delta = gauss_jordan_real(real_jacobian(sys, x), minus_f);
    if (!delta) break;
    const double step = max_abs(*delta);
    if (!std::isfinite(step) || !(step < last)) break;
    RVec next = x;
    for (std::size_t i = 0; i < x.size(); ++i) next[i] += (*delta)[i];
    if (next == x) break;
    x = std::move(next);
    last = step;
  }
  return x;
}

CertifiedSolution certify(std::span<const GbPoly> f, const DSystem& sys, RVec x,
                          const HomotopyOpts& opts) {
  CertifiedSolution s;
  const std::size_t n = x.size();
  x = refine_exactly(f, sys, std::move(x));
  s.max_residual = max_abs(residual_real(f, x));
  RMat j(n, RVec(n));
  {
    CVec cx(x.begin(), x.end());
    for (std::size_t r = 0; r < n; ++r)
      for (std::size_t c = 0; c < n; ++c) j[r][c] = sys.jac[r][c].eval(cx).real();
  }
  // The Newton step from the exact residual, so a point whose residual rounds
  // to 0 in doubles still gets its true distance.
  RVec minus_f;
  for (const BigRat& v : exact_residual(f, x)) minus_f.push_back(-v.to_double());
  auto delta = gauss_jordan_real(j, minus_f);
  s.coordinates = x;
  if (!delta) return s;
  const double beta = max_abs(*delta);
  double a = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    RVec e(n, 0.0);
    e[k] = 1.0;
    auto y = gauss_jordan_real(j, e);
    if (!y) return s;
    double col = 0.0;
    for (double v : *y) col += std::abs(v);
    a = std::max(a, col);
  }
  double m = 0.0;
  CVec cx(x.begin(), x.end());
  for (const GbPoly& p : f)
    for (std::size_t r = 0; r < n; ++r) {
      const GbPoly dr = partial_derivative(p, r);
      for (std::size_t c = 0; c < n; ++c) {
        const Complex w = eval_complex(partial_derivative(dr, c), cx);
        m = std::max({m, std::abs(w.real()), std::abs(w.imag())});
      }
    }
  const double alpha = ((a * m) * std::max(std::sqrt(static_cast<double>(n)), 1.0)) * beta;
  s.smale_alpha = alpha;
  s.smale_certified = alpha < 0.125;
  if (s.smale_certified) {
    // ‖x − ζ‖ ≤ 2β; the margin covers the rounding of the step itself.
    const double rad = std::nextafter(2.0 * beta * (1.0 + 1e-6), INFINITY);
    for (double v : x) s.enclosures.push_back(ArbBall::make(v, rad, opts.certify_prec_bits));
  }
  return s;
}

bool is_real(std::span<const Complex> x) {
  for (const Complex& z : x)
    if (!(std::abs(z.imag()) < 1e-6)) return false;
  return true;
}

// An end point that is not plainly real is polished by Newton steps on F
// until the steps vanish: a regular complex root stays complex and is
// dropped, a real root reached slowly (a multiple one, whose residual is tiny
// long before the point is close) shows as real; no convergence leaves the
// end point unclassified.
std::optional<CVec> settle(const DSystem& sys, CVec x, const HomotopyOpts& opts) {
  if (is_real(x)) return x;
  const auto value = [&](std::span<const Complex> y) {
    CVec v;
    for (const DPoly& p : sys.f) v.push_back(p.eval(y));
    return v;
  };
  const auto stalled = [&](const CVec& y) {
    return is_real(y) ? std::optional<CVec>(y) : std::nullopt;
  };
  const std::size_t n = x.size();
  for (std::uint64_t it = 0; it < std::max<std::uint64_t>(opts.max_newton_iters, 64); ++it) {
    CVec fx = value(x);
    const double r = residual(fx);
    if (r == 0.0) return x;
    CMat j(n, CVec(n));
    for (std::size_t a = 0; a < n; ++a)
      for (std::size_t b = 0; b < n; ++b) j[a][b] = sys.jac[a][b].eval(x);
    for (Complex& v : fx) v = -v;
    auto delta = gauss_jordan_complex(std::move(j), std::move(fx));
    if (!delta) return stalled(x);
    const double step = max_modulus(*delta);
    double lambda = 1.0;
    for (;;) {
      CVec trial = x;
      for (std::size_t i = 0; i < n; ++i) trial[i] += lambda * (*delta)[i];
      if (residual(value(trial)) <= r) {
        x = std::move(trial);
        break;
      }
      lambda *= 0.5;
      if (lambda < 1e-14) return stalled(x);
    }
    if (step <= 1e-14 * (1.0 + max_modulus(x))) return x;
  }
  return stalled(x);
}

bool lex_less(const CertifiedSolution& a, const CertifiedSolution& b) {
  const auto& x = a.coordinates;
  const auto& y = b.coordinates;
  for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
    if (x[i] < y[i]) return true;
    if (!(x[i] == y[i])) return false;
  }
  return x.size() < y.size();
}

struct PathEnd {
  CVec start;
  std::optional<CVec> end;  // settled end point at t = 1
  bool reached = false;
  bool diverged = false;
  bool merged = false;  // still on another path's regular end point after retracking
  std::string lost;     // why a bounded path was given up
};

PathEnd run_path(const Tracker& tracker, const DSystem& sys, CVec start) {
  PathEnd out;
  out.start = start;
  auto end = tracker.track(std::move(start));
  if (!end) {
    // A path lost far out runs to infinity; one lost nearby was a solution.
    if (end.error().modulus > kDivergedBound) out.diverged = true;
    else out.lost = end.error().reason;
    return out;
  }
  auto settled = settle(sys, std::move(*end), tracker.opts);
  if (!settled) {
    out.lost = "singular end point";
    return out;
  }
  out.end = std::move(*settled);
  out.reached = true;
  return out;
}

// Newton's method on F in complex arithmetic, run until its steps stop
// shrinking: the tracker's own end point is only as good as its corrector
// tolerance, which cannot tell two close roots apart.
CVec polish(std::span<const GbPoly> f, const DSystem& sys, CVec x, bool exact) {
  const std::size_t n = x.size();
  double last = INFINITY;
  for (int it = 0; it < (exact ? 8 : 64); ++it) {
    CVec fx;
    if (exact) fx = best_value(f, sys, x);
    else
      for (const DPoly& p : sys.f) fx.push_back(p.eval(x));
    for (Complex& v : fx) v = -v;
    if (residual(fx) == 0.0) break;
    CMat j(n, CVec(n));
    for (std::size_t a = 0; a < n; ++a)
      for (std::size_t b = 0; b < n; ++b) j[a][b] = sys.jac[a][b].eval(x);
    auto delta = gauss_jordan_complex(std::move(j), std::move(fx));
    if (!delta) break;
    const double step = max_modulus(*delta);
    if (!std::isfinite(step) || !(step < 2.0 * last)) break;
    for (std::size_t i = 0; i < n; ++i) x[i] += (*delta)[i];
    if (step <= 1e-15 * (1.0 + max_modulus(x))) break;
    last = step;
  }
  return x;
}

// An end point with Smale's α test in complex arithmetic. When simple, the
// point lies within 2β of a regular root and no other root comes within about
// 0.2/γ of that one; γ here is the same overestimate the certificate uses.
struct RootCheck {
  bool simple = false;
  double beta = INFINITY;
  double gamma = INFINITY;
};

RootCheck check_root(std::span<const GbPoly> f, const DSystem& sys, std::span<const Complex> x,
                     bool exact_f) {
  RootCheck out;
  const std::size_t n = x.size();
  CMat j(n, CVec(n));
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = 0; b < n; ++b) j[a][b] = sys.jac[a][b].eval(x);
  const std::optional<CVec> exact = exact_f ? exact_value(f, x) : std::nullopt;
  CVec fx;
  if (exact) fx = *exact;
  else
    for (const DPoly& p : sys.f) fx.push_back(p.eval(x));
  for (Complex& v : fx) v = -v;
  auto delta = gauss_jordan_complex(j, std::move(fx));
  if (!delta) return out;
  double a = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    CVec e(n, Complex{0.0, 0.0});
    e[k] = {1.0, 0.0};
    auto y = gauss_jordan_complex(j, std::move(e));
    if (!y) return out;
    double col = 0.0;
    for (const Complex& v : *y) col += std::abs(v);
    a = std::max(a, col);
  }
  double m = 0.0;
  for (const GbPoly& p : f)
    for (std::size_t r = 0; r < n; ++r) {
      const GbPoly dr = partial_derivative(p, r);
      for (std::size_t c = 0; c < n; ++c) m = std::max(m, std::abs(eval_complex(partial_derivative(dr, c), x)));
    }
  // F at x in doubles is only known to within the rounding of its terms:
  // near a multiple root (or two close ones) that noise, not F, sets the
  // Newton step, so β is at least ‖J⁻¹‖ times it. An exact F has no noise.
  double noise = 0.0;
  for (const DPoly& p : sys.f) {
    if (exact) break;
    double scale = 0.0;
    for (const DTerm& t : p.terms) {
      double v = std::abs(t.coef);
      for (std::size_t i = 0; i < t.exps.size(); ++i)
        if (t.exps[i] != 0) v *= std::pow(std::abs(x[i]), static_cast<double>(t.exps[i]));
      scale += v;
    }
    noise = std::max(noise, scale);
  }
  noise *= 8.0 * std::numeric_limits<double>::epsilon();
  out.beta = std::max({max_modulus(*delta), a * noise, 4e-16 * (1.0 + max_modulus(x))});
  out.gamma = std::max(a * m * std::max(std::sqrt(static_cast<double>(n)), 1.0), 1e-300);
  out.simple = std::isfinite(out.gamma) && out.beta * out.gamma < 0.125;
  return out;
}

// Whether the root an end point stands for is surely not real: a certified
// point whose ball stays off the real axis, or an uncertified one (a multiple
// root, reached to about the cube root of the rounding) that is far off it.
bool shown_nonreal(std::span<const Complex> x, const RootCheck& check) {
  for (const Complex& z : x) {
    const double off = std::abs(z.imag());
    if (check.simple ? off > 2.0 * check.beta * (1.0 + 1e-6) : off > 1e-3 * (1.0 + std::abs(z)))
      return true;
  }
  return false;
}

struct Examined {
  CVec x;
  RootCheck check;
};

// How two simple end points relate: one root (well inside its uniqueness
// radius), two roots (their enclosures are disjoint), or neither shown.
enum class Relation { Same, Distinct, Unclear };

Relation relate(const Examined& p, const Examined& q) {
  double dist = 0.0;
  for (std::size_t i = 0; i < p.x.size(); ++i) dist = std::max(dist, std::abs(p.x[i] - q.x[i]));
  if (dist > 2.0 * (p.check.beta + q.check.beta) * (1.0 + 1e-6)) return Relation::Distinct;
  if (dist < 0.05 / std::max(p.check.gamma, q.check.gamma)) return Relation::Same;
  return Relation::Unclear;
}

std::vector<Examined> examine_ends(std::span<const GbPoly> f, const DSystem& sys,
                                   const std::vector<PathEnd>& ends) {
  std::vector<Examined> out(ends.size());
  for (std::size_t i = 0; i < ends.size(); ++i) {
    if (!ends[i].reached) continue;
    budget::poll();
    out[i].x = polish(f, sys, *ends[i].end, false);
    out[i].check = check_root(f, sys, out[i].x, false);
    // F in doubles hides a simple root that sits close to another: Newton
    // steps from the exact F and the α test on it tell it apart.
    if (!out[i].check.simple) {
      CVec x = polish(f, sys, out[i].x, true);
      out[i].check = check_root(f, sys, x, true);
      out[i].x = std::move(x);
    }
  }
  return out;
}

// The later path of every pair of reached paths whose polished end points are
// one simple root, or cannot be told apart from one: a simple root is the end
// of exactly one path, so each such pair means a root was skipped.
std::set<std::size_t> shared_simple_ends(const std::vector<PathEnd>& ends,
                                         const std::vector<Examined>& ex) {
  std::vector<std::size_t> order;
  double reach = 0.0;
  for (std::size_t i = 0; i < ends.size(); ++i)
    if (ends[i].reached && ex[i].check.simple && !ex[i].x.empty()) {
      order.push_back(i);
      reach = std::max(reach, 4.0 * ex[i].check.beta * (1.0 + 1e-6));
    }
  const auto key = [&](std::size_t i) { return ex[i].x[0].real(); };
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  std::set<std::size_t> out;
  for (std::size_t a = 0; a < order.size(); ++a) {
    budget::poll();
    for (std::size_t b = a + 1; b < order.size() && key(order[b]) - key(order[a]) <= reach; ++b)
      if (relate(ex[order[a]], ex[order[b]]) != Relation::Distinct)
        out.insert(std::max(order[a], order[b]));
  }
  return out;
}

// Paths sharing a simple end point are tracked again with smaller steps and
// a short corrector, which keeps a path from jumping to its neighbour; what
// still shares one is marked merged.
std::vector<Examined> retrack_merged_paths(std::vector<PathEnd>& ends, const Tracker& base,
                                           const DSystem& sys, std::span<const GbPoly> f) {
  Tracker tight = base;
  std::vector<Examined> ex = examine_ends(f, sys, ends);
  for (int round = 0; round < 3; ++round) {
    const std::set<std::size_t> later = shared_simple_ends(ends, ex);
    if (later.empty()) return ex;
    // Retrack both members of each pair: either may be the one that jumped.
    std::set<std::size_t> redo = later;
    for (std::size_t j : later)
      for (std::size_t i = 0; i < j; ++i)
        if (ends[i].reached && ex[i].check.simple && relate(ex[i], ex[j]) != Relation::Distinct)
          redo.insert(i);
    tight.opts.dt_initial /= 8.0;
    tight.corrector_iters = std::min<std::uint64_t>(tight.corrector_iters, 3);
    for (std::size_t i : redo) ends[i] = run_path(tight, sys, ends[i].start);
    ex = examine_ends(f, sys, ends);
  }
  for (std::size_t j : shared_simple_ends(ends, ex)) ends[j].merged = true;
  return ex;
}

// The end point a reached path stands for: polished when it is simple.
const CVec& end_point(const PathEnd& e, const Examined& x) { return x.check.simple ? x.x : *e.end; }

// A system with rational coefficients has its non-real roots in conjugate
// pairs of one multiplicity, so as many paths end at a non-real point as at
// its conjugate. The paths around every point where the two counts differ:
// one of them jumped there (or away), so a root may be missing.
std::set<std::size_t> unbalanced_conjugates(const std::vector<PathEnd>& ends,
                                            const std::vector<Examined>& ex) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < ends.size(); ++i)
    if (ends[i].reached && !ends[i].merged && ends[i].lost.empty() &&
        !end_point(ends[i], ex[i]).empty())
      order.push_back(i);
  const auto key = [&](std::size_t i) { return end_point(ends[i], ex[i])[0].real(); };
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  std::set<std::size_t> out;
  for (std::size_t a = 0; a < order.size(); ++a) {
    const std::size_t i = order[a];
    const CVec& z = end_point(ends[i], ex[i]);
    if (!shown_nonreal(z, ex[i].check)) continue;
    // Any radius keeps the two counts equal for exact conjugates; a wide one
    // keeps the loose end points of a multiple root inside it.
    const double tol = 1e-2 * (1.0 + max_modulus(z));
    std::vector<std::size_t> same, conj;
    // A point and its conjugate share their real parts, so one window of the
    // order holds both clusters.
    std::size_t lo = a;
    while (lo > 0 && key(order[lo - 1]) >= key(i) - tol) --lo;
    for (std::size_t b = lo; b < order.size() && key(order[b]) <= key(i) + tol; ++b) {
      budget::poll();
      const CVec& w = end_point(ends[order[b]], ex[order[b]]);
      double d_same = 0.0, d_conj = 0.0;
      for (std::size_t c = 0; c < z.size(); ++c) {
        d_same = std::max(d_same, std::abs(w[c] - z[c]));
        d_conj = std::max(d_conj, std::abs(w[c] - std::conj(z[c])));
      }
      if (d_same < tol) same.push_back(order[b]);
      if (d_conj < tol) conj.push_back(order[b]);
    }
    if (same.size() != conj.size()) {
      out.insert(same.begin(), same.end());
      out.insert(conj.begin(), conj.end());
    }
  }
  return out;
}

// Paths around unbalanced conjugate points are tracked again with smaller
// steps; those still unbalanced are given up, so the list is refused rather
// than returned short of the root a path jumped away from.
std::vector<Examined> retrack_unbalanced(std::vector<PathEnd>& ends, const Tracker& base,
                                         const DSystem& sys, std::span<const GbPoly> f,
                                         std::vector<Examined> ex) {
  Tracker tight = base;
  for (int round = 0; round < 2; ++round) {
    const std::set<std::size_t> redo = unbalanced_conjugates(ends, ex);
    if (redo.empty()) return ex;
    tight.opts.dt_initial /= 8.0;
    for (std::size_t i : redo) ends[i] = run_path(tight, sys, ends[i].start);
    ex = examine_ends(f, sys, ends);
    for (std::size_t j : shared_simple_ends(ends, ex)) ends[j].merged = true;
  }
  for (std::size_t i : unbalanced_conjugates(ends, ex))
    ends[i].lost = "a non-real end point reached by more or fewer paths than its conjugate";
  return ex;
}

}  // namespace

double gamma_angle(std::optional<std::uint64_t> seed) {
  std::uint64_t s = seed.value_or(31415926535897ull) + 1469580727ull;
  s ^= s >> 12;
  s ^= s << 25;
  const std::uint64_t v = (s >> 11) ^ (s >> 38);
  return static_cast<double>(v) * std::ldexp(1.0, -53) * 2.0 * std::numbers::pi;
}

std::expected<std::vector<CertifiedSolution>, HomotopyOpError> solve(
    std::span<const ExprId> equations, std::span<const ExprId> vars, const ExprPool& pool,
    const HomotopyOpts& opts) {
  if (equations.size() != vars.size())
    return std::unexpected(
        Error(homotopy_op_error::System{PolySystemError(poly_system_error::NotSquareSystem{})}));
  const std::size_t n = vars.size();
  std::vector<GbPoly> f;
  for (ExprId e : equations) {
    auto p = groebner::read_gb_poly(e, vars, n, pool, groebner::GbRead::Equations);
    if (!p)
      return std::unexpected(Error(homotopy_op_error::System{PolySystemError(
          poly_system_error::NotPolynomial{groebner::gb_read_text(p.error(), groebner::GbRead::Equations)})}));
    f.push_back(std::move(*p));
  }
  std::vector<std::uint32_t> d;
  std::uint64_t bezout = 1;
  bool overflow = false;
  for (const GbPoly& p : f) {
    d.push_back(std::max<std::uint32_t>(total_degree(p), 1));
    if (__builtin_mul_overflow(bezout, std::uint64_t{d.back()}, &bezout)) overflow = true;
  }
  if (overflow) return std::unexpected(Error(homotopy_op_error::PathBudgetExceeded{UINT64_MAX}));
  if (prefer_polyhedral(f, n)) {
    const std::uint64_t m = *mixed_volume(f, n);
    if (m > opts.max_bezout_paths)
      return std::unexpected(Error(homotopy_op_error::PathBudgetExceeded{m}));
    // No binomial start cells are built: the total-degree start follows.
  }
  if (bezout > opts.max_bezout_paths)
    return std::unexpected(Error(homotopy_op_error::PathBudgetExceeded{bezout}));
  budget::poll_size(bezout > UINT64_MAX / n ? UINT64_MAX : bezout * n);

  const double theta = gamma_angle(opts.gamma_angle_seed);
  const Complex gamma{std::cos(theta), std::sin(theta)};
  const DSystem sys = DSystem::from(f);
  const Tracker tracker{sys, d, gamma, opts};

  std::vector<CVec> roots(n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::uint32_t k = 0; k < d[i]; ++k) {
      const double th = (static_cast<double>(k + k) / d[i]) * std::numbers::pi;
      roots[i].push_back({std::cos(th), std::sin(th)});
    }

  std::vector<PathEnd> ends;
  std::vector<std::uint32_t> index(n, 0);
  for (std::uint64_t path = 0; path < bezout; ++path) {
    CVec start(n);
    for (std::size_t i = 0; i < n; ++i) start[i] = roots[i][index[i]];
    for (std::size_t i = n; i-- > 0;) {
      if (++index[i] < d[i]) break;
      index[i] = 0;
    }
    ends.push_back(run_path(tracker, sys, std::move(start)));
  }
  const std::vector<Examined> ex =
      retrack_unbalanced(ends, tracker, sys, f, retrack_merged_paths(ends, tracker, sys, f));

  std::uint64_t reached = 0;
  std::map<std::string, std::uint64_t> lost;
  std::vector<RVec> candidates;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    const PathEnd& e = ends[i];
    if (e.diverged) continue;
    if (!e.lost.empty()) {
      ++lost[e.lost];
      continue;
    }
    ++reached;
    if (!e.reached || e.merged) continue;  // counted as reached, end point unclassified
    const bool simple = ex[i].check.simple;
    const CVec& end = simple ? ex[i].x : *e.end;
    if (!is_real(end)) {
      // A complex solution, unless the end point could be a real root that
      // the path reached badly: not certified and close to the real axis,
      // or certified with a ball that meets it.
      if (!shown_nonreal(simple ? ex[i].x : *e.end, ex[i].check))
        ++lost["end point near the real axis neither certified nor real"];
      continue;
    }
    RVec xr;
    for (const Complex& z : end) xr.push_back(z.real());
    if (auto p = newton_real(f, std::move(xr), opts.newton_tol, opts.max_newton_iters)) {
      candidates.push_back(std::move(*p));
    } else {
      ++lost["real refinement"];
    }
  }
  for (const PathEnd& e : ends)
    if (e.merged) ++lost["two paths ended at one simple root, so another root was skipped"];
  if (!lost.empty()) {
    std::uint64_t count = 0;
    std::string reasons;
    for (const auto& [why, k] : lost) {
      count += k;
      reasons += fmt::format("{}{} × {}", reasons.empty() ? "" : ", ", k, why);
    }
    return std::unexpected(Error(homotopy_op_error::TrackerFailed{
        fmt::format("{} path(s) abandoned at bounded points, so solutions may be missing ({})",
                    count, reasons)}));
  }
  if (reached == 0)
    return std::unexpected(
        Error(homotopy_op_error::TrackerFailed{"no continuation path reached t = 1"}));

  // Each candidate is certified on its own (Newton from the exact residual
  // first), so close simple roots stay apart. Certified points are all kept:
  // two on one root are caught below. The others merge by distance; one that
  // falls beside a certified point is a second path on a simple root.
  std::vector<CertifiedSolution> out;
  std::vector<CertifiedSolution> loose;
  for (RVec& c : candidates) {
    budget::poll();
    CertifiedSolution cs = certify(f, sys, std::move(c), opts);
    (cs.smale_certified ? out : loose).push_back(std::move(cs));
  }
  const std::size_t n_certified = out.size();
  const auto near = [&](const RVec& a, const RVec& b) {
    double s = 0.0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s) < opts.dedup_tol;
  };
  for (CertifiedSolution& c : loose) {
    bool dup = false;
    for (std::size_t ki = 0; ki < out.size() && !dup; ++ki) {
      if (!near(c.coordinates, out[ki].coordinates)) continue;
      if (ki < n_certified)
        return std::unexpected(Error(homotopy_op_error::TrackerFailed{
            "a path ended beside a certified simple root that only one path can reach, so "
            "solutions may be missing"}));
      dup = true;
    }
    if (!dup) out.push_back(std::move(c));
  }
  std::stable_sort(out.begin(), out.end(), lex_less);
  // Two certified points whose balls meet may hold one root reached twice.
  for (std::size_t i = 0; i < out.size(); ++i)
    for (std::size_t j = i + 1; j < out.size(); ++j) {
      budget::poll();
      if (!out[i].smale_certified || !out[j].smale_certified) continue;
      bool meet = true;
      for (std::size_t c = 0; c < n && meet; ++c)
        meet = !(out[i].enclosures[c].hi_f64() < out[j].enclosures[c].lo_f64() ||
                 out[j].enclosures[c].hi_f64() < out[i].enclosures[c].lo_f64());
      if (meet)
        return std::unexpected(Error(homotopy_op_error::TrackerFailed{
            "two paths ended at one simple root, so another root was skipped"}));
    }
  return out;
}

}  // namespace vortanix::homotopy
