/*
 * Chooses a Lean tactic for one differentiation step and builds the certificate that an
 * antiderivative differentiates back to its integrand. derivative_step_tactic dispatches on the
 * step's rule name, checks that the shape of step.before fits, and returns proof text together
 * with the binders its hypotheses need. Products without a dedicated proof go on to
 * generic_derivative_tactic, which picks one of three simp scripts by the hypothesis on x they
 * require. A missing value means that no tactic fits; derivative_certificate signals refusal with
 * an empty string instead.
 */
#include <fmt/format.h>

#include "core/kernel/walk.hpp"
#include "core/lean/certificate.hpp"
#include "core/lean/term.hpp"
#include "core/lean/views.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::lean {

namespace {

// Refers to no hypothesis on x. The discharge depth lets simp prove differentiability side goals
// of nested sums, products and powers. The closing ring is under try because simp may already have
// closed the goal, and ring would then fail.
constexpr std::string_view kSimpSmooth =
    "by\n    simp (config := { maxDischargeDepth := 8 }) only [deriv_add, deriv_mul, deriv_pow, "
    "deriv_const, deriv_id'', Real.deriv_sin, Real.deriv_cos, Real.deriv_exp, Real.deriv_sinh, "
    "Real.deriv_cosh, differentiableAt_pow, differentiableAt_id', differentiableAt_const, "
    "Real.differentiableAt_sin, Real.differentiableAt_cos, Real.differentiableAt_exp, "
    "Real.differentiableAt_sinh, Real.differentiableAt_cosh, DifferentiableAt.add, "
    "DifferentiableAt.mul, DifferentiableAt.pow]\n    try ring";
// Whoever uses this text must bind hx as x ≠ 0, since differentiableAt_inv.mpr and field_simp take
// it by that name.
constexpr std::string_view kSimpLaurent =
    "by\n    simp (config := { maxDischargeDepth := 8 }) only [deriv_add, deriv_mul, deriv_pow, "
    "deriv_pow'', deriv_const, deriv_id'', deriv_inv, differentiableAt_pow, differentiableAt_id', "
    "differentiableAt_const, DifferentiableAt.add, DifferentiableAt.mul, DifferentiableAt.pow, "
    "differentiableAt_inv.mpr hx]\n    field_simp [hx]\n    try ring";
// Here hx has to be 0 < x: hx.ne' turns the strict inequality into the x ≠ 0 that the log and sqrt
// lemmas take.
constexpr std::string_view kSimpPositive =
    "by\n    simp (config := { maxDischargeDepth := 8 }) only [deriv_add, deriv_mul, deriv_pow, "
    "deriv_const, deriv_id'', Real.deriv_sin, Real.deriv_cos, Real.deriv_exp, Real.deriv_sinh, "
    "Real.deriv_cosh, (Real.hasDerivAt_log hx.ne').deriv, (Real.hasDerivAt_sqrt hx.ne').deriv, "
    "differentiableAt_pow, differentiableAt_id', differentiableAt_const, "
    "Real.differentiableAt_sin, Real.differentiableAt_cos, Real.differentiableAt_exp, "
    "Real.differentiableAt_sinh, Real.differentiableAt_cosh, Real.differentiableAt_log hx.ne', "
    "(Real.hasDerivAt_sqrt hx.ne').differentiableAt, DifferentiableAt.add, DifferentiableAt.mul, "
    "DifferentiableAt.pow]\n    try field_simp [hx.ne']\n    try ring\n    try tauto";

LeanTactic plain(std::string_view proof) { return LeanTactic{std::nullopt, std::string(proof)}; }

std::optional<std::pair<std::string_view, ExprId>> unary(const ExprPool& pool, ExprId id) {
  auto f = pool.func_view(id);
  if (!f || f->args.size() != 1) return std::nullopt;
  return std::pair{f->head.name(), f->args[0]};
}

bool sin_cos_exp(std::string_view n) { return n == "sin" || n == "cos" || n == "exp"; }

// Callers pass names that sin_cos_exp has accepted; sin gives Real.hasDerivAt_sin.
std::string lemma_of(std::string_view fn) { return fmt::format("Real.hasDerivAt_{}", fn); }

// Proves the derivative of a negative integer power of x by treating it as a power of x⁻¹.
// hasDerivAt_inv needs x ≠ 0, hence the hx binder in both results.
std::optional<LeanTactic> inverse_power_tactic(ExprId b, ExprId x, const ExprPool& pool,
                                               const std::string& name) {
  auto n = negative_var_power(pool, b, x);
  if (!n) return std::nullopt;
  const std::string binders = fmt::format("({0} : ℝ) (hx : {0} ≠ 0)", name);
  if (*n == -1)
    return LeanTactic{binders,
                      "by\n    have h := (hasDerivAt_inv hx).deriv\n    rw [h]\n    "
                      "field_simp [hx]\n    try ring"};
  // Gives the absolute value without negating n itself, which would overflow for the most negative
  // value: n = -3 becomes -(-2) + 1 = 3, and the proof uses hinv.pow 3.
  const auto magnitude = static_cast<std::uint64_t>(-(*n + 1)) + 1;
  return LeanTactic{binders,
                    fmt::format("by\n    have hinv := hasDerivAt_inv hx\n    rw [(hinv.pow "
                                "{}).deriv]\n    field_simp [hx]\n    try ring",
                                magnitude)};
}

// Handles sin, cos or exp of x itself raised to an integer. Exponent -1 needs a non-zero base and
// binds that as hne; exponents from 2 upwards need no hypothesis. Exponents 0, 1 and those below
// -1 give nullopt.
std::optional<LeanTactic> elementary_power_tactic(ExprId b, ExprId x, const ExprPool& pool,
                                                  const std::string& name) {
  auto p = int_power_parts(pool, b);
  if (!p) return std::nullopt;
  auto g = unary(pool, p->first);
  if (!g || g->second != x || !sin_cos_exp(g->first)) return std::nullopt;
  if (p->second == -1)
    return LeanTactic{fmt::format("({0} : ℝ) (hne : Real.{1} {0} ≠ 0)", name, g->first),
                      fmt::format("by\n    have hf := {} {}\n    rw [(hf.inv hne).deriv]\n    ring",
                                  lemma_of(g->first), name)};
  // HasDerivAt.pow brings the exponent in as a natural-number cast, which push_cast normalises
  // before ring compares the two sides.
  if (p->second >= 2)
    return plain(
        fmt::format("by\n    have hf := {} {}\n    rw [(hf.pow {}).deriv]\n    push_cast\n    ring",
                    lemma_of(g->first), name, p->second));
  return std::nullopt;
}

// Tries a quotient of two elementary functions, then a number times a function with an inner
// argument, then the generic scripts. A product of more than two factors goes straight to the
// generic ones.
std::optional<LeanTactic> product_rule_tactic(ExprId b, ExprId x, const ExprPool& pool,
                                              const std::string& name) {
  auto factors = pool.as_mul(b);
  if (!factors || factors->size() != 2) return generic_derivative_tactic(b, x, pool);
  const ExprId f0 = (*factors)[0], f1 = (*factors)[1];
  // Quotient: the reciprocal factor is tried second-first.
  for (int second = 1; second >= 0; --second) {
    const ExprId r = second ? f1 : f0, other = second ? f0 : f1;
    auto g = reciprocal_base(pool, r);
    auto gc = g ? unary(pool, *g) : std::nullopt;
    auto fc = unary(pool, other);
    // For sin x times the reciprocal of cos x, the first pass finds the reciprocal in f1 and
    // writes hf.mul hg; with the factors swapped, the second pass writes hg.mul hf. The order must
    // follow the expression, because rw matches the product as it is written.
    if (gc && fc && gc->second == x && fc->second == x && sin_cos_exp(gc->first) &&
        sin_cos_exp(fc->first))
      return LeanTactic{
          fmt::format("({0} : ℝ) (hne : Real.{1} {0} ≠ 0)", name, gc->first),
          fmt::format("by\n    have hf := {0} {1}\n    have hg := ({2} {1}).inv hne\n    rw "
                      "[({3}).deriv]\n    field_simp [hne]\n    try ring",
                      lemma_of(fc->first), name, lemma_of(gc->first),
                      second ? "hf.mul hg" : "hg.mul hf")};
  }
  if (auto split = split_numeric_factor(pool, b)) {
    auto [number, other, first] = *split;
    auto call = chain_rule_call(pool, other, x);
    // An inner argument equal to x needs no chain rule and is left to the generic scripts.
    if (call && call->second != x) {
      auto inner = deriv_term(pool, call->second, x);
      auto c = number_text(pool, number);
      // const_mul is about c * f and mul_const about f * c, so the side the number stands on
      // decides. A number without text becomes sorry, which makes derivative_certificate return
      // nothing if it reaches the chain.
      const std::string scale =
          fmt::format("{} {}", first == 1 ? "const_mul" : "mul_const", c.value_or("sorry"));
      return plain(
          fmt::format("by\n    have hg := {}\n    rw [((hg.{}).{}).deriv]\n    try "
                      "push_cast\n    ring",
                      *inner, call->first, scale));
    }
  }
  return generic_derivative_tactic(b, x, pool);
}

}  // namespace

// Looks the rule up by exact name. The proofs are string literals, so the returned view outlives
// the call.
std::optional<std::string_view> derivative_rule_tactic(std::string_view rule) {
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"sum_rule", kSimpSmooth},
      {"product_rule", kSimpSmooth},
      {"diff_univariate_poly", kSimpSmooth},
      {"diff_sin", "by simp [Real.deriv_sin, one_mul, mul_one]"},
      {"diff_cos", "by simp [Real.deriv_cos, one_mul, mul_one]"},
      {"diff_exp", "by simp [Real.deriv_exp, one_mul, mul_one]"},
      {"diff_log", "by simp [Real.deriv_log, one_mul, mul_one]"},
      {"diff_const", "by simp [deriv_const]"},
      {"power_rule", "by simp [deriv_pow, deriv_mul]; try ring"},
      {"power_rule_n1", "by simp [deriv_pow, deriv_mul]; try ring"},
      {"power_rule_n0", "by simp [deriv_const]"},
      {"diff_identity", "by simp [deriv_id]"},
  };
  for (const auto& [name, proof] : kTable)
    if (name == rule) return proof;
  return std::nullopt;
}

// Goes from the weakest hypothesis to the strongest: none, then x ≠ 0, then 0 < x. Testing in
// another order could put a needless restriction on the proved statement.
std::optional<LeanTactic> generic_derivative_tactic(ExprId b, ExprId x, const ExprPool& pool) {
  const std::string name = lean_symbol_name(pool, x);
  if (is_basic_elementary_in(pool, b, x, false)) return plain(kSimpSmooth);
  bool negative = false;
  if (is_negative_power_form(pool, b, x, negative) && negative)
    return LeanTactic{fmt::format("({0} : ℝ) (hx : {0} ≠ 0)", name), std::string(kSimpLaurent)};
  if (is_basic_elementary_in(pool, b, x, true))
    return LeanTactic{fmt::format("({0} : ℝ) (hx : 0 < {0})", name), std::string(kSimpPositive)};
  return std::nullopt;
}

// Each rule branch returns by itself, so a shape it cannot prove gives nullopt and does not fall
// through to the table lookup at the end.
std::optional<LeanTactic> derivative_step_tactic(const RewriteStep& step, ExprId x,
                                                 const ExprPool& pool) {
  const std::string name = lean_symbol_name(pool, x);
  const std::string_view r = step.rule;
  const ExprId b = step.before;
  auto call = unary(pool, b);
  if (r == "diff_sin" || r == "diff_cos" || r == "diff_exp") {
    // Dropping the five characters of diff_ leaves the function name, which is also the HasDerivAt
    // method used below: diff_cos leads to hg.cos.
    const std::string_view fn = r.substr(5);
    if (!call) return std::nullopt;
    if (call->second == x) return plain(*derivative_rule_tactic(r));
    // For an argument other than x the chain rule needs a derivative proof hg of that argument;
    // pow_lemma_text is asked first, basic_deriv_term second.
    auto inner = pow_lemma_text(pool, call->second, x);
    if (!inner) inner = basic_deriv_term(pool, call->second, x);
    if (!inner) return std::nullopt;
    return plain(fmt::format(
        "by\n    have hg := {}\n    rw [(hg.{}).deriv]\n    try push_cast\n    ring", *inner, fn));
  }
  if (r == "diff_log") {
    if (!call || call->second != x) return std::nullopt;
    return plain(*derivative_rule_tactic(r));
  }
  if (r == "sum_rule" || r == "diff_univariate_poly") return generic_derivative_tactic(b, x, pool);
  if (r == "diff_sqrt") {
    if (!call || call->second != x) return std::nullopt;
    return LeanTactic{
        fmt::format("({0} : ℝ) (hx : 0 < {0})", name),
        "by\n    have h := (Real.hasDerivAt_sqrt hx.ne').deriv\n    rw [h]\n    ring"};
  }
  if (r == "diff_primitive_registry") {
    if (!call || call->second != x) return std::nullopt;
    const std::string_view fn = call->first;
    // The lemma gives the derivative as 1 / cos², while hsq rewrites 1 + tan² in the goal to
    // (cos²)⁻¹, so both sides meet. hsq follows from hinv by inverting both sides.
    if (fn == "tan")
      return LeanTactic{
          fmt::format("({0} : ℝ) (hne : Real.cos {0} ≠ 0)", name),
          fmt::format(
              "by\n    have hderiv := (Real.hasDerivAt_tan hne).deriv\n    have hinv : (1 + "
              "Real.tan {0} ^ 2)⁻¹ = Real.cos {0} ^ 2 := Real.inv_one_add_tan_sq hne\n    "
              "have hsq : 1 + Real.tan {0} ^ 2 = (Real.cos {0} ^ 2)⁻¹ := by rw [← hinv, "
              "inv_inv]\n    rw [hderiv, one_div, hsq]\n    ring",
              name)};
    if (fn == "sinh") return plain("by simp [Real.deriv_sinh, one_mul, mul_one]");
    if (fn == "cosh") return plain("by simp [Real.deriv_cosh, one_mul, mul_one]");
    // The primed lemma states the derivative as the inverse (1 + x²)⁻¹, not as a quotient.
    if (fn == "atan")
      return plain(fmt::format("by\n    rw [(Real.hasDerivAt_arctan' {}).deriv]\n    ring", name));
    // The lemma excludes the end points -1 and 1; hx.1.ne' and hx.2.ne derive those two
    // inequalities from the open interval.
    if (fn == "asin")
      return LeanTactic{
          fmt::format("({0} : ℝ) (hx : -1 < {0} ∧ {0} < 1)", name),
          "by\n    have hderiv := (Real.hasDerivAt_arcsin hx.1.ne' hx.2.ne).deriv\n   "
          " rw [hderiv, one_div]\n    ring"};
    // cosh is positive for every real argument, so the quotient rule for sinh / cosh gets its hne
    // without a binder.
    if (fn == "tanh")
      return plain(fmt::format(
          "by\n    have hne : Real.cosh {0} ≠ 0 := (Real.cosh_pos {0}).ne'\n    simp only "
          "[Real.tanh_eq_sinh_div_cosh]\n    have hderiv := ((Real.hasDerivAt_sinh "
          "{0}).div (Real.hasDerivAt_cosh {0}) hne).deriv\n    rw [hderiv]\n    field_simp "
          "[hne]\n    simp [pow_two, sub_eq_add_neg, Real.cosh_sq_sub_sinh_sq]",
          name));
    return std::nullopt;
  }
  if (r == "product_rule") return product_rule_tactic(b, x, pool, name);
  if (r == "power_rule" || r == "power_rule_n0" || r == "power_rule_n1") {
    auto p = pool.as_pow(b);
    if (p && p->first == x && is_basic_elementary_in(pool, b, x, false))
      return plain(*derivative_rule_tactic(r));
    // Negative powers of x and powers of sin, cos or exp are tried for power_rule alone.
    if (r != "power_rule") return std::nullopt;
    if (auto t = inverse_power_tactic(b, x, pool, name)) return t;
    return elementary_power_tactic(b, x, pool, name);
  }
  // Of the rules in the table, just diff_const and diff_identity get this far; the branches above
  // return for the others.
  if (auto t = derivative_rule_tactic(r)) return plain(*t);
  return std::nullopt;
}

// f is the antiderivative and claimed the integrand. The claim is simplified first and must then
// be the same expression id as the value the derivation reached.
std::string derivative_certificate(ExprId f, ExprId claimed, ExprId x,
                                   const Derivation& differentiation, const ExprPool& pool) {
  if (pool.depth(f) > kMaxDepth || pool.depth(claimed) > kMaxDepth) return {};
  if (!is_provable_derivative_form(pool, f, x, false)) return {};
  if (simplify::simplify(claimed, pool).value != differentiation.value) return {};
  std::string chain = steps_to_lean(differentiation, pool, 1, x);
  if (chain.empty()) return {};
  const std::string name = lean_symbol_name(pool, x);
  const std::string fl = expr_to_lean(pool, f, false);
  const std::string comment = fmt::format(
      "-- ∫ {0} d{1} = {2}\n-- certified via the FTC derivative relation: deriv (fun {1} => {2}) "
      "{1} = {0}\n",
      expr_to_lean(pool, claimed, false), name, fl);
  if (auto at = chain.find("-- Step 1"); at != std::string::npos) {
    chain.insert(at, comment);
  } else {
    chain += comment;
  }
  // Runs on the finished text, so one placeholder proof discards the whole certificate.
  if (contains_sorry_or_admit(chain)) return {};
  return chain;
}

}  // namespace vortanix::lean
