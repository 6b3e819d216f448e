#include "core/simplify/egraph/term_heads.hpp"

#include <array>
#include <utility>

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
  switch (pool.kind(id)) {
    case NodeKind::Integer: {
      const BigInt* v = pool.integer_view(id);
      if (v->fits_i64()) return head::Num{v->to_i64()};
      return head::Opaque{};
    }
    case NodeKind::Add:
      return head::Add{*pool.as_add(id)};
    case NodeKind::Mul:
      return head::Mul{*pool.as_mul(id)};
    case NodeKind::Pow: {
      const auto [base, exp] = *pool.as_pow(id);
      return head::Pow{base, exp};
    }
    case NodeKind::Func: {
      const view::Func f = *pool.func_view(id);
      const std::string_view name = f.head.name();
      if (f.args.size() != 1 || name.empty()) return head::Opaque{};
      for (const auto& [fn, term] : kUnary)
        if (name == fn) return head::Unary{term, f.args[0]};
      if (is_identifier(name)) return head::Fn{name, f.args[0]};
      return head::Opaque{};
    }
    default:
      return head::Opaque{};
  }
}

double node_cost(std::string_view head, std::span<const double> child_costs) {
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
