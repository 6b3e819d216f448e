// The special functions: gamma, lambert_w, digamma, the Bessel functions J₀
// and J₁, the exponential-type integrals, the Fresnel integrals, dilog and
// trigamma.
#include <cmath>

#include "core/primitive/builtin.hpp"
#include "core/primitive/expint.hpp"
#include "core/primitive/fresnel.hpp"
#include "core/primitive/special.hpp"

namespace vortanix::primitive {
namespace {

// Γ′(u) = Γ(u)·ψ(u). Like the other d_ functions here, it receives no variable and so gives the
// derivative in u alone; the factor for u's own derivative is not included.
ExprId d_gamma(ExprId u, const ExprPool& p) {
  return mul(p, {call(p, "gamma", u), call(p, "digamma", u)});
}
// W′(u) = W/(u·(1 + W)), which follows from differentiating W·e^W = u. The node w is built once
// and used in both places.
ExprId d_lambert_w(ExprId u, const ExprPool& p) {
  const ExprId w = call(p, "lambert_w", u);
  return mul(p, {w, recip(p, mul(p, {u, add(p, {p.integer(1), w})}))});
}
ExprId d_digamma(ExprId u, const ExprPool& p) { return call(p, "trigamma", u); }
// Trigamma is polygamma of order 1, so its derivative has order 2, which has no shorter name here
// and stays a polygamma.
ExprId d_trigamma(ExprId u, const ExprPool& p) { return p.func("polygamma", {p.integer(2), u}); }
ExprId d_bessel_j0(ExprId u, const ExprPool& p) {
  return mul(p, {p.integer(-1), call(p, "bessel_j1", u)});
}
// J₁′(u) = J₀(u) − J₁(u)/u.
ExprId d_bessel_j1(ExprId u, const ExprPool& p) {
  return add(p, {call(p, "bessel_j0", u), neg(p, mul(p, {call(p, "bessel_j1", u), recip(p, u)}))});
}
ExprId d_li(ExprId u, const ExprPool& p) { return recip(p, call(p, "log", u)); }
ExprId d_fresnels(ExprId u, const ExprPool& p) { return fresnel::diff(u, p, "sin"); }
ExprId d_fresnelc(ExprId u, const ExprPool& p) { return fresnel::diff(u, p, "cos"); }
ExprId d_dilog(ExprId u, const ExprPool& p) { return polylog::dilog_diff(u, p); }

std::optional<double> gamma_value(double x) { return special::gamma_f64(x); }
std::optional<double> j0_value(double x) { return special::bessel_j_f64(0, x); }
std::optional<double> j1_value(double x) { return special::bessel_j_f64(1, x); }
// expint::si_f64 returns a plain double, and a pointer to such a function does not convert to the
// optional-returning pointer in ExpIntSpec; hence this wrapper and the one for Shi. A NaN argument
// therefore comes back as a NaN value, not as nothing.
std::optional<double> si_value(double x) { return expint::si_f64(x); }
std::optional<double> shi_value(double x) { return expint::shi_f64(x); }
// li(x) = Ei(log x). Zero is answered first because its logarithm is −∞, which the continued
// fraction behind Ei cannot take. The pole at x = 1 yields −∞ as a value, while negative and NaN
// inputs yield nothing.
std::optional<double> li_value(double x) {
  if (std::isnan(x) || x < 0) return std::nullopt;
  if (x == 0) return 0.0;
  if (x == 1) return -HUGE_VAL;
  return expint::ei_f64(std::log(x));
}
// fresnel_f64 computes the pair (S, C) together; this takes the first half and fresnelc_value the
// second, so asking for both runs the kernel twice.
std::optional<double> fresnels_value(double x) {
  const auto r = fresnel::fresnel_f64(x);
  if (!r) return std::nullopt;
  return r->first;
}
std::optional<double> fresnelc_value(double x) {
  const auto r = fresnel::fresnel_f64(x);
  if (!r) return std::nullopt;
  return r->second;
}

constexpr UnarySpec kGamma{"gamma", "Γ(",        ")",   d_gamma,
                           true,    gamma_value, false, special::simplify_gamma};
constexpr UnarySpec kLambertW{"lambert_w", "W(",
                              ")",         d_lambert_w,
                              false,       special::lambert_w_f64,
                              true,        special::simplify_lambert_w};
constexpr UnarySpec kDigamma{
    "digamma", "ψ(", ")", d_digamma, true, special::digamma_f64, true, special::simplify_digamma};
// Rows that stop after the seventh entry, as this one does, leave the simplifier at the default of
// UnarySpec.
constexpr UnarySpec kBesselJ0{"bessel_j0", "J₀(", ")", d_bessel_j0, false, j0_value, true};
constexpr UnarySpec kBesselJ1{"bessel_j1", "J₁(", ")", d_bessel_j1, false, j1_value, true};
constexpr UnarySpec kLi{"li", "li(", ")", d_li, false, li_value, true};
constexpr UnarySpec kFresnelS{"fresnels", "S(", ")", d_fresnels, true, fresnels_value, true};
constexpr UnarySpec kFresnelC{"fresnelc", "C(", ")", d_fresnelc, true, fresnelc_value, true};
constexpr UnarySpec kDilog{
    "dilog", "Li₂(", ")", d_dilog, true, polylog::dilog_f64, true, special::simplify_dilog};
constexpr UnarySpec kTrigamma{"trigamma", "ψ₁(", ")", d_trigamma, true, special::trigamma_f64, true};

// polygamma(m, x) = ψ⁽ᵐ⁾(x) for an order m that is a non-negative integer:
// d/dx is polygamma(m + 1, x), so every derivative of gamma, digamma and
// trigamma is one more polygamma. The order is not a variable.
class Polygamma final : public PrimitiveFunction {
 public:
  std::string_view name() const override { return "polygamma"; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return "polygamma(" + arg_text(args, 0, pool) + ", " + arg_text(args, 1, pool) + ")";
  }
  // Orders 0 and 1 have names of their own, digamma and trigamma; from order 2 on the application
  // stays as it is.
  std::optional<ExprId> simplify(std::span<const ExprId> args,
                                 const ExprPool& pool) const override {
    const auto m = order(args, pool);
    if (!m || *m > 1) return std::nullopt;
    return call(pool, *m == 0 ? "digamma" : "trigamma", args[1]);
  }
  // The formula holds only for a constant order, so d[0] must be the Integer node 0. With args (2,
  // x²) and d = (0, 2x) the result is polygamma(3, x²)·2x.
  std::optional<ExprId> chain_rule(std::span<const ExprId> args, std::span<const ExprId> d,
                                   const ExprPool& pool) const override {
    const auto m = order(args, pool);
    if (!m || d.size() < 2 || !is_zero(d[0], pool)) return std::nullopt;
    return pool.mul({next(*m, args[1], pool), d[1]});
  }
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, ExprId var,
                                     const ExprPool& pool) const override {
    // Checked before differentiating, so that an unusable order costs no work on the arguments;
    // chain_rule then reads the order again for its own use.
    if (!order(args, pool)) return std::nullopt;
    const auto d = leading_derivatives(args, 2, var, pool);
    if (!d) return std::nullopt;
    return chain_rule(args, *d, pool);
  }
  std::optional<double> eval_f64(std::span<const double> v) const override {
    if (v.size() != 2) return std::nullopt;
    // The order arrives as a double here, so the limits in order() do not apply and polygamma_f64
    // decides what it accepts.
    return special::polygamma_f64(v[0], v[1]);
  }

 private:
  // The order as a machine integer, or nothing unless there are exactly two arguments and the
  // first is an Integer literal from 0 to 2^20 = 1048576. The fits_i64 test must precede to_i64,
  // and the cap keeps m + 1 in next() far from overflow.
  static std::optional<std::int64_t> order(std::span<const ExprId> args, const ExprPool& pool) {
    if (args.size() != 2) return std::nullopt;
    const BigInt* m = pool.integer_view(args[0]);
    if (m == nullptr || m->sign() < 0 || !m->fits_i64() || m->to_i64() > (1 << 20))
      return std::nullopt;
    return m->to_i64();
  }
  // A test on the node's form, not its value: an expression that merely equals zero, or a Float
  // zero, does not pass.
  static bool is_zero(ExprId id, const ExprPool& pool) {
    const BigInt* v = pool.integer_view(id);
    return v != nullptr && v->is_zero();
  }
  static ExprId next(std::int64_t m, ExprId u, const ExprPool& pool) {
    return pool.func("polygamma", {pool.integer_i64(m + 1), u});
  }
};

// Ei, Si, Ci, Shi, Chi: f(u)/u with f the integrand's function.
struct ExpIntSpec {
  // Serves as registry key, as display text and as the name given to ball::eval_function, so
  // changing it affects all three.
  std::string_view name;
  // The f of the derivative f(u)/u, as a function name: "sin" for Si, since Si′(u) = sin(u)/u.
  std::string_view inner;
  std::optional<double> (*f64)(double);
};
constexpr ExpIntSpec kEi{"Ei", "exp", expint::ei_f64};
constexpr ExpIntSpec kSi{"Si", "sin", si_value};
constexpr ExpIntSpec kCi{"Ci", "cos", expint::ci_f64};
constexpr ExpIntSpec kShi{"Shi", "sinh", shi_value};
constexpr ExpIntSpec kChi{"Chi", "cosh", expint::chi_f64};

// The spec is a template argument by reference, which requires an object with static storage. Each
// spec thus yields its own class, and the objects carry no data members.
template <const ExpIntSpec& S>
class ExpInt final : public PrimitiveFunction {
 public:
  std::string_view name() const override { return S.name; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return std::string(S.name) + "(" + arg_text(args, 0, pool) + ")";
  }
  // For Si(x²) with d[0] = 2x this builds sin(x²)·(x²)⁻¹·2x. Only the first argument and its
  // derivative are read.
  std::optional<ExprId> chain_rule(std::span<const ExprId> args, std::span<const ExprId> d,
                                   const ExprPool& p) const override {
    if (args.empty() || d.empty()) return std::nullopt;
    return p.mul({call(p, S.inner, args[0]), recip(p, args[0]), d[0]});
  }
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, ExprId var,
                                     const ExprPool& pool) const override {
    // This guard has to stay: expint::derivative_expr raises a fault on an empty argument list,
    // whereas this interface answers nothing. diff_reverse needs it for the same reason.
    if (args.empty()) return std::nullopt;
    return expint::derivative_expr(args, var, pool, S.inner);
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId seed,
                                                  const ExprPool& pool) const override {
    if (args.empty()) return std::nullopt;
    return expint::diff_f_over_u(args, seed, pool, S.inner);
  }
  std::optional<double> eval_f64(std::span<const double> v) const override {
    if (v.size() != 1) return std::nullopt;
    return S.f64(v[0]);
  }
  std::optional<ArbBall> eval_ball(std::span<const ArbBall> balls) const override {
    return ball::eval_function(S.name, balls);
  }
};

// The list takes ownership of the new object.
template <const ExpIntSpec& S>
void push_expint(BuiltinList& out) {
  out.push_back(std::make_unique<ExpInt<S>>());
}

}  // namespace

// The comma operator runs the pushes from left to right, so the entries land in out in the order
// written.
void add_special_first(BuiltinList& out) {
  push<kGamma>(out), push<kLambertW>(out), push<kDigamma>(out);
  push<kBesselJ0>(out), push<kBesselJ1>(out);
}

// Appends to the same kind of list as add_special_first. Li sits between Ei and Si although it
// comes from a UnarySpec, because its derivative 1/log(u) does not have the f(u)/u shape of
// ExpInt.
void add_special_last(BuiltinList& out) {
  push_expint<kEi>(out);
  push<kLi>(out);
  push_expint<kSi>(out), push_expint<kCi>(out), push_expint<kShi>(out), push_expint<kChi>(out);
  push<kFresnelS>(out), push<kFresnelC>(out), push<kDilog>(out), push<kTrigamma>(out);
  out.push_back(std::make_unique<Polygamma>());
}

}  // namespace vortanix::primitive
