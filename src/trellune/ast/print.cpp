/*
 * Turns rule-language syntax trees back into text by appending to a string the caller owns. A
 * command is dispatched through CommandPrinter, whose members call the print overloads for the
 * parts they hold, down to print_literal and print_quoted at the leaves. Expressions and schedules
 * go through print_tree, which keeps its own stack, while fail commands nest by plain calls. The
 * same templates serve surface and resolved trees: head_name and leaf_name hide the difference,
 * and explicit instantiations after the last template emit both versions. The Literal accessors
 * are tied to the printer in both directions: print_literal reads values through them, and a
 * failed accessor prints the literal for its fault message.
 */
#include "trellune/ast/print.hpp"

#include <charconv>
#include <cmath>

#include "trellune/ast/resolved.hpp"
#include "trellune/util/fault.hpp"
#include "support/utf8.hpp"

namespace trellune {

namespace print_detail {
// Joins items with single spaces and writes nothing for an empty vector. Callers put their own
// space after the keyword, so an empty list leaves that space behind, as in "(check )".
template <class T>
void list(std::string& out, const std::vector<T>& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(' ');
    print(out, items[i]);
  }
}
void number(std::string& out, std::uint64_t n) { out += std::to_string(n); }
}  // namespace print_detail

namespace {

// Tells whether the text is a whole decimal integer that fits in 64 signed bits. "-12" and "+7"
// pass; "", "-", "1.5" and "9223372036854775808" (one above the maximum) do not.
bool reads_as_int(std::string_view t) {
  std::string_view d = t;
  if (!d.empty() && (d[0] == '-' || d[0] == '+')) d.remove_prefix(1);
  if (d.empty()) return false;
  // Checking digits first also rejects a doubled sign: "+-5" loses its '+' below, and from_chars
  // alone would then accept "-5".
  for (char c : d)
    if (c < '0' || c > '9') return false;
  std::int64_t v = 0;
  // from_chars takes a leading '-' but not a '+', so only the plus is cut off. t[0] is valid here
  // because an empty text has already returned.
  std::string_view n = t[0] == '+' ? t.substr(1) : t;
  auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
  // Overflow shows up in ec; the pointer test demands that the whole text was consumed.
  return ec == std::errc() && p == n.data() + n.size();
}

}  // namespace

void print_literal(std::string& out, const Literal& lit) {
  switch (lit.kind()) {
    case Literal::Kind::Int:
      out += std::to_string(lit.expect_int());
      return;
    case Literal::Kind::Float: {
      const double v = lit.expect_float();
      // NaN and the infinities are handled before to_chars, which would spell NaN its own way. The
      // sign of a NaN is dropped.
      if (std::isnan(v)) {
        out += "NaN";
      } else if (std::isinf(v)) {
        out += v > 0 ? "inf" : "-inf";
      } else {
        // Fixed notation never uses an exponent, so very large and very small values get long:
        // about 310 characters near 1.8e308 and under 330 for the smallest magnitudes. 400 bytes
        // hold any finite double, which is why ec is not examined.
        char buf[400];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        const std::string_view text(buf, static_cast<std::size_t>(end - buf));
        out += text;
        // Keeps a float from reading back as an integer: 3.0 comes out of to_chars as "3" and
        // becomes "3.0", and -0.0 becomes "-0.0". 1e20 stays "100000000000000000000", because that
        // does not fit an Int.
        if (reads_as_int(text)) out += ".0";
      }
      return;
    }
    case Literal::Kind::String:
      print_quoted(out, lit.expect_string().str());
      return;
    case Literal::Kind::Bool:
      out += lit.expect_bool() ? "true" : "false";
      return;
    case Literal::Kind::Unit:
      out += "()";
      return;
  }
}

// Walks the text one decoded character at a time, so a multi-byte character is copied or escaped
// as a unit. The loop moves on by the length the decoder stores in len, which must therefore never
// be zero.
void print_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len = 1;
    const char32_t c = support::utf8_decode(text, i, len);
    // U+FFFD can be the decoder's answer to bad bytes or a real character in the text. Only the
    // real one is spelled EF BF BD in the input, so comparing those three bytes tells the two
    // apart.
    const bool malformed = c == 0xFFFD && !(text.substr(i, 3) == "\xEF\xBF\xBD");
    if (malformed) {
      out.push_back(text[i]);  // kept byte for byte so the value survives
    } else if (c == U'\\') {
      out += "\\\\";
    } else if (c == U'"') {
      out += "\\\"";
    } else if (c == U'\t') {
      out += "\\t";
    } else if (c == U'\r') {
      out += "\\r";
    } else if (c == U'\n') {
      out += "\\n";
    } else if (c == U'\0') {
      out += "\\0";
    } else if (support::is_unprintable(c)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  out.push_back('"');
}

std::string quote_text(std::string_view text) {
  std::string out;
  print_quoted(out, text);
  return out;
}

// Writes inputs in parentheses and then the bare output, as in "(A B) C". There is no outer pair,
// because the constructor and function printers embed this inside their own form.
void print(std::string& out, const Schema& s) {
  out.push_back('(');
  print_detail::list(out, s.input);
  out += ") ";
  out += s.output.str();
}

// The space before the types is written only when there are some, giving "(Nil)" but "(Add A B
// :cost 3)".
void print(std::string& out, const Variant& v) {
  out.push_back('(');
  out += v.name.str();
  if (!v.types.empty()) {
    out.push_back(' ');
    print_detail::list(out, v.types);
  }
  if (v.cost) out += fmt::format(" :cost {}", *v.cost);
  out.push_back(')');
}

// ------------------------------------------------------------------ nodes

namespace print_detail {
// Writes a tree without recursion (expressions and schedules nest as deep as
// the reader allows). `open(node)` writes a node's text up to its first child
// and returns its child count, or writes a leaf whole and returns 0;
// `child(node, i)` is its i-th child. Children are separated by a space and
// every node with children is closed by ')'.
template <class T, class Open, class Child>
void print_tree(std::string& out, const T& root, Open open, Child child) {
  // One entry for each node whose children are still being written; next is the index of the child
  // to visit next. The node pointers refer into the caller's tree, so it must stay unchanged
  // during the walk.
  struct Frame {
    const T* node;
    std::size_t count;
    std::size_t next;
  };
  std::vector<Frame> stack;
  const T* current = &root;
  while (true) {
    // For (f (g x) 1), open writes "(f " and pushes f with count 2, then "(g " with count 1, then
    // the leaf x, which pushes nothing.
    if (const std::size_t n = open(*current); n != 0) stack.push_back(Frame{current, n, 0});
    current = nullptr;
    // Closes finished nodes until one still has a child to visit. After x in the example, g is
    // closed with ')', f has next 1 of 2, so a space is written and 1 becomes current.
    while (!stack.empty() && !current) {
      Frame& top = stack.back();
      if (top.next < top.count) {
        if (top.next) out.push_back(' ');
        // The address is kept past this statement, so child has to return a reference into the
        // tree. That is why the lambdas passed in spell out a reference return type.
        current = &child(*top.node, top.next++);
      } else {
        out.push_back(')');
        stack.pop_back();
      }
    }
    // No current node at this point means the stack is empty and the root is complete. A root that
    // is a leaf ends here on the first pass.
    if (!current) return;
  }
}
}  // namespace print_detail

template <class H, class L>
void print(std::string& out, const GenericExpr<H, L>& e) {
  using E = GenericExpr<H, L>;
  // Literals and variables are leaves. A call without arguments also returns 0, so print_tree
  // never pushes it and the lambda has to write its closing parenthesis itself.
  print_detail::print_tree(
      out, e,
      [&](const E& x) -> std::size_t {
        if (const auto* lit = x.as_lit()) {
          print_literal(out, lit->value);
          return 0;
        }
        if (const auto* v = x.as_var()) {
          out += leaf_name(v->var).str();
          return 0;
        }
        const typename E::Call& c = *x.as_call();
        out.push_back('(');
        out += head_name(c.head).str();
        out.push_back(' ');
        // A call without arguments still closes: "(f )".
        if (c.args.empty()) out.push_back(')');
        return c.args.size();
      },
      [](const E& x, std::size_t i) -> const E& { return x.as_call()->args[i]; });
}

template <class H, class L>
void print(std::string& out, const GenericFact<H, L>& f) {
  // An equality gets its own form; the other kind of fact is just its expression with no wrapper.
  if (const auto* eq = f.as_eq()) {
    out += "(= ";
    print(out, eq->lhs);
    out.push_back(' ');
    print(out, eq->rhs);
    out.push_back(')');
  } else {
    print(out, f.as_fact()->expr);
  }
}

template <class H, class L>
void print(std::string& out, const GenericAction<H, L>& a) {
  using A = GenericAction<H, L>;
  // The branches are chosen at compile time from the alternative's type. An action kind added
  // without a branch falls into the last one and compiles only if it has an expr member.
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, typename A::LetAction>) {
          out += "(let ";
          out += leaf_name(x.var).str();
          out.push_back(' ');
          print(out, x.expr);
          out.push_back(')');
        } else if constexpr (std::is_same_v<T, typename A::SetAction>) {
          // The target call is written by hand because the action stores head and args separately,
          // not as an expression: "(set (f a b) v)". The delete and subsume forms do the same.
          out += "(set (";
          out += head_name(x.head).str();
          out.push_back(' ');
          print_detail::list(out, x.args);
          out += ") ";
          print(out, x.value);
          out.push_back(')');
        } else if constexpr (std::is_same_v<T, typename A::ChangeAction>) {
          out += x.kind == ChangeKind::Delete ? "(delete (" : "(subsume (";
          out += head_name(x.head).str();
          out.push_back(' ');
          print_detail::list(out, x.args);
          out += "))";
        } else if constexpr (std::is_same_v<T, typename A::UnionAction>) {
          out += "(union ";
          print(out, x.lhs);
          out.push_back(' ');
          print(out, x.rhs);
          out.push_back(')');
        } else if constexpr (std::is_same_v<T, typename A::ExtractAction>) {
          out += "(extract ";
          print(out, x.expr);
          out.push_back(' ');
          print(out, x.variants);
          out.push_back(')');
        } else if constexpr (std::is_same_v<T, typename A::PanicAction>) {
          out += "(panic ";
          print_quoted(out, x.message);
          out.push_back(')');
        } else {
          print(out, x.expr);
        }
      },
      a.node);
}

template <class H, class L>
void print(std::string& out, const GenericRunConfig<H, L>& c) {
  out += "(run";
  if (!c.ruleset.empty()) {
    out.push_back(' ');
    out += c.ruleset.str();
  }
  // until is optional, and its facts follow the keyword without parentheses, so it comes last:
  // "(run r :until f1 f2)".
  if (c.until) {
    out += " :until ";
    print_detail::list(out, *c.until);
  }
  out.push_back(')');
}

template <class H, class L>
void print(std::string& out, const GenericSchedule<H, L>& s) {
  using S = GenericSchedule<H, L>;
  // A run is a leaf here and is written whole by the run-config printer. Saturate and repeat have
  // exactly one child, and a sequence has one per item.
  print_detail::print_tree(
      out, s,
      [&](const S& x) -> std::size_t {
        if (x.template as<typename S::Saturate>()) {
          out += "(saturate ";
          return 1;
        }
        // The repeat count belongs to the opening text and is not a child, so child 0 is the inner
        // schedule.
        if (const auto* r = x.template as<typename S::Repeat>()) {
          out += "(repeat ";
          print_detail::number(out, r->count);
          out.push_back(' ');
          return 1;
        }
        if (const auto* run = x.template as<typename S::Run>()) {
          print(out, run->config);
          return 0;
        }
        // Dereferenced without a test because the other three kinds have already returned. A new
        // schedule kind needs its own branch above and in the child lambda below.
        const auto& seq = *x.template as<typename S::Sequence>();
        out += "(seq ";
        if (seq.items.empty()) out.push_back(')');
        return seq.items.size();
      },
      [](const S& x, std::size_t i) -> const S& {
        if (const auto* sat = x.template as<typename S::Saturate>()) return *sat->inner;
        if (const auto* r = x.template as<typename S::Repeat>()) return *r->inner;
        return x.template as<typename S::Sequence>()->items[i];
      });
}

namespace print_detail {
// Facts or actions of a rule: one per line after the first, indented by 7.
template <class T>
void rule_items(std::string& out, const std::vector<T>& items) {
  // Seven is the width of "(rule (" and also of the six spaces and parenthesis that open the head,
  // so later items line up under the first in both lists.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += "       ";
    print(out, items[i]);
    if (i + 1 < items.size()) out.push_back('\n');
  }
}
}  // namespace print_detail

template <class H, class L>
void print_rule(std::string& out, EngineSymbol name, EngineSymbol ruleset,
                const GenericRule<H, L>& rule) {
  // A rule with one fact and one action prints its facts on the first line, its actions on the
  // second and its options on the third. Ruleset and name are left out when empty, but the space
  // between them is always written.
  out += "(rule (";
  print_detail::rule_items(out, rule.body);
  out += ")\n      (";
  print_detail::rule_items(out, rule.head);
  out += ")\n        ";
  if (!ruleset.empty()) {
    out += ":ruleset ";
    out += ruleset.str();
  }
  out.push_back(' ');
  if (!name.empty()) {
    // Line breaks stay as they are (default names are multi-line rule
    // texts); only a quote or backslash is escaped so the name reads back.
    out += ":name \"";
    for (char c : name.str()) {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
    out.push_back('"');
  }
  out.push_back(')');
}

// Shared by rewrite and birewrite, which differ in the keyword and in that birewrite passes false
// for subsume. Options appear in a fixed order: :subsume, :when, :ruleset, each omitted when unset
// or empty.
template <class H, class L>
void print_rewrite(std::string& out, std::string_view keyword, EngineSymbol ruleset,
                   const GenericRewrite<H, L>& r, bool subsume) {
  out.push_back('(');
  out += keyword;
  out.push_back(' ');
  print(out, r.lhs);
  out.push_back(' ');
  print(out, r.rhs);
  if (subsume) out += " :subsume";
  if (!r.conditions.empty()) {
    out += " :when (";
    print_detail::list(out, r.conditions);
    out.push_back(')');
  }
  if (!ruleset.empty()) {
    out += " :ruleset ";
    out += ruleset.str();
  }
  out.push_back(')');
}

// A null app gives the plain form "(sort S)"; otherwise the presort and its arguments follow, as
// in "(sort S (P a b))".
template <class H, class L>
void print_presort(std::string& out, EngineSymbol name, const GenericPresortApp<H, L>* app) {
  out += "(sort ";
  out += name.str();
  if (app) {
    out += " (";
    out += app->presort.str();
    out.push_back(' ');
    print_detail::list(out, app->args);
    out.push_back(')');
  }
  out.push_back(')');
}

template <class H, class L>
void print(std::string& out, const GenericDatatypeMember<H, L>& m) {
  using B = GenericDatatypeBody<H, L>;
  if (const auto* vs = std::get_if<typename B::Variants>(&m.body.node)) {
    out.push_back('(');
    out += m.name.str();
    out.push_back(' ');
    print_detail::list(out, vs->variants);
    out.push_back(')');
  } else {
    // A member that is not a list of variants defines a sort. Its presort and arguments are put
    // into a temporary application so that print_presort can write it just like a top-level sort
    // command.
    const auto& ns = std::get<typename B::NewSort>(m.body.node);
    GenericPresortApp<H, L> app{ns.presort, ns.args};
    print_presort(out, m.name, &app);
  }
}

// One printer per command kind.
template <class H, class L>
struct CommandPrinter {
  using C = GenericCommand<H, L>;
  // The caller's buffer. The call operators are const yet may append, since constness does not
  // reach through a reference. This must remain the only data member, or the brace initialisation
  // from {out} has to change.
  std::string& out;

  void operator()(const typename C::SetOptionCommand& x) const {
    out += "(set-option ";
    out += x.name.str();
    out.push_back(' ');
    print(out, x.value);
    out.push_back(')');
  }
  void operator()(const typename C::SortCommand& x) const {
    print_presort(out, x.name, x.presort ? &*x.presort : nullptr);
  }
  void operator()(const typename C::DatatypeCommand& x) const {
    out += "(datatype ";
    out += x.name.str();
    out.push_back(' ');
    print_detail::list(out, x.variants);
    out.push_back(')');
  }
  void operator()(const typename C::MutualDatatypesCommand& x) const {
    out += "(datatype* ";
    print_detail::list(out, x.members);
    out.push_back(')');
  }
  void operator()(const typename C::ConstructorCommand& x) const {
    out += "(constructor ";
    out += x.name.str();
    out.push_back(' ');
    print(out, x.schema);
    if (x.cost) {
      out += " :cost ";
      print_detail::number(out, *x.cost);
    }
    if (x.unextractable) out += " :unextractable";
    out.push_back(')');
  }
  void operator()(const typename C::RelationCommand& x) const {
    out += "(relation ";
    out += x.name.str();
    out += " (";
    print_detail::list(out, x.inputs);
    out += "))";
  }
  void operator()(const typename C::FunctionCommand& x) const {
    out += "(function ";
    out += x.name.str();
    out.push_back(' ');
    print(out, x.schema);
    // The absence of a merge expression is stated outright with :no-merge, so one of the two
    // options is always printed.
    if (x.merge) {
      out += " :merge ";
      print(out, *x.merge);
    } else {
      out += " :no-merge";
    }
    out.push_back(')');
  }
  void operator()(const typename C::RulesetCommand& x) const { keyword_name("ruleset", x.name); }
  void operator()(const typename C::CombinedRulesetCommand& x) const {
    out += "(unstable-combined-ruleset ";
    out += x.name.str();
    out.push_back(' ');
    print_detail::list(out, x.rulesets);
    out.push_back(')');
  }
  void operator()(const typename C::RuleCommand& x) const {
    print_rule(out, x.name, x.ruleset, x.rule);
  }
  void operator()(const typename C::RewriteCommand& x) const {
    print_rewrite(out, "rewrite", x.ruleset, x.rewrite, x.subsume);
  }
  void operator()(const typename C::BirewriteCommand& x) const {
    print_rewrite(out, "birewrite", x.ruleset, x.rewrite, false);
  }
  // An action used as a command has no wrapper; its text is the same as inside a rule.
  void operator()(const typename C::ActionCommand& x) const { print(out, x.action); }
  void operator()(const typename C::RunScheduleCommand& x) const {
    out += "(run-schedule ";
    print(out, x.schedule);
    out.push_back(')');
  }
  void operator()(const typename C::PrintStatsCommand&) const { out += "(print-stats)"; }
  void operator()(const typename C::SimplifyCommand& x) const {
    out += "(simplify ";
    print(out, x.schedule);
    out.push_back(' ');
    print(out, x.expr);
    out.push_back(')');
  }
  void operator()(const typename C::QueryExtractCommand& x) const {
    out += "(query-extract :variants ";
    print_detail::number(out, x.variants);
    out.push_back(' ');
    print(out, x.expr);
    out.push_back(')');
  }
  void operator()(const typename C::CheckCommand& x) const {
    out += "(check ";
    print_detail::list(out, x.facts);
    out.push_back(')');
  }
  void operator()(const typename C::PrintFunctionCommand& x) const {
    out += "(print-function ";
    out += x.name.str();
    out.push_back(' ');
    print_detail::number(out, x.rows);
    out.push_back(')');
  }
  void operator()(const typename C::PrintSizeCommand& x) const {
    out += "(print-size ";
    // The name is optional; without it the result is "(print-size )".
    if (x.name) out += x.name->str();
    out.push_back(')');
  }
  void operator()(const typename C::InputCommand& x) const {
    out += "(input ";
    out += x.name.str();
    out.push_back(' ');
    print_quoted(out, x.file);
    out.push_back(')');
  }
  void operator()(const typename C::OutputCommand& x) const {
    out += "(output ";
    print_quoted(out, x.file);
    out.push_back(' ');
    print_detail::list(out, x.exprs);
    out.push_back(')');
  }
  void operator()(const typename C::PushCommand& x) const { keyword_number("push", x.count); }
  void operator()(const typename C::PopCommand& x) const { keyword_number("pop", x.count); }
  // Calls the command printer again for the wrapped command, so each nested fail costs another
  // level of recursion. This is one of the walks that kMaxFailDepth in parse.hpp is meant to keep
  // short.
  void operator()(const typename C::FailCommand& x) const {
    out += "(fail ";
    print(out, *x.command);
    out.push_back(')');
  }
  void operator()(const typename C::IncludeCommand& x) const {
    out += "(include ";
    print_quoted(out, x.file);
    out.push_back(')');
  }

 private:
  void keyword_name(std::string_view keyword, EngineSymbol name) const {
    out.push_back('(');
    out += keyword;
    out.push_back(' ');
    out += name.str();
    out.push_back(')');
  }
  void keyword_number(std::string_view keyword, std::uint64_t n) const {
    out.push_back('(');
    out += keyword;
    out.push_back(' ');
    print_detail::number(out, n);
    out.push_back(')');
  }
};

template <class H, class L>
void print(std::string& out, const GenericCommand<H, L>& c) {
  // std::visit needs an overload for every alternative, so a new command kind without a printer is
  // a compile error.
  std::visit(CommandPrinter<H, L>{out}, c.node);
}

// The template bodies are visible only in this source file, so these instantiations are what other
// files link against. A new overload declared in the header must be added here too, and the list
// must stay below the definitions it instantiates.
#define TRELLUNE_PRINT_FORM(H, L)                                                     \
  template void print(std::string&, const GenericExpr<H, L>&);                         \
  template void print(std::string&, const GenericFact<H, L>&);                         \
  template void print(std::string&, const GenericAction<H, L>&);                       \
  template void print(std::string&, const GenericRunConfig<H, L>&);                    \
  template void print(std::string&, const GenericSchedule<H, L>&);                     \
  template void print(std::string&, const GenericDatatypeMember<H, L>&);               \
  template void print(std::string&, const GenericCommand<H, L>&)
TRELLUNE_PRINT_FORM(EngineSymbol, EngineSymbol);
TRELLUNE_PRINT_FORM(ResolvedCall, ResolvedVar);
#undef TRELLUNE_PRINT_FORM

// ------------------------------------------------------------ literal helpers

namespace {
// Being noreturn lets the expect functions end without a return statement. The message prints the
// literal through print_literal, which calls the accessor matching kind(); kind() must therefore
// agree with the stored alternative, or the two would call each other without end. Asking a true
// literal for an integer reports "Expected Int, got true".
[[noreturn]] void wrong_kind(const char* wanted, const Literal& lit) {
  engine_fault(fmt::format("Expected {}, got {}", wanted, lit.to_string()));
}
}  // namespace

std::int64_t Literal::expect_int() const {
  // The alternatives are picked by position: 0 integer, 1 float wrapper, 2 string, 3 boolean.
  // Reordering the variant means changing these indices as well.
  if (auto* v = std::get_if<0>(&value_)) return *v;
  wrong_kind("Int", *this);
}

double Literal::expect_float() const {
  if (auto* v = std::get_if<1>(&value_)) return v->value;
  wrong_kind("Float", *this);
}

EngineSymbol Literal::expect_string() const {
  if (auto* v = std::get_if<2>(&value_)) return *v;
  wrong_kind("String", *this);
}

bool Literal::expect_bool() const {
  if (auto* v = std::get_if<3>(&value_)) return *v;
  wrong_kind("Bool", *this);
}

std::string Literal::to_string() const {
  std::string out;
  print_literal(out, *this);
  return out;
}

// Puts the kind in front of the value, as in Int(3) or String("a"). Floats go through to_string so
// that 3.0 shows as Float(3.0), with the same digits as in the language text.
std::string Literal::to_debug_string() const {
  switch (kind()) {
    case Kind::Int:
      return fmt::format("Int({})", expect_int());
    case Kind::Float:
      return fmt::format("Float({})", to_string());
    case Kind::String:
      return fmt::format("String({})", quote_text(expect_string().str()));
    case Kind::Bool:
      return fmt::format("Bool({})", expect_bool());
    case Kind::Unit:
      return "Unit";
  }
  // Reached only when kind() matches none of the cases; it gives every path a return value.
  return "Unit";
}

const char* to_string(FunctionSubtype s) {
  switch (s) {
    case FunctionSubtype::Constructor:
      return "Constructor";
    case FunctionSubtype::Relation:
      return "Relation";
    case FunctionSubtype::Custom:
      return "Custom";
  }
  return "Custom";
}

// Gives, for example, Schema { input: ["A", "B"], output: "C" }. Names are quoted and escaped,
// unlike in the language text of a schema.
std::string Schema::to_debug_string() const {
  std::string out = "Schema { input: [";
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (i) out += ", ";
    out += quote_text(input[i].str());
  }
  // The doubled brace is fmt's escape for a single closing one; the opening brace above is in a
  // plain string and needs none.
  out += fmt::format("], output: {} }}", quote_text(output.str()));
  return out;
}

}  // namespace trellune
