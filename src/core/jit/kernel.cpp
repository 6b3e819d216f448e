#include "core/jit/kernel.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <unordered_set>

#include "core/jit/native.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/fault.hpp"
#include "core/primitive/registry.hpp"

namespace vortanix::jit {

// One copied node: its constant value, its resolved primitive, its operands
// as dense indices (-1 for an operand outside the snapshot). Piecewise keeps
// condition, value, condition, value, ..., default.
struct InterpreterKernel::Node {
  NodeKind kind;
  PredicateKind pred{};
  // Value computable by the narrower evaluator of relation operands: the
  // subtree holds only symbols, numbers, sums, products, powers and functions.
  bool narrow = false;
  double value = 0.0;
  const PrimitiveFunction* fn = nullptr;
  std::vector<std::int32_t> kids;
  std::vector<std::int32_t> bindings;  // Symbol: input positions, last first
};

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The operands the snapshot copies: Add, Mul, Func operands; Pow base and
// exponent; Piecewise conditions and values, then the default; Predicate
// arguments. Nothing below Forall, Exists, BigO or RootSum.
std::vector<ExprId> snapshot_children(const ExprPool& pool, ExprId id) {
  switch (pool.kind(id)) {
    case NodeKind::Add:
    case NodeKind::Mul:
    case NodeKind::Pow:
    case NodeKind::Func: {
      const auto c = pool.children(id);
      return {c.begin(), c.end()};
    }
    case NodeKind::Piecewise: {
      const auto pw = *pool.piecewise_view(id);
      std::vector<ExprId> out;
      for (const auto& [cond, value] : pw.branches) {
        out.push_back(cond);
        out.push_back(value);
      }
      out.push_back(pw.default_value);
      return out;
    }
    case NodeKind::Predicate: {
      const auto pv = *pool.predicate_view(id);
      return {pv.args.begin(), pv.args.end()};
    }
    default:
      return {};
  }
}

template <class Children>
std::vector<ExprId> post_order_by(ExprId root, Children&& children_of) {
  std::vector<ExprId> out;
  std::unordered_set<ExprId> seen;
  struct Frame {
    ExprId id;
    std::vector<ExprId> kids;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  seen.insert(root);
  stack.push_back({root, children_of(root)});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.kids.size()) {
      const ExprId c = f.kids[f.next++];
      if (seen.insert(c).second) stack.push_back({c, children_of(c)});
      continue;
    }
    out.push_back(f.id);
    stack.pop_back();
  }
  return out;
}

bool narrow_kind(NodeKind k) {
  switch (k) {
    case NodeKind::Symbol:
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Float:
    case NodeKind::Add:
    case NodeKind::Mul:
    case NodeKind::Pow:
    case NodeKind::Func:
      return true;
    default:
      return false;
  }
}

enum : std::uint8_t { kFalse = 0, kTrue = 1, kUnknown = 2 };

struct Scratch {
  std::vector<double> vals;
  std::vector<std::uint8_t> has;
  std::vector<std::uint8_t> truth;
  std::vector<double> args;
};

}  // namespace

InterpreterKernel::InterpreterKernel(ExprId root, std::vector<ExprId> inputs,
                                     const ExprPool& pool) {
  const auto order = post_order_by(root, [&](ExprId id) { return snapshot_children(pool, id); });
  std::unordered_map<ExprId, std::int32_t> index;
  index.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) index.emplace(order[i], static_cast<int>(i));
  nodes_.resize(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const ExprId id = order[i];
    Node& n = nodes_[i];
    n.kind = pool.kind(id);
    for (ExprId c : snapshot_children(pool, id)) n.kids.push_back(index.at(c));
    n.narrow = narrow_kind(n.kind);
    for (std::int32_t k : n.kids) n.narrow = n.narrow && nodes_[k].narrow;
    switch (n.kind) {
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float:
        n.value = sampler::number_to_double(pool, id);
        break;
      case NodeKind::Func:
        n.fn = probed_default_registry().get(pool.func_view(id)->head.name());
        break;
      case NodeKind::Predicate:
        n.pred = pool.predicate_view(id)->kind;
        break;
      default:
        break;
    }
  }
  for (std::size_t j = inputs.size(); j-- > 0;) {
    const auto it = index.find(inputs[j]);
    if (it != index.end() && nodes_[it->second].kind == NodeKind::Symbol)
      nodes_[it->second].bindings.push_back(static_cast<std::int32_t>(j));
  }
  root_ = index.at(root);
}

InterpreterKernel::~InterpreterKernel() = default;
InterpreterKernel::InterpreterKernel(InterpreterKernel&&) noexcept = default;
InterpreterKernel& InterpreterKernel::operator=(InterpreterKernel&&) noexcept = default;

std::size_t InterpreterKernel::snapshot_size() const { return nodes_.size(); }

// Every node is valued once, in post-order: nodes have no side effects, so
// valuing the branches a Piecewise does not take changes no result.
double InterpreterKernel::call(std::span<const double> point) const {
  thread_local Scratch s;
  const std::size_t n = nodes_.size();
  s.vals.assign(n, 0.0);
  s.has.assign(n, 0);
  s.truth.assign(n, kUnknown);
  auto present = [&](std::int32_t k) { return k >= 0 && s.has[k]; };
  auto narrow_value = [&](std::int32_t k) -> std::optional<double> {
    if (k < 0 || !nodes_[k].narrow || !s.has[k]) return std::nullopt;
    return s.vals[k];
  };
  auto truth_of = [&](std::int32_t k) -> std::uint8_t {
    if (k < 0 || nodes_[k].kind != NodeKind::Predicate) return kUnknown;
    return s.truth[k];
  };
  for (std::size_t i = 0; i < n; ++i) {
    const Node& nd = nodes_[i];
    std::optional<double> v;
    switch (nd.kind) {
      case NodeKind::Symbol:
        for (std::int32_t pos : nd.bindings) {
          if (static_cast<std::size_t>(pos) < point.size()) {
            v = point[pos];
            break;
          }
        }
        break;
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float:
        v = nd.value;
        break;
      case NodeKind::Add:
      case NodeKind::Mul: {
        const bool product = nd.kind == NodeKind::Mul;
        double acc = product ? 1.0 : 0.0;
        bool ok = true;
        for (std::int32_t k : nd.kids) {
          if (!present(k)) {
            ok = false;
            break;
          }
          acc = product ? acc * s.vals[k] : acc + s.vals[k];
        }
        if (ok) v = acc;
        break;
      }
      case NodeKind::Pow:
        if (present(nd.kids[0]) && present(nd.kids[1]))
          v = vortanix_pow(s.vals[nd.kids[0]], s.vals[nd.kids[1]]);
        break;
      case NodeKind::Func: {
        s.args.clear();
        bool ok = true;
        for (std::int32_t k : nd.kids) {
          if (!present(k)) {
            ok = false;
            break;
          }
          s.args.push_back(s.vals[k]);
        }
        if (ok && nd.fn != nullptr) v = nd.fn->eval_f64(s.args);
        break;
      }
      case NodeKind::Piecewise: {
        const std::size_t branches = (nd.kids.size() - 1) / 2;
        std::int32_t chosen = nd.kids.back();
        for (std::size_t b = 0; b < branches; ++b) {
          const std::uint8_t t = truth_of(nd.kids[2 * b]);
          if (t == kFalse) continue;
          chosen = t == kTrue ? nd.kids[2 * b + 1] : -2;
          break;
        }
        if (chosen != -2 && present(chosen)) v = s.vals[chosen];
        break;
      }
      case NodeKind::Predicate:
        s.truth[i] = [&]() -> std::uint8_t {
          switch (nd.pred) {
            case PredicateKind::True:
              return kTrue;
            case PredicateKind::False:
              return kFalse;
            case PredicateKind::And:
              for (std::int32_t k : nd.kids)
                if (const auto t = truth_of(k); t != kTrue) return t;
              return kTrue;
            case PredicateKind::Or:
              for (std::int32_t k : nd.kids)
                if (const auto t = truth_of(k); t != kFalse) return t;
              return kFalse;
            case PredicateKind::Not: {
              if (nd.kids.empty()) internal_fault("interpreter: Not without an argument");
              const auto t = truth_of(nd.kids[0]);
              if (t == kUnknown) return t;
              return t == kTrue ? std::uint8_t{kFalse} : std::uint8_t{kTrue};
            }
            default:
              break;
          }
          if (nd.kids.size() < 2)
            internal_fault("interpreter: relation with fewer than two arguments");
          const auto x = narrow_value(nd.kids[0]);
          const auto y = narrow_value(nd.kids[1]);
          if (!x || !y) return kUnknown;
          switch (nd.pred) {
            case PredicateKind::Lt:
              return *x < *y;
            case PredicateKind::Le:
              return *x <= *y;
            case PredicateKind::Gt:
              return *x > *y;
            case PredicateKind::Ge:
              return *x >= *y;
            case PredicateKind::Eq:
              return *x == *y;
            default:
              return *x != *y;
          }
        }();
        break;
      default:
        break;  // Forall, Exists, BigO, RootSum: no value
    }
    if (v) {
      s.vals[i] = *v;
      s.has[i] = 1;
    }
  }
  return s.has[root_] ? s.vals[root_] : kNaN;
}

std::size_t node_count(ExprId root, const ExprPool& pool) {
  std::unordered_set<ExprId> seen{root};
  std::vector<ExprId> stack{root};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    for (ExprId c : pool.children(id))
      if (seen.insert(c).second) stack.push_back(c);
  }
  return seen.size();
}

std::vector<ExprId> post_order(ExprId root, const ExprPool& pool) {
  return post_order_by(root, [&](ExprId id) {
    const auto c = pool.children(id);
    return std::vector<ExprId>(c.begin(), c.end());
  });
}

std::string_view InputFault::code() const {
  switch (kind) {
    case Kind::Missing:
      return "E-JIT-001";
    case Kind::NotSymbol:
      return "E-JIT-002";
    case Kind::Repeated:
      break;
  }
  return "E-JIT-003";
}

std::string InputFault::message() const {
  switch (kind) {
    case Kind::Missing:
      return fmt::format("the expression uses the symbol `{}`, which is not among the inputs",
                         text);
    case Kind::NotSymbol:
      return fmt::format("input {} (`{}`) is not a symbol", index, text);
    case Kind::Repeated:
      break;
  }
  return fmt::format("input {} (`{}`) is listed more than once", index, text);
}

std::string_view InputFault::remediation() const {
  switch (kind) {
    case Kind::Missing:
      return "list every free symbol of the expression among the inputs, or substitute a value "
             "for it first";
    case Kind::NotSymbol:
      return "pass symbols as inputs; substitute a fresh symbol for a compound input first";
    case Kind::Repeated:
      break;
  }
  return "list each input symbol once";
}

std::optional<InputFault> check_inputs(std::span<const ExprId> roots,
                                       std::span<const ExprId> inputs, const ExprPool& pool,
                                       bool allow_non_symbols) {
  using Kind = InputFault::Kind;
  std::unordered_set<ExprId> listed;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const ExprId v = inputs[i];
    if (!allow_non_symbols && !pool.symbol_view(v))
      return InputFault{Kind::NotSymbol, plain_text(pool, v), i};
    if (!listed.insert(v).second) return InputFault{Kind::Repeated, plain_text(pool, v), i};
  }
  for (ExprId root : roots) {
    for (ExprId id : post_order_by(root, [&](ExprId e) { return snapshot_children(pool, e); })) {
      if (!pool.symbol_view(id) || listed.contains(id)) continue;
      return InputFault{Kind::Missing, plain_text(pool, id), 0};
    }
  }
  return std::nullopt;
}

bool use_native(ExprId root, const ExprPool& pool, const CompileOptions& opts) {
  switch (opts.mode) {
    case CompileMode::Interpreter:
      return false;
    case CompileMode::Native:
      return true;
    case CompileMode::Auto:
      break;
  }
  if (opts.expected_batch && *opts.expected_batch > 16) return true;
  return node_count(root, pool) > 64;
}

KernelRef build_interpreter(ExprId root, std::span<const ExprId> inputs, const ExprPool& pool) {
  return std::make_shared<const CompiledKernel>(
      InterpreterKernel(root, std::vector<ExprId>(inputs.begin(), inputs.end()), pool),
      inputs.size());
}

std::expected<KernelRef, JitError> compile(ExprId root, std::span<const ExprId> inputs,
                                           const ExprPool& pool, const CompileOptions& opts) {
  if (use_native(root, pool, opts)) {
    if (auto code = native::compile(root, inputs, pool))
      return std::make_shared<const CompiledKernel>(std::move(*code), inputs.size());
  }
  return build_interpreter(root, inputs, pool);
}

std::expected<KernelRef, JitError> compile_expr(ExprId root, std::span<const ExprId> inputs,
                                                const ExprPool& pool) {
  return compile(root, inputs, pool, CompileOptions{});
}

std::size_t CompileCache::KeyHash::operator()(const Key& k) const {
  std::size_t h =
      std::hash<std::uint64_t>{}(k.pool.first ^ (k.pool.second * 0x9E3779B97F4A7C15ull));
  auto mix = [&](std::uint64_t v) {
    h ^= std::hash<std::uint64_t>{}(v) + 0x9E3779B9 + (h << 6) + (h >> 2);
  };
  mix(k.root);
  for (ExprId i : k.inputs) mix(i);
  mix(static_cast<std::uint64_t>(k.opts.mode));
  mix(k.opts.expected_batch ? *k.opts.expected_batch + 1 : 0);
  return h;
}

namespace {
CompileCache::Key make_key(ExprId root, std::span<const ExprId> inputs, const ExprPool& pool,
                           const CompileOptions& opts) {
  return {pool.hash_keys(), root, std::vector<ExprId>(inputs.begin(), inputs.end()), opts};
}
}  // namespace

std::expected<KernelRef, JitError> CompileCache::compile(ExprId root,
                                                         std::span<const ExprId> inputs,
                                                         const ExprPool& pool,
                                                         const CompileOptions& opts) {
  Key key = make_key(root, inputs, pool, opts);
  if (const auto it = entries_.find(key); it != entries_.end()) {
    ++hits_;
    return it->second;
  }
  ++compiles_;
  auto k = jit::compile(root, inputs, pool, opts);
  if (!k) return k;
  entries_.emplace(std::move(key), *k);
  return k;
}

bool CompileCache::contains(ExprId root, std::span<const ExprId> inputs, const ExprPool& pool,
                            const CompileOptions& opts) const {
  return entries_.contains(make_key(root, inputs, pool, opts));
}

KernelRef CompileCache::remove(ExprId root, std::span<const ExprId> inputs, const ExprPool& pool,
                               const CompileOptions& opts) {
  const auto it = entries_.find(make_key(root, inputs, pool, opts));
  if (it == entries_.end()) return nullptr;
  KernelRef k = std::move(it->second);
  entries_.erase(it);
  return k;
}

}  // namespace vortanix::jit
