#pragma once
// The interface of one named function: everything the engine knows about a
// Func head beyond its text. Every operation answers nothing when it cannot
// serve the arguments; that is never an error, and callers turn it into
// their own.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/validated/ball.hpp"

namespace vortanix {

class PrimitiveFunction {
 public:
  PrimitiveFunction() = default;
  PrimitiveFunction(const PrimitiveFunction&) = delete;
  PrimitiveFunction& operator=(const PrimitiveFunction&) = delete;
  virtual ~PrimitiveFunction() = default;

  // The registry key (exact, case-sensitive).
  virtual std::string_view name() const = 0;
  virtual std::string display(std::span<const ExprId> args, const ExprPool& pool) const = 0;
  // An equal, simpler expression.
  virtual std::optional<ExprId> simplify(std::span<const ExprId> args, const ExprPool& pool) const {
    (void)args, (void)pool;
    return std::nullopt;
  }
  // d/dvar of the application, chain rule included.
  virtual std::optional<ExprId> diff_forward(std::span<const ExprId> args, ExprId var,
                                             const ExprPool& pool) const {
    (void)args, (void)var, (void)pool;
    return std::nullopt;
  }
  // Per differentiated argument position: seed times the partial derivative.
  virtual std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId seed,
                                                          const ExprPool& pool) const {
    (void)args, (void)seed, (void)pool;
    return std::nullopt;
  }
  virtual std::optional<double> eval_f64(std::span<const double> values) const {
    (void)values;
    return std::nullopt;
  }
  // The plain function that eval_f64 applies to a single value, when there is
  // one: eval_f64({x}) is f(x) for every x. Lets a caller that evaluates many
  // points skip the virtual call and the argument span.
  using UnaryF64 = std::optional<double> (*)(double);
  virtual UnaryF64 unary_f64() const { return nullptr; }
  // A ball enclosing the values over the argument balls.
  virtual std::optional<ArbBall> eval_ball(std::span<const ArbBall> balls) const {
    (void)balls;
    return std::nullopt;
  }
  // The name of the Lean 4 lemma on the derivative.
  virtual std::optional<std::string_view> lean_lemma() const { return std::nullopt; }

  // diff_forward from derivatives the caller already has: `arg_derivatives`
  // holds at least the derivatives of the leading arguments the function
  // differentiates. Symbolic differentiation uses it so that an argument is
  // differentiated once per call (its memo), not once more per enclosing
  // primitive, which would be exponential in the nesting of primitives.
  virtual std::optional<ExprId> chain_rule(std::span<const ExprId> args,
                                           std::span<const ExprId> arg_derivatives,
                                           const ExprPool& pool) const {
    (void)args, (void)arg_derivatives, (void)pool;
    return std::nullopt;
  }
};

// The set of operations an implementation supports.
class Capabilities {
 public:
  static constexpr std::uint32_t SIMPLIFY = 1;
  static constexpr std::uint32_t DIFF_FORWARD = 2;
  static constexpr std::uint32_t DIFF_REVERSE = 4;
  static constexpr std::uint32_t NUMERIC_F64 = 8;
  static constexpr std::uint32_t NUMERIC_BALL = 16;
  static constexpr std::uint32_t LOWER_LLVM = 32;
  static constexpr std::uint32_t LEAN_THEOREM = 64;
  static constexpr std::uint32_t TAYLOR_MODEL = 128;

  constexpr Capabilities() = default;
  constexpr explicit Capabilities(std::uint32_t bits) : bits_(bits) {}
  constexpr std::uint32_t bits() const { return bits_; }
  constexpr bool contains(std::uint32_t flag) const { return (bits_ & flag) == flag; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr void insert(std::uint32_t flag) { bits_ |= flag; }
  friend constexpr bool operator==(Capabilities, Capabilities) = default;

  // "[diff_fwd, diff_rev, numeric_f64]"; "[]" for none.
  std::string text() const;

 private:
  std::uint32_t bits_ = 0;
};

// One flag: its value, the short name of the report and text form, and the
// key of the Python dictionary.
struct CapabilityFlag {
  std::uint32_t value;
  std::string_view short_name;
  std::string_view key;
};
// The eight flags in value order.
std::span<const CapabilityFlag> capability_flags();

}  // namespace vortanix
