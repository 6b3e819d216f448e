// Evaluation, derivatives, Jacobians and dense solves of the tracker.
#include <cmath>
#include <limits>

#include "core/budget/budget.hpp"
#include "core/poly/groebner/groebner.hpp"
#include "core/solver/homotopy/dense.hpp"
#include "core/solver/homotopy/homotopy.hpp"

namespace vortanix::homotopy {

// Rounds exact rational polynomials to doubles, evaluates them and their derivatives, and solves
// the dense linear systems that Newton steps need. DPoly::from and DSystem::from convert once, so
// later evaluations avoid exact arithmetic, while the functions taking GbPoly convert again on
// each call. The real-valued Jacobian and residual run through the complex evaluator and keep the
// real parts. newton_real joins residual, Jacobian and real elimination into one damped iteration.
double rational_double(const BigRat& q) { return q.num().to_double() / q.den().to_double(); }

// Binary powering: for e = 5 (binary 101) acc takes x, then x^4. An exponent of 0 gives 1, even
// for x = 0.
Complex cpow(Complex x, std::uint32_t e) {
  Complex acc{1.0, 0.0};
  Complex p = x;
  while (e != 0) {
    if (e & 1u) acc = cmul(acc, p);
    e >>= 1;
    // After the top bit is consumed another squaring would go unused, so it is skipped.
    if (e != 0)
      p = {p.real() * p.real() - p.imag() * p.imag(), p.real() * p.imag() + p.real() * p.imag()};
  }
  return acc;
}

DPoly DPoly::from(const GbPoly& p) {
  DPoly out;
  for (const auto& [e, c] : p.terms) out.terms.push_back({{rational_double(c), 0.0}, e});
  return out;
}

Complex DPoly::eval(std::span<const Complex> x) const {
  double re = 0.0, im = 0.0;
  for (const DTerm& t : terms) {
    Complex v = t.coef;
    // x needs an entry for every variable with a nonzero exponent; there is no bounds check.
    for (std::size_t j = 0; j < t.exps.size(); ++j)
      if (t.exps[j] != 0) v = cmul(v, cpow(x[j], t.exps[j]));
    re += v.real();
    im += v.imag();
  }
  return {re, im};
}

// jac[i][j] holds the derivative of f[i] by variable j. The column count is f.size(), so the
// system must be square.
DSystem DSystem::from(std::span<const GbPoly> f) {
  DSystem s;
  for (const GbPoly& p : f) {
    s.f.push_back(DPoly::from(p));
    std::vector<DPoly> row;
    for (std::size_t j = 0; j < f.size(); ++j) row.push_back(DPoly::from(partial_derivative(p, j)));
    s.jac.push_back(std::move(row));
  }
  return s;
}

// The zero polynomial gives 0, and degrees beyond 32 bits saturate instead of wrapping.
std::uint32_t total_degree(const GbPoly& p) {
  std::uint64_t best = 0;
  for (const auto& [e, c] : p.terms) best = std::max(best, groebner::total_degree(e));
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(best, UINT32_MAX));
}

Complex eval_complex(const GbPoly& p, std::span<const Complex> x) { return DPoly::from(p).eval(x); }

// Differentiates exactly, before any rounding: 3x²y by x becomes 6xy. Terms without variable j
// drop out, so an absent variable yields the zero polynomial.
GbPoly partial_derivative(const GbPoly& p, std::size_t j) {
  GbPoly out = GbPoly::constant(BigRat(), p.n_vars);
  for (const auto& [e, c] : p.terms) {
    if (j >= e.size() || e[j] == 0) continue;
    Exponents m = e;
    m[j] -= 1;
    out = GbPoly::add(out, GbPoly::from_term(m, c * BigRat(BigInt(e[j]))));
  }
  out.n_vars = p.n_vars;
  return out;
}

CMat jacobian_complex(std::span<const GbPoly> f, std::span<const Complex> x) {
  CMat m(f.size(), CVec(x.size()));
  for (std::size_t i = 0; i < f.size(); ++i)
    for (std::size_t j = 0; j < x.size(); ++j)
      m[i][j] = eval_complex(partial_derivative(f[i], j), x);
  return m;
}

RMat jacobian_real(std::span<const GbPoly> f, std::span<const double> x) {
  CVec cx(x.begin(), x.end());
  CMat c = jacobian_complex(f, cx);
  RMat m(c.size());
  for (std::size_t i = 0; i < c.size(); ++i)
    for (const Complex& v : c[i]) m[i].push_back(v.real());
  return m;
}

RVec residual_real(std::span<const GbPoly> f, std::span<const double> x) {
  CVec cx(x.begin(), x.end());
  RVec r;
  for (const GbPoly& p : f) r.push_back(eval_complex(p, cx).real());
  return r;
}

// Blends (1 - t)·γ·start + t·f, so t = 0 is the start system and t = 1 the target.
CVec gamma_homotopy(std::span<const GbPoly> f, std::span<const std::uint32_t> d,
                    std::span<const Complex> x, Complex gamma, double t) {
  CVec h(f.size());
  for (std::size_t i = 0; i < f.size(); ++i) {
    const Complex start = start_value(x[i], d[i]);
    h[i] = cmul(Complex{1.0 - t, 0.0}, cmul(gamma, start)) + t * eval_complex(f[i], x);
  }
  return h;
}

CMat gamma_homotopy_jacobian(std::span<const GbPoly> f, std::span<const std::uint32_t> d,
                             std::span<const Complex> x, Complex gamma, double t) {
  CMat j = jacobian_complex(f, x);
  for (std::size_t i = 0; i < j.size(); ++i) {
    for (Complex& v : j[i]) v *= t;
    // Start equation i depends on x[i] alone, so its derivative touches only the diagonal.
    j[i][i] += (1.0 - t) * cmul(gamma, start_derivative(x[i], d[i]));
  }
  return j;
}

// Works on its own copies of a and b, reducing a to the identity so that b becomes the solution.
// Returns nullopt when no usable pivot is left.
std::optional<CVec> gauss_jordan_complex(CMat a, CVec b) {
  const std::size_t n = a.size();
  for (std::size_t f = 0; f < n; ++f) {
    // Starting below zero lets even an all-zero column pick a row; a column of NaNs picks none and
    // is rejected.
    double best = -1.0;
    std::optional<std::size_t> row;
    for (std::size_t r = f; r < n; ++r) {
      const double m = std::hypot(a[r][f].real(), a[r][f].imag());
      if (m > best) {
        best = m;
        row = r;
      }
    }
    if (!row || best < 1e-18) return std::nullopt;
    std::swap(a[*row], a[f]);
    std::swap(b[*row], b[f]);
    const Complex w = a[f][f];
    const double v = w.real() * w.real() + w.imag() * w.imag();
    // This is the squared modulus, so pivots below about 1e-15 fail here even after passing the
    // 1e-18 test.
    if (v < 1e-30) return std::nullopt;
    const Complex wc = std::conj(w);
    for (std::size_t c = f; c < n; ++c) a[f][c] = cmul(a[f][c], wc) / v;
    b[f] = cmul(b[f], wc) / v;
    for (std::size_t r = 0; r < n; ++r) {
      if (r == f) continue;
      // Copied because the first pass of the loop overwrites a[r][f].
      const Complex nf = a[r][f];
      if (std::abs(nf.real()) < 1e-30 && std::abs(nf.imag()) < 1e-30) continue;
      for (std::size_t c = f; c < n; ++c) a[r][c] -= cmul(nf, a[f][c]);
      b[r] -= cmul(nf, b[f]);
    }
  }
  return b;
}

std::optional<RVec> gauss_jordan_real(RMat a, RVec b) {
  const std::size_t n = a.size();
  for (std::size_t d = 0; d < n; ++d) {
    double best = std::abs(a[d][d]);
    std::size_t row = d;
    for (std::size_t r = d + 1; r < n; ++r)
      if (std::abs(a[r][d]) > best) {
        best = std::abs(a[r][d]);
        row = r;
      }
    if (best < 1e-18) return std::nullopt;
    std::swap(a[row], a[d]);
    std::swap(b[row], b[d]);
    // Saved before scaling, since the division turns a[d][d] into 1 while b[d] still needs the old
    // pivot.
    const double p = a[d][d];
    for (std::size_t c = d; c < n; ++c) a[d][c] /= p;
    b[d] /= p;
    for (std::size_t r = 0; r < n; ++r) {
      if (r == d) continue;
      const double g = a[r][d];
      if (std::abs(g) < 1e-28) continue;
      for (std::size_t c = d; c < n; ++c) a[r][c] -= g * a[d][c];
      b[r] -= g * b[d];
    }
  }
  return b;
}

namespace {
double max_abs(std::span<const double> v) {
  double m = 0.0;
  for (double x : v)
    if (std::abs(x) > m) m = std::abs(x);
  return m;
}
}  // namespace

// Each accepted step strictly lowers the largest absolute residual. Returns nullopt on a singular
// Jacobian or when no step helps. A point returned because limit ran out, or because limit is 0,
// may still miss tol, so callers must check it.
std::optional<RVec> newton_real(std::span<const GbPoly> f, RVec x0, double tol,
                                std::uint64_t limit) {
  if (limit == 0) return x0;
  RVec x = std::move(x0);
  std::uint64_t count = 0;
  for (;;) {
    budget::poll();
    RVec fx = residual_real(f, x);
    const double r = max_abs(fx);
    if (r < tol) return x;
    for (double& v : fx) v = -v;
    auto delta = gauss_jordan_real(jacobian_real(f, x), fx);
    if (!delta) return std::nullopt;
    ++count;
    double lambda = 1.0;
    RVec trial;
    for (;;) {
      trial = x;
      for (std::size_t i = 0; i < trial.size() && i < delta->size(); ++i)
        trial[i] += lambda * (*delta)[i];
      if (max_abs(residual_real(f, trial)) < r) break;
      lambda *= 0.5;
      // Halving from 1 reaches 2^-46 ≈ 1.4e-14 as the last step tried; 2^-47 falls under the bound
      // and ends the search.
      if (lambda < 1e-14) return std::nullopt;
    }
    x = std::move(trial);
    if (count == limit) return x;
  }
}

}  // namespace vortanix::homotopy
