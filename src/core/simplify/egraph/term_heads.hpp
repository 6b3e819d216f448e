#pragma once
// How one pooled node appears in the engine's term language: the constructor
// that stands for it and its children, or opaque (an engine variable).
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "core/kernel/pool.hpp"

namespace vortanix::egraph {

namespace head {
struct Num {
  std::int64_t value;
};
struct Add {
  std::span<const ExprId> operands;
};
struct Mul {
  std::span<const ExprId> operands;
};
struct Pow {
  ExprId base;
  ExprId exponent;
};
// "Sin", "Cos", "Exp", "Log" or "Sqrt".
struct Unary {
  std::string_view head;
  ExprId argument;
};
struct Fn {
  std::string_view name;
  ExprId argument;
};
struct Opaque {};
}  // namespace head

using NodeHead =
    std::variant<head::Num, head::Add, head::Mul, head::Pow, head::Unary, head::Fn, head::Opaque>;

// Views into the pool: valid for the pool's life. Builds no nodes.
NodeHead node_head(const ExprPool& pool, ExprId id);

// Non-empty and only ASCII letters, digits and underscores.
bool is_identifier(std::string_view text);

// The head's own price plus its children's: "Num" and "Var" 0.1, "Add" 1,
// "Mul" 1.5, "Pow" 3, the five named functions 5, any other head 2.
double node_cost(std::string_view head, std::span<const double> child_costs);

}  // namespace vortanix::egraph
