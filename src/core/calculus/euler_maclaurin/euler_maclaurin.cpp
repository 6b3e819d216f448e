/*
 * Builds an asymptotic expansion of a sum from an antiderivative, a boundary term and Bernoulli
 * corrections, then tests it against sums computed directly. The symbolic terms come first and are
 * evaluated at fixed points; what they leave of the direct sums gives an estimate of the additive
 * constant. Terms are then ordered by size and passed to a numeric gate, which decides how many
 * leading ones are reported. Failures return an AsymptoticError, while a budget stop leaves as
 * budget::Stop.
 */
#include "core/calculus/euler_maclaurin/euler_maclaurin.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/integrate/engine.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/display.hpp"
#include "core/simplify/simplified.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::euler_maclaurin {

namespace {

using asymptotic::AsymptoticError;
// These must stay equal to the first four entries of kFit: the gate reuses values computed at the
// kFit points and labels them with these.
constexpr double kGate[] = {64, 128, 256, 512};
// Positions matter as well as values: the constant is estimated at indices 3 and 4, and the gate
// takes the first four.
constexpr double kFit[] = {64, 128, 256, 512, 1024};

using simplify::simplified;

// A derivative stopped by the budget is that stop, not a derivative without
// a rule: it leaves as budget::Stop.
void stop_on_budget(const DiffOpError& e) {
  if (const auto* b = e.get_if<diff_op_error::Budget>()) budget::stop(b->error);
}

ExprId at_n(const ExprPool& pool, ExprId e, ExprId k, ExprId n) {
  return pool.substitute(e, std::unordered_map<ExprId, ExprId>{{k, n}});
}

// Returns B_0 to B_upto exactly, each from all earlier ones: B_m = −(Σ_{j<m} C(m+1, j)·B_j)/(m+1).
// For m = 2 the sum is 1 + 3·(−1/2) = −1/2, which gives B_2 = 1/6.
std::vector<BigRat> bernoulli(std::uint64_t upto) {
  std::vector<BigRat> b{BigRat{BigInt{1}}};
  for (std::uint64_t m = 1; m <= upto; ++m) {
    BigRat s;
    BigInt c{1};  // C(m + 1, j)
    for (std::uint64_t j = 0; j < m; ++j) {
      s += BigRat{c} * b[j];
      // Steps C(m+1, j) to C(m+1, j+1); the product is divisible by j + 1, so the truncating
      // division loses nothing.
      c = (c * BigInt{static_cast<unsigned long>(m + 1 - j)})
              .tdiv(BigInt{static_cast<unsigned long>(j + 1)});
    }
    b.push_back(-(s / BigRat{BigInt{static_cast<unsigned long>(m + 1)}}));
  }
  return b;
}

// Sums f from a up to each kFit point, starting afresh each time. One value that is missing or not
// finite gives up all the sums, since the fit and the gate need every point.
std::optional<std::vector<double>> direct_sums(const ExprPool& pool, ExprId f, ExprId k,
                                               std::int64_t a) {
  std::vector<double> out;
  for (double x : kFit) {
    const auto upper = static_cast<std::int64_t>(x);
    double s = 0;
    std::uint64_t count = 0;
    for (std::int64_t j = a; j <= upper; ++j) {
      // Polls once per 1024 terms, as a very negative lower bound makes a sum of over a million
      // terms.
      if ((++count & 1023u) == 0) budget::poll();
      const auto v = jit::sampler::eval_at(f, {{k, static_cast<double>(j)}}, pool);
      if (!v || !std::isfinite(*v)) return std::nullopt;
      s += *v;
    }
    if (!std::isfinite(s)) return std::nullopt;
    out.push_back(s);
  }
  return out;
}

// Rounds x to 13 decimals in exact arithmetic, halves away from zero.
ExprId constant_to_expr(const ExprPool& pool, double x) {
  if (!std::isfinite(x)) return pool.integer(0);
  const BigRat exact = *BigRat::from_double(x);
  const BigInt scale = BigInt{10}.pow(13);
  const BigRat scaled = exact * BigRat{scale};
  BigInt q;
  // Floor of (2|p| + d)/(2d) rounds |p/d| to the nearest integer: −5/2 gives 12/4, so 3, and the
  // sign put back below makes it −3.
  const BigInt num = scaled.num().abs() * BigInt{2} + scaled.den();
  const BigInt den = scaled.den() * BigInt{2};
  mpz_fdiv_q(q.raw(), num.raw(), den.raw());
  if (scaled.sign() < 0) q = -q;
  return pool.number(BigRat{q, scale});
}

// A candidate term of the expansion. Its values are filled in after all symbolic terms exist and
// must line up with kFit by index.
struct Term {
  ExprId expr;
  std::vector<double> values;  // at kFit
  bool constant = false;
};

}  // namespace

std::expected<AsymptoticReport, AsymptoticError> euler_maclaurin(const ExprPool& pool, ExprId f,
                                                                 ExprId k, std::int64_t a, ExprId n,
                                                                 std::uint64_t c) {
  if (c > kMaxCorrections || k == n) return std::unexpected(AsymptoticError::NTermsZero);
  if (a < kMinLowerBound) return std::unexpected(AsymptoticError::GateRejected);
  AsymptoticReport rep;
  auto big_f = engine::integrate(f, k, pool);
  if (!big_f) {
    // A stop inside the integrator is still a stop, not a refusal.
    if (big_f.error().is_budget()) budget::poll();
    return std::unexpected(AsymptoticError::ScaleUnsupported);
  }
  std::vector<Term> terms;
  terms.push_back({simplified(at_n(pool, big_f->value, k, n), pool), {}});
  rep.derivation.push_back("∫f dk = " + plain_text(pool, big_f->value) + ", evaluated at n");
  terms.push_back({simplified(pool.mul({pool.rational(1, 2), at_n(pool, f, k, n)}), pool), {}});
  rep.derivation.push_back("boundary term f(n)/2");
  // Two indices beyond the last correction, because the first omitted one needs B_(2c+2) even when
  // c is 0.
  const std::vector<BigRat> b = bernoulli(2 * c + 2);
  ExprId deriv = f;
  std::uint64_t taken = 0;
  BigInt fact{1};
  for (std::uint64_t r = 1; r <= c; ++r) {
    // deriv and taken carry over between rounds, so round r only adds what is missing to reach
    // f^(2r−1): one derivative for r = 1, two more for r = 2.
    while (taken < 2 * r - 1) {
      auto d = diff::diff(deriv, k, pool);
      if (!d) {
        stop_on_budget(d.error());
        return std::unexpected(AsymptoticError::Diff);
      }
      deriv = simplified(d->value, pool);
      ++taken;
    }
    // Takes fact from (2r−2)! to (2r)!. The weights come out as (1/6)/2 = 1/12 for r = 1 and
    // (−1/30)/24 = −1/720 for r = 2.
    fact *= BigInt{static_cast<unsigned long>(2 * r - 1)};
    fact *= BigInt{static_cast<unsigned long>(2 * r)};
    const BigRat beta = b[2 * r] / BigRat{fact};
    terms.push_back({simplified(pool.mul({pool.number(beta), at_n(pool, deriv, k, n)}), pool), {}});
    rep.derivation.push_back(fmt::format("Bernoulli correction j = {} (B_{} term)", r, 2 * r));
  }
  // The first omitted correction, B_(2c+2)/(2c+2)!·f^(2c+1)(n), is not a
  // term, but the constant is fitted with it: without it the fit at n = 1024
  // is off by that much (4e-8 for 1/k with no correction), far beyond the 13
  // decimals the constant is written with.
  std::optional<ExprId> omitted;
  {
    ExprId d_next = deriv;
    bool ok = true;
    while (ok && taken < 2 * c + 1) {
      auto d = diff::diff(d_next, k, pool);
      if (!d) {
        stop_on_budget(d.error());
        // Not an error here, unlike in the loop above: the requested terms are complete, and the
        // constant is then fitted without this refinement.
        ok = false;
        break;
      }
      d_next = simplified(d->value, pool);
      ++taken;
    }
    if (ok) {
      BigInt fact_next = fact;
      fact_next *= BigInt{static_cast<unsigned long>(2 * c + 1)};
      fact_next *= BigInt{static_cast<unsigned long>(2 * c + 2)};
      omitted = simplified(pool.mul({pool.number(b[2 * c + 2] / BigRat{fact_next}),
                                     at_n(pool, d_next, k, n)}), pool);
    }
  }
  auto sums = direct_sums(pool, f, k, a);
  if (!sums) return std::unexpected(AsymptoticError::GateRejected);
  for (Term& t : terms)
    for (double x : kFit) {
      const auto v = jit::sampler::eval_at(t.expr, {{n, x}}, pool);
      if (!v || !std::isfinite(*v)) return std::unexpected(AsymptoticError::GateRejected);
      t.values.push_back(*v);
    }
  // What is left of the direct sum at point j once every term is subtracted. It reads terms by
  // reference, so it has to run before the constant is appended, or the constant would be
  // subtracted from itself.
  const auto estimate = [&](std::size_t j) {
    double s = (*sums)[j];
    for (const Term& t : terms) s -= t.values[j];
    if (omitted) {
      const auto v = jit::sampler::eval_at(*omitted, {{n, kFit[j]}}, pool);
      if (v && std::isfinite(*v)) s -= *v;
    }
    return s;
  };
  const double c1024 = estimate(4);
  const double c512 = estimate(3);
  const double drift = std::fabs(c1024 - c512);
  // The tolerance is relative, 1% of the larger estimate: 0.5771 and 0.5772 pass, while 10 and 20
  // differ by 10 against a limit of 0.2 and show a missing growing term.
  const double tol = 0.01 * std::fmax(std::fabs(c1024), std::fabs(c512));
  if (drift <= tol) {
    rep.derivation.push_back(
        fmt::format("additive constant fitted numerically at n = 1024: {} (it moved by {:.3e} from "
                    "the fit at n = 512, so it "
                    "is a constant)",
                    plain_decimal(c1024), drift));
    // The expression holds the rounded constant, but the gate compares with the unrounded double,
    // repeated for the five points.
    terms.push_back({constant_to_expr(pool, c1024), std::vector<double>(5, c1024), true});
  } else {
    rep.derivation.push_back(
        fmt::format("no additive constant is claimed: the fit moved from {} at n = 512 to {} at n "
                    "= 1024, so it is not a "
                    "constant — most likely a term of the expansion that `corrections` was too "
                    "small to produce",
                    plain_decimal(c512), plain_decimal(c1024)));
  }
  // Largest first at n = 512, the last gate point. The order must be settled before the gate,
  // whose result is used as a count of leading terms.
  std::stable_sort(terms.begin(), terms.end(), [](const Term& x, const Term& y) {
    return std::fabs(x.values[3]) > std::fabs(y.values[3]);
  });
  // The point n = 1024 served the fit and is left out of the gate.
  std::vector<double> ref(sums->begin(), sums->begin() + 4);
  std::vector<std::vector<double>> vals;
  for (const Term& t : terms) vals.emplace_back(t.values.begin(), t.values.begin() + 4);
  const std::size_t accepted = asymptotic_common::numeric_o_gate(ref, vals, 4.0);
  if (accepted == 0) return std::unexpected(AsymptoticError::GateRejected);
  vals.resize(accepted);
  rep.verification = asymptotic_common::residuals(
      std::vector<double>(std::begin(kGate), std::end(kGate)), ref, vals, accepted);
  // The gate may drop a constant that was fitted, so the hypothesis below follows what was kept
  // and not whether the fit succeeded.
  bool constant_kept = false;
  for (std::size_t i = 0; i < accepted; ++i) {
    rep.terms.push_back(terms[i].expr);
    constant_kept = constant_kept || terms[i].constant;
  }
  rep.hypotheses.push_back(Hypothesis::checked(
      "the summand has a symbolic antiderivative and is finite at every check point"));
  rep.hypotheses.push_back(
      Hypothesis::assumed_("the summand is smooth on [a, ∞) and its high derivatives decay, so the "
                           "Euler–Maclaurin remainder is "
                           "asymptotically negligible"));
  rep.hypotheses.push_back(
      constant_kept ? Hypothesis::assumed_(
                          "the additive constant was fitted numerically from the exact sum, not "
                          "derived; it was refit at a second, larger point and agreed")
                    : Hypothesis::checked(
                          "no numerically fitted additive constant is part of this expansion"));
  rep.method = "euler-maclaurin";
  rep.var = n;
  // Agreement at four points and an assumed remainder bound are no proof, so the rigor claimed is
  // numerical only.
  rep.rigor = Rigor::NumericallyConsistent;
  return rep;
}

}  // namespace vortanix::euler_maclaurin
