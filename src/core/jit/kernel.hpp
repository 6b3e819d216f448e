#pragma once
// Compiled kernels: a numeric function of a fixed number of doubles that no
// longer needs the pool. Two back ends: native code (native.hpp) and an
// interpreter over a private copy of the expression DAG. Kernels are immutable
// and shared by reference count, so any number of threads may call one.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/jit/jit_error.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::jit {

enum class CompileMode : std::uint8_t { Interpreter = 0, Native = 1, Auto = 2 };

struct CompileOptions {
  CompileMode mode = CompileMode::Auto;
  std::optional<std::uint64_t> expected_batch;
  friend bool operator==(const CompileOptions&, const CompileOptions&) = default;
};

// double eval(const double* point, int64_t n_inputs)
using EvalFn = double (*)(const double*, std::int64_t);
// void eval_bulk(const double* inputs, int64_t stride, double* out, int64_t n)
// with input j of point i at inputs[j * stride + i], for i < n. A stride
// larger than n runs a stretch of a longer batch in place.
using BulkFn = void (*)(const double*, std::int64_t, double*, std::int64_t);

// Executable code of one kernel; releasing the handle releases the code.
struct NativeCode {
  EvalFn eval = nullptr;
  BulkFn bulk = nullptr;
  std::shared_ptr<const void> code;
};

// The expression as dense nodes in post-order (children before parents), so a
// call evaluates with an array memo instead of a hash map. An expression
// without Piecewise or relations is also kept as a flat tape of arithmetic
// instructions, which runs over blocks of points at a time; it gives the
// node-by-node evaluator's values bit for bit.
class InterpreterKernel {
 public:
  struct Node;
  struct Tape;
  InterpreterKernel(ExprId root, std::vector<ExprId> inputs, const ExprPool& pool);
  ~InterpreterKernel();
  InterpreterKernel(InterpreterKernel&&) noexcept;
  InterpreterKernel& operator=(InterpreterKernel&&) noexcept;

  // NaN where the expression has no value. Binds min(point size, inputs)
  // values; a later duplicate input overrides an earlier one.
  double call(std::span<const double> point) const;
  // The same values at n points, with input j of point i at
  // inputs[j * stride + i] (every input of the kernel is bound).
  void call_many(const double* inputs, std::size_t stride, double* out, std::size_t n) const;
  // `call` node by node, whatever the expression: what the tape must equal.
  double call_nodes(std::span<const double> point) const;
  bool has_tape() const { return tape_ != nullptr; }
  std::size_t snapshot_size() const;

 private:
  std::vector<Node> nodes_;
  std::unique_ptr<const Tape> tape_;
  std::size_t n_inputs_ = 0;
  std::int32_t root_ = -1;
};

class CompiledKernel {
 public:
  CompiledKernel(NativeCode native, std::size_t n_inputs)
      : impl_(std::move(native)), n_inputs_(n_inputs) {}
  CompiledKernel(InterpreterKernel interp, std::size_t n_inputs)
      : impl_(std::move(interp)), n_inputs_(n_inputs) {}

  std::size_t n_inputs() const { return n_inputs_; }
  bool is_native() const { return std::holds_alternative<NativeCode>(impl_); }
  const NativeCode* native() const { return std::get_if<NativeCode>(&impl_); }
  const InterpreterKernel* interpreter() const { return std::get_if<InterpreterKernel>(&impl_); }

 private:
  std::variant<NativeCode, InterpreterKernel> impl_;
  std::size_t n_inputs_;
};

using KernelRef = std::shared_ptr<const CompiledKernel>;

// Distinct nodes reachable through ExprPool::children; Piecewise, Predicate,
// quantifiers and root sums count as one node each.
std::size_t node_count(ExprId root, const ExprPool& pool);
// Children before parents, each node once, children in stored order.
std::vector<ExprId> post_order(ExprId root, const ExprPool& pool);
bool use_native(ExprId root, const ExprPool& pool, const CompileOptions& opts);
KernelRef build_interpreter(ExprId root, std::span<const ExprId> inputs, const ExprPool& pool);
// Never fails in this build: a native failure falls back to the interpreter.
std::expected<KernelRef, JitError> compile(ExprId root, std::span<const ExprId> inputs,
                                           const ExprPool& pool, const CompileOptions& opts);
std::expected<KernelRef, JitError> compile_expr(ExprId root, std::span<const ExprId> inputs,
                                                const ExprPool& pool);

// Why an input list does not fit the expressions it is to evaluate: an
// input that is not a symbol, a symbol listed twice (the last value would
// silently win), or a free symbol of an expression that is not listed (it
// would read as nan).
struct InputFault {
  enum class Kind : std::uint8_t { Missing, NotSymbol, Repeated };
  Kind kind;
  std::string text;    // the symbol or input as written
  std::size_t index;   // its position in the input list (Missing: none, 0)
  std::string_view code() const;
  std::string message() const;
  std::string_view remediation() const;
};
// `allow_non_symbols` for the C emitters, whose inputs may name subexpressions.
std::optional<InputFault> check_inputs(std::span<const ExprId> roots,
                                       std::span<const ExprId> inputs, const ExprPool& pool,
                                       bool allow_non_symbols = false);

// A content-addressed store of kernels. The key holds the pool's identity as
// well as the ids, so two pools never share an entry. No lock of its own: the
// owner serialises calls.
class CompileCache {
 public:
  struct Key {
    std::pair<std::uint64_t, std::uint64_t> pool;
    ExprId root;
    std::vector<ExprId> inputs;
    CompileOptions opts;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };

  std::expected<KernelRef, JitError> compile(ExprId root, std::span<const ExprId> inputs,
                                             const ExprPool& pool, const CompileOptions& opts = {});
  bool contains(ExprId root, std::span<const ExprId> inputs, const ExprPool& pool,
                const CompileOptions& opts = {}) const;
  KernelRef remove(ExprId root, std::span<const ExprId> inputs, const ExprPool& pool,
                   const CompileOptions& opts = {});
  void clear() { entries_.clear(); }
  std::size_t len() const { return entries_.size(); }
  std::uint64_t compiles() const { return compiles_; }
  std::uint64_t hits() const { return hits_; }

 private:
  std::unordered_map<Key, KernelRef, KeyHash> entries_;
  std::uint64_t compiles_ = 0;
  std::uint64_t hits_ = 0;
};

}  // namespace vortanix::jit
