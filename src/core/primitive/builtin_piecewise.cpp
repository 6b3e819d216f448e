// Piecewise-constant and complex-part functions, atan2, min and max.
#include <cmath>

#include "core/primitive/builtin.hpp"

namespace vortanix::primitive {
namespace {

// The step's derivative is a diracdelta node. kDiracDelta has no partial of its own, so
// differentiating a second time through the table yields nothing.
ExprId d_heaviside(ExprId u, const ExprPool& p) { return call(p, "diracdelta", u); }

std::optional<double> abs_value(double x) { return std::fabs(x); }
// Both comparisons are false for NaN and for either signed zero, so these share the last return.
std::optional<double> sign_value(double x) {
  if (x < 0) return -1.0;
  if (x > 0) return 1.0;
  return 0.0;  // zero and NaN
}
std::optional<double> heaviside_value(double x) {
  if (x > 0) return 1.0;
  if (x < 0) return 0.0;
  return 0.5;  // zero and NaN
}
std::optional<double> floor_value(double x) { return std::floor(x); }
std::optional<double> ceil_value(double x) { return std::ceil(x); }
// std::round sends halves away from zero whatever the rounding mode: 2.5 gives 3 and −2.5 gives
// −3.
std::optional<double> round_value(double x) { return std::round(x); }

// The null partial makes Unary refuse both forward and reverse differentiation; numeric evaluation
// still works.
constexpr UnarySpec kAbs{"abs", "|", "|", nullptr, false, abs_value};
constexpr UnarySpec kSign{"sign", "sign(", ")", nullptr, false, sign_value};
constexpr UnarySpec kHeaviside{"heaviside", "θ(", ")", d_heaviside, false, heaviside_value};
// Has neither partial nor evaluator, so it can be displayed, but eval_f64 returns nothing.
constexpr UnarySpec kDiracDelta{"diracdelta", "δ(", ")"};
constexpr UnarySpec kFloor{"floor", "floor(", ")", nullptr, false, floor_value};
constexpr UnarySpec kCeil{"ceil", "ceil(", ")", nullptr, false, ceil_value};
constexpr UnarySpec kRound{"round", "round(", ")", nullptr, false, round_value};
// This row and the next three supply only a name and display text. They are registered by
// add_complex_parts, not with the rows above.
constexpr UnarySpec kConjugate{"conjugate", "conjugate(", ")"};
constexpr UnarySpec kRe{"re", "re(", ")"};
constexpr UnarySpec kIm{"im", "im(", ")"};
constexpr UnarySpec kArg{"arg", "arg(", ")"};

// atan2(y, x): the angle of the point with ordinate y and abscissa x.
class Atan2 final : public PrimitiveFunction {
 public:
  std::string_view name() const override { return "atan2"; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return "atan2(" + arg_text(args, 0, pool) + ", " + arg_text(args, 1, pool) + ")";
  }
  std::optional<ExprId> chain_rule(std::span<const ExprId> args, std::span<const ExprId> d,
                                   const ExprPool& p) const override {
    // Needs exactly two arguments, but accepts more than two derivatives and uses the first two.
    if (args.size() != 2 || d.size() < 2) return std::nullopt;
    const ExprId y = args[0], x = args[1], dy = d[0], dx = d[1];
    // The numerator is x·dy − y·dx, with the minus carried on dx. For y = 1, x = 2, dy = 1, dx = 0
    // it is 2, and dividing by x² + y² = 5 gives 2/5.
    const ExprId num = add(p, {mul(p, {x, dy}), mul(p, {y, neg(p, dx)})});
    return mul(p, {num, recip(p, add(p, {square(p, x), square(p, y)}))});
  }
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, ExprId var,
                                     const ExprPool& pool) const override {
    if (args.size() != 2) return std::nullopt;
    const auto d = leading_derivatives(args, 2, var, pool);
    if (!d) return std::nullopt;
    return chain_rule(args, *d, pool);
  }
  std::optional<double> eval_f64(std::span<const double> v) const override {
    if (v.size() != 2) return std::nullopt;
    // Takes the ordinate first, as the primitive does, and uses both signs to pick the quadrant:
    // atan2(1, −1) is 3π/4, where atan(y/x) would give −π/4.
    return std::atan2(v[0], v[1]);
  }
};

// min and max: a NaN loses to a number; NaN only when both are.
template <bool Max>
class MinMax final : public PrimitiveFunction {
 public:
  std::string_view name() const override { return Max ? "max" : "min"; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    // The name is converted to std::string first because a string_view cannot be joined to a
    // literal with +.
    return std::string(name()) + "(" + arg_text(args, 0, pool) + ", " + arg_text(args, 1, pool) +
           ")";
  }
  std::optional<double> eval_f64(std::span<const double> v) const override {
    // Exactly two values are required; longer lists are refused, not folded.
    if (v.size() != 2) return std::nullopt;
    return Max ? std::fmax(v[0], v[1]) : std::fmin(v[0], v[1]);
  }
};

}  // namespace

// The table rows and the hand-written Atan2 go into the same list, with atan2 last in this family.
void add_piecewise(BuiltinList& out) {
  push<kAbs>(out), push<kSign>(out), push<kHeaviside>(out), push<kDiracDelta>(out);
  push<kFloor>(out), push<kCeil>(out), push<kRound>(out);
  out.push_back(std::make_unique<Atan2>());
}

// Kept apart from add_piecewise so that another family can be registered between the two.
// MinMax<false> is min, so min precedes max.
void add_complex_parts(BuiltinList& out) {
  out.push_back(std::make_unique<MinMax<false>>());
  out.push_back(std::make_unique<MinMax<true>>());
  push<kConjugate>(out), push<kRe>(out), push<kIm>(out), push<kArg>(out);
}

}  // namespace vortanix::primitive
