// Enclosures at point boxes by plain ball arithmetic. At a point the Taylor
// model of any order degenerates to its constant term, which the rules build
// from the same ball kernels and ball operations plus padding and remainder
// bounds; one ball evaluation gives that enclosure, no wider, at a fraction
// of the cost. Every function and power must meet an exact argument (a
// kernel's Lipschitz bound on a rounded argument can be cruder than a
// rule's derivative) strictly inside its rule's domain, so anything a rule
// would refuse, or might bound more tightly, still reaches the rule.
#include <array>
#include <string_view>

#include "core/kernel/visit.hpp"
#include "core/validated/bounds/bounds.hpp"

namespace vortanix::bounds {
namespace {

using Kernel = std::optional<ArbBall> (*)(const ArbBall&);

// Which end of the argument the Taylor rule checks, against what bound.
enum class Reach : std::uint8_t { Everywhere, LoAbove, HiBelow };

struct PointRow {
  std::string_view name;
  Kernel kernel;
  Reach domain;
  double bound;  // strict: lo > bound, resp. hi < bound
};

std::optional<ArbBall> j0(const ArbBall& x) { return ball::bessel_j(x, 0); }
std::optional<ArbBall> j1(const ArbBall& x) { return ball::bessel_j(x, 1); }

// The functions whose Taylor rule accepts every argument in the given open
// domain. The Lambert W bound sits a little inside -1/e, the dilogarithm's
// inside 1, where the rules' own margins leave nothing to doubt.
constexpr std::array kPointRows{
    PointRow{"exp", ball::exp, Reach::Everywhere, 0},
    PointRow{"ln", ball::log, Reach::LoAbove, 0},
    PointRow{"log", ball::log, Reach::LoAbove, 0},
    PointRow{"sqrt", ball::sqrt, Reach::LoAbove, 0},
    PointRow{"sin", ball::sin, Reach::Everywhere, 0},
    PointRow{"cos", ball::cos, Reach::Everywhere, 0},
    PointRow{"sinh", ball::sinh, Reach::Everywhere, 0},
    PointRow{"cosh", ball::cosh, Reach::Everywhere, 0},
    PointRow{"tanh", ball::tanh, Reach::Everywhere, 0},
    PointRow{"atan", ball::atan, Reach::Everywhere, 0},
    PointRow{"asinh", ball::asinh, Reach::Everywhere, 0},
    PointRow{"erf", ball::erf, Reach::Everywhere, 0},
    PointRow{"erfc", ball::erfc, Reach::Everywhere, 0},
    PointRow{"bessel_j0", j0, Reach::Everywhere, 0},
    PointRow{"bessel_j1", j1, Reach::Everywhere, 0},
    PointRow{"gamma", ball::gamma, Reach::LoAbove, 0},
    PointRow{"digamma", ball::digamma, Reach::LoAbove, 0},
    PointRow{"trigamma", ball::trigamma, Reach::LoAbove, 0},
    PointRow{"lambert_w", ball::lambert_w, Reach::LoAbove, -0.3678794},
    PointRow{"dilog", ball::dilog, Reach::HiBelow, 0.999},
};

// Deeper expressions go to the models, whose builder guards its own depth.
constexpr int kMaxDepth = 64;
// Shared subexpressions are evaluated again each time they are met: past
// this many nodes the model's memo is the cheaper way.
constexpr int kMaxNodes = 512;

struct PointEval {
  const ExprPool& pool;
  const Box& box;
  std::span<const ArbBall> values;
  std::uint32_t prec;
  int nodes = 0;

  bool in_domain(const PointRow& row, const ArbBall& x) const {
    switch (row.domain) {
      case Reach::Everywhere:
        return true;
      case Reach::LoAbove: {
        const BigFloat lo = x.lo();
        return mpfr_cmp_d(lo.inner(), row.bound) > 0;
      }
      case Reach::HiBelow: {
        const BigFloat hi = x.hi();
        return mpfr_cmp_d(hi.inner(), row.bound) < 0;
      }
    }
    return false;
  }

  std::optional<ArbBall> func(view::Func f, int depth) {
    if (f.args.size() != 1) return std::nullopt;
    const std::string_view name = f.head.name();
    for (const PointRow& row : kPointRows) {
      if (row.name != name) continue;
      auto x = eval(f.args[0], depth + 1);
      if (!x || !x->is_exact() || !x->is_finite() || !in_domain(row, *x)) return std::nullopt;
      return row.kernel(*x);
    }
    return std::nullopt;
  }

  std::optional<ArbBall> power(ExprId base_id, ExprId exp, int depth) {
    const BigInt* n = pool.integer_view(exp);
    if (n == nullptr || !n->fits_i64()) return std::nullopt;
    auto base = eval(base_id, depth + 1);
    if (!base || !base->is_exact() || !base->is_finite()) return std::nullopt;
    // The models take |n| < 2^32; a negative power wants a divisor clear of 0.
    constexpr std::int64_t kLimit = std::int64_t{1} << 32;
    const std::int64_t k = n->to_i64();
    if (k <= -kLimit || k >= kLimit || (k < 0 && base->contains_zero())) return std::nullopt;
    return ball::powi(*base, k);
  }

  std::optional<ArbBall> eval(ExprId e, int depth) {
    if (depth > kMaxDepth || ++nodes > kMaxNodes) return std::nullopt;
    using Ball = std::optional<ArbBall>;
    return visit(
        pool, e,
        [&](const view::Symbol&) -> Ball {
          for (std::size_t i = 0; i < box.size(); ++i)
            if (box[i].symbol == e) return values[i];
          return std::nullopt;
        },
        [&](const view::Integer& n) -> Ball { return ArbBall::from_integer(n.value, prec); },
        [&](const view::Rational& q) -> Ball { return ArbBall::from_rational(q.value, prec); },
        [&](const view::Float& f) -> Ball { return ArbBall::from_float(f.value, prec); },
        [&](const view::Add& a) -> Ball {
          ArbBall acc = ArbBall::zero(prec);
          for (ExprId t : a.terms) {
            auto b = eval(t, depth + 1);
            if (!b) return std::nullopt;
            acc.add_assign(*b);
          }
          return acc;
        },
        [&](const view::Mul& m) -> Ball {
          ArbBall acc = ArbBall::from_f64(1.0, prec);
          for (ExprId f : m.factors) {
            auto b = eval(f, depth + 1);
            if (!b) return std::nullopt;
            acc.mul_assign(*b);
          }
          return acc;
        },
        [&](const view::Pow& p) { return power(p.base, p.exp, depth); },
        [&](const view::Func& f) { return func(f, depth); },
        [](const auto&) -> Ball { return std::nullopt; });
  }
};

}  // namespace

bool is_point_box(const Box& box) {
  if (box.empty()) return false;
  for (const BoxEntry& b : box)
    if (!mpfr_number_p(b.lo.inner()) || !mpfr_equal_p(b.lo.inner(), b.hi.inner())) return false;
  return true;
}

std::optional<ArbBall> enclose_point(ExprId expr, const ExprPool& pool, const Box& box,
                                     std::uint32_t prec) {
  if (!is_point_box(box) || !ball_prec_ok(prec)) return std::nullopt;
  std::vector<ArbBall> values;
  values.reserve(box.size());
  for (const BoxEntry& b : box) values.push_back(ArbBall::from_float(b.lo.inner(), prec));
  PointEval ev{pool, box, values, prec};
  auto r = ev.eval(expr, 0);
  if (!r || !r->is_finite()) return std::nullopt;
  return r;
}

}  // namespace vortanix::bounds
