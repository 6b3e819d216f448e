/*
 * Tests whether a candidate solves a differential equation by putting it and its derivatives into
 * the equation and checking that the residual vanishes. Symbolic simplification is tried first; a
 * residual it cannot reduce to zero is evaluated in doubles at fixed points and constant values,
 * and the outcomes go into one tally. Finite residuals are judged against the size of the
 * equation's terms, while non-finite ones get a second look that separates a singular equation
 * from a candidate that blows up. The tally decides the verdict, and its text goes into the error.
 */
#include <fmt/format.h>
#include <gmp.h>

#include <algorithm>
#include <cmath>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"
#include "core/ode/dsolve/dsolve.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {

std::string dsolve::SampleReport::fmt() const {
  // An aborted tally gives only the reason, because its counts cover just the samples taken before
  // the stop.
  if (aborted) return "residual contains a construct the sampler cannot evaluate";
  return fmt::format(
      "samples: {} agreeing, {} disagreeing, {} candidate blow-ups at a regular point, {} skipped "
      "(ODE singular), {} skipped (unknown construct)",
      agreeing, disagreeing, blow_ups, skipped_singular, skipped_unknown);
}

namespace verify {

namespace {

std::optional<double> apply(std::string_view name, double a) {
  struct Row {
    std::string_view name;
    double (*fn)(double);
  };
  static constexpr Row kRows[] = {
      {"ln", [](double v) { return std::log(v); }},
      {"log", [](double v) { return std::log(v); }},
      {"sqrt", [](double v) { return std::sqrt(v); }},
      {"sinh", [](double v) { return std::sinh(v); }},
      {"cosh", [](double v) { return std::cosh(v); }},
      {"tanh", [](double v) { return std::tanh(v); }},
      {"asin", [](double v) { return std::asin(v); }},
      {"acos", [](double v) { return std::acos(v); }},
      {"atan", [](double v) { return std::atan(v); }},
      {"sin", [](double v) { return std::sin(v); }},
      {"cos", [](double v) { return std::cos(v); }},
      {"tan", [](double v) { return std::tan(v); }},
      {"exp", [](double v) { return std::exp(v); }},
      {"abs", [](double v) { return std::fabs(v); }},
  };
  for (const Row& r : kRows)
    if (r.name == name) return r.fn(a);
  return std::nullopt;
}

std::optional<double> eval_memo(ExprId e, const Bindings& b, const ExprPool& pool,
                                std::unordered_map<ExprId, std::optional<double>>& memo) {
  // Failed results are stored too, so a shared subexpression without a value is not walked again.
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  using R = std::optional<double>;
  // An empty sum gives 0 and an empty product 1. One operand without a value leaves the whole fold
  // without one, even beside a zero factor.
  auto fold = [&](std::span<const ExprId> operands, bool add) -> R {
    double acc = add ? 0.0 : 1.0;
    for (ExprId c : operands) {
      auto v = eval_memo(c, b, pool, memo);
      if (!v) return std::nullopt;
      acc = add ? acc + *v : acc * *v;
    }
    return acc;
  };
  const std::optional<double> out = visit(
      pool, e,
      [&](const view::Symbol&) -> R {
        if (auto it = b.find(e); it != b.end()) return it->second;
        return std::nullopt;
      },
      [](const view::Integer& i) -> R { return i.value.to_double(); },
      [](const view::Rational& r) -> R {
        return mpz_get_d(mpq_numref(r.value.raw())) / mpz_get_d(mpq_denref(r.value.raw()));
      },
      [](const view::Float& f) -> R { return f.value.to_double(MPFR_RNDN); },
      [&](const view::Add& a) { return fold(a.terms, true); },
      [&](const view::Mul& m) { return fold(m.factors, false); },
      [&](const view::Pow& p) -> R {
        auto x = eval_memo(p.base, b, pool, memo);
        auto y = x ? eval_memo(p.exp, b, pool, memo) : std::nullopt;
        // A domain error is not nullopt: (-2)^0.5 comes back as NaN. Callers rely on that
        // difference, testing has-a-value and isfinite separately.
        if (x && y) return std::pow(*x, *y);
        return std::nullopt;
      },
      [&](const view::Func& f) -> R {
        std::vector<double> args;
        bool ok = !f.args.empty();
        for (ExprId a : f.args) {
          if (!ok) break;
          auto v = eval_memo(a, b, pool, memo);
          if (!v)
            ok = false;
          else
            args.push_back(*v);
        }
        if (ok) return apply(f.head.name(), args[0]);
        return std::nullopt;
      },
      [](const auto&) -> R { return std::nullopt; });
  memo.emplace(e, out);
  return out;
}

using SampleTally = dsolve::SampleReport;

// Strictly between 0 and 1, so neither x = 0 nor x = 1 is ever sampled.
constexpr double kPoints[] = {0.11, 0.27, 0.43, 0.61, 0.79};
constexpr double kSets[3][5] = {
    {5.7, 4.3, 6.4, 5.1, 4.9}, {8.5, 7.8, 6.6, 9.2, 7.1}, {12.3, 10.0, 11.7, 10.5, 9.4}};
constexpr double kTrials[] = {1.0, 2.5, 0.5, -1.5};

// `scale` is the size of the equation's largest term at the sample: an
// equation multiplied through by a small number must not pass on the size of
// its residual alone. Never more lenient than the absolute 1e-6; a residual of
// exactly 0 agrees also where every term vanishes.
void classify(double v, double scale, SampleTally& tally) {
  // With scale 1e-3 the limit is 1e-9, so a residual of 1e-8 disagrees; with scale 50 the limit
  // stays 1e-6.
  if (v == 0.0 || std::fabs(v) < 1e-6 * std::min(1.0, scale))
    ++tally.agreeing;
  else
    ++tally.disagreeing;
}

// The size of e's largest term at the bindings, sums inside products
// included (c·(y″ + y) has the terms c·y″ and c·y); nullopt when some part
// cannot be evaluated.
std::optional<double> term_scale(ExprId e, const Bindings& at, const ExprPool& pool) {
  const NodeKind k = pool.kind(e);
  // Powers and functions are measured whole; only sums and products are taken apart.
  if (k != NodeKind::Add && k != NodeKind::Mul) {
    auto v = eval_f64(e, at, pool);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return std::fabs(*v);
  }
  double acc = k == NodeKind::Add ? 0.0 : 1.0;
  for (ExprId c : pool.operands(e)) {
    auto v = term_scale(c, at, pool);
    if (!v) return std::nullopt;
    // For 3·(2 + (-5)) the sum gives max(2, 5) = 5 and the product 15, although the value itself
    // has size 9. Cancellation inside a sum therefore does not shrink the scale.
    acc = k == NodeKind::Add ? std::max(acc, *v) : acc * *v;
  }
  return acc;
}

// The size of the equation's largest term with the candidate's values at the
// sample, or 1 when some part cannot be evaluated.
double equation_scale(const DsolveInput& in, std::span<const ExprId> ds, const Bindings& b,
                      const ExprPool& pool) {
  Bindings at{{in.x, b.at(in.x)}};
  for (std::size_t k = 0; k < ds.size(); ++k) {
    auto v = eval_f64(ds[k], b, pool);
    if (!v || !std::isfinite(*v)) return 1.0;
    at[k == 0 ? in.y : in.derivs[k - 1]] = *v;
  }
  return term_scale(in.equation, at, pool).value_or(1.0);
}

// The verdict at a sample where the residual is not finite.
void sample_singular(const DsolveInput& in, std::span<const ExprId> ds, const Bindings& b,
                     double point, SampleTally& tally, const ExprPool& pool) {
  // The equation counts as regular at this point once one set of trial values makes it finite.
  // With v = 1.0 the trial is y = 1, first derivative 1.25, second 1.5. If no trial is finite, the
  // sample says nothing about the candidate.
  bool regular = false;
  for (double v : kTrials) {
    Bindings trial{{in.x, point}, {in.y, v}};
    for (std::size_t k = 1; k <= in.order(); ++k)
      trial[in.derivs[k - 1]] = v + 0.25 * static_cast<double>(k);
    auto r = eval_f64(in.equation, trial, pool);
    if (r && std::isfinite(*r)) {
      regular = true;
      break;
    }
  }
  if (!regular) {
    ++tally.skipped_singular;
    return;
  }
  std::vector<double> values;
  for (ExprId d : ds) {
    auto v = eval_f64(d, b, pool);
    if (!v) {
      ++tally.skipped_unknown;
      return;
    }
    values.push_back(*v);
  }
  for (double v : values) {
    // The equation is finite here for some values, so an infinite or NaN candidate or derivative
    // is held against the candidate.
    if (!std::isfinite(v)) {
      ++tally.blow_ups;
      return;
    }
  }
  // The candidate and its derivatives are all finite, so the trouble lies in the combined residual
  // expression. Putting the numbers into the original equation gives a residual that can still be
  // classified.
  Bindings at{{in.x, point}, {in.y, values[0]}};
  for (std::size_t k = 1; k <= in.order(); ++k) at[in.derivs[k - 1]] = values[k];
  auto r = eval_f64(in.equation, at, pool);
  if (r && std::isfinite(*r))
    classify(*r, equation_scale(in, ds, b, pool), tally);
  else
    ++tally.skipped_singular;
}

}  // namespace

std::optional<double> eval_f64(ExprId e, const Bindings& b, const ExprPool& pool) {
  // The memo must not outlive the call, since its values hold only for these bindings.
  std::unordered_map<ExprId, std::optional<double>> memo;
  return eval_memo(e, b, pool, memo);
}

std::expected<void, DsolveError> verify_candidate(const DsolveInput& in, ExprId candidate,
                                                  std::span<const ExprId> constants,
                                                  const ExprPool& pool) {
  // ds[k] is the k-th derivative of the candidate, each obtained from the one before, with ds[0]
  // the candidate itself.
  std::vector<ExprId> ds{candidate};
  for (std::size_t k = 1; k <= in.order(); ++k) {
    auto d = dsolve::diff_or_message(ds.back(), in.x, pool);
    if (!d) return std::unexpected(d.error());
    ds.push_back(*d);
  }
  ExprId r = dsolve::substitute_simplified(in.equation, in.y, ds[0], pool);
  for (std::size_t k = 1; k <= in.order(); ++k)
    r = dsolve::substitute_simplified(r, in.derivs[k - 1], ds[k], pool);
  r = dsolve::simplified(r, pool);
  if (walk::is_integer_zero(pool, r)) return {};
  // The second simplifier runs only when the first result is not already a literal zero.
  if (walk::is_integer_zero(pool, simplify::simplify(r, pool).value)) return {};
  SampleTally tally;
  for (const auto& set : kSets) {
    for (double point : kPoints) {
      budget::poll();
      Bindings b{{in.x, point}};
      // The sixth constant reuses the first value of the set, the seventh the second, and so on.
      for (std::size_t i = 0; i < constants.size(); ++i) b[constants[i]] = set[i % 5];
      auto v = eval_f64(r, b, pool);
      // Whether an expression has a value depends on its structure and on which symbols are bound,
      // not on the numbers, so the remaining samples would fail as well.
      if (!v) {
        tally.aborted = true;
        break;
      }
      if (std::isfinite(*v))
        classify(*v, equation_scale(in, ds, b, pool), tally);
      else
        sample_singular(in, ds, b, point, tally, pool);
    }
    if (tally.aborted) break;
  }
  // Of at most 15 samples, 6 must agree and none may disagree or blow up. Skipped samples do not
  // reject by themselves, but too many of them leave fewer than 6 agreeing.
  if (!tally.aborted && tally.disagreeing == 0 && tally.blow_ups == 0 && tally.agreeing >= 6)
    return {};
  return std::unexpected(DsolveError(dsolve_error::VerificationFailed{
      fmt::format("residual did not reduce to zero ({}): {}", tally.fmt(), plain_text(pool, r))}));
}

}  // namespace verify
}  // namespace vortanix
