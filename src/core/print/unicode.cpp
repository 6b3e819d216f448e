/*
 * Writes expressions as Unicode text, with superscript digits, root signs, vulgar fractions and
 * Greek letters. UnicodeWriter supplies the layouts of products, powers, functions, symbols and
 * fractions, while the shared TextWriter walks the nodes and writes sums, piecewise forms,
 * predicates and quantifiers with the kUnicode spellings. Each layout method queues its pieces and
 * ends with a commit, which hands them to the walk. The public functions at the end reach the
 * writer through the Render template.
 */
#include "core/print/unicode.hpp"

#include <algorithm>
#include <utility>

#include "core/kernel/visit.hpp"
#include "core/print/render.hpp"
#include "support/utf8.hpp"

namespace vortanix::display {

namespace {

using detail::Mode;
using detail::MulPlan;

// The small letters' code points, omicron and final sigma left out; each
// capital lies 0x20 below its small letter.
constexpr char32_t kGreekLower[] = {0x3B1, 0x3B2, 0x3B3, 0x3B4, 0x3B5, 0x3B6, 0x3B7, 0x3B8,
                                    0x3B9, 0x3BA, 0x3BB, 0x3BC, 0x3BD, 0x3BE, 0x3C0, 0x3C1,
                                    0x3C3, 0x3C4, 0x3C5, 0x3C6, 0x3C7, 0x3C8, 0x3C9};

// The index i links a name to its code point, so kGreek and kGreekLower must keep the same length
// and order. A capital has just its first letter in upper case: Gamma matches at i = 2 and gives
// 0x3B3 - 0x20 = 0x393, while GAMMA gives nothing.
std::optional<char32_t> greek_letter(std::string_view name) {
  if (name == "lamda") return 0x3BB;
  for (std::size_t i = 0; i < std::size(detail::kGreek); ++i) {
    const std::string_view g = detail::kGreek[i];
    if (name == g) return kGreekLower[i];
    if (name.size() == g.size() && name[0] == g[0] - ('a' - 'A') && name.substr(1) == g.substr(1))
      return kGreekLower[i] - 0x20;
  }
  return std::nullopt;
}

// A function head is spelled apart from a symbol of the same name: gamma as a function is the
// capital letter, as a symbol the small one. An unlisted name comes back as the caller's own view,
// so its text must outlive the rendering.
std::string_view unicode_head(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kHeads[] = {
      {"log", "ln"},
      {"asin", "arcsin"},
      {"acos", "arccos"},
      {"atan", "arctan"},
      {"gamma", "\u0393"},
      {"dilog", "Li\u2082"},
      {"digamma", "\u03C8"},
      {"trigamma", "\u03C8\u2081"},
      {"fresnels", "S"},
      {"fresnelc", "C"},
      {"lambert_w", "W"},
      {"bessel_j0", "J\u2080"},
      {"bessel_j1", "J\u2081"},
  };
  for (const auto& [n, h] : kHeads)
    if (n == name) return h;
  return name;
}

// An empty result means the character has no superscript here; superscriptable and
// unicode_superscript both test for it.
std::string_view superscript_of(char c) {
  static constexpr std::string_view kDigits[] = {"\u2070", "\u00B9", "\u00B2", "\u00B3", "\u2074",
                                                 "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
  if (c >= '0' && c <= '9') return kDigits[c - '0'];
  if (c == '+') return "\u207A";
  if (c == '-') return "\u207B";
  return {};
}

bool superscriptable(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return !superscript_of(c).empty(); });
}

// Digits only, as superscripts; for texts already known to be superscriptable.
std::string superscript_digits(std::string_view s) { return *unicode_superscript(s); }

// A piecewise value a under condition c with default b reads "{ a  if c", then on a new line "  b
// otherwise".
constexpr detail::Spelling kUnicode{
    .cases_open = "{ ",
    .cases_if = "  if ",
    .cases_next = "\n  ",
    .cases_otherwise = "  otherwise",
    .predicate_ops = {" < ", " \u2264 ", " > ", " \u2265 ", " = ", " \u2260 ", " \u2227 ",
                      " \u2228 "},
    .not_prefix = "\u00AC",
    .not_empty = "\u00AC()",
    .top = "\u22A4",
    .bottom = "\u22A5",
    .forall = "\u2200",
    .exists = "\u2203",
    .bound_body = ".",
    .big_o_open = "O(",
    .big_o_close = ")",
    .root_sum_open = "\u2211_{",
    .root_sum_colon = ":",
    .root_sum_close = "=0} ",
};

class UnicodeWriter final : public detail::TextWriter {
 public:
  UnicodeWriter(const ExprPool& pool, std::string& out) : TextWriter(pool, out, kUnicode) {}

  static constexpr std::string_view kOpen = "(", kClose = ")";
  static std::string raised(std::string base, std::string_view n) {
    return base + superscript_digits(n);
  }

  // The coefficient comes first, then the factors above the bar, then those below it. 3 * x * y^-2
  // gives 3·x/y²; with z^-1 as well, two factors are below and both sides are bracketed:
  // (3·x)/(y²·z).
  void mul(MulPlan plan) override {
    const std::size_t below = plan.denominator_count;
    const bool grouped = below >= 2;
    if (grouped) seq_text("(");
    bool first = true;
    auto dot = [&] {
      if (!first) seq_text("\u00B7");
      first = false;
    };
    if (plan.has_coefficient()) {
      dot();
      seq_owned(plan.den == 1L ? plan.num.to_string()
                               : unicode_vulgar_fraction(plan.num, plan.den));
    }
    for (const auto& f : plan.factors) {
      if (f.below) continue;
      dot();
      seq_wrapped(f.id, detail::precedence(pool_, f.id) < kPrecProduct, "(", ")");
    }
    // Nothing stands above the bar, as in x^-1, which becomes 1/x.
    if (first) seq_text("1");
    if (below != 0) {
      seq_text(grouped ? ")/(" : "/");
      first = true;
      for (auto& f : plan.factors) {
        if (!f.below) continue;
        dot();
        // A power or product as base is wrapped too, or the exponent written after it would seem
        // to belong to its last part.
        seq_wrapped(f.below->base, detail::precedence(pool_, f.below->base) <= kPrecPower, "(",
                    ")");
        // n has lost its sign already: y^-2 adds a raised 2, and y^-1 adds nothing.
        if (f.below->n != "1") seq_owned(superscript_digits(f.below->n));
      }
      if (grouped) seq_text(")");
    }
    commit();
  }

  // An exponent 1/q becomes a root: q = 2, 3 and 4 have signs of their own, and 5 is written as a
  // raised 5 before the square root sign. A 64-bit integer is raised, and anything else goes
  // inside ^( ).
  void pow(ExprId base, ExprId exp) override {
    const bool wrap = detail::precedence(pool_, base) <= kPrecPower;
    const BigInt* n = pool_.integer_view(exp);
    if (auto q = detail::unit_fraction_denominator(pool_, exp); q && *q >= 2L) {
      if (*q == 2L)
        seq_text("\u221A");
      else if (*q == 3L)
        seq_text("\u221B");
      else if (*q == 4L)
        seq_text("\u221C");
      else
        seq_owned(superscript_digits(q->to_string()) + "\u221A");
      seq_wrapped(base, wrap, "(", ")");
    } else if (n != nullptr && n->fits_i64()) {
      seq_wrapped(base, wrap, "(", ")");
      // Here x^-2 keeps its raised minus, while in a product plan_mul moves it under the bar.
      if (!(*n == 1L)) seq_owned(superscript_digits(n->to_string()));
    } else {
      seq_wrapped(base, wrap, "(", ")");
      seq_text("^(");
      seq_node(exp);
      seq_text(")");
    }
    commit();
  }

  void func(std::string_view name, std::span<const ExprId> args) override {
    // Whole forms read the first argument; without one the call is written
    // like any other.
    if (!args.empty()) {
      const ExprId a = args[0];
      if (name == "abs") return enclosed("|", a, "|");
      if (name == "ceil") return enclosed("\u2308", a, "\u2309");
      if (name == "floor") return enclosed("\u230A", a, "\u230B");
      if (name == "sqrt") {
        seq_text("\u221A");
        seq_wrapped(a, detail::precedence(pool_, a) <= kPrecPower, "(", ")");
        return commit();
      }
      if (name == "exp") {
        // The choice must fall before the argument is written, because the two forms differ from
        // their first piece on. exp(-2) gives e⁻², and exp(x) gives e^(x).
        if (auto digits = superscript_text(a)) {
          seq_owned("e" + superscript_digits(*digits));
          return commit();
        }
        return enclosed("e^(", a, ")");
      }
    }
    seq_text(unicode_head(name));
    seq_text("(");
    seq_joined(args, ", ");
    seq_text(")");
    commit();
  }

  // The written text of `id` when it holds only digits and signs, found
  // without writing the node: such a text comes only from a chain of
  // one-operand forms down to a number or a name.
  std::optional<std::string> superscript_text(ExprId id) const {
    std::string prefix;
    // Each case below has to mirror what expand, add, mul and pow would write for the same node,
    // mode included; a change to one of them needs the same change here.
    Mode mode = Mode::Written;
    auto leaf = [&](std::string text) -> std::optional<std::string> {
      if (!superscriptable(text)) return std::nullopt;
      return prefix + text;
    };
    // One link of the chain: its text (done), or the next link to follow.
    struct Link {
      bool done;
      std::optional<std::string> text;
    };
    const auto stop = [](std::optional<std::string> text) { return Link{true, std::move(text)}; };
    const auto next = [&](ExprId to, Mode m) {
      id = to;
      mode = m;
      return Link{false, {}};
    };
    // Every pass either stops or moves to a child of the node, so the loop ends at a leaf at the
    // latest.
    for (;;) {
      Link link = visit(
          pool_, id, [&](const view::Symbol& s) { return stop(leaf(unicode_symbol(s.name))); },
          [&](const view::Integer& n) {
            return stop(leaf((mode == Mode::Magnitude ? n.value.abs() : n.value).to_string()));
          },
          [&](const view::Float& f) { return stop(leaf(f.value.to_decimal_string())); },
          [&](const view::Add& a) {
            if (a.terms.empty()) return stop(prefix);
            if (a.terms.size() != 1) return stop(std::nullopt);
            // As in add, the sign is taken here and the term is then read as its magnitude, so a
            // minus is not counted twice.
            if (detail::term_sign(pool_, a.terms[0]) < 0) prefix += "-";
            return next(a.terms[0], Mode::Magnitude);
          },
          [&](const view::Mul& m) {
            const MulPlan plan = detail::plan_mul(pool_, m.factors);
            if (mode == Mode::Written && plan.sign < 0) prefix += "-";
            // A second factor would bring a dot and a denominator a slash, and neither has a
            // superscript.
            if (plan.denominator_count != 0 || plan.numerator_count > 1) return stop(std::nullopt);
            // A product of just -1 lands here: its sign went to prefix, no coefficient is left,
            // and the text is -1.
            if (plan.numerator_count == 0) return stop(prefix + "1");
            if (plan.has_coefficient()) {
              if (!(plan.den == 1L)) return stop(std::nullopt);
              return stop(prefix + plan.num.to_string());
            }
            const ExprId f = plan.factors.front().id;
            if (detail::precedence(pool_, f) < kPrecProduct) return stop(std::nullopt);
            return next(f, Mode::Written);
          },
          [&](const view::Pow& p) {
            // Only the exponent 1 leaves the base's text alone.
            const BigInt* n = pool_.integer_view(p.exp);
            if (n == nullptr || !(*n == 1L) || detail::precedence(pool_, p.base) <= kPrecPower)
              return stop(std::nullopt);
            return next(p.base, Mode::Written);
          },
          [&](const view::Predicate& p) {
            if (p.kind == PredicateKind::Not || p.kind == PredicateKind::True ||
                p.kind == PredicateKind::False || p.args.size() > 1)
              return stop(std::nullopt);
            if (p.args.empty()) return stop(prefix);
            return next(p.args[0], Mode::Written);
          },
          [&](const auto&) { return stop(std::nullopt); });
      if (link.done) return std::move(link.text);
    }
  }

 protected:
  std::string symbol(std::string_view name) const override { return unicode_symbol(name); }
  std::string fraction(const BigInt& num, const BigInt& den) const override {
    return unicode_vulgar_fraction(num, den);
  }

 private:
  // This commits, so a caller must return without queueing more for the same node.
  void enclosed(std::string_view open, ExprId id, std::string_view close) {
    seq_text(open);
    seq_node(id);
    seq_text(close);
    commit();
  }
};

using Render = detail::Render<UnicodeWriter>;

}  // namespace

// Greek names are tried first; oo and inf become the infinity sign, and any other name is copied
// as it stands.
std::string unicode_symbol(std::string_view name) {
  if (auto g = greek_letter(name)) {
    std::string out;
    support::utf8_append(out, *g);
    return out;
  }
  if (name == "oo" || name == "inf") return "\u221E";
  return std::string(name);
}

std::string unicode_vulgar_fraction(const BigInt& num, const BigInt& den) {
  struct Glyph {
    long num, den;
    std::string_view text;
  };
  static constexpr Glyph kGlyphs[] = {
      {1, 2, "\u00BD"}, {1, 3, "\u2153"}, {2, 3, "\u2154"},  {1, 4, "\u00BC"}, {3, 4, "\u00BE"},
      {1, 5, "\u2155"}, {2, 5, "\u2156"}, {3, 5, "\u2157"},  {4, 5, "\u2158"}, {1, 6, "\u2159"},
      {5, 6, "\u215A"}, {1, 7, "\u2150"}, {1, 8, "\u215B"},  {3, 8, "\u215C"}, {5, 8, "\u215D"},
      {7, 8, "\u215E"}, {1, 9, "\u2151"}, {1, 10, "\u2152"},
  };
  // The match is exact: 1/2 finds its glyph, while 2/4 does not and is written out with a slash.
  for (const Glyph& g : kGlyphs)
    if (num == g.num && den == g.den) return std::string(g.text);
  return num.to_string() + "/" + den.to_string();
}

// The conversion is all or nothing: 12 is raised, 1.5 gives nothing because of the point, and
// empty text gives an empty string.
std::optional<std::string> unicode_superscript(std::string_view text) {
  std::string out;
  for (char c : text) {
    const std::string_view s = superscript_of(c);
    if (s.empty()) return std::nullopt;
    out += s;
  }
  return out;
}

// The functions from here on only pass their arguments to Render, so a change of layout belongs in
// UnicodeWriter, kUnicode or the shared TextWriter.
Written write_unicode(const ExprPool& pool, ExprId id) { return Render::written(pool, id); }

std::string to_unicode(const ExprPool& pool, ExprId id) { return Render::node(pool, id); }

SignedText unicode_product(const ExprPool& pool, ExprId id) { return Render::product(pool, id); }

bool unicode_power(const ExprPool& pool, ExprId factor, std::vector<std::string>& denominators) {
  return Render::reciprocal_power(pool, factor, denominators);
}

std::string unicode_func(std::string_view name, std::span<const ExprId> args,
                         const ExprPool& pool) {
  return Render::func(pool, name, args);
}

std::string unicode_add(std::span<const ExprId> terms, const ExprPool& pool) {
  return Render::add(pool, terms);
}

SignedText unicode_mul(std::span<const ExprId> factors, const ExprPool& pool) {
  return Render::mul(pool, factors);
}

std::string unicode_pow(ExprId base, ExprId exp, const ExprPool& pool) {
  return Render::pow(pool, base, exp);
}

std::string unicode_piecewise(std::span<const node::Branch> branches, ExprId default_value,
                              const ExprPool& pool) {
  return Render::piecewise(pool, branches, default_value);
}

std::string unicode_predicate(PredicateKind kind, std::span<const ExprId> args,
                              const ExprPool& pool) {
  return Render::predicate(pool, kind, args);
}

std::string unicode_wrap_below(const ExprPool& pool, ExprId id, unsigned bound) {
  return Render::wrap_below(pool, id, bound);
}

}  // namespace vortanix::display
