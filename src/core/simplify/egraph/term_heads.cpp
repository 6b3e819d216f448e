/*
 * Classifies pooled nodes by what the engine's language can express, and prices that language's
 * heads. node_head sorts a node into a constructor with its children or into Opaque, and node_cost
 * works on head names alone, sharing only the table of named functions with it.
 */
#include "core/simplify/egraph/term_heads.hpp"

#include <array>
#include <utility>

#include "core/kernel/visit.hpp"

namespace vortanix::egraph {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kUnary = {{
    {"sin", "Sin"},
    {"cos", "Cos"},
    {"exp", "Exp"},
    {"log", "Log"},
    {"sqrt", "Sqrt"},
}};

bool is_ascii_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool is_identifier(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!is_ascii_word_char(c)) return false;
  return true;
}

NodeHead node_head(const ExprPool& pool, ExprId id) {
  return visit(
      pool, id,
      [](const view::Integer& n) -> NodeHead {
        // Num carries a signed 64-bit value, so a larger integer has to be opaque rather than cut
        // down.
        if (n.value.fits_i64()) return head::Num{n.value.to_i64()};
        return head::Opaque{};
      },
      [](const view::Add& a) -> NodeHead { return head::Add{a.terms}; },
      [](const view::Mul& m) -> NodeHead { return head::Mul{m.factors}; },
      [](const view::Pow& p) -> NodeHead { return head::Pow{p.base, p.exp}; },
      [](const view::Func& f) -> NodeHead {
        const std::string_view name = f.head.name();
        // The named functions are tried before the identifier test, so sin of one argument is
        // Unary and never Fn; calls with no argument or several stay opaque.
        if (f.args.size() != 1 || name.empty()) return head::Opaque{};
        for (const auto& [fn, term] : kUnary)
          if (name == fn) return head::Unary{term, f.args[0]};
        if (is_identifier(name)) return head::Fn{name, f.args[0]};
        return head::Opaque{};
      },
      [](const auto&) -> NodeHead { return head::Opaque{}; });
}

double node_cost(std::string_view head, std::span<const double> child_costs) {
  // The price that stands for Fn and unknown heads. A sum of two Num children costs 1 + 0.1 + 0.1
  // = 1.2.
  double own = 2.0;
  if (head == "Num" || head == "Var") {
    own = 0.1;
  } else if (head == "Add") {
    own = 1.0;
  } else if (head == "Mul") {
    own = 1.5;
  } else if (head == "Pow") {
    own = 3.0;
  } else {
    for (const auto& [fn, term] : kUnary)
      if (head == term) own = 5.0;
  }
  for (double c : child_costs) own += c;
  return own;
}

}  // namespace vortanix::egraph
