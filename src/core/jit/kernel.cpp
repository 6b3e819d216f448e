#include "core/jit/kernel.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <unordered_set>

#include "core/jit/native.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"
#include "core/primitive/registry.hpp"

namespace vortanix::jit {

// One copied node: its constant value, its resolved primitive, its operands
// as dense indices (-1 for an operand outside the snapshot). Piecewise keeps
// condition, value, condition, value, ..., default.
struct InterpreterKernel::Node {
  // What the node computes; None for Forall, Exists, BigO and RootSum, which
  // have no value.
  enum class Code : std::uint8_t {
    Symbol,
    Number,
    Add,
    Mul,
    Pow,
    Func,
    Piecewise,
    Predicate,
    None
  };
  Code code = Code::None;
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
void snapshot_children(const ExprPool& pool, ExprId id, std::vector<ExprId>& out) {
  const auto all = [&out](std::span<const ExprId> ids) {
    out.insert(out.end(), ids.begin(), ids.end());
  };
  visit(
      pool, id, [&](const view::Add& a) { all(a.terms); },
      [&](const view::Mul& m) { all(m.factors); },
      [&](const view::Pow& p) { out.insert(out.end(), {p.base, p.exp}); },
      [&](const view::Func& f) { all(f.args); },
      [&](const view::Piecewise& pw) {
        for (const auto& [cond, value] : pw.branches) out.insert(out.end(), {cond, value});
        out.push_back(pw.default_value);
      },
      [&](const view::Predicate& p) { all(p.args); }, [](const auto&) {});
}

// The distinct nodes below `root`, each after the children `expand` lists.
template <class Expand>
std::vector<ExprId> post_order_by(ExprId root, Expand&& expand) {
  std::vector<ExprId> out;
  walk::Memo<char> listed;
  walk::post_order(
      root, listed, [] {}, expand,
      [&out](ExprId id) {
        out.push_back(id);
        return char{};
      });
  return out;
}

// The copied node without its operands: what it computes, its constant value
// or resolved primitive, and whether the narrower evaluator takes its kind.
InterpreterKernel::Node snapshot_node(const ExprPool& pool, ExprId id) {
  using Node = InterpreterKernel::Node;
  using Code = Node::Code;
  Node n;
  const auto narrow = [&n](Code c) {
    n.code = c;
    n.narrow = true;
  };
  const auto number = [&](const auto&) {
    narrow(Code::Number);
    n.value = sampler::number_to_double(pool, id);
  };
  visit(
      pool, id, [&](const view::Symbol&) { narrow(Code::Symbol); },
      [&](const view::Integer& v) { number(v); }, [&](const view::Rational& v) { number(v); },
      [&](const view::Float& v) { number(v); }, [&](const view::Add&) { narrow(Code::Add); },
      [&](const view::Mul&) { narrow(Code::Mul); }, [&](const view::Pow&) { narrow(Code::Pow); },
      [&](const view::Func& f) {
        narrow(Code::Func);
        n.fn = probed_default_registry().get(f.head.name());
      },
      [&](const view::Piecewise&) { n.code = Code::Piecewise; },
      [&](const view::Predicate& p) {
        n.code = Code::Predicate;
        n.pred = p.kind;
      },
      [](const auto&) {});  // no value
  return n;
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
  // Nodes in post-order, so that a node's operands come before it.
  walk::Memo<std::int32_t> index;
  std::vector<ExprId> kids;
  walk::post_order(
      root, index, [] {},
      [&pool](ExprId id, std::vector<ExprId>& out) { snapshot_children(pool, id, out); },
      [&](ExprId id) {
        Node n = snapshot_node(pool, id);
        kids.clear();
        snapshot_children(pool, id, kids);
        for (ExprId c : kids) n.kids.push_back(index.at(c));
        for (std::int32_t k : n.kids) n.narrow = n.narrow && nodes_[k].narrow;
        nodes_.push_back(std::move(n));
        return static_cast<std::int32_t>(nodes_.size() - 1);
      });
  for (std::size_t j = inputs.size(); j-- > 0;) {
    const auto it = index.find(inputs[j]);
    if (it != index.end() && nodes_[it->second].code == Node::Code::Symbol)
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
  using Code = Node::Code;
  auto truth_of = [&](std::int32_t k) -> std::uint8_t {
    if (k < 0 || nodes_[k].code != Code::Predicate) return kUnknown;
    return s.truth[k];
  };
  for (std::size_t i = 0; i < n; ++i) {
    const Node& nd = nodes_[i];
    std::optional<double> v;
    switch (nd.code) {
      case Code::Symbol:
        for (std::int32_t pos : nd.bindings) {
          if (static_cast<std::size_t>(pos) < point.size()) {
            v = point[pos];
            break;
          }
        }
        break;
      case Code::Number:
        v = nd.value;
        break;
      case Code::Add:
      case Code::Mul: {
        const bool product = nd.code == Code::Mul;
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
      case Code::Pow:
        if (present(nd.kids[0]) && present(nd.kids[1]))
          v = vortanix_pow(s.vals[nd.kids[0]], s.vals[nd.kids[1]]);
        break;
      case Code::Func: {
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
      case Code::Piecewise: {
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
      case Code::Predicate:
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
      case Code::None:
        break;
    }
    if (v) {
      s.vals[i] = *v;
      s.has[i] = 1;
    }
  }
  return s.has[root_] ? s.vals[root_] : kNaN;
}

std::size_t node_count(ExprId root, const ExprPool& pool) { return post_order(root, pool).size(); }

std::vector<ExprId> post_order(ExprId root, const ExprPool& pool) {
  return post_order_by(root, [&pool](ExprId id, std::vector<ExprId>& kids) {
    const IdList c = pool.children(id);
    kids.insert(kids.end(), c.begin(), c.end());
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
    const auto below = [&pool](ExprId e, std::vector<ExprId>& kids) {
      snapshot_children(pool, e, kids);
    };
    for (ExprId id : post_order_by(root, below)) {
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
