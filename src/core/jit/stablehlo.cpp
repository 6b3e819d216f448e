// A walk of the DAG: each distinct node is lowered once and its SSA value
// named, so a subterm shared by many parents is computed once (an
// e <- e*e + x chain stays linear in its node count). No constant is folded.
#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/jit/emit.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"

namespace vortanix::jit {
namespace {

// Ends each emitted operation: every value in the module is a scalar f64 tensor.
constexpr const char* kTy = " : tensor<f64>";

// Turns nodes into lines of text. names_ starts with the inputs and gains an entry per lowered
// node; lines_ grows in an order where operands come before their use. A failure is only recorded
// and the walk goes on with placeholder names, so lines() means something only if failed() is
// false after the last call to node.
class Emitter {
 public:
  Emitter(const ExprPool& pool, std::unordered_map<ExprId, std::string> names)
      : pool_(pool), names_(std::move(names)) {}

  bool failed() const { return failure_.has_value(); }
  const std::vector<std::string>& lines() const { return lines_; }

  std::string node(ExprId id) {
    // Because names are checked first, an input is never lowered, even when it is a compound
    // expression. A symbol that is not an input reaches lower, which has no case for it, and
    // fails.
    if (const auto it = names_.find(id); it != names_.end()) return it->second;
    if (++lowered_ % walk::kPollEvery == 0) budget::poll();
    std::string v = lower(id);
    // Stored after lower returns, since lowering the operands adds to the same map.
    names_.emplace(id, v);
    return v;
  }

 private:
  std::string lower(ExprId id) {
    // Rationals and floats share the sampler's conversion. Integers do not, because that one
    // truncates toward zero: 2^54 + 3 would become 2^54, although 2^54 + 4 is the nearest double.
    const auto number = [&](const auto&) { return constant(sampler::number_to_double(pool_, id)); };
    return visit(
        pool_, id,
        [&](const view::Integer& n) { return constant(BigRat(n.value).nearest_double()); },
        [&](const view::Rational& q) { return number(q); },
        [&](const view::Float& f) { return number(f); },
        [&](const view::Add& a) { return fold(a.terms, false); },
        [&](const view::Mul& m) { return fold(m.factors, true); },
        [&](const view::Pow& p) { return power(p.base, p.exp); },
        [&](const view::Func& f) { return func(f); },
        [&](const auto&) {
          failure_ = "unsupported expression node";
          return fresh();
        });
  }

  // Numbers follow the order of the calls, not of the lines; a name may be taken before the lines
  // that lead to its definition.
  std::string fresh() { return fmt::format("%v{}", counter_++); }
  void emit(std::string line) { lines_.push_back(std::move(line)); }

  std::string constant(double x) {
    // A number beyond the double range arrives here as an infinity and fails the whole lowering.
    if (!std::isfinite(x)) {
      failure_ = fmt::format("non-finite constant: {}", x);
      return fresh();
    }
    // The shortest round-trip spelling, as in C text, but never non-finite.
    std::string n = fresh();
    emit(fmt::format("{} = stablehlo.constant dense<{}>{}", n, c_number(x), kTy));
    return n;
  }

  // Chains the operands left to right with no starting 0 or 1: a + b + c gives "%v0 = add a, b"
  // and then "%v1 = add %v0, c". A single operand yields its own name and no line. All operands
  // are lowered before the chain begins, so their lines come first.
  std::string fold(std::span<const ExprId> ops, bool mul) {
    if (ops.empty()) {
      failure_ = "unsupported expression node";
      return fresh();
    }
    std::vector<std::string> names;
    for (ExprId op : ops) names.push_back(node(op));
    std::string acc = names[0];
    for (std::size_t i = 1; i < names.size(); ++i) {
      std::string n = fresh();
      emit(fmt::format("{} = stablehlo.{} {}, {}{}", n, mul ? "multiply" : "add", acc, names[i],
                       kTy));
      acc = std::move(n);
    }
    return acc;
  }

  // Exponents -1, 0 and 2 become 1/b, the constant 1.0 and b*b, without a line for the exponent;
  // others, 1 and 3 included, go through stablehlo.power. fits_i64 has to be asked before to_i64,
  // as the exponent may be of any size.
  std::string power(ExprId base, ExprId exp) {
    if (const BigInt* k = pool_.integer_view(exp); k != nullptr && k->fits_i64()) {
      const std::int64_t v = k->to_i64();
      if (v == -1 || v == 0 || v == 2) {
        // The base is lowered for exponent 0 too, so a base that cannot be lowered fails the
        // module even there.
        const std::string b = node(base);
        if (v == 0) return constant(1.0);
        std::string n;
        if (v == -1) {
          const std::string one = constant(1.0);
          n = fresh();
          emit(fmt::format("{} = stablehlo.divide {}, {}{}", n, one, b, kTy));
        } else {
          n = fresh();
          emit(fmt::format("{} = stablehlo.multiply {}, {}{}", n, b, b, kTy));
        }
        return n;
      }
    }
    const std::string b = node(base);
    const std::string e = node(exp);
    std::string n = fresh();
    emit(fmt::format("{} = stablehlo.power {}, {}{}", n, b, e, kTy));
    return n;
  }

  // The result name is taken after the arguments are lowered but before any helper value. tan of
  // %arg0 thus emits %v1 (sine) and %v2 (cosine), then defines %v0 as %v1 / %v2.
  std::string func(view::Func f) {
    std::vector<std::string> args;
    for (ExprId a : f.args) args.push_back(node(a));
    const std::string_view name = f.head.name();
    std::string r = fresh();
    if (args.empty()) {
      failure_ = "unsupported expression node";
      return r;
    }
    const std::string& a = args[0];
    static constexpr std::pair<std::string_view, std::string_view> kUnary[] = {
        {"sin", "sine"}, {"cos", "cosine"}, {"exp", "exponential"}, {"log", "log"},
        {"abs", "abs"},  {"sqrt", "sqrt"},  {"tanh", "tanh"}};
    for (auto [from, op] : kUnary) {
      if (name == from) {
        emit(fmt::format("{} = stablehlo.{} {}{}", r, op, a, kTy));
        return r;
      }
    }
    if (name == "tan") {
      const std::string s = fresh(), c = fresh();
      emit(fmt::format("{} = stablehlo.sine {}{}", s, a, kTy));
      emit(fmt::format("{} = stablehlo.cosine {}{}", c, a, kTy));
      emit(fmt::format("{} = stablehlo.divide {}, {}{}", r, s, c, kTy));
      return r;
    }
    // Built from exponentials as (e^a - e^-a)/2 for sinh and (e^a + e^-a)/2 for cosh. The constant
    // 2.0 has to be emitted before the division that uses it.
    if (name == "sinh" || name == "cosh") {
      const std::string p = fresh(), m = fresh(), q = fresh(), d = fresh();
      emit(fmt::format("{} = stablehlo.exponential {}{}", p, a, kTy));
      emit(fmt::format("{} = stablehlo.negate {}{}", m, a, kTy));
      emit(fmt::format("{} = stablehlo.exponential {}{}", q, m, kTy));
      emit(fmt::format("{} = stablehlo.{} {}, {}{}", d, name == "sinh" ? "subtract" : "add", p, q,
                       kTy));
      const std::string k = constant(2.0);
      emit(fmt::format("{} = stablehlo.divide {}, {}{}", r, d, k, kTy));
      return r;
    }
    failure_ = fmt::format("unsupported function: {}", name);
    return fresh();
  }

  const ExprPool& pool_;
  std::unordered_map<ExprId, std::string> names_;
  std::vector<std::string> lines_;
  unsigned counter_ = 0;
  std::size_t lowered_ = 0;
  std::optional<std::string> failure_;
};

}  // namespace

// Returns an empty string if any node could not be lowered.
std::string to_stablehlo(const ExprPool& pool, ExprId expr, std::span<const ExprId> inputs,
                         std::string_view fn_name) {
  std::unordered_map<ExprId, std::string> names;
  std::vector<std::string> args;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // If an input is listed twice, the later position wins, while the signature still has one
    // parameter for each position.
    names.insert_or_assign(inputs[i], fmt::format("%arg{}", i));
    args.push_back(fmt::format("%arg{}: tensor<f64>", i));
  }
  Emitter em(pool, std::move(names));
  const std::string root = em.node(expr);
  // Asked only after node has walked the whole expression, since failures are found on the way.
  if (em.failed()) return "";
  return fmt::format(
      "module {{\n  func.func @{}({}) -> tensor<f64> {{\n    {}\n    return {} : tensor<f64>\n  "
      "}}\n}}",
      fn_name, fmt::join(args, ", "), fmt::join(em.lines(), "\n    "), root);
}

}  // namespace vortanix::jit
