/*
 * Turns an already computed limit into a Lean 4 example about Filter.Tendsto, for a short list of
 * shapes whose proofs are known. limit_certificate passes the function and its value to match,
 * then prints source filter, target filter and proof below one header. The point approached is not
 * a parameter: the matched shape fixes it. An unusable variable name, an unmatched shape or a text
 * holding sorry or admit gives the empty string.
 */
#include <fmt/format.h>

#include "core/kernel/walk.hpp"
#include "core/lean/certificate.hpp"
#include "core/lean/term.hpp"
#include "core/lean/views.hpp"

namespace vortanix::lean {

const std::string_view kLimitHeader =
    "import Mathlib.Tactic\nimport Mathlib.Analysis.SpecialFunctions.ExpDeriv\nimport "
    "Mathlib.Analysis.SpecialFunctions.Pow.Real\nimport "
    "Mathlib.Analysis.SpecialFunctions.Pow.Deriv\nimport "
    "Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv\nimport "
    "Mathlib.Analysis.Calculus.Deriv.Slope\nimport "
    "Mathlib.Topology.Algebra.Order.LiminfLimsup\n\nopen Real Filter Topology\n\n";

namespace {

struct Known {
  std::string proof;
  bool at_zero;  // the punctured neighbourhood of 0, else +∞
};

bool integer_node(const ExprPool& pool, ExprId id, std::int64_t v) {
  return pool.kind(id) == NodeKind::Integer && is_integer_value(pool, id, v);
}

std::optional<Known> match(ExprId f, ExprId x, ExprId value, const ExprPool& pool) {
  const bool one = integer_node(pool, value, 1), zero = integer_node(pool, value, 0);
  const bool inf = is_infinity_symbol(pool, value);
  // sin x / x is the slope of sin at 0, so its limit is the derivative cos 0 = 1, and the proof
  // reshapes that derivative fact. This is the one shape approached at 0.
  if (one && is_sin_over_var(pool, f, x))
    return Known{
        "by\n    have h := hasDerivAt_iff_tendsto_slope.mp (Real.hasDerivAt_sin (0 : ℝ))\n"
        "    simp only [cos_zero] at h\n    convert h using 1\n    ext x\n    simp "
        "[slope, sin_zero, sub_zero, smul_eq_mul, mul_comm]",
        true};
  // The value must be an exp call on the same integer k: with k = 3, exp(3) matches, while exp(2)
  // falls through to the shapes below.
  if (auto k = compound_interest_form(pool, f, x)) {
    auto target = pool.func_view(value);
    if (target && target->head.name() == "exp" && target->args.size() == 1 &&
        integer_node(pool, target->args[0], *k))
      return Known{fmt::format("by\n    simpa [div_eq_mul_inv, one_div, mul_comm] using "
                               "tendsto_one_plus_div_rpow_exp ({} : ℝ)",
                               *k),
                   false};
  }
  if (zero && is_exp_of_neg_var(pool, f, x)) return Known{"tendsto_exp_neg_atTop_nhds_zero", false};
  if (zero) {
    auto fg = pool.as_mul(f);
    if (fg && fg->size() == 2) {
      // The factors may come in either order, so both pairings are tried. A bare x counts as power
      // 1.
      for (int i = 0; i < 2; ++i) {
        const ExprId p = (*fg)[i], e = (*fg)[1 - i];
        auto n = p == x ? std::optional<std::int64_t>(1) : is_symbol_power(pool, p, x);
        if (n && is_exp_of_neg_var(pool, e, x))
          return Known{fmt::format("by\n    simpa [mul_comm] using "
                                   "tendsto_pow_mul_exp_neg_atTop_nhds_zero {}",
                                   *n),
                       false};
      }
    }
  }
  if (inf && call_name_on_var(pool, f, x) == std::optional<std::string_view>("exp"))
    return Known{"tendsto_exp_atTop", false};
  if (inf && f == x) return Known{"tendsto_id", false};
  // Nat.succ_ne_zero m proves m + 1 ≠ 0, so x^3 must pass 2.
  if (inf)
    if (auto n = is_symbol_power(pool, f, x))
      return Known{fmt::format("tendsto_pow_atTop (Nat.succ_ne_zero {})", *n - 1), false};
  if (zero && (is_reciprocal_of(pool, f, x) || is_one_over_var(pool, f, x)))
    return Known{"by\n    simpa [mul_one] using tendsto_inv_atTop_zero", false};
  return std::nullopt;
}

}  // namespace

std::string limit_certificate(ExprId f, ExprId x, ExprId value, const ExprPool& pool) {
  const std::string name = lean_symbol_name(pool, x);
  if (!is_plain_identifier(name)) return {};
  auto known = match(f, x, value, pool);
  if (!known) return {};
  std::string target, display;
  if (is_infinity_symbol(pool, value)) {
    target = "Filter.atTop";
    display = "+∞";
  } else {
    display = expr_to_lean_plain(pool, value);
    // An Integer 0 prints as (0 : ℝ), already in parentheses; an exp value starts with Real.exp
    // and needs a pair added before nhds can take it as one argument.
    target = display.starts_with("(") ? fmt::format("(nhds {})", display)
                                      : fmt::format("(nhds ({}))", display);
  }
  // Handed to fmt as an argument and not as the format, so the braces of {0} reach Lean unchanged,
  // as the set holding 0.
  const std::string_view source =
      known->at_zero ? "(nhdsWithin (0 : ℝ) ({0} : Set ℝ)ᶜ)" : "Filter.atTop";
  std::string text(kLimitHeader);
  text += fmt::format("-- Filter.Tendsto certificate: lim_{{{}}} f(x) = {}\n",
                      known->at_zero ? "x→0" : "x→+∞", display);
  text += fmt::format("example : Filter.Tendsto (fun ({} : ℝ) => {}) {} {} :=\n", name,
                      expr_to_lean(pool, f, true), source, target);
  text += fmt::format("  {}\n", known->proof);
  if (contains_sorry_or_admit(text)) return {};
  return text;
}

}  // namespace vortanix::lean
