/*
 * Writes expressions as LaTeX source. LatexWriter supplies the layout of products, powers and
 * function calls on top of detail::TextWriter, while the kLatex table hands that base class the
 * fixed strings for the other forms. Each layout method describes its output as a run of seq_
 * pieces closed by commit(), and Render then runs the writer's stack until the text is complete.
 * Names go through latex_symbol and latex_greek, which need no pool. Most of the public functions
 * at the end only choose the form at which Render starts.
 */
#include "core/print/latex.hpp"

#include <algorithm>
#include <utility>

#include "core/kernel/display.hpp"
#include "core/kernel/visit.hpp"
#include "core/print/render.hpp"

namespace vortanix::display {

namespace {

using detail::Mode;
using detail::MulPlan;

// "\sin" and the other heads of function calls written head(args).
std::string_view latex_head(std::string_view name) {
  // Matched on the whole name. An empty result means "not listed" and sends func to its
  // \operatorname form, so no row may have an empty head.
  static constexpr std::pair<std::string_view, std::string_view> kHeads[] = {
      {"sin", "\\sin"},
      {"cos", "\\cos"},
      {"tan", "\\tan"},
      {"sinh", "\\sinh"},
      {"cosh", "\\cosh"},
      {"tanh", "\\tanh"},
      {"asin", "\\arcsin"},
      {"acos", "\\arccos"},
      {"atan", "\\arctan"},
      {"asinh", "\\operatorname{arsinh}"},
      {"acosh", "\\operatorname{arcosh}"},
      {"atanh", "\\operatorname{artanh}"},
      {"log", "\\ln"},
      {"erf", "\\operatorname{erf}"},
      {"erfc", "\\operatorname{erfc}"},
      {"sign", "\\operatorname{sign}"},
      {"round", "\\operatorname{round}"},
      {"gamma", "\\Gamma"},
      {"dilog", "\\operatorname{Li}_2"},
      {"digamma", "\\psi"},
      {"trigamma", "\\psi_1"},
      {"fresnels", "S"},
      {"fresnelc", "C"},
      {"lambert_w", "W"},
      {"bessel_j0", "J_0"},
      {"bessel_j1", "J_1"},
  };
  for (const auto& [n, h] : kHeads)
    if (n == name) return h;
  return {};
}

// False for empty text, which latex_symbol relies on: for "x" nothing follows the letters, and a
// true answer would give it an empty subscript.
bool all_of(std::string_view s, bool (*pred)(char)) {
  return !s.empty() && std::all_of(s.begin(), s.end(), pred);
}
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// "{base}_{sub}" with a Greek base spelled as its command.
std::string subscripted(std::string_view base, std::string_view sub) {
  // Only the base is looked up as Greek; the subscript is copied as it stands. So "beta_max"
  // becomes "{\beta}_{max}", and "x_alpha" becomes "{x}_{alpha}".
  std::string out = "{";
  if (auto g = latex_greek(base))
    out += *g;
  else
    out += base;
  out += "}_{";
  out += sub;
  out += "}";
  return out;
}

// The space after a command such as "\lnot " ends its name, so that a letter written next is not
// read as part of it. Each \left in an opening string needs the \right in its closing string, and
// cases_otherwise also ends the environment that cases_open begins.
constexpr detail::Spelling kLatex{
    .cases_open = "\\begin{cases} ",
    .cases_if = " & \\text{if } ",
    .cases_next = " \\\\ ",
    .cases_otherwise = " & \\text{otherwise} \\end{cases}",
    .predicate_ops = {" < ", " \\le ", " > ", " \\ge ", " = ", " \\ne ", " \\land ", " \\lor "},
    .not_prefix = "\\lnot ",
    .not_empty = "\\lnot\\!\\left(\\right)",
    .top = "\\top",
    .bottom = "\\bot",
    .forall = "\\forall ",
    .exists = "\\exists ",
    .bound_body = " \\, . \\, ",
    .big_o_open = "\\mathcal{O}\\!\\left(",
    .big_o_close = "\\right)",
    .root_sum_open = "\\sum_{",
    .root_sum_colon = " \\, : \\, ",
    .root_sum_close = " = 0} ",
};

class LatexWriter final : public detail::TextWriter {
 public:
  LatexWriter(const ExprPool& pool, std::string& out) : TextWriter(pool, out, kLatex) {}

  static constexpr std::string_view kOpen = "\\left(", kClose = "\\right)";
  // The braces make the exponent apply to the whole base: x and 3 give "{x}^{3}". The member
  // denominator writes the same shape piece by piece, so the two should change together.
  static std::string raised(std::string base, std::string_view n) {
    return "{" + base + "}^{" + std::string(n) + "}";
  }

  // Writes the magnitude only: plan.sign is left to the caller, as Render::mul does by returning
  // it beside the text. A rational coefficient stays a small fraction in the numerator, so 2/3
  // times x over y reads "\frac{\frac{2}{3} x}{y}".
  void mul(MulPlan plan) override {
    const bool fraction = plan.denominator_count != 0;
    if (fraction) seq_text("\\frac{");
    bool first = true;
    // Puts a space before each piece but the first. The flag is set again for the denominator,
    // which starts its own run.
    auto gap = [&] {
      if (!first) seq_text(" ");
      first = false;
    };
    if (plan.has_coefficient()) {
      gap();
      if (plan.den == 1L)
        seq_owned(plan.num.to_string());
      else
        seq_owned(latex_frac(plan.num.to_string(), plan.den.to_string()));
    }
    for (const auto& f : plan.factors) {
      if (f.below) continue;
      gap();
      seq_wrapped(f.id, detail::precedence(pool_, f.id) < kPrecProduct, "\\left(", "\\right)");
    }
    // Still true when neither a coefficient nor a factor went above the bar. The 1 fills the
    // numerator of "\frac{1}{x}" and stands for a product with nothing left to show.
    if (first) seq_text("1");
    if (fraction) {
      seq_text("}{");
      first = true;
      // Not const, unlike the loop above: denominator moves the exponent text out of the plan,
      // which this method owns.
      for (auto& f : plan.factors) {
        if (!f.below) continue;
        gap();
        denominator(*f.below);
      }
      seq_text("}");
    }
    commit();
  }

  void pow(ExprId base, ExprId exp) override {
    // At or below, not just below: a power used as a base needs parentheses too, since LaTeX
    // rejects two superscripts in a row, as in "x^2^3".
    const bool wrap = detail::precedence(pool_, base) <= kPrecPower;
    // An exponent 1/q with q from 2 up to the 64-bit limit becomes a root: 1/2 gives "\sqrt{x}"
    // and 1/3 gives "\sqrt[3]{x}". A larger q is written as an ordinary power.
    if (auto q = detail::unit_fraction_denominator(pool_, exp); q && *q >= 2L && q->fits_i64()) {
      if (*q == 2L) {
        seq_text("\\sqrt{");
      } else {
        seq_text("\\sqrt[");
        seq_owned(q->to_string());
        seq_text("]{");
      }
      seq_wrapped(base, wrap, "\\left(", "\\right)");
      seq_text("}");
    } else if (const BigInt* n = pool_.integer_view(exp); n != nullptr && *n == -1L) {
      seq_text("\\frac{1}{");
      seq_wrapped(base, wrap, "\\left(", "\\right)");
      seq_text("}");
    } else {
      seq_wrapped(base, wrap, "\\left(", "\\right)");
      seq_text("^");
      // Without braces LaTeX raises only the next token, so they are dropped just for a one-byte
      // exponent: "x^2", but "x^{10}".
      seq_wrapped(exp, !single_byte(exp), "{", "}");
    }
    commit();
  }

  void func(std::string_view name, std::span<const ExprId> args) override {
    // Whole forms read fixed argument positions; with fewer arguments the
    // call is written like any other.
    struct Whole {
      std::string_view name;
      std::size_t arity;
      std::string_view open;
    };
    static constexpr Whole kOneArg[] = {
        {"abs", 1, "\\left|"},   {"sqrt", 1, "\\sqrt{"},          {"floor", 1, "\\lfloor "},
        {"ceil", 1, "\\lceil "}, {"EllipticK", 1, "K\\!\\left("},
    };
    // Parallel to kOneArg: entry i closes what row i opens, so a row added or moved there needs
    // the same change here.
    static constexpr std::string_view kOneArgClose[] = {"\\right|", "}", " \\rfloor", " \\rceil",
                                                        "\\right)"};
    // With no argument there is nothing to put between the delimiters, so the name falls through
    // to the general call form at the end.
    for (std::size_t i = 0; i < std::size(kOneArg); ++i) {
      if (kOneArg[i].name == name && !args.empty()) {
        seq_text(kOneArg[i].open);
        seq_node(args[0]);
        seq_text(kOneArgClose[i]);
        return commit();
      }
    }
    if (name == "exp" && !args.empty()) {
      seq_text("e^");
      seq_wrapped(args[0], !single_byte(args[0]), "{", "}");
      return commit();
    }
    if (name == "EllipticE" && !args.empty()) {
      seq_text("E\\!\\left(");
      seq_node(args[0]);
      if (args.size() >= 2) {
        // \middle is valid only between a \left and its \right, so the bar must stay inside the
        // pair opened above and closed below.
        seq_text("\\,\\middle|\\,");
        seq_node(args[1]);
      }
      seq_text("\\right)");
      return commit();
    }
    if (name == "EllipticF" && args.size() >= 2) {
      seq_text("F\\!\\left(");
      seq_node(args[0]);
      seq_text("\\,\\middle|\\,");
      seq_node(args[1]);
      seq_text("\\right)");
      return commit();
    }
    if (name == "EllipticPi" && args.size() >= 3) {
      seq_text("\\Pi\\!\\left(");
      seq_node(args[0]);
      seq_text(";");
      seq_node(args[1]);
      seq_text("\\,\\middle|\\,");
      seq_node(args[2]);
      seq_text("\\right)");
      return commit();
    }
    if (const std::string_view head = latex_head(name); !head.empty()) {
      seq_text(head);
    } else {
      // An unlisted name is copied without escaping or Greek lookup, and is set upright as an
      // operator.
      seq_text("\\operatorname{");
      seq_text(name);
      seq_text("}");
    }
    seq_text("\\!\\left(");
    seq_joined(args, ", ");
    seq_text("\\right)");
    commit();
  }

  // Whether the written text of `id` is exactly one byte, decided without
  // writing it: only a chain of one-operand forms can lead to such a text.
  bool single_byte(ExprId id) const {
    // Magnitude means that a minus sign is not part of the text being measured. It is set only on
    // stepping from a sum into its single term.
    Mode mode = Mode::Written;
    // One link of the chain: its answer (done), or the next link to follow.
    struct Link {
      bool done;
      bool answer;
    };
    const auto stop = [](bool answer) { return Link{true, answer}; };
    // Reassigns the method's own copy of id, so the next turn of the loop looks at the operand.
    // Each step goes down to an operand, so the chain ends.
    const auto next = [&](ExprId to, Mode m) {
      id = to;
      mode = m;
      return Link{false, false};
    };
    for (;;) {
      const Link link = visit(
          pool_, id, [&](const view::Symbol& s) { return stop(latex_symbol(s.name).size() == 1); },
          [&](const view::Integer& n) {
            const BigInt& v = n.value;
            // 7 fits in either mode. -7 takes two bytes when written in full, but one as a
            // magnitude.
            return stop(v <= 9L && (v >= 0L || (mode == Mode::Magnitude && v >= -9L)));
          },
          [&](const view::Float& f) { return stop(f.value.to_decimal_string().size() == 1); },
          [&](const view::Add& a) {
            // Two or more terms need a joining sign, and a negative first term brings a minus, so
            // neither can be one byte. An empty sum also answers false.
            if (a.terms.size() != 1 || detail::term_sign(pool_, a.terms[0]) < 0) return stop(false);
            return next(a.terms[0], Mode::Magnitude);
          },
          [&](const view::Mul& m) {
            const MulPlan plan = detail::plan_mul(pool_, m.factors);
            // A minus sign, a \frac or the space between two numerator pieces each makes the text
            // longer than a byte. As a magnitude the sign does not count, so -1 times x still
            // passes.
            if ((mode == Mode::Written && plan.sign < 0) || plan.denominator_count != 0 ||
                plan.numerator_count > 1)
              return stop(false);
            if (plan.numerator_count == 0) return stop(true);  // "1"
            // The numerator holds one piece here, so a coefficient is the whole text. Its sign is
            // kept in plan.sign, which leaves only the upper bound to test.
            if (plan.has_coefficient()) return stop(plan.den == 1L && plan.num <= 9L);
            const ExprId f = plan.factors.front().id;
            // mul would put this factor in parentheses.
            if (detail::precedence(pool_, f) < kPrecProduct) return stop(false);
            return next(f, Mode::Written);
          },
          [&](const view::Predicate& p) {
            // With one operand the remaining kinds have no operator to write between operands, so
            // the text is the operand's own. Not adds a prefix, and the two constants are written
            // as commands.
            if (p.kind == PredicateKind::Not || p.kind == PredicateKind::True ||
                p.kind == PredicateKind::False || p.args.size() != 1)
              return stop(false);
            return next(p.args[0], Mode::Written);
          },
          [&](const auto&) { return stop(false); });
      if (link.done) return link.answer;
    }
  }

 protected:
  std::string symbol(std::string_view name) const override { return latex_symbol(name); }
  std::string fraction(const BigInt& num, const BigInt& den) const override {
    return latex_frac(num.to_string(), den.to_string());
  }

 private:
  // Writes x^(-n) below the bar as "x" for n = 1 and as "{x}^{n}" otherwise. r.n is moved from, so
  // each entry can be written only once.
  void denominator(detail::Reciprocal& r) {
    const bool wrap = detail::precedence(pool_, r.base) <= kPrecPower;
    if (r.n == "1") {
      seq_wrapped(r.base, wrap, "\\left(", "\\right)");
      return;
    }
    seq_text("{");
    seq_wrapped(r.base, wrap, "\\left(", "\\right)");
    seq_text("}^{");
    seq_owned(std::move(r.n));
    seq_text("}");
  }
};

using Render = detail::Render<LatexWriter>;

}  // namespace

std::optional<std::string_view> latex_greek(std::string_view name) {
  // Entry i is the command for detail::kGreek[i], so both lists must keep the same order and
  // length.
  static constexpr std::string_view kCommands[] = {
      "\\alpha", "\\beta",  "\\gamma",   "\\delta", "\\epsilon", "\\zeta", "\\eta",  "\\theta",
      "\\iota",  "\\kappa", "\\lambda",  "\\mu",    "\\nu",      "\\xi",   "\\pi",   "\\rho",
      "\\sigma", "\\tau",   "\\upsilon", "\\phi",   "\\chi",     "\\psi",  "\\omega"};
  static constexpr std::string_view kCapitals[] = {
      "\\Alpha", "\\Beta",  "\\Gamma",   "\\Delta", "\\Epsilon", "\\Zeta", "\\Eta",  "\\Theta",
      "\\Iota",  "\\Kappa", "\\Lambda",  "\\Mu",    "\\Nu",      "\\Xi",   "\\Pi",   "\\Rho",
      "\\Sigma", "\\Tau",   "\\Upsilon", "\\Phi",   "\\Chi",     "\\Psi",  "\\Omega"};
  for (std::size_t i = 0; i < std::size(detail::kGreek); ++i) {
    if (name == detail::kGreek[i]) return kCommands[i];
    // The capital's name is its command without the backslash: "\Gamma" matches "Gamma". No second
    // list of names is needed.
    if (name == kCapitals[i].substr(1)) return kCapitals[i];
  }
  if (name == "lamda") return "\\lambda";
  // Not Greek, but answered here so that latex_symbol and subscripted both write infinity as a
  // command.
  if (name == "oo" || name == "inf") return "\\infty";
  return std::nullopt;
}

// The order of the tests matters: a full match wins, then a split at the first underscore, then
// letters followed only by digits. "x12" gives "{x}_{12}" and "alpha1" gives "{\alpha}_{1}", while
// "x1y" and the empty name come back unchanged.
std::string latex_symbol(std::string_view name) {
  if (auto g = latex_greek(name)) return std::string(*g);
  if (const std::size_t u = name.find('_'); u != std::string_view::npos)
    return subscripted(name.substr(0, u), name.substr(u + 1));
  const std::size_t letters =
      std::find_if_not(name.begin(), name.end(), ascii_letter) - name.begin();
  if (letters != 0 && all_of(name.substr(letters), ascii_digit))
    return subscripted(name.substr(0, letters), name.substr(letters));
  return std::string(name);
}

Written write_latex(const ExprPool& pool, ExprId id) { return Render::written(pool, id); }

std::string to_latex(const ExprPool& pool, ExprId id) { return Render::node(pool, id); }

SignedText latex_product(const ExprPool& pool, ExprId id) { return Render::product(pool, id); }

bool latex_power(const ExprPool& pool, ExprId factor, std::vector<std::string>& denominators) {
  return Render::reciprocal_power(pool, factor, denominators);
}

// The head and operands come separately, so the call need not exist as a node in the pool; only
// the operands must.
std::string latex_func(std::string_view name, std::span<const ExprId> args, const ExprPool& pool) {
  return Render::func(pool, name, args);
}

std::string latex_add(std::span<const ExprId> terms, const ExprPool& pool) {
  return Render::add(pool, terms);
}

// The sign is not in the text: a caller that drops it loses the minus of a negative product.
SignedText latex_mul(std::span<const ExprId> factors, const ExprPool& pool) {
  return Render::mul(pool, factors);
}

std::string latex_pow(ExprId base, ExprId exp, const ExprPool& pool) {
  return Render::pow(pool, base, exp);
}

std::string latex_piecewise(std::span<const node::Branch> branches, ExprId default_value,
                            const ExprPool& pool) {
  return Render::piecewise(pool, branches, default_value);
}

std::string latex_predicate(PredicateKind kind, std::span<const ExprId> args,
                            const ExprPool& pool) {
  return Render::predicate(pool, kind, args);
}

std::string latex_wrap_below(const ExprPool& pool, ExprId id, unsigned bound) {
  return Render::wrap_below(pool, id, bound);
}

// Both parts are copied as given. The braces group them, so a sum needs no parentheses here.
std::string latex_frac(std::string_view num, std::string_view den) {
  std::string out = "\\frac{";
  out += num;
  out += "}{";
  out += den;
  out += "}";
  return out;
}

}  // namespace vortanix::display
