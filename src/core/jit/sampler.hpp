#pragma once
// The double-precision numeric sampler: the value of an expression at one
// point given as values of symbols. It answers "no value" instead of failing
// on anything it cannot evaluate, so callers use it as a cheap probe. It only
// reads the pool.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/kernel/pool.hpp"

namespace vortanix {
class PrimitiveFunction;
namespace root_sum {
class PreparedRoots;
}
}  // namespace vortanix

namespace vortanix::jit::sampler {

// Keyed by node id; only Symbol nodes are looked up.
using Bindings = std::unordered_map<ExprId, double>;
// The values of one top-level call, so each distinct node is evaluated once.
using Memo = std::unordered_map<ExprId, double>;

enum class SampleError : std::uint8_t { Unsupported, NonFinite };
std::string_view message(SampleError e);

// 0 false, 1 true, 2 unknown.
enum class Truth3 : std::uint8_t { False = 0, True = 1, Unknown = 2 };

std::optional<double> eval_at(ExprId expr, const Bindings& bindings, const ExprPool& pool);
// Unsupported for no value, NonFinite for an infinity or a NaN.
std::expected<double, SampleError> eval_checked(ExprId expr, const Bindings& bindings,
                                                const ExprPool& pool);
std::optional<double> eval(ExprId expr, const Bindings& bindings, const ExprPool& pool, Memo& memo);
Truth3 eval_predicate(ExprId expr, const Bindings& bindings, const ExprPool& pool, Memo& memo);

// One expression at many points: its distinct nodes are listed once, operands
// before their node, and each point is one pass over the list, with no memo
// to fill. Every value is the one eval_at gives at the same point.
class Tape {
 public:
  // Nothing when the expression holds a node other than a symbol, a number,
  // a sum, a product, a power, a function call or a root sum: eval_at
  // serves those.
  static std::optional<Tape> build(ExprId expr, const ExprPool& pool);
  std::optional<double> eval(const Bindings& bindings) const;

 private:
  // What one listed node computes; the three kinds of number are one.
  enum class Code : std::uint8_t { Symbol, Number, Add, Mul, Pow, Func, RootSum };
  struct Op {
    Code code;
    std::uint32_t first = 0;  // operands: indices into args_
    std::uint32_t count = 0;
    double number = 0.0;  // the value of a number node
    ExprId symbol = 0;    // a symbol, or the root sum's node
    const PrimitiveFunction* fn = nullptr;
    const root_sum::PreparedRoots* roots = nullptr;  // null: the sum has no value
  };
  std::vector<Op> ops_;
  std::vector<std::uint32_t> args_;
  std::vector<std::shared_ptr<const root_sum::PreparedRoots>> roots_;
  const ExprPool* pool_ = nullptr;
};

// Through a tape when the expression allows one, else point by point.
class PointEvaluator {
 public:
  PointEvaluator(ExprId expr, const ExprPool& pool)
      : expr_(expr), pool_(pool), tape_(Tape::build(expr, pool)) {}
  std::optional<double> operator()(const Bindings& bindings) const {
    return tape_ ? tape_->eval(bindings) : eval_at(expr_, bindings, pool_);
  }

 private:
  ExprId expr_;
  const ExprPool& pool_;
  std::optional<Tape> tape_;
};

// The double of an Integer (toward zero), Rational or Float (to nearest)
// node; 0.0 for any other node. A rational whose numerator or denominator
// overflows a double is rounded in one step, so a huge p/q near 1 stays finite.
double number_to_double(const ExprPool& pool, ExprId id);
double rational_to_double(const BigRat& q);

}  // namespace vortanix::jit::sampler
