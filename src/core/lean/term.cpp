/*
 * Prints pool expressions as Lean 4 terms over ℝ and settles how names are spelled. There are two
 * printers: Printer writes a whole expression and puts sorry where it has no form, while relative
 * writes an expression in one named variable and returns nullopt instead. Text from the first
 * therefore has to be searched for sorry before use. Both recurse, so the public functions that
 * start them check printable first. Names pass through lean_name, which renames clashes with Lean
 * constants, before they are quoted or tested as plain identifiers.
 */
#include "core/lean/term.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/kernel/display.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"
#include "core/kernel/walk_poll.hpp"
#include "core/lean/views.hpp"

namespace vortanix::lean {

namespace {

constexpr std::string_view kSorry = "sorry";

// A keyword cannot stand bare but may stand between «», so a symbol named end is printed as «end».
// Names in kConstants need renaming instead, as quoting does not change what they refer to. The
// array size is written out and has to change with the list.
constexpr std::array<std::string_view, 48> kKeywords = {
    "at",        "by",        "calc",          "do",      "else",
    "end",       "example",   "fun",           "have",    "if",
    "in",        "let",       "match",         "mut",     "show",
    "suffices",  "then",      "theorem",       "lemma",   "with",
    "where",     "from",      "import",        "open",    "namespace",
    "section",   "variable",  "universe",      "def",     "instance",
    "structure", "class",     "inductive",     "axiom",   "Type",
    "Prop",      "Sort",      "deriving",      "extends", "local",
    "private",   "protected", "noncomputable", "partial", "unsafe",
    "sorry",     "admit",     "this"};

// Names that resolve to a declaration of Lean, Mathlib or a namespace the
// certificates open (Real, Filter, Topology); written bare or between «»
// they would stand for that constant, not for a real variable.
constexpr std::string_view kConstants[] = {
    "true",   "false",      "True",       "False",  "Real",     "Float",    "Nat",
    "Int",    "Rat",        "Complex",    "Bool",   "String",   "Char",     "List",
    "Array",  "Option",     "Unit",       "Set",    "Finset",   "Function", "Classical",
    "assert", "e",          "I",          "id",     "rfl",      "trivial",  "absurd",
    "And",    "Or",         "Not",        "Iff",    "Eq",       "Ne",       "Exists",
    "ite",    "dite",       "not",        "and",    "or",       "xor",      "max",
    "min",    "abs",        "default",    "some",   "none",     "cast",     "panic",
    "deriv",  "HasDerivAt", "Continuous", "Filter", "Topology", "nhds",     "nhdsWithin",
    "atTop",  "atBot",      "Tendsto",    "exp",    "log",      "sin",      "cos",
    "tan",    "sqrt",       "pi",         "π",      "sinh",     "cosh",     "tanh",
    "arctan", "arcsin",     "arccos",     "Gamma",  "rpow",     "logb",     "cot",
    "sorryAx"};

// Number of bytes of the UTF-8 letter starting at s[i] that may stand in an
// identifier (ASCII letters, '_', Greek letters other than λ, Π, Σ), or 0.
std::size_t letter_length(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') return 1;
  if ((c == 0xCE || c == 0xCF) && i + 1 < s.size()) {
    // Joins the low 5 bits of the first byte and the low 6 of the second: 0xCE 0xB1 gives 0x380 |
    // 0x31 = 0x3B1, which is α. The three letters excluded below are symbols in Lean's own syntax.
    const unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
    const bool greek = (cp >= 0x391 && cp <= 0x3A9) || (cp >= 0x3B1 && cp <= 0x3C9);
    if (greek && cp != 0x3BB && cp != 0x3A0 && cp != 0x3A3) return 2;
  }
  return 0;
}

bool valid_utf8_without_controls(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The high bits of the first byte give the length. A continuation byte in first position, or a
    // byte from 0xF8 up, gets 0 and is refused.
    std::size_t len = c < 0x80         ? 1
                      : (c >> 5) == 6  ? 2
                      : (c >> 4) == 14 ? 3
                      : (c >> 3) == 30 ? 4
                                       : 0;
    // Has to precede the loop below, which reads the following bytes without checking the end of
    // the string.
    if (len == 0 || i + len > s.size()) return false;
    if (len == 1 && (c < 0x20 || c == 0x7F)) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    if (len == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) return false;  // C1
    // U+2028, U+2029 (line and paragraph separators)
    if (len == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(s[i + 2]) == 0xA9))
      return false;
    i += len;
  }
  return true;
}

// Prints one expression recursively. Sums and products come out in parentheses and the base of a
// power is wrapped, so pieces can be nested without tracking precedence. The negate flag affects
// products alone.
class Printer {
 public:
  Printer(const ExprPool& pool, bool negate) : pool_(pool), negate_(negate) {}

  std::string print(ExprId id) {
    walk::tick();
    return visit(
        pool_, id,
        [](const view::Symbol& s) {
          // A symbol x becomes (x : ℝ). A name that cannot be quoted either becomes sorry, which
          // the certificate builders look for.
          auto name = identifier_text(s.name);
          return name ? fmt::format("({} : ℝ)", *name) : std::string(kSorry);
        },
        [](const view::Integer& n) { return fmt::format("({} : ℝ)", n.value.to_string()); },
        [](const view::Rational& q) {
          // The type stands around the whole quotient, as in (1 / 2 : ℝ), so Lean divides reals;
          // over ℕ, 1 / 2 would be 0.
          return fmt::format("({} / {} : ℝ)", q.value.num().to_string(), q.value.den().to_string());
        },
        [&](const view::Float& f) {
          // NaN and the infinities have no real literal.
          if (f.value.is_nan() || f.value.is_inf()) return std::string(kSorry);
          return fmt::format("({} : ℝ)", plain_text(pool_, id));
        },
        [this](const view::Add& a) { return joined(a.terms, " + "); },
        [this](const view::Mul& m) { return product(m.factors); },
        [this](const view::Pow& p) { return power(print(p.base), p.exp); },
        [this](const view::Func& f) { return call(f); },
        [](const auto&) { return std::string(kSorry); });
  }

  // Integer exponents of any size are exact natural-number powers.
  std::string power(const std::string& tb, ExprId e) {
    // For the base (x : ℝ), exponent 2 gives ((x : ℝ)) ^ (2 : ℕ), -1 gives ((x : ℝ))⁻¹ and -2
    // gives ((x : ℝ))⁻¹ ^ (2 : ℕ). Any other exponent is printed as a real term, which makes it a
    // real power.
    if (const BigInt* n = pool_.integer_view(e)) {
      if (n->sign() < 0) {
        if (*n == -1) return fmt::format("({})⁻¹", tb);
        return fmt::format("({})⁻¹ ^ ({} : ℕ)", tb, n->abs().to_string());
      }
      return fmt::format("({}) ^ ({} : ℕ)", tb, n->to_string());
    }
    return fmt::format("({}) ^ {}", tb, print(e));
  }

 private:
  std::string joined(std::span<const ExprId> ops, std::string_view sep) {
    std::string out = "(";
    for (std::size_t i = 0; i < ops.size(); ++i) {
      if (i > 0) out += sep;
      out += print(ops[i]);
    }
    out += ')';
    return out;
  }

  std::string product(std::span<const ExprId> factors) {
    // When asked, a single Integer factor -1 becomes a leading minus: -1 * x * y prints as (-((x :
    // ℝ) * (y : ℝ))). limit_certificate requests this for the function it states. With two such
    // factors the product is printed as it stands.
    if (negate_ && factors.size() >= 2 &&
        std::count_if(factors.begin(), factors.end(), [this](ExprId f) {
          return is_integer_value(pool_, f, -1) && pool_.kind(f) == NodeKind::Integer;
        }) == 1) {
      std::vector<ExprId> rest;
      for (ExprId f : factors)
        if (!(pool_.kind(f) == NodeKind::Integer && *pool_.integer_view(f) == -1))
          rest.push_back(f);
      // rest is not empty here, as exactly one of at least two factors was left out.
      if (rest.size() == 1) return fmt::format("(-{})", print(rest[0]));
      return fmt::format("(-{})", joined(rest, " * "));
    }
    return joined(factors, " * ");
  }

  std::string call(const view::Func& f) {
    std::vector<std::string> args;
    for (ExprId a : f.args) args.push_back(print(a));
    static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
        {"sin", "Real.sin"},     {"cos", "Real.cos"},     {"tan", "Real.tan"},
        {"exp", "Real.exp"},     {"log", "Real.log"},     {"sqrt", "Real.sqrt"},
        {"sinh", "Real.sinh"},   {"cosh", "Real.cosh"},   {"tanh", "Real.tanh"},
        {"atan", "Real.arctan"}, {"asin", "Real.arcsin"}, {"gamma", "Real.Gamma"}};
    const std::string_view name = f.head.name();
    // Lean's spelling can differ from the pool's, as with atan and Real.arctan. These functions
    // take one argument, and a call without any is an internal error, not a case for sorry.
    for (const auto& [from, to] : kNamed) {
      if (name != from) continue;
      if (args.empty()) internal_fault(fmt::format("lean: {} called without an argument", name));
      return fmt::format("{} ({})", to, args[0]);
    }
    // A function head is Lean's function of that name (abs, max, …), not renamed.
    auto head = quoted_identifier(name);
    if (!head) return std::string(kSorry);
    std::string joined_args;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i > 0) joined_args += ", ";
      joined_args += args[i];
    }
    return fmt::format("{} ({})", *head, joined_args);
  }

  const ExprPool& pool_;
  bool negate_;
};

// The printers recurse along the expression; too deep or too large an
// expression gets no text at all.
bool printable(const ExprPool& pool, ExprId id) {
  return pool.depth(id) <= kMaxDepth && check_display_size(pool, id).has_value();
}

// Declared ahead because relative and relative_child call each other.
std::optional<std::string> relative(const ExprPool& pool, ExprId id, ExprId x,
                                    std::string_view name, bool typed);

std::optional<std::string> relative_child(const ExprPool& pool, ExprId u, ExprId x,
                                          std::string_view name, bool typed) {
  // The variable is replaced here, by its chosen name. Any other symbol reaches relative and gives
  // nullopt, so an expression with a second variable gets no text.
  if (u == x) return typed ? fmt::format("({} : ℝ)", name) : std::string(name);
  return relative(pool, u, x, name, typed);
}

// Prints an expression in x under the given name. Typed output marks leaves as ℝ; untyped output
// is for exponents over ℕ and admits just the name, non-negative integers, sums and products. For
// 2^(k+1) the base is typed and the exponent is not, giving ((2 : ℝ)) ^ (k + 1). One part without
// a form makes the whole result nullopt.
std::optional<std::string> relative(const ExprPool& pool, ExprId id, ExprId x,
                                    std::string_view name, bool typed) {
  auto joined = [&](std::span<const ExprId> ops,
                    std::string_view sep) -> std::optional<std::string> {
    std::string out = "(";
    for (std::size_t i = 0; i < ops.size(); ++i) {
      auto t = relative_child(pool, ops[i], x, name, typed);
      if (!t) return std::nullopt;
      if (i > 0) out += sep;
      out += *t;
    }
    return out + ")";
  };
  using Text = std::optional<std::string>;
  return visit(
      pool, id,
      [&](const view::Integer& n) -> Text {
        const BigInt& v = n.value;
        if (typed) return fmt::format("({} : ℝ)", v.to_string());
        if (v.sign() < 0) return std::nullopt;
        return v.to_string();
      },
      [&](const view::Rational& q) -> Text {
        if (!typed) return std::nullopt;
        return fmt::format("({} / {} : ℝ)", q.value.num().to_string(), q.value.den().to_string());
      },
      [&](const view::Add& a) { return joined(a.terms, " + "); },
      [&](const view::Mul& m) { return joined(m.factors, " * "); },
      [&](const view::Pow& p) -> Text {
        if (!typed) return std::nullopt;
        const ExprId e = p.exp;
        auto tb = relative_child(pool, p.base, x, name, true);
        if (!tb) return std::nullopt;
        // The name is written bare, so a variable bound over ℕ stays a natural exponent and is not
        // cast to ℝ.
        if (e == x) return fmt::format("({}) ^ {}", *tb, name);
        if (!depends_on(pool, e, x)) {
          // Uses the same code as Printer, so a constant integer exponent is spelled alike in
          // both, negative ones included.
          if (pool.kind(e) == NodeKind::Integer) return Printer(pool, false).power(*tb, e);
          auto te = relative_child(pool, e, x, name, true);
          if (!te) return std::nullopt;
          return fmt::format("({}) ^ {}", *tb, *te);
        }
        // An exponent that contains x is printed untyped, so x^(k-1) written with a -1 term has no
        // text.
        auto te = relative(pool, e, x, name, false);
        if (!te) return std::nullopt;
        return fmt::format("({}) ^ {}", *tb, *te);
      },
      [](const auto&) -> Text { return std::nullopt; });
}

}  // namespace

// Tells whether a name can be written bare as a binder: a letter or underscore first, then also
// digits and primes, so x1 passes and 1x does not. A lone underscore is Lean's placeholder and is
// refused. Names of Lean constants are not tested here; lean_name has to be applied before.
bool is_plain_identifier(std::string_view name) {
  if (name.empty() || name == "_") return false;
  if (std::find(kKeywords.begin(), kKeywords.end(), name) != kKeywords.end()) return false;
  for (std::size_t i = 0; i < name.size();) {
    std::size_t len = letter_length(name, i);
    const char c = name[i];
    if (len == 0 && i > 0 && ((c >= '0' && c <= '9') || c == '\'')) len = 1;
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Names that already begin with the prefix are prefixed again, so two symbols cannot end up with
// one name. Writing P for the prefix, pi becomes Ppi, and a symbol really called Ppi becomes PPpi.
bool renamed_name(std::string_view name) {
  return name.substr(0, kRenamePrefix.size()) == kRenamePrefix ||
         std::find(std::begin(kConstants), std::end(kConstants), name) != std::end(kConstants);
}

// Apply it once, to the raw name: a second call would see the prefix and add another.
std::string lean_name(std::string_view name) {
  if (renamed_name(name)) return fmt::format("{}{}", kRenamePrefix, name);
  return std::string(name);
}

std::string lean_symbol_name(const ExprPool& pool, ExprId id) {
  return lean_name(walk::symbol_name_or_x(pool, id));
}

std::optional<std::string> identifier_text(std::string_view name) {
  // Renaming comes first, since «pi» would still be the constant.
  return quoted_identifier(lean_name(name));
}

// Expects a name that is already renamed, or a function head that must keep its name. A name such
// as a b comes back as «a b»; an empty name, control characters or a « or » inside give nullopt,
// because the quotes could not enclose them.
std::optional<std::string> quoted_identifier(std::string_view name) {
  if (is_plain_identifier(name)) return std::string(name);
  if (name.empty() || !valid_utf8_without_controls(name)) return std::nullopt;
  if (name.find("«") != std::string_view::npos || name.find("»") != std::string_view::npos)
    return std::nullopt;
  return fmt::format("«{}»", name);
}

// Failure shows as the word sorry in the text and not as an empty result, so callers search their
// finished output.
std::string expr_to_lean(const ExprPool& pool, ExprId id, bool negate_unit_factor) {
  if (!printable(pool, id)) return std::string(kSorry);
  return Printer(pool, negate_unit_factor).print(id);
}

std::string expr_to_lean_plain(const ExprPool& pool, ExprId id) {
  if (is_integer_value(pool, id, 0) && pool.kind(id) == NodeKind::Integer) return "(0 : ℝ)";
  if (is_integer_value(pool, id, 1) && pool.kind(id) == NodeKind::Integer) return "(1 : ℝ)";
  return expr_to_lean(pool, id, false);
}

// Each part carries its own type: 3/4 gives ((3 : ℝ) / (4 : ℝ)), where Printer writes (3 / 4 : ℝ),
// and 3/1 gives (3 : ℝ).
std::string rational_literal(const BigRat& r) {
  const BigInt d = r.den();
  if (d == 1) return fmt::format("({} : ℝ)", r.num().to_string());
  return fmt::format("(({} : ℝ) / ({} : ℝ))", r.num().to_string(), d.to_string());
}

std::optional<std::string> number_text(const ExprPool& pool, ExprId id) {
  const NodeKind k = pool.kind(id);
  if (k != NodeKind::Integer && k != NodeKind::Rational) return std::nullopt;
  return expr_to_lean(pool, id, false);
}

// The name is renamed but neither quoted nor tested, so a caller that writes it as a binder has to
// check it with is_plain_identifier.
std::optional<std::string> symbol_text(const ExprPool& pool, ExprId id) {
  auto n = pool.symbol_name(id);
  if (!n) return std::nullopt;
  return lean_name(*n);
}

std::optional<std::string> to_lean_term(const ExprPool& pool, ExprId id, ExprId x,
                                        std::string_view name) {
  if (!printable(pool, id) || !is_plain_identifier(name)) return std::nullopt;
  return relative(pool, id, x, name, true);
}

// Covers the case where the expression is the variable itself, for which to_lean_term returns
// nullopt, as relative replaces the variable in operands and not at the root.
std::optional<std::string> child_text(const ExprPool& pool, ExprId id, ExprId x,
                                      std::string_view name) {
  if (id == x) {
    if (!is_plain_identifier(name)) return std::nullopt;
    return fmt::format("({} : ℝ)", name);
  }
  return to_lean_term(pool, id, x, name);
}

// The untyped counterpart of to_lean_term: k + 1 gives (k + 1) with no mention of ℝ, while a
// negative integer, a fraction or a power gives nullopt.
std::optional<std::string> term_text(const ExprPool& pool, ExprId id, ExprId x,
                                     std::string_view name) {
  if (!printable(pool, id) || !is_plain_identifier(name)) return std::nullopt;
  return relative(pool, id, x, name, false);
}

}  // namespace vortanix::lean
