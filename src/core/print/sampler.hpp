#pragma once
// Double-precision evaluation of an expression at many points: the
// expression is flattened once into a program over its distinct nodes, then
// run per point. Real arithmetic only: a value off the real line (a square
// root of a negative number) is NaN, and a node without a real double value
// (an unbound symbol, a quantifier, an unknown function) makes the whole
// expression unevaluable.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/kernel/pool.hpp"

namespace vortanix::sampler {

using Bindings = std::unordered_map<ExprId, double>;

class Program {
 public:
  // Nothing when the expression holds a node it cannot evaluate; the
  // symbols listed in `inputs` are its parameters, in that order.
  static std::optional<Program> compile(const ExprPool& pool, ExprId expr,
                                        const std::vector<ExprId>& inputs);
  // One run at a time: the node values live in the program.
  double run(const std::vector<double>& inputs) const;

  struct Step {
    std::uint8_t op;
    std::uint32_t first;  // operand slots: first .. first + count - 1 of `operands_`
    std::uint32_t count;
    double constant;  // numbers; the input index for parameters
  };

 private:
  std::vector<Step> steps_;  // children before parents; the root last
  std::vector<std::uint32_t> operands_;
  mutable std::vector<double> values_;
};

// The value of `expr` with the bound symbols replaced, or nothing when it
// holds a node it cannot evaluate (for instance a symbol without a value).
std::optional<double> eval_at(ExprId expr, const Bindings& bindings, const ExprPool& pool);

}  // namespace vortanix::sampler
