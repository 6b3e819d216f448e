// The elementary functions and their inverses, sin … erfc.
#include <cmath>

#include "core/primitive/builtin.hpp"
#include "core/primitive/special.hpp"

namespace vortanix::primitive {
namespace {

// 2/√π rounded to a double.
constexpr double kTwoOverSqrtPi = 1.1283791670955126;

// sqrt(1 − u²) and 1 − u², shared by the inverse sine family.
ExprId one_minus_square(ExprId u, const ExprPool& p) {
  // Builds only 1 − u². d_asin and d_acos put the sqrt around it themselves, and d_atanh uses it
  // bare.
  return add(p, {p.integer(1), neg(p, square(p, u))});
}

// Each d_ function gives the derivative with respect to u alone, without the factor for u's own
// derivative. Unary::chain_rule multiplies that factor in and diff_reverse multiplies by the seed,
// so including it here would count it twice.
ExprId d_sin(ExprId u, const ExprPool& p) { return call(p, "cos", u); }
ExprId d_cos(ExprId u, const ExprPool& p) { return mul(p, {p.integer(-1), call(p, "sin", u)}); }
ExprId d_exp(ExprId u, const ExprPool& p) { return call(p, "exp", u); }
ExprId d_log(ExprId u, const ExprPool& p) { return recip(p, u); }
ExprId d_sqrt(ExprId u, const ExprPool& p) {
  // The reciprocal covers the whole product 2·sqrt(u): at u = 9 the tree stands for 1/(2·3) = 1/6.
  return recip(p, mul(p, {p.integer(2), call(p, "sqrt", u)}));
}
ExprId d_tan(ExprId u, const ExprPool& p) {
  // Written as 1 + tan²(u) rather than 1/cos²(u), so the derivative brings in no function other
  // than tan itself.
  return add(p, {p.integer(1), square(p, call(p, "tan", u))});
}
ExprId d_sinh(ExprId u, const ExprPool& p) { return call(p, "cosh", u); }
ExprId d_cosh(ExprId u, const ExprPool& p) { return call(p, "sinh", u); }
ExprId d_tanh(ExprId u, const ExprPool& p) {
  // The sign is opposite to that in d_tan: 1 − tanh²(u), which is 1 at u = 0 and tends to 0 for
  // large |u|.
  return add(p, {p.integer(1), neg(p, square(p, call(p, "tanh", u)))});
}
ExprId d_asin(ExprId u, const ExprPool& p) {
  return recip(p, call(p, "sqrt", one_minus_square(u, p)));
}
ExprId d_acos(ExprId u, const ExprPool& p) {
  // The negative of d_asin, because asin(u) + acos(u) is constant.
  return mul(p, {p.integer(-1), recip(p, call(p, "sqrt", one_minus_square(u, p)))});
}
ExprId d_atan(ExprId u, const ExprPool& p) {
  return recip(p, add(p, {p.integer(1), square(p, u)}));
}
ExprId d_asinh(ExprId u, const ExprPool& p) {
  // Differs from d_acosh only in the sign of the 1: u² + 1 is positive for every real u, u² − 1
  // only where |u| > 1.
  return recip(p, call(p, "sqrt", add(p, {square(p, u), p.integer(1)})));
}
ExprId d_acosh(ExprId u, const ExprPool& p) {
  return recip(p, call(p, "sqrt", add(p, {square(p, u), p.integer(-1)})));
}
ExprId d_atanh(ExprId u, const ExprPool& p) { return recip(p, one_minus_square(u, p)); }
// exp(−u²), the factor d_erf and d_erfc share. The square is taken before the minus sign, so at u
// = 2 the exponent is −4.
ExprId gaussian(ExprId u, const ExprPool& p) {
  return call(p, "exp", mul(p, {p.integer(-1), square(p, u)}));
}
ExprId d_erf(ExprId u, const ExprPool& p) {
  // The coefficient is a rounded 53-bit Float, unlike the integer constants in the other
  // derivatives here, so the resulting expression is not exact.
  return mul(p, {constant(p, kTwoOverSqrtPi), gaussian(u, p)});
}
ExprId d_erfc(ExprId u, const ExprPool& p) {
  // erfc = 1 − erf, so only the sign of the coefficient changes.
  return mul(p, {constant(p, -kTwoOverSqrtPi), gaussian(u, p)});
}

// Adapts a plain double function to the signature of UnarySpec::f64. F is a template argument
// because the table holds bare function pointers, which cannot capture anything.
template <double (*F)(double)>
std::optional<double> lib(double x) {
  // The result is engaged even outside the function's real domain: sqrt of −1 comes back as a NaN
  // value, not as an empty optional.
  return F(x);
}
std::optional<double> atanh_value(double x) { return special::atanh_f64(x); }

// The c_ wrappers give each overloaded <cmath> function one plain double(double) address that lib
// can take as its template argument.
double c_sin(double x) { return std::sin(x); }
double c_cos(double x) { return std::cos(x); }
double c_exp(double x) { return std::exp(x); }
double c_log(double x) { return std::log(x); }
double c_sqrt(double x) { return std::sqrt(x); }
double c_tan(double x) { return std::tan(x); }
double c_sinh(double x) { return std::sinh(x); }
double c_cosh(double x) { return std::cosh(x); }
double c_tanh(double x) { return std::tanh(x); }
double c_asin(double x) { return std::asin(x); }
double c_acos(double x) { return std::acos(x); }
double c_atan(double x) { return std::atan(x); }
double c_asinh(double x) { return std::asinh(x); }
double c_acosh(double x) { return std::acosh(x); }
double c_erf(double x) { return std::erf(x); }
double c_erfc(double x) { return std::erfc(x); }

// Rows are positional: name, opening and closing text, partial, diff_exact, f64, f64_exact,
// simplify, lemma. With both exact flags false, Unary uses the first argument and ignores further
// ones.
constexpr UnarySpec kSin{"sin",      "sin(", ")",     d_sin,           false,
                         lib<c_sin>, false,  nullptr, "Real.sin_deriv"};
constexpr UnarySpec kCos{"cos",      "cos(", ")",     d_cos,           false,
                         lib<c_cos>, false,  nullptr, "Real.cos_deriv"};
constexpr UnarySpec kExp{"exp",      "exp(", ")",     d_exp,           false,
                         lib<c_exp>, false,  nullptr, "Real.exp_deriv"};
constexpr UnarySpec kLog{"log",      "log(", ")",     d_log,           false,
                         lib<c_log>, false,  nullptr, "Real.deriv_log"};
constexpr UnarySpec kSqrt{
    "sqrt", "sqrt(", ")", d_sqrt, false, lib<c_sqrt>, false, nullptr, "Real.hasDerivAt_sqrt"};
constexpr UnarySpec kTan{
    "tan", "tan(", ")", d_tan, false, lib<c_tan>, false, nullptr, "Real.hasDerivAt_tan"};
constexpr UnarySpec kSinh{"sinh",      "sinh(", ")",     d_sinh,           false,
                          lib<c_sinh>, false,   nullptr, "Real.deriv_sinh"};
constexpr UnarySpec kCosh{"cosh",      "cosh(", ")",     d_cosh,           false,
                          lib<c_cosh>, false,   nullptr, "Real.deriv_cosh"};
// tanh names the lemma of sinh's derivative: there is no tanh lemma name.
constexpr UnarySpec kTanh{
    "tanh", "tanh(", ")", d_tanh, false, lib<c_tanh>, false, nullptr, "Real.hasDerivAt_sinh"};
constexpr UnarySpec kAsin{
    "asin", "asin(", ")", d_asin, false, lib<c_asin>, false, nullptr, "Real.hasDerivAt_arcsin"};
// Rows that stop after the evaluator leave simplify null and the lemma empty, so lean_lemma()
// returns nothing for them.
constexpr UnarySpec kAcos{"acos", "acos(", ")", d_acos, false, lib<c_acos>};
constexpr UnarySpec kAtan{
    "atan", "atan(", ")", d_atan, false, lib<c_atan>, false, nullptr, "Real.hasDerivAt_arctan'"};
constexpr UnarySpec kAsinh{"asinh", "asinh(", ")", d_asinh, false, lib<c_asinh>};
constexpr UnarySpec kAcosh{"acosh", "acosh(", ")", d_acosh, false, lib<c_acosh>};
constexpr UnarySpec kAtanh{"atanh", "atanh(", ")", d_atanh, false, atanh_value};
constexpr UnarySpec kErf{"erf", "erf(", ")", d_erf, false, lib<c_erf>};
constexpr UnarySpec kErfc{"erfc", "erfc(", ")", d_erfc, false, lib<c_erfc>};

}  // namespace

// The comma operator runs the pushes from left to right, so the reading order here is the
// registration order.
void add_elementary(BuiltinList& out) {
  push<kSin>(out), push<kCos>(out), push<kExp>(out), push<kLog>(out), push<kSqrt>(out);
  push<kTan>(out), push<kSinh>(out), push<kCosh>(out), push<kTanh>(out);
  push<kAsin>(out), push<kAcos>(out), push<kAtan>(out);
  push<kAsinh>(out), push<kAcosh>(out), push<kAtanh>(out), push<kErf>(out), push<kErfc>(out);
}

}  // namespace vortanix::primitive
