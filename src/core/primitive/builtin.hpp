#pragma once
// What the built-in primitives share (internal to core/primitive): node
// builders, the one-argument primitive template, and the per-family lists.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/kernel/display.hpp"
#include "core/primitive/arg_derivative.hpp"
#include "core/primitive/primitive.hpp"

namespace vortanix::primitive {

using BuiltinList = std::vector<std::unique_ptr<PrimitiveFunction>>;

// Each family appends its primitives in registration order.
void add_elementary(BuiltinList& out);     // sin … erfc
void add_elliptic(BuiltinList& out);       // EllipticK … EllipticPi
void add_piecewise(BuiltinList& out);      // abs … atan2
void add_special_first(BuiltinList& out);  // gamma … bessel_j1
void add_complex_parts(BuiltinList& out);  // min, max, conjugate, re, im, arg
void add_special_last(BuiltinList& out);   // Ei … trigamma

// Node builders: Mul[...] and Add[...] of exactly the operands given.
inline ExprId mul(const ExprPool& p, std::vector<ExprId> f) { return p.mul(std::move(f)); }
inline ExprId add(const ExprPool& p, std::vector<ExprId> t) { return p.add(std::move(t)); }
inline ExprId call(const ExprPool& p, std::string_view name, ExprId u) { return p.func(name, {u}); }
inline ExprId recip(const ExprPool& p, ExprId x) { return p.pow(x, p.integer(-1)); }
inline ExprId square(const ExprPool& p, ExprId x) { return p.pow(x, p.integer(2)); }
inline ExprId neg(const ExprPool& p, ExprId x) { return p.mul({p.integer(-1), x}); }
// A 53-bit Float constant.
inline ExprId constant(const ExprPool& p, double v) { return p.float_(v, 53); }

inline std::string arg_text(std::span<const ExprId> args, std::size_t i, const ExprPool& pool) {
  return i < args.size() ? plain_text(pool, args[i]) : std::string();
}

// Derivatives of the leading `count` arguments through the differentiation
// entry; nothing when one fails.
std::optional<std::vector<ExprId>> leading_derivatives(std::span<const ExprId> args,
                                                       std::size_t count, ExprId var,
                                                       const ExprPool& pool);

// A one-argument built-in, described by a table row. Each row is its own
// class (the template's argument), holding no data.
struct UnarySpec {
  std::string_view name;
  std::string_view open;  // display: open, the argument, close
  std::string_view close;
  // The derivative of the function at u; null when it has none.
  ExprId (*partial)(ExprId u, const ExprPool& pool) = nullptr;
  bool diff_exact = false;  // differentiation needs exactly one argument
  std::optional<double> (*f64)(double x) = nullptr;
  bool f64_exact = false;  // evaluation needs exactly one value
  std::optional<ExprId> (*simplify)(ExprId u, const ExprPool& pool) = nullptr;
  std::string_view lemma = {};
};

template <const UnarySpec& S>
class Unary final : public PrimitiveFunction {
 public:
  std::string_view name() const override { return S.name; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return std::string(S.open) + arg_text(args, 0, pool) + std::string(S.close);
  }
  std::optional<ExprId> simplify(std::span<const ExprId> args,
                                 const ExprPool& pool) const override {
    if (S.simplify == nullptr || args.empty()) return std::nullopt;
    return S.simplify(args[0], pool);
  }
  std::optional<ExprId> chain_rule(std::span<const ExprId> args, std::span<const ExprId> d,
                                   const ExprPool& pool) const override {
    if (!differentiates(args) || d.empty()) return std::nullopt;
    return pool.mul({S.partial(args[0], pool), d[0]});
  }
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, ExprId var,
                                     const ExprPool& pool) const override {
    if (!differentiates(args)) return std::nullopt;
    const auto d = leading_derivatives(args, 1, var, pool);
    if (!d) return std::nullopt;
    return chain_rule(args, *d, pool);
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId seed,
                                                  const ExprPool& pool) const override {
    if (!differentiates(args)) return std::nullopt;
    return std::vector<ExprId>{pool.mul({seed, S.partial(args[0], pool)})};
  }
  std::optional<double> eval_f64(std::span<const double> v) const override {
    if (S.f64 == nullptr || v.empty() || (S.f64_exact && v.size() != 1)) return std::nullopt;
    return S.f64(v[0]);
  }
  UnaryF64 unary_f64() const override { return S.f64; }
  // The validated kernel of the same name, when there is one.
  std::optional<ArbBall> eval_ball(std::span<const ArbBall> balls) const override {
    return ball::eval_function(S.name, balls);
  }
  std::optional<std::string_view> lean_lemma() const override {
    if (S.lemma.empty()) return std::nullopt;
    return S.lemma;
  }

 private:
  static bool differentiates(std::span<const ExprId> args) {
    return S.partial != nullptr && !args.empty() && (!S.diff_exact || args.size() == 1);
  }
};

template <const UnarySpec& S>
void push(BuiltinList& out) {
  out.push_back(std::make_unique<Unary<S>>());
}

}  // namespace vortanix::primitive
