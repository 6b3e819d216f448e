/*
 * Chooses the Lean proof for one rewrite step, or none. Apart from sin_double_angle, which is
 * picked by name at once, the shape of the step is tested first: power cancellation, then a double
 * reciprocal, then whether a denominator is lost. Proofs chosen by rule name come last, first
 * those built on positivity conditions and then a fixed table. A result pairs proof text with
 * optional binders, which carry the hypotheses the proof uses.
 */
#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "core/lean/certificate.hpp"
#include "core/lean/term.hpp"
#include "core/lean/views.hpp"

namespace vortanix::lean {

namespace {

using ExponentMap = std::map<ExprId, std::vector<std::int64_t>>;

// Maps each non-numeric base to the exponents it has across the factors, sorted so that front() is
// the smallest, which keeps_denominators relies on. The product x^2 * x^-1 * 3 gives x: [-1, 2].
ExponentMap factor_exponent_map(const ExprPool& pool, ExprId e) {
  ExponentMap m;
  for (ExprId f : pool.mul_factors(e)) {
    auto [base, n] = split_int_power(pool, f);
    const NodeKind k = pool.kind(base);
    if (k == NodeKind::Integer || k == NodeKind::Rational || k == NodeKind::Float) continue;
    m[base].push_back(n);
  }
  for (auto& [b, v] : m) std::sort(v.begin(), v.end());
  return m;
}

// A plain-identifier name of a symbol, the only form binder templates take.
std::optional<std::string> binder_name(const ExprPool& pool, ExprId id) {
  auto n = pool.symbol_name(id);
  if (!n) return std::nullopt;
  // The name goes through lean_name as it does in the printer, so a binder and the statement it
  // serves spell the variable alike.
  std::string text = lean_name(*n);
  if (!is_plain_identifier(text)) return std::nullopt;
  return text;
}

// Has three outcomes: nullopt means the step is no power cancellation and other proofs may be
// tried; a tactic with proof text is the answer; a tactic with an empty proof means a cancellation
// whose base cannot be given a nonzero hypothesis, on which rule_step_tactic stops.
std::optional<LeanTactic> power_cancellation(const RewriteStep& step, const ExprPool& pool) {
  auto m = match_power_cancellation(step.before, step.after, pool);
  if (!m) return std::nullopt;
  // Exponents that add up to 0 leave 1 on the right, and field_simp is used alone; for other sums
  // ring follows to compare the remaining powers.
  LeanTactic t{std::nullopt,
               m->second == 0 ? "by field_simp [hne]" : "by\n    field_simp [hne]\n    ring"};
  if (auto n = binder_name(pool, m->first)) {
    t.binders = fmt::format("({0} : ℝ) (hne : {0} ≠ 0)", *n);
    return t;
  }
  auto f = pool.func_view(m->first);
  if (f && f->args.size() == 1) {
    const std::string_view fn = f->head.name();
    auto n = binder_name(pool, f->args[0]);
    // For these three heads Lean's name is Real. plus the same word, so fn can be pasted in. A
    // base sin(x) gives the binders (x : ℝ) (hne : Real.sin x ≠ 0).
    if (n && (fn == "sin" || fn == "cos" || fn == "exp")) {
      t.binders = fmt::format("({0} : ℝ) (hne : Real.{1} {0} ≠ 0)", *n, fn);
      return t;
    }
  }
  return LeanTactic{std::nullopt, ""};  // decided, without a tactic
}

// False when the step would cancel a denominator that may vanish.
bool keeps_denominators(const RewriteStep& step, const ExprPool& pool) {
  // Products of two factors are the business of match_power_cancellation, which rule_step_tactic
  // runs earlier; the comparison below is for longer ones.
  if (pool.mul_factors(step.before).size() <= 2) return true;
  const ExponentMap before = factor_exponent_map(pool, step.before);
  const ExponentMap after = factor_exponent_map(pool, step.after);
  for (const auto& [base, exps] : before) {
    if (exps.front() >= 0) continue;
    if (auto it = after.find(base); it != after.end()) {
      // The base must keep an exponent at least as negative as before. Going from x^-2 * x * y to
      // x^-1 * y, the smallest exponent of x rises from -2 to -1, so the step is refused.
      if (it->second.front() > exps.front()) return false;
      continue;
    }
    // A base that disappeared is accepted when a base new to the result has a negative exponent,
    // as when x^-1 * y^-1 * z becomes (x*y)^-1 * z.
    const bool replaced = std::any_of(after.begin(), after.end(), [&](const auto& kv) {
      return !before.contains(kv.first) &&
             std::any_of(kv.second.begin(), kv.second.end(), [](std::int64_t n) { return n < 0; });
    });
    if (!replaced) return false;
  }
  return true;
}

// Handles steps whose side conditions all say that a plainly named symbol is positive; one
// condition of another kind gives nullopt. The names keep the order of the conditions, and the log
// proofs use them by position, so that order must follow the order of the factors in the
// logarithm.
std::optional<LeanTactic> positivity_tactic(const RewriteStep& step, const ExprPool& pool) {
  if (step.side_conditions.empty()) return std::nullopt;
  std::vector<std::string> names;
  for (const SideCondition& c : step.side_conditions) {
    if (c.kind != SideConditionKind::Positive) return std::nullopt;
    auto n = binder_name(pool, c.expr);
    if (!n) return std::nullopt;
    names.push_back(*n);
  }
  std::string proof;
  const std::string_view r = step.rule;
  if (names.size() == 1 && r == "abs_of_positive") {
    proof = fmt::format("by rw [abs_of_pos h{}]", names[0]);
  } else if (names.size() == 1 && r == "exp_of_log") {
    proof = fmt::format("by rw [Real.exp_log h{}]", names[0]);
  } else if (names.size() == 2 &&
             (r == "sum_of_logs" || r == "log_of_product" || r == "log_of_product_positive")) {
    proof = fmt::format("by rw [Real.log_mul (ne_of_gt h{}) (ne_of_gt h{})]", names[0], names[1]);
  } else if (names.size() == 2 && r == "log_of_quotient") {
    proof = fmt::format(
        "by rw [Real.log_mul (ne_of_gt h{}) (inv_ne_zero (ne_of_gt h{})), Real.log_inv]; ring",
        names[0], names[1]);
  } else {
    return std::nullopt;
  }
  std::string binders;
  // Variables are declared before the hypotheses that mention them: a and b give (a : ℝ) (b : ℝ)
  // (ha : 0 < a) (hb : 0 < b).
  for (const auto& n : names) binders += fmt::format("{}({} : ℝ)", binders.empty() ? "" : " ", n);
  for (const auto& n : names) binders += fmt::format(" (h{0} : 0 < {0})", n);
  return LeanTactic{binders, proof};
}

// Looks in the table, then the ring list, then the refusal list, and gives any other rule the
// general proof at the end. A new rule that holds only under a hypothesis therefore has to be
// entered in kNone, or it would receive that general proof.
std::optional<std::string_view> table_proof(std::string_view rule) {
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"add_zero", "by simp [add_zero]"},
      {"mul_one", "by simp [mul_one]"},
      {"mul_zero", "by simp [mul_zero]"},
      {"pow_one", "by simp [pow_one]"},
      {"pow_zero", "by simp [pow_zero]"},
      {"sin_neg", "by simp [Real.sin_neg]"},
      {"cos_neg", "by simp [Real.cos_neg]"},
      {"log_of_exp", "by simp [Real.log_exp]"},
      {"log_of_pow", "by simp [Real.log_pow]"},
      {"product_of_exps", "by simp only [← Real.exp_add]"},
      {"sin_sq_plus_cos_sq", "by simp [Real.sin_sq_add_cos_sq, Real.cos_sq_add_sin_sq]"},
      {"tan_expand", "by rw [Real.tan_eq_sin_div_cos, div_eq_mul_inv]"},
  };
  static constexpr std::string_view kRing[] = {"const_fold",
                                               "sum_rule",
                                               "power_rule",
                                               "expand_mul",
                                               "flatten_mul",
                                               "flatten_add",
                                               "constant_rule",
                                               "canonical_order",
                                               "collect_add_terms",
                                               "collect_mul_factors",
                                               "constant_multiple_rule"};
  // Several of these, such as exp_of_log, are proved by positivity_tactic when their conditions
  // allow it. They arrive here when that failed, and must then get no proof.
  static constexpr std::string_view kNone[] = {"int_sin",         "int_cos",
                                               "int_exp",         "log_rule",
                                               "exp_of_log",      "sum_of_logs",
                                               "log_of_product",  "abs_of_positive",
                                               "log_of_quotient", "log_of_product_positive",
                                               "fold_exact_constants"};
  for (const auto& [name, proof] : kTable)
    if (name == rule) return proof;
  if (std::find(std::begin(kRing), std::end(kRing), rule) != std::end(kRing)) return "by ring";
  if (std::find(std::begin(kNone), std::end(kNone), rule) != std::end(kNone)) return std::nullopt;
  return "by ring_nf; simp";
}

}  // namespace

// Recognises b^n0 * b^n1 rewritten to b^(n0+n1) with at least one negative exponent, and returns
// the base and the sum. x^3 * x^-1 to x^2 gives (x, 2), and x * x^-1 to 1 gives (x, 0). The result
// is compared by id, which relies on the pool giving equal expressions the same id.
std::optional<std::pair<ExprId, std::int64_t>> match_power_cancellation(ExprId before, ExprId after,
                                                                        const ExprPool& pool) {
  auto factors = pool.as_mul(before);
  if (!factors || factors->size() != 2) return std::nullopt;
  auto [b0, n0] = split_int_power(pool, (*factors)[0]);
  auto [b1, n1] = split_int_power(pool, (*factors)[1]);
  if (b0 != b1 || (n0 >= 0 && n1 >= 0)) return std::nullopt;
  // Two 64-bit exponents can add up to more than 64 bits hold, so the sum is formed in 128 bits
  // and refused when it does not fit.
  const __int128 s = static_cast<__int128>(n0) + n1;
  if (s > INT64_MAX || s < INT64_MIN) return std::nullopt;
  const auto sum = static_cast<std::int64_t>(s);
  bool expected;
  if (sum == 0) {
    expected = pool.kind(after) == NodeKind::Integer && is_integer_value(pool, after, 1);
  } else if (sum == 1) {
    // An exponent of 1 may have been left as b^1 or simplified to b; both are accepted.
    expected = after == b0 || after == pool.pow(b0, pool.integer(1));
  } else {
    expected = after == pool.pow(b0, pool.integer_i64(sum));
  }
  if (!expected) return std::nullopt;
  return std::pair{b0, sum};
}

std::optional<LeanTactic> rule_step_tactic(const RewriteStep& step, const ExprPool& pool) {
  if (step.rule == "sin_double_angle") {
    auto factors = pool.as_mul(step.before);
    if (!factors) return std::nullopt;
    for (ExprId f : *factors) {
      auto c = pool.func_view(f);
      // The argument of the first sin factor names the angle. mul_comm turns angle * 2 into 2 *
      // angle, the form Real.sin_two_mul rewrites, so the angle must be printed exactly as in the
      // statement, with the same flag.
      if (c && c->head.name() == "sin" && c->args.size() == 1)
        return LeanTactic{std::nullopt,
                          fmt::format("by rw [mul_comm ({} : ℝ) (2 : ℝ), Real.sin_two_mul]; ring",
                                      expr_to_lean(pool, c->args[0], false))};
    }
    return std::nullopt;
  }
  if (auto t = power_cancellation(step, pool)) {
    // Stops here and does not fall through, since the table could still offer a proof that lacks
    // the nonzero hypothesis.
    if (t->proof.empty()) return std::nullopt;
    return t;
  }
  // Lean defines the inverse of 0 as 0, so inv_inv holds without a hypothesis. This has to come
  // before keeps_denominators, which looks for vanished denominators.
  if (auto b = double_reciprocal_base(pool, step.before);
      b && (step.after == *b || step.after == pool.pow(*b, pool.integer(1))))
    return LeanTactic{std::nullopt, "by simp [inv_inv]"};
  if (!keeps_denominators(step, pool)) return std::nullopt;
  if (auto t = positivity_tactic(step, pool)) return t;
  if (auto p = table_proof(step.rule)) return LeanTactic{std::nullopt, std::string(*p)};
  return std::nullopt;
}

}  // namespace vortanix::lean
