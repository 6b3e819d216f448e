#include "core/jit/sampler.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/eval/eval_const.hpp"
#include "core/eval/root_sum.hpp"
#include "core/jit/native.hpp"
#include "core/kernel/fault.hpp"
#include "core/primitive/registry.hpp"

namespace vortanix::jit::sampler {
namespace {

using Value = std::optional<double>;

Value eval_pow(ExprId base_id, ExprId exp, const Bindings& b, const ExprPool& pool, Memo& memo) {
  const Value base = eval(base_id, b, pool, memo);
  if (!base) return std::nullopt;
  const Value exponent = eval(exp, b, pool, memo);
  if (!exponent) return std::nullopt;
  return vortanix_pow(*base, *exponent);
}

template <bool Product>
Value fold(std::span<const ExprId> ops, const Bindings& b, const ExprPool& pool, Memo& memo) {
  double acc = Product ? 1.0 : 0.0;
  for (ExprId op : ops) {
    const Value v = eval(op, b, pool, memo);
    if (!v) return std::nullopt;
    acc = Product ? acc * *v : acc + *v;
  }
  return acc;
}

Value eval_func(view::Func f, const Bindings& b, const ExprPool& pool, Memo& memo) {
  std::vector<double> args;
  args.reserve(f.args.size());
  for (ExprId a : f.args) {
    const Value v = eval(a, b, pool, memo);
    if (!v) return std::nullopt;
    args.push_back(*v);
  }
  // Only the numeric implementation is needed: the plain registry skips the
  // one-time capability probe of every primitive.
  const PrimitiveFunction* fn = plain_default_registry().get(f.head.name());
  if (fn == nullptr) return std::nullopt;
  return fn->eval_f64(args);
}

Value eval_piecewise(view::Piecewise pw, const Bindings& b, const ExprPool& pool, Memo& memo) {
  for (const auto& [cond, value] : pw.branches) {
    switch (eval_predicate(cond, b, pool, memo)) {
      case Truth3::False:
        continue;
      case Truth3::Unknown:
        return std::nullopt;
      case Truth3::True:
        return eval(value, b, pool, memo);
    }
  }
  return eval(pw.default_value, b, pool, memo);
}

Value eval_root_sum(view::RootSum r, const Bindings& b, const ExprPool& pool) {
  ComplexBindings cb;
  cb.reserve(b.size());
  for (const auto& [id, v] : b) cb.emplace(id, Complex(v, 0.0));
  return root_sum::eval_numeric(pool, r.poly, r.var, r.body, cb);
}

Value eval_node(ExprId e, const Bindings& b, const ExprPool& pool, Memo& memo) {
  switch (pool.kind(e)) {
    case NodeKind::Symbol: {
      const auto it = b.find(e);
      if (it == b.end()) return std::nullopt;
      return it->second;
    }
    // Integers convert truncating toward zero, as the arithmetic library does.
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Float:
      return number_to_double(pool, e);
    case NodeKind::Add:
      return fold<false>(*pool.as_add(e), b, pool, memo);
    case NodeKind::Mul:
      return fold<true>(*pool.as_mul(e), b, pool, memo);
    case NodeKind::Pow: {
      const auto [base, exp] = *pool.as_pow(e);
      return eval_pow(base, exp, b, pool, memo);
    }
    case NodeKind::Func:
      return eval_func(*pool.func_view(e), b, pool, memo);
    case NodeKind::Piecewise:
      return eval_piecewise(*pool.piecewise_view(e), b, pool, memo);
    case NodeKind::Predicate:
      switch (eval_predicate(e, b, pool, memo)) {
        case Truth3::True:
          return 1.0;
        case Truth3::False:
          return 0.0;
        case Truth3::Unknown:
          return std::nullopt;
      }
      return std::nullopt;
    case NodeKind::RootSum:
      return eval_root_sum(*pool.root_sum_view(e), b, pool);
    case NodeKind::Forall:
    case NodeKind::Exists:
    case NodeKind::BigO:
      break;
  }
  return std::nullopt;
}

Truth3 from_bool(bool v) { return v ? Truth3::True : Truth3::False; }

Truth3 relation(PredicateKind kind, std::span<const ExprId> args, const Bindings& b,
                const ExprPool& pool, Memo& memo) {
  if (args.size() < 2) internal_fault("sampler: relation with fewer than two arguments");
  const Value x = eval(args[0], b, pool, memo);
  if (!x) return Truth3::Unknown;
  const Value y = eval(args[1], b, pool, memo);
  if (!y) return Truth3::Unknown;
  switch (kind) {
    case PredicateKind::Lt:
      return from_bool(*x < *y);
    case PredicateKind::Le:
      return from_bool(*x <= *y);
    case PredicateKind::Gt:
      return from_bool(*x > *y);
    case PredicateKind::Ge:
      return from_bool(*x >= *y);
    case PredicateKind::Eq:
      return from_bool(*x == *y);
    default:
      return from_bool(*x != *y);
  }
}

}  // namespace

std::string_view message(SampleError e) {
  if (e == SampleError::Unsupported)
    return "expression could not be evaluated (unbound variable or unsupported node)";
  return "expression is undefined at this point (substitution produced a non-finite result, "
         "e.g. division by zero); this is not the same as a removable-singularity limit — call "
         "cancel() first if that's what you want";
}

std::optional<double> eval(ExprId expr, const Bindings& bindings, const ExprPool& pool,
                           Memo& memo) {
  if (const auto it = memo.find(expr); it != memo.end()) return it->second;
  const Value v = eval_node(expr, bindings, pool, memo);
  if (v) memo.emplace(expr, *v);
  return v;
}

Truth3 eval_predicate(ExprId expr, const Bindings& bindings, const ExprPool& pool, Memo& memo) {
  const Truth literal = eval_const::eval_predicate_node(pool, expr);
  if (literal == Truth::True) return Truth3::True;
  if (literal == Truth::False) return Truth3::False;
  const auto pv = pool.predicate_view(expr);
  if (!pv) return Truth3::Unknown;
  switch (pv->kind) {
    case PredicateKind::True:
      return Truth3::True;
    case PredicateKind::False:
      return Truth3::False;
    case PredicateKind::And:
      for (ExprId a : pv->args) {
        const Truth3 t = eval_predicate(a, bindings, pool, memo);
        if (t != Truth3::True) return t;
      }
      return Truth3::True;
    case PredicateKind::Or:
      for (ExprId a : pv->args) {
        const Truth3 t = eval_predicate(a, bindings, pool, memo);
        if (t != Truth3::False) return t;
      }
      return Truth3::False;
    case PredicateKind::Not: {
      if (pv->args.empty()) internal_fault("sampler: Not without an argument");
      const Truth3 t = eval_predicate(pv->args[0], bindings, pool, memo);
      if (t == Truth3::Unknown) return t;
      return t == Truth3::True ? Truth3::False : Truth3::True;
    }
    default:
      return relation(pv->kind, pv->args, bindings, pool, memo);
  }
}

double rational_to_double(const BigRat& q) {
  const double num = q.num().to_double();
  const double den = q.den().to_double();
  if (std::isfinite(num) && std::isfinite(den)) return num / den;
  mpfr_t r;
  mpfr_init2(r, 53);
  mpfr_set_q(r, q.raw(), MPFR_RNDN);
  const double v = mpfr_get_d(r, MPFR_RNDN);
  mpfr_clear(r);
  return v;
}

double number_to_double(const ExprPool& pool, ExprId id) {
  switch (pool.kind(id)) {
    case NodeKind::Integer:
      return pool.integer_view(id)->to_double();
    case NodeKind::Rational:
      return rational_to_double(*pool.rational_view(id));
    case NodeKind::Float:
      return pool.float_view(id)->to_double(MPFR_RNDN);
    default:
      return 0.0;
  }
}

std::optional<Tape> Tape::build(ExprId expr, const ExprPool& pool) {
  Tape t;
  std::unordered_map<ExprId, std::uint32_t> index;
  // (node, operands pushed): a node is listed when its operands are.
  std::vector<std::pair<ExprId, bool>> stack{{expr, false}};
  while (!stack.empty()) {
    const auto [e, expanded] = stack.back();
    if (index.contains(e)) {
      stack.pop_back();
      continue;
    }
    const NodeKind kind = pool.kind(e);
    switch (kind) {
      case NodeKind::Symbol:
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float:
      case NodeKind::Add:
      case NodeKind::Mul:
      case NodeKind::Pow:
      case NodeKind::Func:
      case NodeKind::RootSum:
        break;
      default:
        return std::nullopt;
    }
    // Add and Mul operands, [base, exponent] of Pow, the arguments of Func;
    // a root sum evaluates its parts itself.
    const IdList operands = kind == NodeKind::RootSum ? IdList{} : pool.operands(e);
    if (!expanded && !operands.empty()) {
      stack.back().second = true;
      for (std::size_t k = operands.size(); k-- > 0;)
        if (!index.contains(operands[k])) stack.emplace_back(operands[k], false);
      continue;
    }
    stack.pop_back();
    Op op{kind};
    op.first = static_cast<std::uint32_t>(t.args_.size());
    op.count = static_cast<std::uint32_t>(operands.size());
    for (ExprId c : operands) t.args_.push_back(index.at(c));
    if (kind == NodeKind::Symbol) op.symbol = e;
    if (kind == NodeKind::Integer || kind == NodeKind::Rational || kind == NodeKind::Float)
      op.number = number_to_double(pool, e);
    if (kind == NodeKind::RootSum) {
      const auto rs = *pool.root_sum_view(e);
      op.symbol = e;
      if (auto r = root_sum::PreparedRoots::prepare(pool, rs.poly, rs.var)) {
        t.roots_.push_back(std::make_shared<const root_sum::PreparedRoots>(std::move(*r)));
        op.roots = t.roots_.back().get();
      }
    }
    if (kind == NodeKind::Func)
      op.fn = plain_default_registry().get(pool.func_view(e)->head.name());
    index.emplace(e, static_cast<std::uint32_t>(t.ops_.size()));
    t.ops_.push_back(op);
  }
  t.pool_ = &pool;
  return t;
}

std::optional<double> Tape::eval(const Bindings& bindings) const {
  std::vector<Value> v(ops_.size());
  std::vector<double> call_args;
  for (std::size_t i = 0; i < ops_.size(); ++i) {
    const Op& op = ops_[i];
    const std::span<const std::uint32_t> in(args_.data() + op.first, op.count);
    // An operand without a value leaves the node without one.
    auto all_known = [&] {
      return std::ranges::all_of(in, [&](std::uint32_t k) { return v[k].has_value(); });
    };
    switch (op.kind) {
      case NodeKind::Symbol: {
        const auto it = bindings.find(op.symbol);
        if (it != bindings.end()) v[i] = it->second;
        break;
      }
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float:
        v[i] = op.number;
        break;
      case NodeKind::Add:
      case NodeKind::Mul: {
        if (!all_known()) break;
        // The same order of operations as the recursive walk.
        const bool product = op.kind == NodeKind::Mul;
        double acc = product ? 1.0 : 0.0;
        for (std::uint32_t k : in) acc = product ? acc * *v[k] : acc + *v[k];
        v[i] = acc;
        break;
      }
      case NodeKind::Pow:
        if (all_known()) v[i] = vortanix_pow(*v[in[0]], *v[in[1]]);
        break;
      case NodeKind::Func: {
        if (!all_known() || op.fn == nullptr) break;
        call_args.clear();
        for (std::uint32_t k : in) call_args.push_back(*v[k]);
        v[i] = op.fn->eval_f64(call_args);
        break;
      }
      case NodeKind::RootSum: {
        if (op.roots == nullptr) break;
        // The complex bindings the walk builds for a root sum.
        ComplexBindings cb;
        cb.reserve(bindings.size());
        for (const auto& [id, value] : bindings) cb.emplace(id, Complex(value, 0.0));
        const auto rs = *pool_->root_sum_view(op.symbol);
        v[i] = op.roots->eval(*pool_, rs.var, rs.body, cb);
        break;
      }
      default:
        internal_fault("sampler tape: unexpected node kind");
    }
  }
  return v.back();
}

std::optional<double> eval_at(ExprId expr, const Bindings& bindings, const ExprPool& pool) {
  Memo memo;
  return eval(expr, bindings, pool, memo);
}

std::expected<double, SampleError> eval_checked(ExprId expr, const Bindings& bindings,
                                                const ExprPool& pool) {
  const Value v = eval_at(expr, bindings, pool);
  if (!v) return std::unexpected(SampleError::Unsupported);
  if (!(std::fabs(*v) <= std::numeric_limits<double>::max()))
    return std::unexpected(SampleError::NonFinite);
  return *v;
}

}  // namespace vortanix::jit::sampler
