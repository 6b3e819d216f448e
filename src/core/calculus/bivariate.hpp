#pragma once
// Limits of f(x, y) as (x, y) → (a, b): a numeric direct check, one-variable
// limits along ten fixed paths (two that disagree prove there is no limit),
// and a radial confirmation for rational functions.
#include <string>
#include <variant>

#include "core/kernel/pool.hpp"

namespace vortanix::bivariate {

struct PathResult {
  std::string description;
  double value_numeric = 0;
  ExprId value = 0;
};

struct Value {
  ExprId value;
  // The samples along the approach paths confirmed the value.
  bool numerically_checked = false;
};
struct Dne {
  PathResult path_a, path_b;
};
struct Undecided {};

using BivariateLimit = std::variant<Value, Dne, Undecided>;

BivariateLimit limit(const ExprPool& pool, ExprId f, ExprId x, ExprId y, ExprId a, ExprId b);

}  // namespace vortanix::bivariate
