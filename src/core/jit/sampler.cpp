/*
 * Computes the double value of an expression at one point in two ways that have to agree: a
 * recursive walk and a Tape that replays a flat list of operations. In the walk, eval consults the
 * memo, eval_node picks a helper by node kind, and the helpers call eval for their operands;
 * conditions go to eval_predicate, which returns to eval for both sides of a relation. A missing
 * value travels up as an empty optional, or as Unknown through conditions. The memo is keyed by
 * node alone, so it is valid for one set of bindings and must not be reused with another.
 */
#include "core/jit/sampler.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "core/eval/eval_const.hpp"
#include "core/eval/root_sum.hpp"
#include "core/jit/native.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"
#include "core/primitive/registry.hpp"

namespace vortanix::jit::sampler {
namespace {

using Value = std::optional<double>;

// Both operands need a value before the power is taken, so x^0 with x unbound has no value rather
// than 1. Tape::eval calls the same vortanix_pow, which keeps the two paths equal.
Value eval_pow(ExprId base_id, ExprId exp, const Bindings& b, const ExprPool& pool, Memo& memo) {
  const Value base = eval(base_id, b, pool, memo);
  if (!base) return std::nullopt;
  const Value exponent = eval(exp, b, pool, memo);
  if (!exponent) return std::nullopt;
  return vortanix_pow(*base, *exponent);
}

// Adds or multiplies strictly left to right from 0.0 or 1.0, which is also the result for no
// operands. The order matters because each step rounds: 1e16 + 1 - 1e16 gives 0 here, since 1e16 +
// 1 rounds back to 1e16, while 1e16 - 1e16 + 1 would give 1. A zero factor does not end the loop,
// so 0 times an unbound symbol has no value.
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

// Arguments are evaluated in order and the first one without a value ends the call. A function
// name the registry does not know also yields no value, not a fault.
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

// Takes the first branch whose condition is True. An Unknown condition ends the search, because a
// later branch or the default may only be used once the earlier conditions are known to be False.
// Just the chosen value is evaluated, so an unbound symbol in another branch does no harm.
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

// The root sum takes complex bindings, so each real value v becomes v + 0i. The memo is not passed
// on: its entries are real values for nodes of the surrounding walk.
Value eval_root_sum(view::RootSum r, const Bindings& b, const ExprPool& pool) {
  ComplexBindings cb;
  cb.reserve(b.size());
  for (const auto& [id, v] : b) cb.emplace(id, Complex(v, 0.0));
  return root_sum::eval_numeric(pool, r.poly, r.var, r.body, cb);
}

Value eval_node(ExprId e, const Bindings& b, const ExprPool& pool, Memo& memo) {
  return visit(
      pool, e,
      [&](const view::Symbol&) -> Value {
        // The lookup is by node id, so a binding has to use the id of this very Symbol node.
        const auto it = b.find(e);
        if (it == b.end()) return std::nullopt;
        return it->second;
      },
      // Integers convert truncating toward zero, as the arithmetic library does.
      [](const view::Integer& n) -> Value { return n.value.to_double(); },
      [](const view::Rational& q) -> Value { return rational_to_double(q.value); },
      [](const view::Float& f) -> Value { return f.value.to_double(MPFR_RNDN); },
      [&](const view::Add& a) { return fold<false>(a.terms, b, pool, memo); },
      [&](const view::Mul& m) { return fold<true>(m.factors, b, pool, memo); },
      [&](const view::Pow& p) { return eval_pow(p.base, p.exp, b, pool, memo); },
      [&](const view::Func& f) { return eval_func(f, b, pool, memo); },
      [&](const view::Piecewise& pw) { return eval_piecewise(pw, b, pool, memo); },
      [&](const view::Predicate&) -> Value {
        // A condition used as a number counts as 1.0 or 0.0; an undecided one has no value.
        switch (eval_predicate(e, b, pool, memo)) {
          case Truth3::True:
            return 1.0;
          case Truth3::False:
            return 0.0;
          case Truth3::Unknown:
            return std::nullopt;
        }
        return std::nullopt;
      },
      [&](const view::RootSum& r) { return eval_root_sum(r, b, pool); },
      [](const auto&) -> Value { return std::nullopt; });  // quantifiers, O
}

Truth3 from_bool(bool v) { return v ? Truth3::True : Truth3::False; }

// Compares two values with the plain double operators. If a side is NaN, the five named
// comparisons give False and the default gives True. The default reads every other kind as "not
// equal", and eval_predicate sends here whatever it does not handle itself, so a new PredicateKind
// needs its own case.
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

// The entry goes in after eval_node returns, because the recursion fills the same map. A missing
// value is not stored, so such a node is worked out again if it is asked for again.
std::optional<double> eval(ExprId expr, const Bindings& bindings, const ExprPool& pool,
                           Memo& memo) {
  if (const auto it = memo.find(expr); it != memo.end()) return it->second;
  const Value v = eval_node(expr, bindings, pool, memo);
  if (v) memo.emplace(expr, *v);
  return v;
}

Truth3 eval_predicate(ExprId expr, const Bindings& bindings, const ExprPool& pool, Memo& memo) {
  // Conditions that can be settled without bindings are answered first; the rest is decided from
  // the values at this point.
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
      // The first operand that is not True decides, so in this loop True, Unknown, False gives
      // Unknown and the third operand is not looked at. No operands give True.
      for (ExprId a : pv->args) {
        const Truth3 t = eval_predicate(a, bindings, pool, memo);
        if (t != Truth3::True) return t;
      }
      return Truth3::True;
    case PredicateKind::Or:
      // Mirror of And: the first operand that is not False decides, and no operands give False.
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

// The quotient of two converted integers is used when both fit a double. Otherwise infinity over
// infinity would be NaN, so MPFR divides the exact rational instead.
double rational_to_double(const BigRat& q) {
  const double num = q.num().to_double();
  const double den = q.den().to_double();
  if (std::isfinite(num) && std::isfinite(den)) return num / den;
  mpfr_t r;
  // 53 bits is the precision of a double, so mpfr_set_q does the rounding and mpfr_get_d then
  // changes nothing in the normal range.
  mpfr_init2(r, 53);
  mpfr_set_q(r, q.raw(), MPFR_RNDN);
  const double v = mpfr_get_d(r, MPFR_RNDN);
  mpfr_clear(r);
  return v;
}

// The 0.0 for other nodes looks like a real zero, so a caller has to know the node's kind
// beforehand.
double number_to_double(const ExprPool& pool, ExprId id) {
  return visit(
      pool, id, [](const view::Integer& n) { return n.value.to_double(); },
      [](const view::Rational& q) { return rational_to_double(q.value); },
      [](const view::Float& f) { return f.value.to_double(MPFR_RNDN); },
      [](const auto&) { return 0.0; });
}

// Lists the nodes in post-order, each distinct node once. For x + sin(x), ops_ holds x at 0, sin
// at 1 and the sum at 2, and args_ holds 0, 0, 1: sin has first 0 and count 1, the sum first 1 and
// count 2.
std::optional<Tape> Tape::build(ExprId expr, const ExprPool& pool) {
  Tape t;
  // Each node's place in ops_: a node is listed when its operands are.
  walk::Memo<std::uint32_t> index;
  struct Unlisted {};  // a node the tape has no code for
  using Listed = std::expected<void, Unlisted>;
  // Add and Mul operands, [base, exponent] of Pow, the arguments of Func;
  // a root sum evaluates its parts itself.
  const auto expand = [&pool](ExprId e, std::vector<ExprId>& kids) -> Listed {
    const auto take = [&kids](std::span<const ExprId> ops) -> Listed {
      kids.insert(kids.end(), ops.begin(), ops.end());
      return {};
    };
    const auto leaf = [](const auto&) -> Listed { return {}; };
    return visit(
        pool, e, [&](const view::Symbol& s) { return leaf(s); },
        [&](const view::Integer& n) { return leaf(n); },
        [&](const view::Rational& q) { return leaf(q); },
        [&](const view::Float& f) { return leaf(f); },
        [&](const view::Add& a) { return take(a.terms); },
        [&](const view::Mul& m) { return take(m.factors); },
        [&](const view::Pow& p) { return take(std::array{p.base, p.exp}); },
        [&](const view::Func& f) { return take(f.args); },
        [&](const view::RootSum& r) { return leaf(r); },
        [](const auto&) -> Listed { return std::unexpected(Unlisted{}); });
  };
  const auto list = [&](ExprId e) {
    Op op{};
    // Must be read before the operands are appended, as it marks where this node's run in args_
    // begins.
    op.first = static_cast<std::uint32_t>(t.args_.size());
    const auto operands = [&](Code code, std::span<const ExprId> ids) {
      op.code = code;
      op.count = static_cast<std::uint32_t>(ids.size());
      // The operands' places are already in index because they are listed before their node.
      for (ExprId c : ids) t.args_.push_back(index.at(c));
    };
    const auto number = [&op](double v) {
      op.code = Code::Number;
      op.number = v;
    };
    visit(
        pool, e,
        [&](const view::Symbol&) {
          op.code = Code::Symbol;
          op.symbol = e;
        },
        [&](const view::Integer& n) { number(n.value.to_double()); },
        [&](const view::Rational& q) { number(rational_to_double(q.value)); },
        [&](const view::Float& f) { number(f.value.to_double(MPFR_RNDN)); },
        [&](const view::Add& a) { operands(Code::Add, a.terms); },
        [&](const view::Mul& m) { operands(Code::Mul, m.factors); },
        [&](const view::Pow& p) { operands(Code::Pow, std::array{p.base, p.exp}); },
        [&](const view::Func& f) {
          operands(Code::Func, f.args);
          // The pointer may be null for an unknown function; the node is still listed and
          // Tape::eval leaves it without a value, as the walk does.
          op.fn = plain_default_registry().get(f.head.name());
        },
        [&](const view::RootSum& rs) {
          op.code = Code::RootSum;
          op.symbol = e;
          // Preparing needs the polynomial and its variable but no bindings, so it is done once
          // here instead of at each point.
          if (auto r = root_sum::PreparedRoots::prepare(pool, rs.poly, rs.var)) {
            // The shared pointer keeps the prepared roots at a fixed address, so the raw pointer
            // in the Op stays valid when roots_ grows and when the Tape is moved or copied.
            t.roots_.push_back(std::make_shared<const root_sum::PreparedRoots>(std::move(*r)));
            op.roots = t.roots_.back().get();
          }
        },
        [](const auto&) { internal_fault("sampler tape: unexpected node kind"); });
    t.ops_.push_back(op);
    return static_cast<std::uint32_t>(t.ops_.size() - 1);
  };
  if (!walk::post_order(expr, index, [] {}, expand, list)) return std::nullopt;
  // Only the address is kept: the pool has to outlive the Tape, which reads it again for root
  // sums.
  t.pool_ = &pool;
  return t;
}

// One forward pass with a slot in v for each entry of ops_; operands sit at lower positions, so
// their slots are settled before they are read. A missing value does not end the pass: its slot
// stays empty, and so do those of the nodes that depend on it, up to the root.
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
    switch (op.code) {
      case Code::Symbol: {
        const auto it = bindings.find(op.symbol);
        if (it != bindings.end()) v[i] = it->second;
        break;
      }
      case Code::Number:
        v[i] = op.number;
        break;
      case Code::Add:
      case Code::Mul: {
        if (!all_known()) break;
        // The same order of operations as the recursive walk.
        const bool product = op.code == Code::Mul;
        double acc = product ? 1.0 : 0.0;
        for (std::uint32_t k : in) acc = product ? acc * *v[k] : acc + *v[k];
        v[i] = acc;
        break;
      }
      case Code::Pow:
        if (all_known()) v[i] = vortanix_pow(*v[in[0]], *v[in[1]]);
        break;
      case Code::Func: {
        if (!all_known() || op.fn == nullptr) break;
        // The buffer is shared by all calls in the pass, so it is emptied before each one.
        call_args.clear();
        for (std::uint32_t k : in) call_args.push_back(*v[k]);
        v[i] = op.fn->eval_f64(call_args);
        break;
      }
      case Code::RootSum: {
        if (op.roots == nullptr) break;
        // The complex bindings the walk builds for a root sum.
        ComplexBindings cb;
        cb.reserve(bindings.size());
        for (const auto& [id, value] : bindings) cb.emplace(id, Complex(value, 0.0));
        // The view is fetched from the pool again for the variable and body; op.symbol holds the
        // root sum's own node here.
        const auto rs = *pool_->root_sum_view(op.symbol);
        v[i] = op.roots->eval(*pool_, rs.var, rs.body, cb);
        break;
      }
    }
  }
  // Post-order puts the root last, so its slot holds the result.
  return v.back();
}

// Starts from an empty memo, since values kept from other bindings would be wrong here.
std::optional<double> eval_at(ExprId expr, const Bindings& bindings, const ExprPool& pool) {
  Memo memo;
  return eval(expr, bindings, pool, memo);
}

std::expected<double, SampleError> eval_checked(ExprId expr, const Bindings& bindings,
                                                const ExprPool& pool) {
  const Value v = eval_at(expr, bindings, pool);
  if (!v) return std::unexpected(SampleError::Unsupported);
  // Written as a negated <= so that NaN, for which every ordered comparison is false, is rejected
  // together with both infinities.
  if (!(std::fabs(*v) <= std::numeric_limits<double>::max()))
    return std::unexpected(SampleError::NonFinite);
  return *v;
}

}  // namespace vortanix::jit::sampler
