/*
 * Builds the certificate text for sums and for one product. sum_certificate vets the summand F and
 * the antidifference G, and derives two flags, for denominators and for exponents containing the
 * index, that select the proof lines. With a range, definite_text checks the bounds and the closed
 * value and fills DefiniteSumPieces, which definite_sum_text lays out; without one,
 * indefinite_sum_text writes the result directly. factorial_product_certificate is a separate path
 * that shares read_bound and the header. A failed test ends in the empty string.
 */
#include "core/lean/sum.hpp"

#include <fmt/format.h>

#include "core/lean/certificate.hpp"
#include "core/lean/term.hpp"
#include "core/lean/views.hpp"

namespace vortanix::lean {

namespace {

constexpr std::string_view kSumHeader =
    "import Mathlib.Tactic\nimport Mathlib.Algebra.BigOperators.Intervals\nimport "
    "Mathlib.Algebra.BigOperators.Group.Finset\n\nopen Finset\n\n";

// A bound: its literal, and its value when it is a number.
struct Bound {
  std::string literal;
  std::optional<BigInt> number;
};

// A symbol bound is written bare as a binder over ℕ: it must be a plain
// identifier other than the summation index and the antidifference's variable.
std::optional<Bound> read_bound(ExprId bound, ExprId k, const ExprPool& pool) {
  auto lit = bound_literal(bound, k, pool);
  if (!lit) return std::nullopt;
  if (const BigInt* v = pool.integer_view(bound)) return Bound{*lit, *v};
  // The names compared are the ones the templates bind. The index is printed as k whatever its
  // symbol is called, and G is written in t, so a bound spelled like either would be captured.
  if (!is_plain_identifier(*lit) || *lit == "k" || *lit == "t") return std::nullopt;
  return Bound{*lit, std::nullopt};
}

bool rational_or_index(const ExprPool& pool, ExprId e, ExprId k) {
  return e == k || is_rational_in(pool, e, k);
}

// Checks a definite sum and fills the template's pieces; nullopt at any point means no
// certificate. The lower bound must be a number, while the upper may be a number or a symbol over
// ℕ.
std::optional<std::string> definite_text(ExprId k, const SumRange& range, const SumResults& results,
                                         const ExprPool& pool, bool denominator, bool exponential,
                                         const std::string& tf, const std::string& tg,
                                         const std::string& binder) {
  if (is_infinite_bound(range.lo, pool) || is_infinite_bound(range.hi, pool)) return std::nullopt;
  auto lo = read_bound(range.lo, k, pool), hi = read_bound(range.hi, k, pool);
  if (!lo || !hi || !lo->number) return std::nullopt;
  const BigInt& l = *lo->number;
  // A numeric range must not be empty, so 2..1 is refused. With a symbolic upper bound the start
  // must be 0 or 1, the two cases whose telescoping proof below works for a general n.
  if (hi->number ? *hi->number < l : !(l == 0L || l == 1L)) return std::nullopt;
  // The proof learns k ≠ 0 from lo ≤ k, which takes a lower bound of at least 1.
  if (denominator && l < 1L) return std::nullopt;

  const std::optional<ExprId> v = results.closed_value;
  if (!v || *v == k || pool.depth(*v) > kMaxDepth) return std::nullopt;
  // The closed value may contain the upper bound's symbol and otherwise has to be constant; with a
  // numeric upper bound no symbol is let in.
  const std::optional<ExprId> allowed = hi->number ? std::nullopt : std::optional<ExprId>(range.hi);
  if (!is_constant_term(pool, *v, k, allowed)) return std::nullopt;
  // A symbolic bound is bound over ℕ, so child_text prints it as a cast such as (n : ℝ), and bare
  // where it is itself an exponent. A value without that symbol needs no such care.
  const std::optional<std::string> tv = hi->number ? std::optional(expr_to_lean(pool, *v, false))
                                                   : child_text(pool, *v, range.hi, hi->literal);
  if (!tv) return std::nullopt;

  DefiniteSumPieces p;
  p.lo_literal = lo->literal;
  p.hi_literal = hi->literal;
  p.binders = hi->number ? std::string("example") : fmt::format("example ({} : ℕ)", hi->literal);
  p.summand_binder = binder;
  p.range = fmt::format("Icc ({} : ℕ) {}", lo->literal, hi->literal);
  p.summand = tf;
  p.value = *tv;
  p.antidifference = tg;
  // With denominators the identity may fail at k = 0, so it is stated for members of the range
  // alone and its proof takes the membership hk.
  p.difference = denominator ? fmt::format("∀ k ∈ {}, G (k + 1) - G k = {}", p.range, tf)
                             : fmt::format("∀ k : ℕ, G (k + 1) - G k = {}", tf);
  // pow_succ is added for exponents containing k, so that 2^(k+1) splits into 2^k times 2 and ring
  // can finish.
  p.difference_proof =
      denominator   ? "intro k hk\n    have hk0 : k ≠ 0 := by\n      rw [mem_Icc] at hk\n      "
                      "omega\n    simp [G]\n    field_simp [hk0]\n    ring"
      : exponential ? "intro k\n    simp [G, pow_succ]\n    ring"
                    : "intro k\n    simp [G]\n    ring";
  // The sum ends at G(hi+1): an upper bound of 5 gives G 6, and n gives G (n + 1). BigInt keeps
  // the addition exact at the top of the 64-bit range.
  const std::string above =
      hi->number ? (*hi->number + BigInt(1)).to_string() : fmt::format("({} + 1)", hi->literal);
  p.upper_g = fmt::format("G {}", above);
  p.lower_g = fmt::format("G {}", lo->literal);
  // From 0, the closed interval up to hi is range (hi + 1), and sum_range_sub applies to G
  // directly.
  if (l == 0L) {
    p.telescoping = fmt::format(
        "    rw [← Nat.Ico_succ_right, Nat.Ico_zero_eq_range]\n    exact sum_range_sub G ({})\n",
        above);
  } else if (l == 1L) {
    p.telescoping = fmt::format(
        "    rw [← Nat.Ico_succ_right, sum_Ico_eq_sum_range]\n    try simp only "
        "[Nat.succ_sub_one]\n    convert sum_range_sub (fun i => G (i + 1)) {} using 1\n    try "
        "simp [add_assoc, add_comm, add_left_comm]\n",
        hi->literal);
  } else {
    // A start of 2 or more comes with a numeric upper bound, by the check above, so hi->number is
    // present. The range is shifted to begin at 0: 2..5 has 5 - 2 + 1 = 4 terms, and G (2 + i)
    // telescopes to G 6 - G 2.
    p.telescoping = fmt::format(
        "    rw [← Nat.Ico_succ_right, sum_Ico_eq_sum_range]\n    convert sum_range_sub (fun i "
        "=> G ({} + i)) {} using 1\n    try simp [add_assoc, add_comm, add_left_comm]\n",
        lo->literal, (*hi->number - l + BigInt(1)).to_string());
  }
  p.congruence = denominator ? "sum_congr rfl fun k hk => (hΔ k hk).symm"
                             : "sum_congr rfl fun k _ => (hΔ k).symm";
  return definite_sum_text(p);
}

}  // namespace

std::string_view sum_header() { return kSumHeader; }

// The calc block replaces each summand by a difference of G, collapses the sum with htel and
// simplifies to the closed value. With F(k) = k, G(k) = k(k-1)/2 and the range 1..3, it runs
// through G 4 - G 1 = 6 - 0 = 6. The closing steps sit under try because, depending on the value,
// some have nothing left to do.
std::string definite_sum_text(const DefiniteSumPieces& p) {
  std::string text(kSumHeader);
  text += fmt::format(
      "-- Σ_{{k={}..{}}} F(k) = G(hi+1) − G(lo)  (Gosper antidifference; Finset.sum telescope)\n",
      p.lo_literal, p.hi_literal);
  // The placeholders are numbered since several pieces recur, so the argument list must follow
  // this numbering and not the order of the struct's fields.
  text += fmt::format(
      "{0} :\n    ∑ {1} ∈ {2}, {3} = {4} := by\n  let G : ℕ → ℝ := fun t => {5}\n  have hΔ : "
      "{6} := by\n    {7}\n  have htel : ∑ k ∈ {2}, (G (k + 1) - G k) = {8} - {9} := by\n{10}  "
      "calc\n    ∑ {1} ∈ {2}, {3}\n        = ∑ k ∈ {2}, (G (k + 1) - G k) := {11}\n    _ = {8} "
      "- {9} := htel\n    _ = {4} := by\n        simp [G]\n        try simp [pow_zero]\n        "
      "try field_simp\n        try ring\n        try norm_num\n",
      p.binders, p.summand_binder, p.range, p.summand, p.value, p.antidifference, p.difference,
      p.difference_proof, p.upper_g, p.lower_g, p.telescoping, p.congruence);
  return text;
}

// Writes two examples: the difference identity for every natural k, then its sum over range n,
// which stops at n - 1 and so equals G n - G 0.
std::string indefinite_sum_text(std::string_view binder, std::string_view summand,
                                std::string_view antidifference, bool exponential) {
  std::string text(kSumHeader);
  text += "-- Gosper antidifference: G(k+1) − G(k) = F(k)\n";
  text += fmt::format(
      "example (k : ℕ) :\n    (fun t : ℕ => {0}) (k + 1) - (fun t : ℕ => {0}) k = {1} := by\n  "
      "{2}\n",
      antidifference, summand, exponential ? "simp\n  try rw [pow_succ]\n  ring" : "simp\n  ring");
  text += "\n-- The difference telescopes on Finset.range.\n";
  text += fmt::format(
      "example (n : ℕ) :\n    ∑ {0} ∈ range n, {1} = (fun t : ℕ => {2}) n - (fun t : ℕ => {2}) 0 "
      ":= by\n  let G : ℕ → ℝ := fun t => {2}\n  have hΔ : ∀ k : ℕ, G (k + 1) - G k = {1} := by\n  "
      "  {3}\n  calc\n    ∑ {0} ∈ range n, {1}\n        = ∑ k ∈ range n, (G (k + 1) - G k) := "
      "sum_congr rfl fun k _ => (hΔ k).symm\n    _ = G n - G 0 := sum_range_sub G n\n    _ = (fun "
      "t : ℕ => {2}) n - (fun t : ℕ => {2}) 0 := by simp [G]\n",
      binder, summand, antidifference,
      exponential ? "intro k\n    simp [G, pow_succ]\n    ring"
                  : "intro k\n    simp [G]\n    ring");
  return text;
}

std::optional<std::string> bound_literal(ExprId bound, ExprId k, const ExprPool& pool) {
  if (bound == k || is_infinity_symbol(pool, bound)) return std::nullopt;
  if (const BigInt* v = pool.integer_view(bound); v && v->bit_length() > 64) return std::nullopt;
  return atom_literal(pool, bound);
}

// A bound that merely contains ∞ somewhere inside counts as infinite too.
bool is_infinite_bound(ExprId bound, const ExprPool& pool) {
  return is_infinity_symbol(pool, bound) || contains_infinity(pool, bound);
}

std::string sum_certificate(ExprId F, ExprId k, std::optional<SumRange> range,
                            const SumResults& results, const ExprPool& pool) {
  if (pool.kind(k) != NodeKind::Symbol) return {};
  // The shape tests below recurse along the expressions.
  if (pool.depth(F) > kMaxDepth || !rational_or_index(pool, F, k)) return {};
  const std::optional<ExprId> G = results.antidifference;
  if (!G || pool.depth(*G) > kMaxDepth || !rational_or_index(pool, *G, k)) return {};

  // Either expression can bring in the denominator, since the difference identity mentions both.
  const bool denominator = has_var_denominator(pool, F, k) || has_var_denominator(pool, *G, k);
  bool exponential = false;
  if (var_in_exponent(pool, F, k) || var_in_exponent(pool, *G, k)) {
    // No proof template covers a denominator together with k in an exponent, so that mixture is
    // refused.
    if (denominator || !var_exponent_base_ok(pool, F, k) || !var_exponent_base_ok(pool, *G, k))
      return {};
    exponential = true;
  }
  // G is written in t because it becomes the body of fun t, and F in k because it stands under ∑ k
  // and ∀ k.
  const auto tg = child_text(pool, *G, k, "t"), tf = child_text(pool, F, k, "k");
  if (!tg || !tf) return {};
  const std::string binder = F == k || depends_on(pool, F, k) ? "k" : "_k";

  std::string text;
  if (range) {
    auto t = definite_text(k, *range, results, pool, denominator, exponential, *tf, *tg, binder);
    if (!t) return {};
    text = std::move(*t);
  } else {
    // The indefinite examples quantify over every natural k, 0 included, where a denominator could
    // vanish.
    if (denominator) return {};
    text = indefinite_sum_text(binder, *tf, *tg, exponential);
  }
  if (contains_sorry_or_admit(text)) return {};
  return text;
}

std::string factorial_product_certificate(ExprId term, ExprId k, ExprId lo, ExprId hi,
                                          const ExprPool& pool) {
  // Only the product of k itself from exactly 1 is covered. An upper bound of 5 gives ∏ k ∈ Icc (1
  // : ℕ) 5, k = Nat.factorial 5, stated over ℕ with no cast to ℝ. A symbolic n needs no
  // hypothesis, since for n = 0 both the empty product and 0! are 1.
  if (term != k || is_infinite_bound(lo, pool) || is_infinite_bound(hi, pool)) return {};
  if (pool.kind(lo) != NodeKind::Integer || !is_integer_value(pool, lo, 1)) return {};
  auto upper = read_bound(hi, k, pool);
  if (!upper || (upper->number && *upper->number < 1L)) return {};
  const std::string binders =
      upper->number ? std::string("example") : fmt::format("example ({} : ℕ)", upper->literal);
  std::string text(kSumHeader);
  text += "-- ∏_{k=1}^{n} k = n!  (Mathlib Finset.prod_Ico_id_eq_factorial)\n";
  text += fmt::format(
      "{0} : ∏ k ∈ {1}, k = Nat.factorial {2} := by\n  rw [← Nat.Ico_succ_right]\n  exact "
      "prod_Ico_id_eq_factorial {2}\n",
      binders, fmt::format("Icc (1 : ℕ) {}", upper->literal), upper->literal);
  if (contains_sorry_or_admit(text)) return {};
  return text;
}

}  // namespace vortanix::lean
