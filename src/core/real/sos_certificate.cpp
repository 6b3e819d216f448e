// The certificate record: exact verification, its texts, its expression and
// its Lean 4 rendering.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "core/lean/hints.hpp"
#include "core/real/alphabetic.hpp"
#include "core/real/sos.hpp"
#include "support/utf8.hpp"

namespace vortanix::sos {

namespace {

const BigRat& one() {
  static const BigRat v(BigInt(1));
  return v;
}

// Starting from a zero polynomial in n variables makes an empty list of squares a valid zero sum.
RatPoly expand_squares(const std::vector<WeightedSquare>& squares, std::size_t n) {
  RatPoly sum(n);
  for (const WeightedSquare& s : squares) {
    if (s.weight.is_zero()) continue;
    sum = RatPoly::add(sum, RatPoly::mul(s.q, s.q).scale(s.weight));
  }
  return sum;
}

std::string weight_text(const BigRat& c) { return c.to_string(); }

}  // namespace

// Sums (Πgᵢ)·(Σ w·q²) over the groups; an empty multiplier leaves the product at 1, and a repeated
// index multiplies its constraint in again. Indices are not checked here, so callers need a
// certificate whose indices are already known to be in range.
RatPoly certificate_rhs(const PositivityCertificate& c) {
  const std::size_t n = c.variables.size();
  RatPoly r(n);
  for (const SquareGroup& g : c.groups) {
    RatPoly P = RatPoly::constant(n, one());
    for (std::uint64_t i : g.multiplier) P = RatPoly::mul(P, c.constraints[i]);
    r = RatPoly::add(r, RatPoly::mul(P, expand_squares(g.squares, n)));
  }
  return r;
}

// Tries target·(Σxᵢ²)^N against the right-hand side for N = 1 to 4. An empty result means either
// that the target already equals the right-hand side or that no such N fits; a caller that must
// tell these apart has to compare the two itself, as verify_certificate does.
std::optional<RatPoly> infer_multiplier(const PositivityCertificate& c) {
  const RatPoly r = certificate_rhs(c);
  if (r == c.target) return std::nullopt;
  const RatPoly base = RatPoly::sum_of_variable_squares(c.variables.size());
  RatPoly sigma = base;
  for (int N = 1; N <= 4; ++N) {
    if (RatPoly::mul(c.target, sigma) == r) return sigma;
    sigma = RatPoly::mul(sigma, base);
  }
  return std::nullopt;
}

std::optional<std::string> verify_certificate(const PositivityCertificate& c) {
  const std::size_t m = c.constraints.size();
  // These checks come first because certificate_rhs indexes the constraints unchecked. A negative
  // weight is refused even if the identity holds: -1 = (-1)·1² is exact but shows nothing about
  // sign.
  for (const SquareGroup& g : c.groups) {
    for (std::uint64_t i : g.multiplier)
      if (i >= m)
        return fmt::format("certificate references constraint #{} but only {} were given", i, m);
    for (const WeightedSquare& s : g.squares)
      if (s.weight.sign() < 0)
        return std::string("certificate contains a negative sum-of-squares weight");
  }
  const RatPoly r = certificate_rhs(c);
  const auto sigma = infer_multiplier(c);
  // No multiplier is a success only when the plain identity holds; otherwise the residual is
  // reported.
  if (!sigma) {
    if (r == c.target) return std::nullopt;
    return fmt::format("certificate does not re-expand to the target; residual = {}",
                       RatPoly::sub(c.target, r).to_text(c.variable_names));
  }
  const RatPoly ps = RatPoly::mul(c.target, *sigma);
  if (!(ps == r))
    return fmt::format("certificate does not re-expand to target·multiplier; residual = {}",
                       RatPoly::sub(ps, r).to_text(c.variable_names));
  // The degree of Σxᵢ² is 2, so a multiplier of degree 4 must equal the base raised to N = 2.
  // Being such a power is what makes it non-negative.
  const std::uint32_t d = sigma->total_degree();
  if (d % 2)
    return std::string("multiplier has odd degree, so it cannot be a power of a sum of squares");
  if (!(*sigma == RatPoly::pow(RatPoly::sum_of_variable_squares(c.variables.size()), d / 2)))
    return std::string(
        "multiplier is not recognised as (x_1^2 + ... + x_n^2)^N for any N, so its "
        "non-negativity is not established by this checker");
  // Away from the origin the multiplier is strictly positive and can be divided out without
  // changing a sign. At the origin it vanishes and the identity says nothing about the target, so
  // the target is evaluated there directly.
  const std::vector<BigRat> origin(c.variables.size());
  if (c.target.eval(origin).sign() < 0)
    return std::string(
        "target is negative at the origin, the one point the multiplier (x_1^2 + ... + x_n^2)^N "
        "cannot rule out");
  return std::nullopt;
}

// Flattens the groups, repeating the multiplier for each square: weight 2, constraint g and square
// q give 2*(g)*(q)^2. A unit weight is left out.
std::string identity_text(const PositivityCertificate& c) {
  std::vector<std::string> terms;
  for (const SquareGroup& g : c.groups)
    for (const WeightedSquare& s : g.squares) {
      std::string t = s.weight == one() ? "" : weight_text(s.weight) + "*";
      for (std::uint64_t i : g.multiplier)
        t += "(" + c.constraints[i].to_text(c.variable_names) + ")*";
      t += "(" + s.q.to_text(c.variable_names) + ")^2";
      terms.push_back(std::move(t));
    }
  std::string rhs = terms.empty() ? "0" : fmt::format("{}", fmt::join(terms, " + "));
  const std::string lhs = c.target.to_text(c.variable_names);
  // The left side must carry the multiplier when there is one, or the printed equation would be
  // false.
  if (auto sigma = infer_multiplier(c))
    return fmt::format("({}) * ({}) = {}", lhs, sigma->to_text(c.variable_names), rhs);
  return fmt::format("{} = {}", lhs, rhs);
}

std::string claim_text(const PositivityCertificate& c) {
  const std::string p = c.target.to_text(c.variable_names);
  if (c.constraints.empty())
    return fmt::format("0 <= {}  for all real {}", p, fmt::join(c.variable_names, ", "));
  std::vector<std::string> conds;
  for (const RatPoly& g : c.constraints) conds.push_back("0 <= " + g.to_text(c.variable_names));
  return fmt::format("{}  ==>  0 <= {}", fmt::join(conds, " and "), p);
}

// Builds the right-hand side of the identity. When a multiplier is needed, the result therefore
// equals target·multiplier and not the target alone.
ExprId certificate_expression(const PositivityCertificate& c, const ExprPool& pool) {
  std::vector<ExprId> terms;
  for (const SquareGroup& g : c.groups)
    for (const WeightedSquare& s : g.squares) {
      std::vector<ExprId> f;
      if (s.weight != one()) f.push_back(pool.number(s.weight));
      for (std::uint64_t i : g.multiplier) f.push_back(c.constraints[i].to_expr(c.variables, pool));
      f.push_back(pool.pow(s.q.to_expr(c.variables, pool), pool.integer(2)));
      // Single factors and single terms are passed through without a one-operand product or sum.
      terms.push_back(f.size() == 1 ? f[0] : pool.mul(std::move(f)));
    }
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

// ------------------------------------------------------------------ Lean

namespace {

// Letters by the Unicode Alphabetic property, less the characters the
// generated source itself gives a meaning (the binders λ, Π, Σ and the types
// ℝ, ℕ), so that no name can be read as anything but one identifier.
bool is_letter(char32_t c) {
  if (c == U'λ' || c == U'Π' || c == U'Σ' || c == U'ℝ' || c == U'ℕ') return false;
  return unicode::is_alphabetic(c);
}

// Words of Lean 4 that cannot name a variable, and the names the generated
// proof gives its own hypotheses.
bool reserved(std::string_view s) {
  static constexpr std::array<std::string_view, 58> kWords = {
      "fun",       "by",       "have",      "show",
      "from",      "let",      "in",        "if",
      "then",      "else",     "do",        "match",
      "with",      "at",       "theorem",   "def",
      "lemma",     "example",  "import",    "open",
      "namespace", "section",  "end",       "where",
      "structure", "class",    "instance",  "deriving",
      "variable",  "universe", "axiom",     "calc",
      "mut",       "return",   "for",       "unless",
      "nomatch",   "Type",     "Sort",      "Prop",
      "local",     "private",  "protected", "noncomputable",
      "partial",   "unsafe",   "macro",     "syntax",
      "notation",  "sorry",    "admit",     "λ",
      "Π",         "Σ",        "hz",        "hid",
      "hrhs",      "hs"};
  if (std::find(kWords.begin(), kWords.end(), s) != kWords.end()) return true;
  // hs0 needs its own test because the digit pattern below does not match it: after the h comes an
  // s.
  if (s == "hs0" || s == "_") return true;
  // h0, h1, …, hg0, …: hypothesis names of the proof.
  std::string_view rest = s;
  // hg is tested before h; otherwise hg0 would leave "g0", fail the digit test and pass as free.
  // So h12 and hg0 are reserved, while h and height are not. The vortanix_ prefix is kept for the
  // theorem names.
  if (rest.starts_with("hg"))
    rest.remove_prefix(2);
  else if (rest.starts_with("h"))
    rest.remove_prefix(1);
  else
    return s.starts_with("vortanix_");
  return !rest.empty() &&
         std::all_of(rest.begin(), rest.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// Walks the name by code point, and a failed decode refuses it. Digits may not come first: x1
// passes, 1x does not. An apostrophe is refused too, so no variable can clash with the hypothesis
// hz' of the case split.
bool lean_identifier(const std::string& name) {
  if (name.empty() || reserved(name)) return false;
  bool first = true;
  for (std::size_t i = 0; i < name.size();) {
    std::size_t len = 0;
    const char32_t cp = support::utf8_decode(name, i, len);
    if (len == 0) return false;
    const bool ok = cp == '_' || is_letter(cp) || (!first && cp >= '0' && cp <= '9');
    if (!ok) return false;
    first = false;
    i += len;
  }
  return true;
}

// Proves the sum of squares positive from h, which says that the variables from i on are not all
// zero. Each level splits off "variable i is nonzero" as h0 and passes the remainder on as hz'.
// With n = 3 there are two nested splits, and the second handles the last two variables together.
std::string lean_case_split(std::span<const std::string> names, std::size_t n, std::size_t i,
                            std::string_view h, std::size_t k) {
  const std::string ind(k, ' ');
  if (i + 1 < n) {
    const std::string first = lean::sq_pos_hint(names, n, "h0", i);
    if (i + 2 < n) {
      // The nested block is indented two further columns, since Lean reads the extent of a bullet
      // from its indentation.
      const std::string rest = lean_case_split(names, n, i + 1, "hz'", k + 2);
      return fmt::format("{0}rcases not_and_or.mp {1} with h0 | hz'\n{0}· {2}\n{0}·\n{3}", ind, h,
                         first, rest);
    }
    return fmt::format("{0}rcases not_and_or.mp {1} with h0 | hz'\n{0}· {2}\n{0}· {3}\n", ind, h,
                       first, lean::sq_pos_hint(names, n, "hz'", i + 1));
  }
  return fmt::format("{}{}\n", ind, lean::sq_pos_hint(names, n, h, i));
}

// Both parts carry a real type, so 3/4 becomes ((3 : ℝ) / (4 : ℝ)) and cannot be read as
// natural-number division, which would give 0.
std::string weight_factor(const BigRat& c) {
  if (c.is_integer()) return fmt::format("({} : ℝ)", c.num().to_string(10));
  return fmt::format("(({} : ℝ) / ({} : ℝ))", c.num().to_string(10), c.den().to_string(10));
}

}  // namespace

// Emits an algebraic identity first and then derives non-negativity from it, in one of three
// shapes: plain squares, squares with constraints, or a multiplier. Verification comes before
// everything else because the later steps index constraints and rely on the inferred multiplier.
std::optional<std::string> certificate_to_lean(const PositivityCertificate& c) {
  if (verify_certificate(c)) return std::nullopt;
  if (c.num_squares() == 0 && !c.target.is_zero()) return std::nullopt;
  for (const std::string& name : c.variable_names)
    if (!lean_identifier(name)) return std::nullopt;
  const auto& names = c.variable_names;
  const std::size_t n = names.size();
  auto L = [&](const RatPoly& p) { return p.to_lean(names); };
  // b_all binds every variable, while b_used binds only those that occur in the target, a
  // constraint or a square. The multiplier theorems need b_all because Σxᵢ² mentions each variable
  // even if the target does not.
  std::string b_all, b_used;
  for (std::size_t i = 0; i < n; ++i) {
    b_all += fmt::format("({} : ℝ) ", names[i]);
    bool used = c.target.degree_in(i) > 0;
    for (const RatPoly& g : c.constraints) used = used || g.degree_in(i) > 0;
    for (const SquareGroup& g : c.groups)
      for (const WeightedSquare& s : g.squares) used = used || s.q.degree_in(i) > 0;
    if (used) b_used += fmt::format("({} : ℝ) ", names[i]);
  }
  const std::string lhs = L(c.target);
  std::vector<std::string> terms;
  for (const SquareGroup& g : c.groups)
    for (const WeightedSquare& s : g.squares) {
      std::vector<std::string> f;
      if (s.weight != one()) f.push_back(weight_factor(s.weight));
      for (std::uint64_t i : g.multiplier) f.push_back(L(c.constraints[i]));
      f.push_back(fmt::format("{} ^ (2 : ℕ)", L(s.q)));
      terms.push_back(fmt::format("{}", fmt::join(f, " * ")));
    }
  const std::string rhs = terms.empty() ? "(0 : ℝ)" : fmt::format("({})", fmt::join(terms, " + "));

  std::string out = "import Mathlib.Tactic\n\n";
  out += fmt::format("-- Vortanix positivity certificate ({}, degree {})\n", kind_name(c.kind),
                     c.degree);
  out += fmt::format("-- {}\n\n", claim_text(c));
  const auto sigma = infer_multiplier(c);
  // Here the target equals the sum itself: ring proves the identity, and after rewriting with it
  // positivity handles the weighted squares.
  if (!sigma && c.constraints.empty()) {
    out += fmt::format("theorem vortanix_sos_identity {}:\n    {} = {} := by\n  ring\n\n", b_used,
                       lhs, rhs);
    out += fmt::format(
        "theorem vortanix_nonneg {}:\n    (0 : ℝ) ≤ {} := by\n  rw [vortanix_sos_identity]\n  "
        "positivity\n",
        b_used, lhs);
  } else if (!sigma) {
    out += fmt::format(
        "theorem vortanix_positivstellensatz_identity {}:\n    {} = {} := by\n  ring\n\n", b_used,
        lhs, rhs);
    // The constraints become hypotheses hg0, hg1, … in their stored order, so a multiplier index
    // is also the number of its hypothesis.
    std::string hyps;
    for (std::size_t i = 0; i < c.constraints.size(); ++i)
      hyps += fmt::format("(hg{} : (0 : ℝ) ≤ {}) ", i, L(c.constraints[i]));
    std::vector<std::string> hints;
    for (const SquareGroup& g : c.groups)
      for (const WeightedSquare& s : g.squares) {
        const std::string sq = "sq_nonneg " + L(s.q);
        if (g.multiplier.empty()) {
          hints.push_back(sq);
          continue;
        }
        // Folds the multiplier into nested products from the left. Indices 0, 1, 2 give
        // (mul_nonneg (mul_nonneg hg0 hg1) hg2), which is then combined with the square's own
        // sq_nonneg.
        std::string a = fmt::format("hg{}", g.multiplier[0]);
        for (std::size_t k = 1; k < g.multiplier.size(); ++k)
          a = fmt::format("mul_nonneg {} hg{}", k > 1 ? "(" + a + ")" : a, g.multiplier[k]);
        if (g.multiplier.size() > 1) a = "(" + a + ")";
        hints.push_back(fmt::format("mul_nonneg {} ({})", a, sq));
      }
    // Weights do not enter the hints, so squares that differ only in weight give the same text.
    // Sorting brings the copies together for unique and fixes the output order.
    std::sort(hints.begin(), hints.end());
    hints.erase(std::unique(hints.begin(), hints.end()), hints.end());
    out += fmt::format(
        "theorem vortanix_nonneg {}{}:\n    (0 : ℝ) ≤ {} := by\n  rw "
        "[vortanix_positivstellensatz_identity]\n  nlinarith [{}]\n",
        b_used, hyps, lhs, fmt::join(hints, ", "));
  } else {
    // The multiplier has degree 2N, so degree 4 is written as the sum of squares to the power 2,
    // and degree 2 as the bare sum.
    const std::uint32_t N = sigma->total_degree() / 2;
    std::vector<std::string> sq_pieces;
    for (const std::string& v : names) sq_pieces.push_back(v + " ^ 2");
    const std::string S = fmt::format("{}", fmt::join(sq_pieces, " + "));
    const std::string base = "(" + S + ")";
    const std::string sigma_text = N == 1 ? base : fmt::format("({}) ^ {}", S, N);
    const std::string args = fmt::format("{}", fmt::join(names, " "));
    out +=
        fmt::format("theorem vortanix_multiplier_factor {}:\n    {} * ({}) = {} := by\n  ring\n\n",
                    b_all, sigma_text, lhs, rhs);
    out += fmt::format("theorem vortanix_rhs_nonneg {}:\n    (0 : ℝ) ≤ {} := by\n  positivity\n\n",
                       b_all, rhs);
    out += fmt::format("theorem vortanix_nonneg {}:\n    (0 : ℝ) ≤ {} := by\n", b_all, lhs);
    // The lemmas are applied to the variables in the order of b_all; the two orders must stay the
    // same.
    out += fmt::format("  have hid := vortanix_multiplier_factor {}\n", args);
    out += fmt::format("  have hrhs := vortanix_rhs_nonneg {}\n", args);
    if (n == 1) {
      // The proof splits on the origin. There subst replaces the variable by 0 and leaves a
      // numeric goal for norm_num, which is the case verify_certificate checked by evaluation.
      // Elsewhere hs0 states that the base is positive.
      out += fmt::format("  by_cases hz : {} = 0\n", names[0]);
      out += "  · subst hz\n    norm_num\n";
      out += fmt::format(
          "  · have hs0 : (0 : ℝ) < {} := by\n      nlinarith [sq_pos_of_ne_zero hz]\n", base);
    } else {
      std::vector<std::string> zeros, hs, substs;
      for (std::size_t i = 0; i < n; ++i) {
        zeros.push_back(names[i] + " = 0");
        // Hypotheses count from h1 because h0 is used inside the case split; names of this form
        // are reserved, so they cannot hide a variable.
        hs.push_back(fmt::format("h{}", i + 1));
        substs.push_back(fmt::format("    subst h{}", i + 1));
      }
      out += fmt::format("  by_cases hz : {}\n", fmt::join(zeros, " ∧ "));
      out += fmt::format("  · obtain ⟨{}⟩ := hz\n{}\n    norm_num\n", fmt::join(hs, ", "),
                         fmt::join(substs, "\n"));
      out += fmt::format("  · have hs0 : (0 : ℝ) < {} := by\n{}", base,
                         lean_case_split(names, n, 0, "hz", 6));
    }
    // From multiplier·target = rhs, rhs >= 0 and multiplier > 0, nlinarith concludes target >= 0.
    // For N = 1 the base is the multiplier, so hs0 is enough; for larger N pow_pos first lifts it
    // to the power.
    if (N == 1)
      out += "    nlinarith [hid, hrhs, hs0]\n";
    else
      out += fmt::format(
          "    have hs : (0 : ℝ) < {} := pow_pos hs0 {}\n    nlinarith [hid, hrhs, hs]\n",
          sigma_text, N);
  }
  // This searches the whole text for substrings, comments and names included, so a variable called
  // admittance also yields nothing.
  if (out.find("sorry") != std::string::npos || out.find("admit") != std::string::npos)
    return std::nullopt;
  return out;
}

}  // namespace vortanix::sos
