/*
 * Writes a Lean proof of a definite integral as F(b) - F(a). definite_integral_certificate screens
 * the bounds and the variable name, then sends a plain log of the variable to log_certificate and
 * other integrands to integral_proof_parts. The latter matches the integrand, or each term of a
 * sum, against known patterns and yields three pieces that must describe the same F and f: a text
 * function for F, a HasDerivAt proof and an integrability proof. F is then written at the variable
 * and at both bounds, and the pieces are set into one example. Integrands that match no pattern
 * end in an empty string.
 */
#include "core/lean/integral.hpp"

#include <fmt/format.h>

#include "core/kernel/walk.hpp"
#include "core/lean/certificate.hpp"
#include "core/lean/term.hpp"

namespace vortanix::lean {

const std::string_view kIntegralHeader =
    "import Mathlib.Tactic\nimport Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv\nimport "
    "Mathlib.Analysis.SpecialFunctions.Trigonometric.ArctanDeriv\nimport "
    "Mathlib.Analysis.SpecialFunctions.ExpDeriv\nimport "
    "Mathlib.Analysis.Calculus.Deriv.Pow\nimport "
    "Mathlib.MeasureTheory.Integral.IntervalIntegral\nimport "
    "Mathlib.MeasureTheory.Integral.FundThmCalculus\n\nopen Real\n\n";
// The log proof takes its integrability and x·log x lemmas from the last two modules; ArctanDeriv
// is not imported here.
const std::string_view kLogIntegralHeader =
    "import Mathlib.Tactic\nimport Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv\nimport "
    "Mathlib.Analysis.SpecialFunctions.ExpDeriv\nimport "
    "Mathlib.Analysis.Calculus.Deriv.Pow\nimport "
    "Mathlib.MeasureTheory.Integral.IntervalIntegral\nimport "
    "Mathlib.MeasureTheory.Integral.FundThmCalculus\nimport "
    "Mathlib.Analysis.SpecialFunctions.Integrals\nimport "
    "Mathlib.Analysis.SpecialFunctions.Log.NegMulLog\n\nopen Real\n\n";

namespace {

constexpr std::string_view kContinuityIntegrable =
    "((by continuity) : Continuous _).intervalIntegrable _ _";

// Keeps the pieces of F by value, so F can be written at several points after the expression has
// been analysed.
class LinearAntiderivative final : public TextFn {
 public:
  explicit LinearAntiderivative(LinearInner s) : s_(std::move(s)) {}
  std::string call(std::string_view t) const override { return linear_inner_antiderivative(s_, t); }

 private:
  LinearInner s_;
};

std::string_view linear_function_text(AtomClass kind) {
  switch (kind) {
    case AtomClass::CosOfLinear:
      return "Real.sin";
    case AtomClass::SinOfLinear:
      return "-Real.cos";
    case AtomClass::ExpOfLinear:
      return "Real.exp";
    default:
      internal_fault("lean: not a linear integrand class");
  }
}

// "({proof}){suffix}" around both proofs.
IntegralParts wrap(IntegralParts p, std::string_view suffix) {
  // Both HasDerivAt and IntervalIntegrable offer const_mul and mul_const, so one suffix serves
  // both proofs. The parentheses make it apply to the whole proof term.
  p.deriv_proof = fmt::format("({}){}", p.deriv_proof, suffix);
  p.integrable_proof = fmt::format("({}){}", p.integrable_proof, suffix);
  return p;
}

// Covers an integrand that is one pattern, or a number times one pattern; a sum is split by
// integral_proof_parts.
std::optional<IntegralParts> single_parts(const ExprPool& pool, ExprId f, ExprId x,
                                          std::string_view name) {
  // An order of 2 means no match. Order 1 is 1 + x² and the remaining one x² + 1. The last
  // LeanAtom field is a filler, since atom_integral_parts reads arg for the linear classes alone.
  if (int order = match_reciprocal_sum(pool, f, x); order != 2)
    return atom_integral_parts(pool, LeanAtom{AtomClass::ReciprocalSquareSum, order, 0}, f, x,
                               name);
  if (auto atom = classify_atom(pool, f, x)) return atom_integral_parts(pool, *atom, f, x, name);
  auto scaled = scaled_atom(pool, f, x);
  if (!scaled) return std::nullopt;
  auto [position, number, cls] = *scaled;
  const auto factors = *pool.as_mul(f);
  // position is the index of the pattern, so the number is the other factor. For 3 * cos x
  // position is 1: factors[1] is integrated, the proofs get const_mul, and F is scaled from the
  // left. The side must agree in all three, or the proof would be about a different product.
  const ExprId atom = factors[position == 1 ? 1 : 0];
  const std::string c = expr_to_lean(pool, number, false);
  IntegralParts p = atom_integral_parts(pool, cls, atom, x, name);
  p = wrap(std::move(p), fmt::format(".{} ({})", position == 1 ? "const_mul" : "mul_const", c));
  p.antiderivative = position == 1 ? scaled_left_closure(c, std::move(p.antiderivative))
                                   : scaled_right_closure(c, std::move(p.antiderivative));
  return p;
}

// Proves the integral of log x with F = x·log x - x. Both bounds must be positive, shown by
// norm_num for two numbers or assumed through binders for two symbols. A mix such as 1..b gives
// the empty string.
std::string log_certificate(ExprId f, ExprId x, ExprId a, ExprId b, const ExprPool& pool,
                            const std::string& name) {
  std::string binders, hypotheses, second = "hb";
  const std::string ta = expr_to_lean(pool, a, false), tb = expr_to_lean(pool, b, false);
  if (is_positive_number(pool, a) && is_positive_number(pool, b)) {
    hypotheses = fmt::format(
        "  have ha : (0 : ℝ) < {} := by norm_num\n  have hb : (0 : ℝ) < {} := by norm_num\n", ta,
        tb);
  } else {
    auto sa = pool.symbol_view(a), sb = pool.symbol_view(b);
    if (!sa || !sb) return {};
    const std::string na = lean_name(sa->name), nb = lean_name(sb->name);
    // A bound with the same name as the integration variable would be captured by the binder.
    if (na == name || nb == name) return {};
    // The bound names are written bare in the binders.
    if (!is_plain_identifier(na) || !is_plain_identifier(nb)) return {};
    // Equal bounds get one binder, because declaring the name twice would shadow the first. The
    // hypothesis hb then does not exist, so ha is used in both places.
    if (a == b) {
      binders = fmt::format("({0} : ℝ) (ha : 0 < {0}) ", na);
      second = "ha";
    } else {
      // The trailing space separates the binders from the colon in the example line; with numeric
      // bounds the string is empty.
      binders = fmt::format("({0} : ℝ) ({1} : ℝ) (ha : 0 < {0}) (hb : 0 < {1}) ", na, nb);
    }
  }
  const std::string tf = expr_to_lean(pool, f, false);
  const std::string fx = fmt::format("({0}) * Real.log ({0}) - ({0})", name);
  // F(b) comes first, so tb is argument 0 and ta argument 1.
  const std::string value =
      fmt::format("(({0}) * Real.log ({0}) - ({0})) - (({1}) * Real.log ({1}) - ({1}))", tb, ta);
  std::string text(kLogIntegralHeader);
  text += fmt::format(
      "-- ∫ {0} in {1}..{2}, {3} = F {2} - F {1}   (F = fun {0} => {4})\n-- certified via the "
      "second FTC for interval integrals, under 0 < a and 0 < b:\n--   "
      "intervalIntegral.integral_eq_sub_of_hasDerivAt (deriv F = f on uIcc) (IntervalIntegrable "
      "f)\n-- IntervalIntegrable log needs 0 ∉ uIcc a b (intervalIntegrable_log + "
      "Set.not_mem_uIcc_of_lt).\n",
      name, ta, tb, tf, fx);
  // Points of uIcc a b are at least min a b, and lt_min makes that minimum positive, so hxpos
  // holds whichever bound is larger. The derivative of x·log x is log x + 1, and subtracting that
  // of x leaves log x.
  text += fmt::format(
      "example {0}: ∫ {1} in ({2})..({3}), {4} = {5} := by\n{6}  have hderiv : ∀ {1} ∈ "
      "Set.uIcc ({2}) ({3}),\n      HasDerivAt (fun ({1} : ℝ) => {7}) ({4}) {1} := by\n    intro "
      "{1} hx\n    have hxpos : (0 : ℝ) < {1} := lt_of_lt_of_le (lt_min ha {8}) hx.1\n    simpa "
      "using (hasDerivAt_mul_log hxpos.ne').sub (hasDerivAt_id {1})\n  have hint : "
      "IntervalIntegrable (fun ({1} : ℝ) => {4}) MeasureTheory.volume ({2}) ({3}) :=\n    "
      "intervalIntegral.intervalIntegrable_log (Set.not_mem_uIcc_of_lt ha {8})\n  exact "
      "intervalIntegral.integral_eq_sub_of_hasDerivAt hderiv hint\n",
      binders, name, ta, tb, tf, value, hypotheses, fx, second);
  return text;
}

}  // namespace

// Writes F at t by replacing the typed variable in the inner text. With inner text 2 * (x : ℝ),
// function Real.sin, slope 2 and t = 1 the result is (Real.sin (2 * (1))) / (2).
std::string linear_inner_antiderivative(const LinearInner& s, std::string_view t) {
  std::string u = s.inner_text;
  if (t != s.variable) {
    const std::string typed = fmt::format("({} : ℝ)", s.variable);
    const std::string point = fmt::format("({})", t);
    std::string replaced;
    std::size_t from = 0;
    // The search resumes behind the match in the old text, so an inserted point is not searched
    // again even if it contains the variable's typed form.
    for (std::size_t at; (at = u.find(typed, from)) != std::string::npos; from = at + typed.size())
      replaced.append(u, from, at - from).append(point);
    replaced.append(u, from);
    u = std::move(replaced);
  }
  if (s.slope_is_one) return fmt::format("{} ({})", s.function, u);
  return fmt::format("({} ({})) / ({})", s.function, u, s.slope_text);
}

// The chain rule multiplies by the slope k, so F is divided by k to cancel it. An argument without
// a derivative proof or a linear coefficient contradicts the classification and is treated as an
// internal fault.
IntegralParts linear_inner_integral_parts(const ExprPool& pool, AtomClass kind, ExprId u, ExprId x,
                                          std::string_view name) {
  auto inner = deriv_term(pool, u, x);
  if (!inner) internal_fault("classified linear inner");
  const auto k = u == x ? std::optional<ExprId>(pool.integer(1)) : linear_coefficient(pool, u, x);
  if (!k) internal_fault("classified linear slope");
  const bool one = is_one(pool, *k);
  const std::string slope = expr_to_lean(pool, *k, false);
  std::string deriv;
  switch (kind) {
    case AtomClass::CosOfLinear:
      deriv = fmt::format("({}).sin", *inner);
      break;
    case AtomClass::SinOfLinear:
      deriv = fmt::format("(({}).cos).neg", *inner);
      break;
    default:
      deriv = fmt::format("({}).exp", *inner);
  }
  // Must follow the same flag as slope_is_one in the state: F has no division for slope 1, and a
  // div_const here would then prove a different function.
  if (!one) deriv = fmt::format("({}).div_const ({})", deriv, slope);
  LinearInner state{expr_to_lean(pool, u, false), std::string(name),
                    std::string(linear_function_text(kind)), slope, one};
  return IntegralParts{std::make_unique<const LinearAntiderivative>(std::move(state)),
                       std::move(deriv), std::string(kContinuityIntegrable)};
}

IntegralParts atom_integral_parts(const ExprPool& pool, const LeanAtom& cls, ExprId atom, ExprId x,
                                  std::string_view name) {
  switch (cls.cls) {
    case AtomClass::Cos:
      return {sin_text_closure(), fmt::format("Real.hasDerivAt_sin {}", name),
              "Real.continuous_cos.intervalIntegrable _ _"};
    case AtomClass::Sin:
      return {neg_cos_text_closure(), fmt::format("(Real.hasDerivAt_cos {}).neg", name),
              "Real.continuous_sin.intervalIntegrable _ _"};
    case AtomClass::Exp:
      return {exp_text_closure(), fmt::format("Real.hasDerivAt_exp {}", name),
              "Real.continuous_exp.intervalIntegrable _ _"};
    // F is x^m / m with m = n + 1. For n = 2 the proof is (hasDerivAt_pow 3 x).div_const 3 and
    // continuity comes from continuous_pow 2; n = 1 is the bare variable and uses continuous_id.
    case AtomClass::Power: {
      // n fits in 63 bits, so n + 1 fits in 64.
      const std::uint64_t m = static_cast<std::uint64_t>(cls.n) + 1;
      return {power_text_closure(m), fmt::format("(hasDerivAt_pow {0} {1}).div_const {0}", m, name),
              cls.n == 1 ? std::string("continuous_id.intervalIntegrable _ _")
                         : fmt::format("(continuous_pow {}).intervalIntegrable _ _", cls.n)};
    }
    case AtomClass::ReciprocalSquareSum: {
      // inv₀ needs a continuous denominator and a proof that it is nowhere zero. Argument 0 is the
      // first and argument 1 the second, and both follow the order in which the sum is written.
      constexpr std::string_view kInv = "({0}.inv₀ (fun t => {1})).intervalIntegrable _ _";
      if (cls.n == 1)
        return {arctan_text_closure(), fmt::format("Real.hasDerivAt_arctan' {}", name),
                fmt::format(kInv, "(continuous_const.add (continuous_pow 2))",
                            "(add_pos_of_pos_of_nonneg zero_lt_one (sq_nonneg t)).ne'")};
      // The lemma is stated for 1 + x², so show restates it with the integrand's own text and
      // add_comm swaps the sum.
      return {arctan_text_closure(),
              fmt::format("(show HasDerivAt Real.arctan {0} {1} by simpa [add_comm] using "
                          "Real.hasDerivAt_arctan' {1})",
                          expr_to_lean(pool, atom, false), name),
              fmt::format(kInv, "((continuous_pow 2).add continuous_const)",
                          "(add_pos_of_nonneg_of_pos (sq_nonneg t) zero_lt_one).ne'")};
    }
    case AtomClass::CosOfLinear:
    case AtomClass::SinOfLinear:
    case AtomClass::ExpOfLinear:
      return linear_inner_integral_parts(pool, cls.cls, cls.arg, x, name);
  }
  internal_fault("lean: unknown integrand class");
}

// Tries f as a whole before splitting it. One term without a pattern fails the entire sum, since
// no partial proof is returned.
std::optional<IntegralParts> integral_proof_parts(const ExprPool& pool, ExprId f, ExprId x,
                                                  std::string_view name) {
  if (auto p = single_parts(pool, f, x, name)) return p;
  auto terms = pool.as_add(f);
  if (!terms || terms->size() < 2) return std::nullopt;
  std::optional<IntegralParts> acc;
  for (ExprId t : *terms) {
    auto p = single_parts(pool, t, x, name);
    if (!p) return std::nullopt;
    if (!acc) {
      acc = std::move(p);
      continue;
    }
    // Folds from the left: terms a, b, c give ((a).add (b)).add (c). The two proofs and F have to
    // nest in the same way, or the derivative proof would not fit the text of F.
    acc->deriv_proof = fmt::format("({}).add ({})", acc->deriv_proof, p->deriv_proof);
    acc->integrable_proof =
        fmt::format("({}).add ({})", acc->integrable_proof, p->integrable_proof);
    acc->antiderivative =
        sum_text_closure(std::move(acc->antiderivative), std::move(p->antiderivative));
  }
  return acc;
}

// Returns the empty string for infinite bounds, an unusable variable name, bounds that depend on
// x, an integrand that is too deep, or one without a pattern.
std::string definite_integral_certificate(ExprId f, ExprId x, ExprId a, ExprId b,
                                          const ExprPool& pool) {
  for (ExprId bound : {a, b})
    if (is_infinity_symbol(pool, bound) || contains_infinity(pool, bound)) return {};
  // The name is written bare as a binder; a bound in the variable would be
  // captured by the binders of the proof.
  const std::string name = lean_symbol_name(pool, x);
  if (!is_plain_identifier(name)) return {};
  for (ExprId bound : {a, b})
    if (bound == x || depends_on(pool, bound, x)) return {};
  if (pool.depth(f) > kMaxDepth) return {};
  std::string text;
  // Log goes its own way because its proof needs positive bounds, while the other patterns are
  // handled without a condition on the interval.
  if (call_name_on_var(pool, f, x) == std::optional<std::string_view>("log")) {
    text = log_certificate(f, x, a, b, pool, name);
    if (text.empty()) return {};
  } else {
    auto parts = integral_proof_parts(pool, f, x, name);
    if (!parts) return {};
    const std::string ta = expr_to_lean(pool, a, false), tb = expr_to_lean(pool, b, false);
    const std::string tf = expr_to_lean(pool, f, false);
    const std::string fx = parts->antiderivative->call(name);
    const std::string fb = parts->antiderivative->call(tb);
    // call_consuming releases F, so this must be its last use; fx and fb are written before it.
    const std::string value =
        fmt::format("({}) - ({})", fb, call_consuming(std::move(parts->antiderivative), ta));
    text = kIntegralHeader;
    text += fmt::format(
        "-- ∫ {0} in {1}..{2}, {3} = F {2} - F {1}   (F = fun {0} => {4})\n-- certified via the "
        "second FTC for interval integrals:\n--   intervalIntegral.integral_eq_sub_of_hasDerivAt "
        "(deriv F = f on uIcc) (IntervalIntegrable f)\n",
        name, ta, tb, tf, fx);
    // The interval membership is introduced as _ because the derivative proofs here do not use it.
    // simpa reconciles the derivative as the lemma states it with the integrand's text.
    text += fmt::format(
        "example : ∫ {0} in ({1})..({2}), {3} = {4} := by\n  have hderiv : ∀ {0} ∈ Set.uIcc "
        "({1}) ({2}),\n      HasDerivAt (fun ({0} : ℝ) => {5}) ({3}) {0} := by\n    intro {0} "
        "_\n    simpa using {6}\n  have hint : IntervalIntegrable (fun ({0} : ℝ) => {3}) "
        "MeasureTheory.volume ({1}) ({2}) :=\n    {7}\n  exact "
        "intervalIntegral.integral_eq_sub_of_hasDerivAt hderiv hint\n",
        name, ta, tb, tf, value, fx, parts->deriv_proof, parts->integrable_proof);
  }
  if (contains_sorry_or_admit(text)) return {};
  return text;
}

}  // namespace vortanix::lean
