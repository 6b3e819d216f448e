/*
 * Evaluates an expression to a rectangle in the complex plane, one real ball for each part. A
 * recursive evaluator walks the expression, remembers each node's result and combines the parts
 * with the complex operations defined above it. These treat a value whose imaginary part is
 * exactly zero as real and hand it to the real ball functions, so most of them branch on that
 * first. A missing result means that no enclosure was found, for instance across a branch cut, and
 * it passes up to the root.
 */
#include "core/validated/complex_interval_eval.hpp"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/kernel/visit.hpp"

namespace vortanix::interval_eval {
namespace {

using CBall = ComplexBall;
using Opt = std::optional<CBall>;

// Integer powers past this are left to the real evaluation (or to nothing):
// each squaring doubles the work and widens the rectangle.
constexpr std::uint64_t kMaxPower = std::uint64_t{1} << 20;

// An exactly real value keeps an exactly zero imaginary part, so that the
// branch cuts can tell a negative real from a ball straddling the cut.
bool exact_zero(const ArbBall& b) { return b.is_exact() && b.mid().is_zero(); }
bool is_real(const CBall& z) { return exact_zero(z.im); }
// The whole ball must lie above zero. A ball touching or crossing zero is neither positive nor
// negative, so callers need a third branch for it.
bool positive(const ArbBall& b) { return b.is_finite() && b.lo().sign() > 0; }
bool negative(const ArbBall& b) { return b.is_finite() && b.hi().sign() < 0; }

CBall real(ArbBall b) {
  const std::uint32_t p = b.prec();
  return {std::move(b), ArbBall::zero(p)};
}
Opt real(std::optional<ArbBall> b) {
  if (!b) return std::nullopt;
  return real(std::move(*b));
}

CBall add(const CBall& a, const CBall& b) {
  return {ArbBall::add(a.re, b.re), ArbBall::add(a.im, b.im)};
}

// Multiplying the parts separately avoids the cross terms of the full product, and a real operand
// on both sides keeps its exactly zero imaginary part.
CBall mul_real(const ArbBall& r, const CBall& z) {
  if (is_real(z)) return real(ArbBall::mul(r, z.re));
  return {ArbBall::mul(r, z.re), ArbBall::mul(r, z.im)};
}

CBall mul(const CBall& a, const CBall& b) {
  if (is_real(a)) return mul_real(a.re, b);
  if (is_real(b)) return mul_real(b.re, a);
  return {ArbBall::sub(ArbBall::mul(a.re, b.re), ArbBall::mul(a.im, b.im)),
          ArbBall::add(ArbBall::mul(a.re, b.im), ArbBall::mul(a.im, b.re))};
}

// |z|², with each part squared as a whole (tighter than z·conj(z)).
std::optional<ArbBall> norm2(const CBall& z) {
  auto a = ball::powi(z.re, 2), b = ball::powi(z.im, 2);
  if (!a || !b) return std::nullopt;
  return ArbBall::add(*a, *b);
}

// Uses conj(z)/|z|² off the real axis. The division can fail, and the failure is passed on.
Opt inv(const CBall& z) {
  const ArbBall one = ArbBall::from_f64(1.0, z.re.prec());
  if (is_real(z)) return real(ArbBall::div(one, z.re));
  const auto d = norm2(z);
  if (!d) return std::nullopt;
  auto re = ArbBall::div(z.re, *d), im = ArbBall::div(z.im.neg(), *d);
  if (!re || !im) return std::nullopt;
  return CBall{std::move(*re), std::move(*im)};
}

Opt powi(const CBall& z, std::int64_t n) {
  if (is_real(z)) return real(ball::powi(z.re, n));
  // Negating in unsigned arithmetic is defined even for the smallest 64-bit value, whose magnitude
  // 2^63 does not fit the signed type.
  const std::uint64_t m = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  if (m > kMaxPower) return std::nullopt;
  CBall acc = real(ArbBall::from_f64(1.0, z.re.prec()));
  CBall sq = z;
  // Binary powering: for n = 5 (binary 101) acc takes z, sq moves on to z² and z⁴, and acc becomes
  // z·z⁴. The test k > 1 skips a last squaring that nothing would use.
  for (std::uint64_t k = m; k != 0; k >>= 1) {
    if ((k & 1) != 0) acc = mul(acc, sq);
    if (k > 1) sq = mul(sq, sq);
  }
  // A negative power is inverted once at the end, so the loop only deals with positive exponents.
  // For n = 0 the loop does not run and the result is 1.
  return n < 0 ? inv(acc) : Opt(std::move(acc));
}

std::optional<ArbBall> abs(const CBall& z) {
  if (is_real(z)) return ball::abs(z.re);
  const auto d = norm2(z);
  if (!d) return std::nullopt;
  return ball::sqrt(*d);
}

// The principal argument, away from the cut along the negative reals (an
// exactly real negative value has argument π).
std::optional<ArbBall> arg(const CBall& z) {
  const std::uint32_t p = z.re.prec();
  if (positive(z.re) && is_real(z)) return ArbBall::zero(p);
  if (negative(z.re) && is_real(z)) return ArbBall::pi(p);
  // In the right half plane atan(im/re) is the argument itself. It stays valid when the imaginary
  // part straddles zero, since the cut lies on the other side.
  if (positive(z.re)) {
    auto q = ArbBall::div(z.im, z.re);
    return q ? ball::atan(*q) : std::nullopt;
  }
  // Here the real part may be negative or contain zero, so the sign of the imaginary part must be
  // known; otherwise the rectangle could cross the cut or contain the origin.
  if (!positive(z.im) && !negative(z.im)) return std::nullopt;
  auto q = ArbBall::div(z.re, z.im);
  if (!q) return std::nullopt;
  auto t = ball::atan(*q);
  if (!t) return std::nullopt;
  const auto half_pi = ArbBall::div(ArbBall::pi(p), ArbBall::from_f64(2.0, p));
  if (!half_pi) return std::nullopt;
  // Dividing by the imaginary part keeps the denominator away from zero. For −1 + i, atan(−1) =
  // −π/4 gives π/2 + π/4 = 3π/4; for −1 − i, atan(1) = π/4 gives −π/2 − π/4 = −3π/4.
  return positive(z.im) ? ArbBall::sub(*half_pi, *t) : ArbBall::sub(half_pi->neg(), *t);
}

Opt log(const CBall& z) {
  if (is_real(z) && positive(z.re)) return real(ball::log(z.re));
  // log z = ln|z| + i·arg z. An exactly real negative value comes this way too, so log(−1) has the
  // imaginary part π; a real ball that contains zero fails in arg.
  auto r = abs(z);
  auto a = arg(z);
  if (!r || !a) return std::nullopt;
  auto l = ball::log(*r);
  if (!l) return std::nullopt;
  return CBall{std::move(*l), std::move(*a)};
}

Opt exp(const CBall& z) {
  auto e = ball::exp(z.re);
  if (!e) return std::nullopt;
  if (is_real(z)) return real(std::move(*e));
  auto c = ball::cos(z.im), s = ball::sin(z.im);
  if (!c || !s) return std::nullopt;
  return CBall{ArbBall::mul(*e, *c), ArbBall::mul(*e, *s)};
}

// sin(a + bi) = sin a cosh b + i cos a sinh b; cos(a + bi) = cos a cosh b − i sin a sinh b.
Opt sin_cos(const CBall& z, bool sine) {
  auto s = ball::sin(z.re), c = ball::cos(z.re);
  auto ch = ball::cosh(z.im), sh = ball::sinh(z.im);
  if (!s || !c || !ch || !sh) return std::nullopt;
  if (sine) return CBall{ArbBall::mul(*s, *ch), ArbBall::mul(*c, *sh)};
  return CBall{ArbBall::mul(*c, *ch), ArbBall::mul(*s, *sh).neg()};
}

// The principal square root: the real part never negative. Off the real
// axis from the half of the plane where no cancellation occurs.
Opt sqrt(const CBall& z) {
  const std::uint32_t p = z.re.prec();
  if (is_real(z)) {
    // An exactly real negative value has a purely imaginary root, so its real part is set to an
    // exact zero.
    if (negative(z.re)) {
      auto s = ball::sqrt(z.re.neg());
      if (!s) return std::nullopt;
      return CBall{ArbBall::zero(p), std::move(*s)};
    }
    return real(ball::sqrt(z.re));
  }
  const auto r = abs(z);
  if (!r) return std::nullopt;
  const ArbBall two = ArbBall::from_f64(2.0, p);
  if (positive(z.re)) {
    // Adding |z| and a positive real part loses no digits. For 3 + 4i, |z| = 5, h = 4 and s = 2,
    // and the imaginary part is 4/(2·2) = 1, giving 2 + i.
    const auto h = ArbBall::div(ArbBall::add(*r, z.re), two);
    auto s = h ? ball::sqrt(*h) : std::nullopt;
    auto im = s ? ArbBall::div(z.im, ArbBall::mul(two, *s)) : std::nullopt;
    if (!im) return std::nullopt;
    return CBall{std::move(*s), std::move(*im)};
  }
  if (!positive(z.im) && !negative(z.im)) return std::nullopt;
  // With the real part not known to be positive, the difference is the stable choice. For −3 + 4i,
  // h = (5 + 3)/2 = 4 and t = 2, so the root is 1 + 2i. The sign of the imaginary part goes to t,
  // which keeps the real part from turning negative.
  const auto h = ArbBall::div(ArbBall::sub(*r, z.re), two);
  auto t = h ? ball::sqrt(*h) : std::nullopt;
  if (!t) return std::nullopt;
  const ArbBall abs_im = positive(z.im) ? z.im : z.im.neg();
  auto re = ArbBall::div(abs_im, ArbBall::mul(two, *t));
  if (!re) return std::nullopt;
  return CBall{std::move(*re), positive(z.im) ? std::move(*t) : t->neg()};
}

bool is_one_half(const BigRat& q) { return q == BigRat(BigInt(1), BigInt(2)); }

// Holds references to the context and the pool, so both must outlive it. The remembered values
// depend on the symbol bindings of that one context.
class Evaluator {
 public:
  Evaluator(const Context& ctx, const ExprPool& pool) : ctx_(ctx), pool_(pool) {}

  // Shared subexpressions are evaluated once: the closed forms of roots reuse
  // their radicals many times over.
  Opt eval(ExprId e) {
    // Failures are remembered as well, so a shared node without an enclosure is not tried again.
    if (const auto it = memo_.find(e); it != memo_.end()) return it->second;
    Opt v = eval_node(e);
    memo_.emplace(e, v);
    return v;
  }

 private:
  Opt eval_node(ExprId e) {
    const std::uint32_t p = ctx_.prec();
    return visit(
        pool_, e,
        [&](const view::Symbol&) -> Opt {
          // A binding in the context takes precedence over the imaginary unit. A symbol that is
          // neither has no value, and the whole evaluation fails with it.
          if (const ArbBall* b = ctx_.lookup(e)) return real(*b);
          if (pool_.is_imaginary_unit(e)) return CBall{ArbBall::zero(p), ArbBall::from_f64(1.0, p)};
          return std::nullopt;
        },
        [&](const view::Integer& n) -> Opt { return real(ArbBall::from_integer(n.value, p)); },
        [&](const view::Rational& q) -> Opt { return real(ArbBall::from_rational(q.value, p)); },
        [&](const view::Float& f) -> Opt { return real(ArbBall::from_float(f.value, p)); },
        [&](const view::Add& a) { return fold(a.terms, real(ArbBall::zero(p)), add); },
        [&](const view::Mul& m) { return fold(m.factors, real(ArbBall::from_f64(1.0, p)), mul); },
        [&](const view::Pow& pw) { return eval_pow(pw.base, pw.exp); },
        [&](const view::Func& f) { return eval_func(f); },
        [](const auto&) -> Opt { return std::nullopt; });
  }

  template <class Step>
  Opt fold(std::span<const ExprId> ops, CBall acc, Step step) {
    // One operand without an enclosure makes the whole sum or product fail, even next to a factor
    // of zero.
    for (ExprId op : ops) {
      auto b = eval(op);
      if (!b) return std::nullopt;
      acc = step(acc, *b);
    }
    return acc;
  }

  Opt eval_pow(ExprId base_id, ExprId exp_id) {
    auto base = eval(base_id);
    if (!base) return std::nullopt;
    // Integer exponents are handled before the general rule because repeated multiplication needs
    // no logarithm and so works across the branch cut.
    if (const BigInt* n = pool_.integer_view(exp_id))
      return n->fits_i64() ? powi(*base, n->to_i64()) : std::nullopt;
    if (const BigRat* q = pool_.rational_view(exp_id); q != nullptr && is_one_half(*q))
      return sqrt(*base);
    auto exponent = eval(exp_id);
    if (!exponent) return std::nullopt;
    // A positive real base with a real exponent stays on the real line, so the result keeps its
    // exactly zero imaginary part.
    if (is_real(*base) && is_real(*exponent) && positive(base->re))
      return real(ball::pow(base->re, exponent->re));
    // z^w = exp(w·log z) on the principal branch.
    auto l = log(*base);
    if (!l) return std::nullopt;
    return exp(mul(*exponent, *l));
  }

  Opt eval_func(const view::Func& f) {
    if (f.args.size() != 1) return eval_real_func(f);
    auto a = eval(f.args[0]);
    if (!a) return std::nullopt;
    const std::string_view n = f.head.name();
    if (n == "sqrt") return sqrt(*a);
    if (n == "exp") return exp(*a);
    if (n == "log" || n == "ln") return log(*a);
    if (n == "sin" && !is_real(*a)) return sin_cos(*a, true);
    if (n == "cos" && !is_real(*a)) return sin_cos(*a, false);
    if (n == "re") return real(a->re);
    if (n == "im") return real(a->im);
    if (n == "conjugate") return CBall{a->re, a->im.neg()};
    if (n == "abs") return real(abs(*a));
    if (n == "arg") return real(arg(*a));
    // The heads above accept complex arguments. Past this point only the real ball functions are
    // left, which also covers sin and cos of a real value.
    if (!is_real(*a)) return std::nullopt;
    const ArbBall args[] = {a->re};
    return real(ball::eval_function(f.head, args));
  }

  Opt eval_real_func(const view::Func& f) {
    if (f.args.empty()) return std::nullopt;
    std::vector<ArbBall> args;
    args.reserve(f.args.size());
    for (ExprId arg_id : f.args) {
      auto b = eval(arg_id);
      // There is no complex rule for several arguments, so a single non-real one makes the call
      // fail.
      if (!b || !is_real(*b)) return std::nullopt;
      args.push_back(std::move(b->re));
    }
    return real(ball::eval_function(f.head, args));
  }

  const Context& ctx_;
  const ExprPool& pool_;
  std::unordered_map<ExprId, Opt> memo_;
};

}  // namespace

std::optional<ComplexBall> eval_complex(const Context& ctx, ExprId expr, const ExprPool& pool) {
  // The evaluator recurses once for each level of nesting, so the depth has to be checked before
  // it starts.
  if (!pool.check_depth(expr)) return std::nullopt;
  return Evaluator(ctx, pool).eval(expr);
}

}  // namespace vortanix::interval_eval
