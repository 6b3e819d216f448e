// The gate itself: exact proof, sample phase, interval phase, level check.
#include <fmt/format.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/integrate/algebraic/gate/gate.hpp"
#include "core/simplify/egraph/driver.hpp"
#include "core/simplify/simplify.hpp"
#include "core/validated/bounds/bounds.hpp"

namespace vortanix::gate {

// Decides how well a candidate antiderivative is supported by comparing its derivative with the
// integrand. `check` first tries to reduce the difference to zero symbolically, then compares
// values at sample points, where one disagreement refutes the candidate, and then bounds the
// difference on whole boxes. The Domain brings the sample points, an optional predicate that
// filters them, and the boxes. The outcome is a verdict; an accepting verdict below the level the
// config requires is turned into a rejection. `first_accepted` runs this over a list of
// candidates.
std::string_view level_name(VerificationLevel level) {
  switch (level) {
    case VerificationLevel::Sampled:
      return "Sampled";
    case VerificationLevel::Enclosure:
      return "Enclosure";
    case VerificationLevel::Symbolic:
      return "Symbolic";
  }
  return "Sampled";
}

std::string GateError::message() const {
  struct Text {
    std::string operator()(const gate_error::NotDifferentiable&) const {
      return "the candidate could not be differentiated";
    }
    std::string operator()(const gate_error::TooFewSamples& e) const {
      return fmt::format("only {} in-domain sample points were evaluable, {} required", e.passed,
                         e.required);
    }
    std::string operator()(const gate_error::NoEnclosure& e) const {
      return fmt::format("no rigorous enclosure could be established: {}", e.last_failure);
    }
    std::string operator()(const gate_error::LevelNotReached& e) const {
      return fmt::format("verification reached {} but {} was required", level_name(e.reached),
                         level_name(e.required));
    }
  };
  return std::visit(Text{}, v_);
}

bool accepts(const GateVerdict& v) { return level_of(v).has_value(); }

// Mismatch and Rejected have no level, and `accepts` rests on exactly that: a verdict accepts when
// it has a level.
std::optional<VerificationLevel> level_of(const GateVerdict& v) {
  if (std::holds_alternative<verdict::Symbolic>(v)) return VerificationLevel::Symbolic;
  if (std::holds_alternative<verdict::Enclosure>(v)) return VerificationLevel::Enclosure;
  if (std::holds_alternative<verdict::Sampled>(v)) return VerificationLevel::Sampled;
  return std::nullopt;
}

std::string verdict_text(const GateVerdict& v) {
  struct Text {
    std::string operator()(const verdict::Symbolic&) const { return "Symbolic"; }
    std::string operator()(const verdict::Enclosure& e) const {
      return fmt::format("Enclosure ({} boxes, bound {:.3e}, {} samples, tol {})", e.boxes.size(),
                         e.max_bound, e.passed, e.tolerance);
    }
    std::string operator()(const verdict::Sampled& s) const {
      return fmt::format("Sampled ({} samples, tol {})", s.passed, s.tolerance);
    }
    std::string operator()(const verdict::Mismatch& m) const {
      return fmt::format("mismatch at x = {}: residual {} (tol {})", m.x, m.residual, m.tolerance);
    }
    std::string operator()(const verdict::Rejected& r) const { return r.error.message(); }
  };
  return std::visit(Text{}, v);
}

std::string Domain::debug_text() const {
  std::string boxes_text;
  for (std::size_t i = 0; i < boxes.size(); ++i)
    boxes_text += fmt::format("{}({}, {})", i == 0 ? "" : ", ", boxes[i].first, boxes[i].second);
  return fmt::format("Domain {{ samples: {}, predicate: {}, boxes: [{}] }}", samples.size(),
                     static_cast<bool>(predicate), boxes_text);
}

// Replaces the domain's predicate. The closure keeps a reference to the pool, so the pool must
// outlive the returned Domain and its copies.
Domain Domain::with_finite_predicate(Domain domain, ExprId e, ExprId x, const ExprPool& pool) {
  domain.predicate = [e, x, &pool](double t) {
    auto v = eval_f64(e, x, t, pool);
    return v && std::isfinite(*v);
  };
  return domain;
}

// The flag is held by reference like the pool: it must outlive the Domain, and a later change by
// the caller alters the predicate. A true flag waives the lower bound but not finiteness, so a
// value of 0.00005 passes with the flag and fails without it.
Domain Domain::with_positive_predicate(Domain domain, ExprId e, ExprId x, const ExprPool& pool,
                                       const bool& flag) {
  domain.predicate = [e, x, &pool, &flag](double t) {
    auto v = eval_f64(e, x, t, pool);
    return v && std::isfinite(*v) && (*v > 0.0001 || flag);
  };
  return domain;
}

namespace {

// Positions as fractions of a box, kept off its ends, where a singularity may sit. On (1, 3) they
// run from 1.04 to 2.96.
constexpr double kPrescreen[] = {0.02, 0.25, 0.5, 0.75, 0.98};
constexpr double kHalfScreen[] = {0.02, 0.5, 0.98};
// The limit is compared with >, so boxes of depth 0, 1 and 2 may still be split and the deepest
// halves have depth 3.
constexpr std::uint32_t kMaxSplitDepth = 2;
constexpr double kMinSplitWidth = 0.2;

bool finite_at(ExprId e, ExprId var, double t, const ExprPool& pool) {
  auto v = eval_f64(e, var, t, pool);
  return v && std::isfinite(*v);
}

// depth counts the halvings since the box supplied by the caller, which starts at 0.
struct WorkBox {
  double lo;
  double hi;
  std::uint32_t depth;
};

// The halves of a box that failed, each queued when the residual is finite
// at three of its points; deep or narrow boxes are not split.
void split_box(const WorkBox& b, ExprId residual, ExprId var, const ExprPool& pool,
               std::deque<WorkBox>& queue) {
  if (b.depth > kMaxSplitDepth || b.hi - b.lo < kMinSplitWidth) return;
  const double m = (b.lo + b.hi) * 0.5;
  for (auto [lo, hi] : {std::pair{b.lo, m}, std::pair{m, b.hi}}) {
    bool ok = true;
    for (double t : kHalfScreen) {
      if (!finite_at(residual, var, lo + t * (hi - lo), pool)) {
        ok = false;
        break;
      }
    }
    // The halves go to the back of the queue, so the boxes already waiting are tried before them.
    // A half that fails the screen is dropped.
    if (ok) queue.push_back({lo, hi, b.depth + 1});
  }
}

// A mismatch ends the run at once; `passed` counts the points where both sides were finite and
// agreed.
struct SampleOutcome {
  std::optional<verdict::Mismatch> mismatch;
  std::uint64_t passed = 0;
};

SampleOutcome run_samples(ExprId derivative, const Integrand& integrand, ExprId var,
                          const Domain& domain, double tol, const ExprPool& pool) {
  SampleOutcome out;
  for (double x : domain.samples) {
    budget::poll();
    if (!std::isfinite(x)) continue;
    if (domain.predicate && !domain.predicate(x)) continue;
    // A supplied evaluator replaces the expression here only; the symbolic and interval phases
    // work on integrand.expr.
    std::optional<double> f =
        integrand.evaluator ? integrand.evaluator(x) : eval_f64(integrand.expr, var, x, pool);
    if (!f) continue;
    auto d = eval_f64(derivative, var, x, pool);
    if (!d) continue;
    if (!std::isfinite(*f)) continue;
    // The integrand is finite at this point, so an infinite or NaN derivative refutes the
    // candidate and is reported with an infinite residual. A derivative that gives no value at all
    // was skipped above.
    if (!std::isfinite(*d)) {
      out.mismatch = verdict::Mismatch{x, HUGE_VAL, tol};
      return out;
    }
    const double r = std::fabs(*d - *f);
    // The allowance grows with the integrand: with tol = 1e-6 it is 1e-6 at f = 0 and 1e-5 at f =
    // 9.
    if (r > tol * (std::fabs(*f) + 1.0)) {
      out.mismatch = verdict::Mismatch{x, r, tol};
      return out;
    }
    ++out.passed;
  }
  return out;
}

// The certified boxes, or the last failure text when none was certified.
struct IntervalOutcome {
  std::vector<CertifiedBox> certified;
  double max_bound = 0;
  std::string failure;
};

// Works through a queue of boxes and tries to bound the residual on each. A box that fails is
// split and its halves are queued; `failure` keeps the latest reason, which `check` uses only when
// no box was certified.
IntervalOutcome run_intervals(ExprId residual, ExprId var, const Domain& domain,
                              const GateConfig& config, const ExprPool& pool) {
  IntervalOutcome out;
  out.failure = "no box survived the f64 pre-screen";
  if (domain.boxes.empty()) {
    out.failure = "the caller supplied no in-domain box";
    return out;
  }
  std::deque<WorkBox> queue;
  // The cheap floating-point screen keeps boxes with a visible singularity away from the costlier
  // enclosure.
  for (auto [lo, hi] : domain.boxes)
    if (box_prescreen(lo, hi, residual, var, pool)) queue.push_back({lo, hi, 0});
  const bounds::EnclosureConfig enclosure{config.enclosure_order, config.enclosure_tolerance,
                                          config.enclosure_subdivisions,
                                          config.enclosure_precision};
  std::uint64_t taken = 0;
  while (!queue.empty()) {
    const WorkBox b = queue.front();
    queue.pop_front();
    // The budget counts boxes taken from the queue, halves included. When it is spent, the rest is
    // left untried and the boxes certified so far still count.
    if (++taken > config.box_budget) break;
    budget::poll();
    const bounds::BoxTriple triple{var, b.lo, b.hi};
    auto enc = bounds::enclose_on_box(residual, pool, std::span(&triple, 1), enclosure);
    if (!enc) {
      out.failure = fmt::format("[{}, {}]: {}", b.lo, b.hi, enc.error().message());
      split_box(b, residual, var, pool, queue);
      continue;
    }
    const double lower = std::fabs(enc->ball.lo_f64());
    const double upper = std::fabs(enc->ball.hi_f64());
    // The largest absolute value in an interval lies at one of its ends: for [-3e-9, 1e-9] the
    // bound is 3e-9.
    double bound = std::fmax(lower, upper);
    if (std::isnan(bound)) bound = lower;
    // An infinite bound need not mean a bad candidate; a narrower box may give a finite one, so
    // this box is split like one that failed outright.
    if (!std::isfinite(bound)) {
      out.failure = fmt::format("enclosure on [{}, {}] is not finite", b.lo, b.hi);
      split_box(b, residual, var, pool, queue);
      continue;
    }
    if (bound > config.enclosure_tolerance) {
      out.failure = fmt::format(
          "residual bound {:.3e} on [{}, {}] exceeds the tolerance {:.3e} (budget exhausted: {})",
          bound, b.lo, b.hi, config.enclosure_tolerance, enc->budget_exhausted);
      split_box(b, residual, var, pool, queue);
      continue;
    }
    out.certified.push_back({b.lo, b.hi, bound});
    out.max_bound = std::fmax(out.max_bound, bound);
  }
  return out;
}

// Relies on the enumerators being ordered from weakest to strongest. Verdicts without a level pass
// through unchanged, so a mismatch keeps its details.
GateVerdict level_check(GateVerdict v, VerificationLevel required) {
  auto reached = level_of(v);
  if (reached && *reached < required)
    return verdict::Rejected{gate_error::LevelNotReached{*reached, required}};
  return v;
}

}  // namespace

bool box_prescreen(double lo, double hi, ExprId residual, ExprId var, const ExprPool& pool) {
  for (double t : kPrescreen)
    if (!finite_at(residual, var, lo + t * (hi - lo), pool)) return false;
  return true;
}

// The phases run in a fixed order, and each may end the check. Sampling comes before the intervals
// because it is cheap and can refute, while the interval phase only certifies or fails to.
GateVerdict check(ExprId candidate, const Integrand& integrand, ExprId var, const Domain& domain,
                  const GateConfig& config, const ExprPool& pool) {
  auto derivative = diff::diff(candidate, var, pool);
  if (!derivative) return verdict::Rejected{gate_error::NotDifferentiable{}};
  const ExprId d = simplify::simplify(derivative->value, pool).value;
  // The simplified derivative is used both in the residual and in the sampling, so the two phases
  // judge the same expression.
  const ExprId residual = pool.add({d, negate(integrand.expr, pool)});

  // Filled here when the symbolic phase runs, otherwise just before the interval phase, so the
  // residual is simplified at most once.
  std::optional<ExprId> simplified;
  if (config.symbolic) {
    simplified = simplify::simplify(residual, pool).value;
    // A residual that reduces to zero settles the matter: no samples are needed, and Symbolic is
    // the strongest level, so there is no level check.
    if (is_zero_number(*simplified, pool)) return verdict::Symbolic{};
    if (config.egraph) {
      // Starts from the residual already simplified, and runs only when the symbolic phase is on
      // as well.
      const ExprId e = simplify::egraph::egraph_simplify(*simplified, pool, {}).value;
      if (is_zero_number(e, pool)) return verdict::Symbolic{};
    }
  }

  const double tol = config.sample_tolerance;
  SampleOutcome samples = run_samples(d, integrand, var, domain, tol, pool);
  if (samples.mismatch) return *samples.mismatch;
  // Agreement at too few points rejects the candidate before the interval phase, so certified
  // boxes cannot make up for missing samples.
  if (samples.passed < config.min_samples)
    return verdict::Rejected{gate_error::TooFewSamples{samples.passed, config.min_samples}};
  GateVerdict sampled = verdict::Sampled{samples.passed, tol};
  if (config.interval_mode == IntervalMode::Off) return level_check(sampled, config.required);

  if (!simplified) simplified = simplify::simplify(residual, pool).value;
  IntervalOutcome iv = run_intervals(*simplified, var, domain, config, pool);
  // One certified box is enough for an Enclosure verdict, which then covers just the boxes it
  // lists.
  if (!iv.certified.empty())
    return level_check(
        verdict::Enclosure{std::move(iv.certified), iv.max_bound, samples.passed, tol},
        config.required);
  // In Required mode a missing enclosure rejects. In the remaining mode the verdict falls back to
  // Sampled, which must still meet the required level.
  if (config.interval_mode == IntervalMode::Required)
    return verdict::Rejected{gate_error::NoEnclosure{std::move(iv.failure)}};
  return level_check(sampled, config.required);
}

// The order of the list is the order of preference, since the first accepted candidate wins.
// Verdicts of rejected candidates are dropped, and an empty list gives nothing.
std::optional<std::pair<GateVerdict, ExprId>> first_accepted(std::vector<ExprId> candidates,
                                                             const Integrand& integrand, ExprId var,
                                                             const Domain& domain,
                                                             const GateConfig& config,
                                                             const ExprPool& pool) {
  for (ExprId c : candidates) {
    GateVerdict v = check(c, integrand, var, domain, config, pool);
    if (accepts(v)) return std::pair{std::move(v), c};
  }
  return std::nullopt;
}

}  // namespace vortanix::gate
