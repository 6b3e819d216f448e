/*
 * Writes a derivation as Lean source: a header, then one example for each rewrite step, stating
 * that its two sides are equal or, for a derivative rule in derivative mode, that a deriv has the
 * given value. steps_to_lean works in two passes, first checking every step and then printing, so
 * one step without a proof empties the whole result. Mode 0 is plain simplification and does not
 * read the variable. A last scan for sorry and admit catches expressions the printer could not
 * write.
 */
#include <fmt/format.h>

#include <algorithm>

#include "core/kernel/walk.hpp"
#include "core/lean/certificate.hpp"
#include "core/lean/term.hpp"
#include "core/lean/views.hpp"

namespace vortanix::lean {

const std::string_view kSimplificationHeader =
    "import Mathlib.Tactic\nimport Mathlib.Analysis.SpecialFunctions.Trigonometric.Basic\nimport "
    "Mathlib.Analysis.SpecialFunctions.Log.Basic\nimport "
    "Mathlib.Analysis.SpecialFunctions.Gamma.Basic\nimport Mathlib.Algebra.Order.Group.Abs\n\nopen "
    "Real\n\n";
const std::string_view kDerivativeHeader =
    "import Mathlib.Tactic\nimport Mathlib.Analysis.Calculus.Deriv.Basic\nimport "
    "Mathlib.Analysis.Calculus.Deriv.Add\nimport Mathlib.Analysis.Calculus.Deriv.Pow\nimport "
    "Mathlib.Analysis.Calculus.Deriv.Mul\nimport Mathlib.Analysis.Calculus.Deriv.Inv\nimport "
    "Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv\nimport "
    "Mathlib.Analysis.SpecialFunctions.Trigonometric.ArctanDeriv\nimport "
    "Mathlib.Analysis.SpecialFunctions.Trigonometric.InverseDeriv\nimport "
    "Mathlib.Analysis.SpecialFunctions.ExpDeriv\nimport "
    "Mathlib.Analysis.SpecialFunctions.Log.Deriv\nimport "
    "Mathlib.Analysis.SpecialFunctions.Sqrt\n\nopen Real\n\n";

namespace {

// Text that lands in a comment line must not end the comment.
bool one_line(std::string_view text) {
  // The cast matters: where char is signed, the bytes of a UTF-8 letter are negative and would
  // count as below 0x20.
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }) &&
         text.find("\u2028") == std::string_view::npos &&
         text.find("\u2029") == std::string_view::npos;
}

// Tested before any tactic is looked up, because table_proof has a general proof for names it does
// not know and could offer it for a rule such as residue_theorem.
bool refused_outright(std::string_view rule) {
  static constexpr std::string_view kNames[] = {"log_rule",
                                                "residue_theorem",
                                                "basel_zeta_even",
                                                "product_definite",
                                                "product_definite_zero",
                                                "product_definite_empty",
                                                "product_indefinite",
                                                "gosper_indefinite",
                                                "gosper_definite_telescope",
                                                "fundamental_theorem_of_calculus"};
  return rule.starts_with("int_") || rule.starts_with("risch_") ||
         std::find(std::begin(kNames), std::end(kNames), rule) != std::end(kNames);
}

// Starts with a line break on purpose, so that the comment stands on its own line below the proof.
std::string side_conditions_comment(const RewriteStep& step, const ExprPool& pool) {
  if (step.side_conditions.empty()) return {};
  std::string out = "\n  -- Side conditions: ";
  for (std::size_t i = 0; i < step.side_conditions.size(); ++i) {
    if (i > 0) out += ", ";
    out += side_condition_text(pool, step.side_conditions[i]);
  }
  return out;
}

}  // namespace

// A plain substring search over everything, names and comments included. A variable called
// admittance also trips it, which costs a certificate but lets no unfinished proof through.
bool contains_sorry_or_admit(std::string_view text) {
  return text.find("sorry") != std::string_view::npos ||
         text.find("admit") != std::string_view::npos;
}

bool is_derivative_rule(std::string_view rule) {
  static constexpr std::string_view kNames[] = {"sum_rule",     "chain_rule",    "power_rule",
                                                "product_rule", "quotient_rule", "power_rule_n0",
                                                "power_rule_n1"};
  // The length test keeps the bare prefix diff_, which is 5 characters long, from counting as a
  // rule.
  return (rule.starts_with("diff_") && rule.size() > 5) ||
         std::find(std::begin(kNames), std::end(kNames), rule) != std::end(kNames);
}

// In mode 1 the rules sum_rule and power_rule are statements about deriv; in mode 0 the same names
// are ordinary rewrites, which table_proof proves by ring. The choice made here has to agree with
// the one in step_example, or a step would be checked with one tactic and printed with another.
bool step_is_certifiable(const RewriteStep& step, int mode, ExprId variable, const ExprPool& pool) {
  if (refused_outright(step.rule)) return false;
  if (mode == 1 && is_derivative_rule(step.rule))
    return derivative_step_tactic(step, variable, pool).has_value();
  return rule_step_tactic(step, pool).has_value();
}

std::string deriv_step_statement(ExprId before, ExprId after, ExprId variable,
                                 const ExprPool& pool) {
  const std::string name = lean_symbol_name(pool, variable);
  // A function that does not use its variable gets an underscore binder, Lean's mark for an unused
  // name. The point of evaluation keeps the plain name: for the constant 3 the text is deriv (fun
  // (_x : ℝ) => (3 : ℝ)) x.
  const bool uses = before == variable || depends_on(pool, before, variable);
  const std::string binder = uses ? name : fmt::format("_{}", name);
  return fmt::format("deriv (fun ({} : ℝ) => {}) {} = {}", binder,
                     expr_to_lean(pool, before, false), name, expr_to_lean(pool, after, false));
}

std::string step_example(const RewriteStep& step, const ExprPool& pool, int mode, ExprId variable) {
  const bool deriv = mode != 0 && is_derivative_rule(step.rule);
  std::optional<LeanTactic> tactic =
      deriv ? derivative_step_tactic(step, variable, pool) : rule_step_tactic(step, pool);
  // Called on its own, this function still returns an example when no tactic exists; steps_to_lean
  // has ruled that case out before it gets here.
  if (!tactic) tactic = LeanTactic{std::nullopt, "by sorry"};
  std::string text;
  if (deriv) {
    const std::string stmt = deriv_step_statement(step.before, step.after, variable, pool);
    text = tactic->binders
               ? fmt::format("example {} : {} :=\n  {}", *tactic->binders, stmt, tactic->proof)
               : fmt::format("example : {} :=\n  {}", stmt, tactic->proof);
  } else {
    const std::string b = expr_to_lean(pool, step.before, false);
    const std::string a = expr_to_lean(pool, step.after, false);
    // Binders go between example and the colon. For x * x^-1 = 1 this gives example (x : ℝ) (hne :
    // x ≠ 0) : ((x : ℝ) * ((x : ℝ))⁻¹) = (1 : ℝ), with the proof on the next line.
    text = tactic->binders
               ? fmt::format("example {} : {} = {} :=\n  {}", *tactic->binders, b, a, tactic->proof)
               : fmt::format("example : {} = {} :=\n  {}", b, a, tactic->proof);
  }
  return text + side_conditions_comment(step, pool);
}

std::string steps_to_lean(const Derivation& d, const ExprPool& pool, int mode, ExprId variable) {
  for (const RewriteStep& s : d.steps) {
    if (!step_is_certifiable(s, mode, variable, pool)) return {};
    // A rule name or a side condition spanning lines would write outside its comment.
    const std::string comment = side_conditions_comment(s, pool);
    // substr(1) drops the intended leading line break of the comment; any further one is a reason
    // to refuse.
    if (!one_line(s.rule) || (!comment.empty() && !one_line(std::string_view(comment).substr(1))))
      return {};
  }
  if (mode != 0 && !is_plain_identifier(lean_symbol_name(pool, variable))) return {};
  std::string text(mode != 0 ? kDerivativeHeader : kSimplificationHeader);
  // With no steps the example is value = value by rfl, and the loop below adds nothing.
  if (d.steps.empty()) {
    const std::string v = expr_to_lean(pool, d.value, false);
    text += fmt::format("-- No rewrite steps recorded.\nexample : {0} = {0} :=\n  rfl\n", v);
  }
  for (std::size_t i = 0; i < d.steps.size(); ++i) {
    text += fmt::format("-- Step {}: {}\n", i + 1, d.steps[i].rule);
    text += step_example(d.steps[i], pool, mode, variable);
    text += "\n\n";
  }
  // A step can have a tactic and still hold a part the printer writes as sorry, such as a NaN, so
  // the finished text is searched as well.
  if (contains_sorry_or_admit(text)) return {};
  return text;
}

std::string steps_to_lean_plain(const Derivation& d, const ExprPool& pool) {
  // The variable 0 is a filler: with mode 0 each use of it lies behind a mode test that fails.
  return steps_to_lean(d, pool, 0, 0);
}

}  // namespace vortanix::lean
