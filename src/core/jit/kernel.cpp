#include "core/jit/kernel.hpp"

#include <fmt/format.h>

#include <algorithm>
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

// The flat form of an expression without Piecewise or relations. Every value
// lives in a column: the inputs (by position), the constants, then the slots
// the instructions write, reused once their last reader has run. A block of
// points runs each instruction over the whole block before the next one.
//
// Without Piecewise, a node that has no value leaves its parent without one,
// up to the root: so a point has a value exactly when no function along the
// way declined, and one flag per point records that. A node that never has a
// value (an unbound symbol, an unknown function) leaves the tape empty.
struct InterpreterKernel::Tape {
  enum class Op : std::uint8_t {
    AddFromZero,   // 0.0 + a + b + ..., in operand order
    AddFromFirst,  // a + b + ...: the same sum when an operand is a nonzero constant
    MulFromOne,    // 1.0 * a
    MulFromFirst,  // a * b * ...: 1.0 * a is a, and a second factor quiets a NaN alike
    Square,        // the power's fixed forms, resolved once for a constant exponent
    Recip,
    Sqrt,
    Powi,
    PowConst,
    Pow,    // a variable exponent
    Unary,  // a one-argument primitive through its plain function
    Func,   // any other primitive through eval_f64
  };
  struct Ins {
    Op op{};
    std::int32_t dst = 0;    // slot
    std::uint32_t first = 0;  // operands[first, first + count): columns
    std::uint32_t count = 0;
    int n = 0;        // Powi
    double y = 0.0;   // PowConst
    PrimitiveFunction::UnaryF64 unary = nullptr;
    const PrimitiveFunction* fn = nullptr;
  };
  std::vector<Ins> code;
  std::vector<std::int32_t> operands;
  std::vector<double> constants;
  std::size_t inputs = 0;
  std::size_t slots = 0;
  std::int32_t result = -1;  // the root's column; -1 when it never has a value
  std::size_t bound = 0;     // a point of this many values binds every symbol
  std::size_t max_args = 0;  // of a Func
  bool may_fail = false;     // a function may decline at some point

  std::size_t columns() const { return inputs + constants.size() + slots; }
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

using Tape = InterpreterKernel::Tape;
using Node = InterpreterKernel::Node;

// The tape of `nodes` (post-order, root last), or nothing when a Piecewise or
// a relation needs the node-by-node evaluator.
std::unique_ptr<const Tape> build_tape(const std::vector<Node>& nodes, std::int32_t root,
                                       std::size_t n_inputs) {
  using Code = Node::Code;
  using Op = Tape::Op;
  for (const Node& nd : nodes)
    if (nd.code == Code::Piecewise || nd.code == Code::Predicate) return nullptr;
  auto t = std::make_unique<Tape>();
  t->inputs = n_inputs;
  // Where each node's value is: an input, a constant, or the instruction
  // that computes it (an alias for x^1). -1: the node never has a value.
  enum class Kind : std::uint8_t { Absent, Input, Constant, Computed };
  struct Ref {
    Kind kind = Kind::Absent;
    std::int32_t index = -1;  // input position, constant index, or instruction
  };
  std::vector<Ref> ref(nodes.size());
  struct Pending {
    Tape::Ins ins;
    std::vector<std::int32_t> args;  // node indices
  };
  std::vector<Pending> pending;
  const auto emit = [&](std::size_t i, Tape::Ins ins, std::vector<std::int32_t> args) {
    ref[i] = {Kind::Computed, static_cast<std::int32_t>(pending.size())};
    pending.push_back({ins, std::move(args)});
  };
  const auto is_nonzero_constant = [&](std::int32_t k) {
    return nodes[k].code == Code::Number && nodes[k].value != 0.0;
  };
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node& nd = nodes[i];
    bool absent = false;
    for (std::int32_t k : nd.kids) absent = absent || k < 0 || ref[k].kind == Kind::Absent;
    if (absent) continue;
    switch (nd.code) {
      case Code::Symbol:
        if (!nd.bindings.empty()) {
          ref[i] = {Kind::Input, nd.bindings.front()};
          t->bound = std::max(t->bound, static_cast<std::size_t>(nd.bindings.front()) + 1);
        }
        break;
      case Code::Number:
        ref[i] = {Kind::Constant, static_cast<std::int32_t>(t->constants.size())};
        t->constants.push_back(nd.value);
        break;
      case Code::Add:
      case Code::Mul: {
        if (nd.kids.empty()) {  // the empty sum or product, as the fold gives it
          ref[i] = {Kind::Constant, static_cast<std::int32_t>(t->constants.size())};
          t->constants.push_back(nd.code == Code::Mul ? 1.0 : 0.0);
          break;
        }
        Tape::Ins ins;
        if (nd.code == Code::Mul)
          ins.op = nd.kids.size() == 1 ? Op::MulFromOne : Op::MulFromFirst;
        else
          ins.op = nd.kids.size() > 1 && std::ranges::any_of(nd.kids, is_nonzero_constant)
                       ? Op::AddFromFirst
                       : Op::AddFromZero;
        emit(i, ins, nd.kids);
        break;
      }
      case Code::Pow: {
        const std::int32_t b = nd.kids[0], e = nd.kids[1];
        if (nodes[e].code != Code::Number) {
          emit(i, {.op = Op::Pow}, {b, e});
          break;
        }
        // vortanix_pow's cases, in its order.
        const double y = nodes[e].value;
        Tape::Ins ins;
        if (y == 2.0) {
          ins.op = Op::Square;
        } else if (y == 1.0) {
          ref[i] = ref[b];
          break;
        } else if (y == -1.0) {
          ins.op = Op::Recip;
        } else if (y == 0.5) {
          ins.op = Op::Sqrt;
        } else if (y != 0.0 && std::fabs(y) <= native::kMaxPowi && y == std::trunc(y)) {
          ins.op = Op::Powi;
          ins.n = static_cast<int>(y);
        } else {
          ins.op = Op::PowConst;
          ins.y = y;
        }
        emit(i, ins, {b});
        break;
      }
      case Code::Func: {
        if (nd.fn == nullptr) break;
        t->may_fail = true;
        Tape::Ins ins;
        if (nd.kids.size() == 1 && nd.fn->unary_f64() != nullptr) {
          ins.op = Op::Unary;
          ins.unary = nd.fn->unary_f64();
        } else {
          ins.op = Op::Func;
          ins.fn = nd.fn;
          t->max_args = std::max(t->max_args, nd.kids.size());
        }
        emit(i, ins, nd.kids);
        break;
      }
      case Code::Piecewise:
      case Code::Predicate:
      case Code::None:
        break;
    }
  }
  const Ref& top = ref[static_cast<std::size_t>(root)];
  if (top.kind == Kind::Absent) {
    t->may_fail = false;
    return t;  // no instructions, no result
  }
  // Slots: an instruction's slot is taken before its operands' are given
  // back, so no instruction writes over what it reads.
  constexpr std::size_t kLive = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> last_use(pending.size(), 0);
  for (std::size_t p = 0; p < pending.size(); ++p)
    for (std::int32_t k : pending[p].args)
      if (ref[k].kind == Kind::Computed) last_use[ref[k].index] = p;
  if (top.kind == Kind::Computed) last_use[top.index] = kLive;
  std::vector<std::int32_t> slot(pending.size(), -1);
  std::vector<std::int32_t> free_slots;
  const auto base = static_cast<std::int32_t>(n_inputs + t->constants.size());
  const auto column = [&](const Ref& r) -> std::int32_t {
    switch (r.kind) {
      case Kind::Input:
        return r.index;
      case Kind::Constant:
        return static_cast<std::int32_t>(n_inputs) + r.index;
      default:
        return base + slot[r.index];
    }
  };
  for (std::size_t p = 0; p < pending.size(); ++p) {
    Tape::Ins ins = pending[p].ins;
    if (free_slots.empty()) {
      slot[p] = static_cast<std::int32_t>(t->slots++);
    } else {
      slot[p] = free_slots.back();
      free_slots.pop_back();
    }
    ins.dst = slot[p];
    ins.first = static_cast<std::uint32_t>(t->operands.size());
    ins.count = static_cast<std::uint32_t>(pending[p].args.size());
    for (std::int32_t k : pending[p].args) t->operands.push_back(column(ref[k]));
    for (std::int32_t k : pending[p].args) {
      const Ref& r = ref[k];
      if (r.kind == Kind::Computed && last_use[r.index] == p) {
        free_slots.push_back(slot[r.index]);
        last_use[r.index] = kLive;  // given back once, however often it is read
      }
    }
    t->code.push_back(ins);
  }
  t->result = column(top);
  return t;
}

// Buffers for a block of up to `block` points: the column table, the slots,
// the constants repeated across the block, a flag per point, a Func's
// arguments.
struct TapeWork {
  const double** cols;
  double* vals;
  std::uint8_t* bad;
  double* args;
  std::size_t block;
};

void bind_columns(const Tape& t, TapeWork& w, double* constants) {
  const std::size_t nc = t.constants.size();
  for (std::size_t k = 0; k < nc; ++k) {
    double* c = constants + k * w.block;
    std::fill(c, c + w.block, t.constants[k]);
    w.cols[t.inputs + k] = c;
  }
  for (std::size_t s = 0; s < t.slots; ++s) w.cols[t.inputs + nc + s] = w.vals + s * w.block;
}

// m <= w.block points, input j of point p at in[j * stride + p].
void run_tape(const Tape& t, TapeWork& w, const double* in, std::size_t stride, double* out,
              std::size_t m) {
  using Op = Tape::Op;
  if (t.result < 0) {
    std::fill(out, out + m, kNaN);
    return;
  }
  for (std::size_t j = 0; j < t.inputs; ++j) w.cols[j] = in + j * stride;
  if (t.may_fail) std::fill(w.bad, w.bad + m, std::uint8_t{0});
  const double* const* cols = w.cols;
  const std::int32_t* const operands = t.operands.data();
  std::uint8_t* const bad = w.bad;
  for (const Tape::Ins& ins : t.code) {
    double* const o = w.vals + static_cast<std::size_t>(ins.dst) * w.block;
    const std::int32_t* ops = operands + ins.first;
    const double* const a = ins.count > 0 ? cols[ops[0]] : nullptr;
    switch (ins.op) {
      case Op::AddFromZero:
        for (std::size_t p = 0; p < m; ++p) o[p] = 0.0 + a[p];
        for (std::uint32_t k = 1; k < ins.count; ++k) {
          const double* const b = cols[ops[k]];
          for (std::size_t p = 0; p < m; ++p) o[p] += b[p];
        }
        break;
      case Op::AddFromFirst:
        for (std::size_t p = 0; p < m; ++p) o[p] = a[p];
        for (std::uint32_t k = 1; k < ins.count; ++k) {
          const double* const b = cols[ops[k]];
          for (std::size_t p = 0; p < m; ++p) o[p] += b[p];
        }
        break;
      case Op::MulFromOne:
        for (std::size_t p = 0; p < m; ++p) o[p] = 1.0 * a[p];
        break;
      case Op::MulFromFirst:
        for (std::size_t p = 0; p < m; ++p) o[p] = a[p];
        for (std::uint32_t k = 1; k < ins.count; ++k) {
          const double* const b = cols[ops[k]];
          for (std::size_t p = 0; p < m; ++p) o[p] *= b[p];
        }
        break;
      case Op::Square:
        for (std::size_t p = 0; p < m; ++p) o[p] = a[p] * a[p];
        break;
      case Op::Recip:
        for (std::size_t p = 0; p < m; ++p) o[p] = 1.0 / a[p];
        break;
      case Op::Sqrt:
        for (std::size_t p = 0; p < m; ++p)
          o[p] = a[p] == -HUGE_VAL ? HUGE_VAL : std::sqrt(a[p]) + 0.0;
        break;
      case Op::Powi:
        for (std::size_t p = 0; p < m; ++p) o[p] = vortanix_powi(a[p], ins.n);
        break;
      case Op::PowConst:
        for (std::size_t p = 0; p < m; ++p) o[p] = std::pow(a[p], ins.y);
        break;
      case Op::Pow: {
        const double* const b = cols[ops[1]];
        for (std::size_t p = 0; p < m; ++p) o[p] = vortanix_pow(a[p], b[p]);
        break;
      }
      case Op::Unary:
        // A point that already has no value calls nothing more.
        for (std::size_t p = 0; p < m; ++p) {
          std::optional<double> r;
          if (bad[p] == 0) r = ins.unary(a[p]);
          o[p] = r ? *r : kNaN;
          bad[p] |= static_cast<std::uint8_t>(!r);
        }
        break;
      case Op::Func:
        for (std::size_t p = 0; p < m; ++p) {
          std::optional<double> r;
          if (bad[p] == 0) {
            for (std::uint32_t k = 0; k < ins.count; ++k) w.args[k] = cols[ops[k]][p];
            r = ins.fn->eval_f64(std::span<const double>(w.args, ins.count));
          }
          o[p] = r ? *r : kNaN;
          bad[p] |= static_cast<std::uint8_t>(!r);
        }
        break;
    }
  }
  const double* const r = cols[t.result];
  if (t.may_fail) {
    for (std::size_t p = 0; p < m; ++p) out[p] = bad[p] != 0 ? kNaN : r[p];
  } else {
    std::copy(r, r + m, out);
  }
}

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
  n_inputs_ = inputs.size();
  tape_ = build_tape(nodes_, root_, n_inputs_);
}

InterpreterKernel::~InterpreterKernel() = default;
InterpreterKernel::InterpreterKernel(InterpreterKernel&&) noexcept = default;
InterpreterKernel& InterpreterKernel::operator=(InterpreterKernel&&) noexcept = default;

std::size_t InterpreterKernel::snapshot_size() const { return nodes_.size(); }

double InterpreterKernel::call(std::span<const double> point) const {
  if (tape_ == nullptr || point.size() < tape_->bound) return call_nodes(point);
  const Tape& t = *tape_;
  // One point on the stack when the tape is small, else on the heap.
  constexpr std::size_t kSmall = 128;
  const std::size_t cols = t.columns();
  if (cols <= kSmall && t.max_args <= kSmall) {
    const double* col[kSmall];
    double vals[kSmall];
    double consts[kSmall];
    double args[kSmall];
    std::uint8_t bad = 0;
    TapeWork w{col, vals, &bad, args, 1};
    bind_columns(t, w, consts);
    double out = 0.0;
    run_tape(t, w, point.data(), 1, &out, 1);
    return out;
  }
  double out = 0.0;
  call_many(point.data(), 1, &out, 1);
  return out;
}

void InterpreterKernel::call_many(const double* inputs, std::size_t stride, double* out,
                                  std::size_t n) const {
  if (n == 0) return;
  if (tape_ == nullptr) {
    std::vector<double> point(n_inputs_);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n_inputs_; ++j) point[j] = inputs[i + j * stride];
      out[i] = call_nodes(point);
    }
    return;
  }
  const Tape& t = *tape_;
  // Blocks of 64 points: each instruction's loop runs long enough to pay for
  // its dispatch, and a block's slots stay in the first-level cache.
  const std::size_t block = std::min<std::size_t>(n, 64);
  std::vector<const double*> col(t.columns());
  std::vector<double> vals(t.slots * block);
  std::vector<double> consts(t.constants.size() * block);
  std::vector<std::uint8_t> bad(block);
  std::vector<double> args(t.max_args);
  TapeWork w{col.data(), vals.data(), bad.data(), args.data(), block};
  bind_columns(t, w, consts.data());
  for (std::size_t lo = 0; lo < n; lo += block) {
    const std::size_t m = std::min(block, n - lo);
    run_tape(t, w, inputs + lo, stride, out + lo, m);
  }
}

// Every node is valued once, in post-order: nodes have no side effects, so
// valuing the branches a Piecewise does not take changes no result.
double InterpreterKernel::call_nodes(std::span<const double> point) const {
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
