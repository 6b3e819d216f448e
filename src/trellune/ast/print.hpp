#pragma once
// The printer: every syntax node written back as text of the rule language.
// Surface and resolved nodes print alike (heads and variables by name; sorts
// and spans are never written). Lists use single spaces; only rules span
// several lines.
#include <string>
#include <string_view>

#include "trellune/ast/desugared.hpp"
#include "trellune/ast/tree.hpp"

namespace trellune {

// Text of a literal: integers in decimal, floats as the shortest round-trip
// digits in positional notation (".0" appended when that reads as an
// integer; NaN, inf, -inf), strings quoted and escaped as the reader reads
// them, true/false, ().
void print_literal(std::string& out, const Literal& lit);
// A double-quoted string with the reader's escapes (\\ \" \t \r \n \0 and
// \u{hex} for other unprintable characters).
void print_quoted(std::string& out, std::string_view text);
std::string quote_text(std::string_view text);

inline void print(std::string& out, const Literal& lit) { print_literal(out, lit); }
inline void print(std::string& out, EngineSymbol s) { out += s.str(); }
void print(std::string& out, const Schema& s);
void print(std::string& out, const Variant& v);

namespace print_detail {
template <class T>
void list(std::string& out, const std::vector<T>& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(' ');
    print(out, items[i]);
  }
}
inline void number(std::string& out, std::uint64_t n) { out += std::to_string(n); }
}  // namespace print_detail

template <class H, class L>
void print(std::string& out, const GenericExpr<H, L>& e) {
  using E = GenericExpr<H, L>;
  if (const auto* lit = e.as_lit()) {
    print_literal(out, lit->value);
  } else if (const auto* v = e.as_var()) {
    out += leaf_name(v->var).str();
  } else {
    const typename E::Call& c = *e.as_call();
    out.push_back('(');
    out += head_name(c.head).str();
    out.push_back(' ');
    print_detail::list(out, c.args);
    out.push_back(')');
  }
}

template <class H, class L>
void print(std::string& out, const GenericFact<H, L>& f) {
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
  if (c.until) {
    out += " :until ";
    print_detail::list(out, *c.until);
  }
  out.push_back(')');
}

template <class H, class L>
void print(std::string& out, const GenericSchedule<H, L>& s) {
  using S = GenericSchedule<H, L>;
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, typename S::Saturate>) {
          out += "(saturate ";
          print(out, *x.inner);
          out.push_back(')');
        } else if constexpr (std::is_same_v<T, typename S::Repeat>) {
          out += "(repeat ";
          print_detail::number(out, x.count);
          out.push_back(' ');
          print(out, *x.inner);
          out.push_back(')');
        } else if constexpr (std::is_same_v<T, typename S::Run>) {
          print(out, x.config);
        } else {
          out += "(seq ";
          print_detail::list(out, x.items);
          out.push_back(')');
        }
      },
      s.node);
}

namespace print_detail {
// Facts or actions of a rule: one per line after the first, indented by 7.
template <class T>
void rule_items(std::string& out, const std::vector<T>& items) {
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
    const auto& ns = std::get<typename B::NewSort>(m.body.node);
    GenericPresortApp<H, L> app{ns.presort, ns.args};
    print_presort(out, m.name, &app);
  }
}

template <class H, class L>
void print(std::string& out, const GenericCommand<H, L>& c) {
  using C = GenericCommand<H, L>;
  using namespace print_detail;
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, typename C::SetOptionCommand>) {
          out += "(set-option ";
          out += x.name.str();
          out.push_back(' ');
          print(out, x.value);
          out.push_back(')');
        } else if constexpr (std::is_same_v<T, typename C::SortCommand>) {
          print_presort(out, x.name, x.presort ? &*x.presort : nullptr);
        } else if constexpr (std::is_same_v<T, typename C::DatatypeCommand>) {
          out += "(datatype ";
          out += x.name.str();
          out.push_back(' ');
          list(out, x.variants);
          out.push_back(')');
        } else if constexpr (std::is_same_v<T, typename C::MutualDatatypesCommand>) {
          out += "(datatype* ";
          list(out, x.members);
          out.push_back(')');
        } else if constexpr (std::is_same_v<T, typename C::ConstructorCommand>) {
          out += "(constructor ";
          out += x.name.str();
          out.push_back(' ');
          print(out, x.schema);
          if (x.cost) {
            out += " :cost ";
            number(out, *x.cost);
          }
          if (x.unextractable) out += " :unextractable";
          out.push_back(')');
        } else if constexpr (std::is_same_v<T, typename C::RelationCommand>) {
          out += "(relation ";
          out += x.name.str();
          out += " (";
          list(out, x.inputs);
          out += "))";
        } else if constexpr (std::is_same_v<T, typename C::FunctionCommand>) {
          out += "(function ";
          out += x.name.str();
          out.push_back(' ');
          print(out, x.schema);
          if (x.merge) {
            out += " :merge ";
            print(out, *x.merge);
          } else {
            out += " :no-merge";
          }
          out.push_back(')');
        } else if constexpr (std::is_same_v<T, typename C::RulesetCommand>) {
          out += "(ruleset ";
          out += x.name.str();
          out.push_back(')');
        } else if constexpr (std::is_same_v<T, typename C::CombinedRulesetCommand>) {
          out += "(unstable-combined-ruleset ";
          out += x.name.str();
          out.push_back(' ');
          list(out, x.rulesets);
          out.push_back(')');
        } else if constexpr (std::is_same_v<T, typename C::RuleCommand>) {
          print_rule(out, x.name, x.ruleset, x.rule);
        } else if constexpr (std::is_same_v<T, typename C::RewriteCommand>) {
          print_rewrite(out, "rewrite", x.ruleset, x.rewrite, x.subsume);
        } else if constexpr (std::is_same_v<T, typename C::BirewriteCommand>) {
          print_rewrite(out, "birewrite", x.ruleset, x.rewrite, false);
        } else if constexpr (std::is_same_v<T, typename C::ActionCommand>) {
          print(out, x.action);
        } else if constexpr (std::is_same_v<T, typename C::RunScheduleCommand>) {
          out += "(run-schedule ";
          print(out, x.schedule);
          out.push_back(')');
        } else if constexpr (std::is_same_v<T, typename C::PrintStatsCommand>) {
          out += "(print-stats)";
        } else if constexpr (std::is_same_v<T, typename C::SimplifyCommand>) {
          out += "(simplify ";
          print(out, x.schedule);
          out.push_back(' ');
          print(out, x.expr);
          out.push_back(')');
        } else if constexpr (std::is_same_v<T, typename C::QueryExtractCommand>) {
          out += "(query-extract :variants ";
          number(out, x.variants);
          out.push_back(' ');
          print(out, x.expr);
          out.push_back(')');
        } else if constexpr (std::is_same_v<T, typename C::CheckCommand>) {
          out += "(check ";
          list(out, x.facts);
          out.push_back(')');
        } else if constexpr (std::is_same_v<T, typename C::PrintFunctionCommand>) {
          out += "(print-function ";
          out += x.name.str();
          out.push_back(' ');
          number(out, x.rows);
          out.push_back(')');
        } else if constexpr (std::is_same_v<T, typename C::PrintSizeCommand>) {
          out += "(print-size ";
          if (x.name) out += x.name->str();
          out.push_back(')');
        } else if constexpr (std::is_same_v<T, typename C::InputCommand>) {
          out += "(input ";
          out += x.name.str();
          out.push_back(' ');
          print_quoted(out, x.file);
          out.push_back(')');
        } else if constexpr (std::is_same_v<T, typename C::OutputCommand>) {
          out += "(output ";
          print_quoted(out, x.file);
          out.push_back(' ');
          list(out, x.exprs);
          out.push_back(')');
        } else if constexpr (std::is_same_v<T, typename C::PushCommand>) {
          out += "(push ";
          number(out, x.count);
          out.push_back(')');
        } else if constexpr (std::is_same_v<T, typename C::PopCommand>) {
          out += "(pop ";
          number(out, x.count);
          out.push_back(')');
        } else if constexpr (std::is_same_v<T, typename C::FailCommand>) {
          out += "(fail ";
          print(out, *x.command);
          out.push_back(')');
        } else {
          static_assert(std::is_same_v<T, typename C::IncludeCommand>);
          out += "(include ";
          print_quoted(out, x.file);
          out.push_back(')');
        }
      },
      c.node);
}

template <class T>
std::string to_text(const T& x) {
  std::string out;
  print(out, x);
  return out;
}

}  // namespace trellune

// fmt support: every node formats as its language text.
namespace trellune::print_detail {
template <class T>
struct TextFormatter : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const T& x, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(to_text(x), ctx);
  }
};
}  // namespace trellune::print_detail

template <>
struct fmt::formatter<trellune::Literal>
    : trellune::print_detail::TextFormatter<trellune::Literal> {};
template <>
struct fmt::formatter<trellune::Schema> : trellune::print_detail::TextFormatter<trellune::Schema> {
};
template <>
struct fmt::formatter<trellune::Variant>
    : trellune::print_detail::TextFormatter<trellune::Variant> {};
template <class H, class L>
struct fmt::formatter<trellune::GenericExpr<H, L>>
    : trellune::print_detail::TextFormatter<trellune::GenericExpr<H, L>> {};
template <class H, class L>
struct fmt::formatter<trellune::GenericFact<H, L>>
    : trellune::print_detail::TextFormatter<trellune::GenericFact<H, L>> {};
template <class H, class L>
struct fmt::formatter<trellune::GenericAction<H, L>>
    : trellune::print_detail::TextFormatter<trellune::GenericAction<H, L>> {};
template <class H, class L>
struct fmt::formatter<trellune::GenericRunConfig<H, L>>
    : trellune::print_detail::TextFormatter<trellune::GenericRunConfig<H, L>> {};
template <class H, class L>
struct fmt::formatter<trellune::GenericSchedule<H, L>>
    : trellune::print_detail::TextFormatter<trellune::GenericSchedule<H, L>> {};
template <class H, class L>
struct fmt::formatter<trellune::GenericCommand<H, L>>
    : trellune::print_detail::TextFormatter<trellune::GenericCommand<H, L>> {};
