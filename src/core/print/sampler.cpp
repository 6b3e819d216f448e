/*
 * Evaluates an expression in doubles by first compiling it to a flat list of steps.
 * Program::compile walks the expression children first and gives each distinct node one step,
 * whose operands are the indexes of earlier steps. Program::run then goes through the list once,
 * storing each result in values_ under the step's own index, and returns the last one. values_ is
 * scratch space kept in the Program and overwritten by each run, so two threads must not run the
 * same Program at once. eval_at does both stages for a single point.
 */
#include "core/print/sampler.hpp"

#include <cmath>
#include <limits>
#include <string_view>

namespace vortanix::sampler {

namespace {

// The order carries meaning: compile adds a comparison's PredicateKind to kLt, so kLt to kNe must
// follow that enum. kUnaryBase must stay last, as the function codes count up from it.
enum Op : std::uint8_t {
  kConst,
  kInput,
  kAdd,
  kMul,
  kPow,
  kPiecewise,  // operands: c0 v0 c1 v1 ... default
  kLt,
  kLe,
  kGt,
  kGe,
  kEq,
  kNe,
  kAnd,
  kOr,
  kNot,
  // functions of one argument, in kUnary order, then atan2
  kUnaryBase,
};

using Unary = double (*)(double);

// Zero and NaN return themselves, so NaN is carried on and not turned into a sign.
double sign_of(double x) { return x > 0 ? 1.0 : x < 0 ? -1.0 : x; }

struct UnaryFn {
  std::string_view name;
  Unary fn;
};
// A row's position is its code: cos, at index 1, gets kUnaryBase + 1. The lambdas pick the double
// overload, which a bare std::sin would leave open.
const UnaryFn kUnary[] = {
    {"sin", [](double x) { return std::sin(x); }},
    {"cos", [](double x) { return std::cos(x); }},
    {"tan", [](double x) { return std::tan(x); }},
    {"sinh", [](double x) { return std::sinh(x); }},
    {"cosh", [](double x) { return std::cosh(x); }},
    {"tanh", [](double x) { return std::tanh(x); }},
    {"asin", [](double x) { return std::asin(x); }},
    {"acos", [](double x) { return std::acos(x); }},
    {"atan", [](double x) { return std::atan(x); }},
    {"asinh", [](double x) { return std::asinh(x); }},
    {"acosh", [](double x) { return std::acosh(x); }},
    {"atanh", [](double x) { return std::atanh(x); }},
    {"exp", [](double x) { return std::exp(x); }},
    {"log", [](double x) { return std::log(x); }},
    {"sqrt", [](double x) { return std::sqrt(x); }},
    {"cbrt", [](double x) { return std::cbrt(x); }},
    {"abs", [](double x) { return std::fabs(x); }},
    {"sign", sign_of},
    {"floor", [](double x) { return std::floor(x); }},
    {"ceil", [](double x) { return std::ceil(x); }},
    {"round", [](double x) { return std::round(x); }},
    {"erf", [](double x) { return std::erf(x); }},
    {"erfc", [](double x) { return std::erfc(x); }},
    {"gamma", [](double x) { return std::tgamma(x); }},
};
// One past the table's last code, so it moves when a row is added. The sum has to fit in eight
// bits.
constexpr std::uint8_t kAtan2 = kUnaryBase + std::size(kUnary);

std::optional<std::uint8_t> func_op(std::string_view name, std::size_t arity) {
  if (name == "atan2") return arity == 2 ? std::optional<std::uint8_t>(kAtan2) : std::nullopt;
  if (arity != 1) return std::nullopt;
  for (std::size_t i = 0; i < std::size(kUnary); ++i)
    if (kUnary[i].name == name) return static_cast<std::uint8_t>(kUnaryBase + i);
  return std::nullopt;
}

// NaN counts as false. It needs its own test because NaN != 0.0 holds.
bool truth(double v) { return v != 0.0 && !std::isnan(v); }

}  // namespace

std::optional<Program> Program::compile(const ExprPool& pool, ExprId expr,
                                        const std::vector<ExprId>& inputs) {
  Program prog;
  // Maps a finished node to its step. It also marks the node as done, so a shared subexpression is
  // computed once per run.
  std::unordered_map<ExprId, std::uint32_t> slot;
  std::vector<std::pair<ExprId, bool>> stack{{expr, false}};  // (id, children placed)
  std::vector<ExprId> kids;
  auto children = [&](ExprId id, std::vector<ExprId>& out) {
    out.clear();
    switch (pool.kind(id)) {
      case NodeKind::Piecewise: {
        const view::Piecewise pw = *pool.piecewise_view(id);
        for (const auto& [c, v] : pw.branches) out.insert(out.end(), {c, v});
        out.push_back(pw.default_value);
        break;
      }
      case NodeKind::Predicate: {
        const auto args = pool.predicate_view(id)->args;
        out.assign(args.begin(), args.end());
        break;
      }
      case NodeKind::Add:
      case NodeKind::Mul:
      case NodeKind::Pow:
      case NodeKind::Func: {
        const IdList k = pool.children(id);
        out.assign(k.begin(), k.end());
        break;
      }
      // Leaves have no children. The kinds that cannot be compiled also come here and are turned
      // down by the switch below.
      default:
        break;
    }
  };
  while (!stack.empty()) {
    const auto [id, placed] = stack.back();
    stack.pop_back();
    // Several parents can push a node before it is placed; the later entries are dropped here.
    if (slot.contains(id)) continue;
    children(id, kids);
    if (!placed) {
      // The node goes back under its children and is popped again once they all have slots, which
      // is why slot.at below finds each one. For x^2 the steps are 2, x, then the power with
      // operands {1, 0}.
      stack.emplace_back(id, true);
      for (ExprId c : kids)
        if (!slot.contains(c)) stack.emplace_back(c, false);
      continue;
    }
    // Starts as a constant, so the number kinds fill in only the value.
    Step step{kConst, static_cast<std::uint32_t>(prog.operands_.size()),
              static_cast<std::uint32_t>(kids.size()), 0.0};
    for (ExprId c : kids) prog.operands_.push_back(slot.at(c));
    switch (pool.kind(id)) {
      case NodeKind::Integer:
        step.constant = pool.integer_view(id)->to_double();
        break;
      case NodeKind::Rational:
        step.constant = pool.rational_view(id)->nearest_double();
        break;
      case NodeKind::Float:
        step.constant = pool.float_view(id)->to_double();
        break;
      case NodeKind::Symbol: {
        std::size_t i = 0;
        while (i < inputs.size() && inputs[i] != id) ++i;
        // A symbol that is not an input has no value, so the whole compilation fails.
        if (i == inputs.size()) return std::nullopt;
        step.op = kInput;
        // The input's index shares the constant field; a double holds it exactly, and run casts it
        // back.
        step.constant = static_cast<double>(i);
        break;
      }
      case NodeKind::Add:
        step.op = kAdd;
        break;
      case NodeKind::Mul:
        step.op = kMul;
        break;
      case NodeKind::Pow:
        step.op = kPow;
        break;
      case NodeKind::Piecewise:
        step.op = kPiecewise;
        break;
      case NodeKind::Func: {
        const view::Func f = *pool.func_view(id);
        const auto op = func_op(f.head.name(), f.args.size());
        if (!op) return std::nullopt;
        step.op = *op;
        break;
      }
      case NodeKind::Predicate: {
        const view::Predicate p = *pool.predicate_view(id);
        const auto k = static_cast<std::size_t>(p.kind);
        if (p.kind == PredicateKind::True || p.kind == PredicateKind::False) {
          step.constant = p.kind == PredicateKind::True ? 1.0 : 0.0;
        } else if (k <= static_cast<std::size_t>(PredicateKind::Ne)) {
          // run reads exactly two operands for a comparison without checking count, so other
          // counts are refused here.
          if (kids.size() != 2) return std::nullopt;
          step.op = static_cast<std::uint8_t>(kLt + k);
        } else if (p.kind == PredicateKind::Not) {
          if (kids.size() != 1) return std::nullopt;
          step.op = kNot;
        } else {
          step.op = p.kind == PredicateKind::And ? kAnd : kOr;
        }
        break;
      }
      default:
        return std::nullopt;  // quantifiers, O(), root sums
    }
    slot.emplace(id, static_cast<std::uint32_t>(prog.steps_.size()));
    prog.steps_.push_back(step);
  }
  prog.values_.resize(prog.steps_.size());
  return prog;
}

// inputs must follow the order given to compile and be at least as long; neither is checked.
double Program::run(const std::vector<double>& inputs) const {
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    const Step& s = steps_[i];
    const std::uint32_t* ops = operands_.data() + s.first;
    auto arg = [&](std::uint32_t k) { return values_[ops[k]]; };
    double v = 0.0;
    switch (s.op) {
      case kConst:
        v = s.constant;
        break;
      case kInput:
        v = inputs[static_cast<std::size_t>(s.constant)];
        break;
      case kAdd:
        // An empty sum stays 0, and an empty product below stays 1.
        for (std::uint32_t k = 0; k < s.count; ++k) v += arg(k);
        break;
      case kMul:
        v = 1.0;
        for (std::uint32_t k = 0; k < s.count; ++k) v *= arg(k);
        break;
      case kPow:
        v = std::pow(arg(0), arg(1));
        break;
      case kPiecewise: {
        std::uint32_t k = 0;
        while (k + 1 < s.count && !truth(arg(k))) k += 2;
        // With two branches count is 5: conditions sit at 0 and 2, and the default at 4. If
        // neither holds, k stops at 4 and the default is taken. All branches were computed by
        // earlier steps, so this only selects, and a NaN in a branch not chosen has no effect.
        v = k + 1 < s.count ? arg(k + 1) : arg(s.count - 1);
        break;
      }
      case kLt:
        v = arg(0) < arg(1);
        break;
      case kLe:
        v = arg(0) <= arg(1);
        break;
      case kGt:
        v = arg(0) > arg(1);
        break;
      case kGe:
        v = arg(0) >= arg(1);
        break;
      case kEq:
        v = arg(0) == arg(1);
        break;
      case kNe:
        v = arg(0) != arg(1);
        break;
      case kAnd:
        v = 1.0;
        // Gives exactly 1 or 0. Without operands "and" is 1 and "or" is 0.
        for (std::uint32_t k = 0; k < s.count; ++k) v = v != 0.0 && truth(arg(k));
        break;
      case kOr:
        for (std::uint32_t k = 0; k < s.count; ++k) v = v != 0.0 || truth(arg(k));
        break;
      case kNot:
        v = !truth(arg(0));
        break;
      default:
        v = s.op == kAtan2 ? std::atan2(arg(0), arg(1)) : kUnary[s.op - kUnaryBase].fn(arg(0));
        break;
    }
    values_[i] = v;
  }
  // The root is placed after everything it depends on, so its value is the last.
  return values_.empty() ? std::numeric_limits<double>::quiet_NaN() : values_.back();
}

std::optional<double> eval_at(ExprId expr, const Bindings& bindings, const ExprPool& pool) {
  std::vector<ExprId> inputs;
  std::vector<double> values;
  // Filling both lists in one loop keeps each value at its symbol's index, whatever order the
  // bindings come in.
  for (const auto& [id, v] : bindings) {
    inputs.push_back(id);
    values.push_back(v);
  }
  auto prog = Program::compile(pool, expr, inputs);
  if (!prog) return std::nullopt;
  return prog->run(values);
}

}  // namespace vortanix::sampler
