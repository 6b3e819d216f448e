// Branch cuts of the principal branches; see branch_cut.hpp. Every one-sided
// form below was checked against the principal values at 30 digits on both
// sides of each stretch of its cut.
#include "core/calculus/branch_cut.hpp"

#include <iterator>
#include <string_view>
#include <vector>

#include "core/kernel/post_order.hpp"
#include "core/validated/complex_interval_eval.hpp"
#include "core/kernel/walk.hpp"

namespace vortanix::calc {

namespace {

constexpr std::uint32_t kPrec = 192;

// Which stretches a cut has; the form of each is in one_side_form.
enum class Shape : std::uint8_t {
  Negative,     // (−∞, 0): log, powers, sqrt, arg, Ei, Ci, Chi, li, cbrt
  // Stretch 0 is the part above 1 and stretch 1 the part below −1; one_side_form relies on this
  // numbering, also for ImagOutside.
  OutsideUnit,  // (−∞, −1) ∪ (1, ∞): asin, acos, atanh
  BelowOne,     // (−∞, 1): acosh, stretch 1 up to −1 included
  BelowInvE,    // (−∞, −1/e): lambert_w
  AboveOne,     // (1, ∞): dilog
  ImagOutside,  // i·(−∞, −1) ∪ i·(1, ∞): atan, asinh
  ImagInside,   // i·[−1, 1] without the ends: acot (its jump at 0 included)
};

// With has_form false a point can still be located on the cut, but one_side_form has no
// replacement to offer for the function.
struct Cut {
  std::string_view name;
  Shape shape;
  bool has_form;
};

constexpr Cut kCuts[] = {
    {"log", Shape::Negative, true},      {"sqrt", Shape::Negative, true},
    {"asin", Shape::OutsideUnit, true},  {"acos", Shape::OutsideUnit, true},
    {"atanh", Shape::OutsideUnit, true}, {"acosh", Shape::BelowOne, true},
    {"atan", Shape::ImagOutside, true},  {"asinh", Shape::ImagOutside, true},
    {"acot", Shape::ImagInside, true},   {"cbrt", Shape::Negative, false},
    {"arg", Shape::Negative, false},     {"Ei", Shape::Negative, false},
    {"Ci", Shape::Negative, false},      {"Chi", Shape::Negative, false},
    {"li", Shape::Negative, false},      {"lambert_w", Shape::BelowInvE, false},
    {"dilog", Shape::AboveOne, false},
};

// A power's cut is its base's: any exponent that is not an integer.
bool is_cut_power(const ExprPool& pool, ExprId node) {
  // A symbolic exponent counts as a cut too, since it is not known to be an integer.
  auto p = pool.as_pow(node);
  return p && !pool.as_integer(p->second);
}

// Powers are tried first and get the name \"^\", which one_side_form looks for. Functions match by
// exact name and only with a single argument.
std::optional<Cut> cut_of(const ExprPool& pool, ExprId node) {
  if (is_cut_power(pool, node)) return Cut{"^", Shape::Negative, true};
  auto f = pool.func_view(node);
  if (!f || f->args.size() != 1) return std::nullopt;
  for (const Cut& c : kCuts)
    if (f->head.name() == c.name) return c;
  return std::nullopt;
}

// Requires a node for which cut_of found a cut; for any other node the function view may be empty.
ExprId argument_of(const ExprPool& pool, ExprId node) {
  if (auto p = pool.as_pow(node)) return p->first;
  return pool.func_view(node)->args[0];
}

// The constants π and e by name; any other symbol leaves the value open.
// Each distinct node below e once (a second visit of a node would find the
// same), the last child first, until `symbol` answers true at a symbol.
template <class Symbol>
bool any_symbol(const ExprPool& pool, ExprId e, Symbol&& symbol) {
  return walk::pre_order_until(e, [&](ExprId n, std::vector<ExprId>& next) {
    if (auto s = pool.symbol_view(n)) return symbol(n, s->name);
    const IdList kids = pool.children(n);
    next.assign(std::make_reverse_iterator(kids.end()), std::make_reverse_iterator(kids.begin()));
    return false;
  });
}

// The callback answers false at each symbol so that the walk reaches all of them. Symbols other
// than π and e stay unbound.
void bind_constants(const ExprPool& pool, ExprId e, interval_eval::Context& ctx) {
  any_symbol(pool, e, [&](ExprId n, std::string_view name) {
    if (name == "pi") ctx.bind(n, ArbBall::pi(kPrec));
    if (name == "E")
      if (auto v = ball::exp(ArbBall::from_f64(1.0, kPrec))) ctx.bind(n, *v);
    return false;
  });
}

bool has_parameter(const ExprPool& pool, ExprId e) {
  return any_symbol(pool, e, [&](ExprId n, std::string_view name) {
    return name != "pi" && name != "E" && !pool.is_imaginary_unit(n);
  });
}

std::optional<interval_eval::ComplexBall> ball_of(const ExprPool& pool, ExprId c) {
  interval_eval::Context ctx(kPrec);
  bind_constants(pool, c, ctx);
  auto b = interval_eval::eval_complex(ctx, c, pool);
  if (!b || !b->is_finite()) return std::nullopt;
  return b;
}

// −1, 0 (exactly), +1 for b − v; nothing when the ball cannot tell.
std::optional<int> compare(const ArbBall& b, double v) {
  const ArbBall d = ArbBall::sub(b, ArbBall::from_f64(v, kPrec));
  if (!d.is_finite()) return std::nullopt;
  // A ball that excludes 0 has one sign throughout, so its midpoint speaks for all of it. Equality
  // needs a zero radius: exactly 1 against 1 gives 0, while 1 ± 1e-50 gives nothing.
  if (!d.contains_zero()) return d.mid().sign();
  if (d.is_exact() && d.mid().is_zero()) return 0;
  return std::nullopt;
}
// Has no equal case: the threshold passed here is −1/e, known only as an enclosure, so a
// difference that contains 0 settles nothing.
std::optional<int> compare(const ArbBall& b, const ArbBall& v) {
  const ArbBall d = ArbBall::sub(b, v);
  if (!d.is_finite()) return std::nullopt;
  if (!d.contains_zero()) return d.mid().sign();
  return std::nullopt;
}

CutSite undecided(CutAxis axis) { return CutSite{CutVerdict::Undecided, axis, 0, true}; }
CutSite off(CutAxis axis) { return CutSite{CutVerdict::Off, axis, 0, true}; }
CutSite on(CutAxis axis, int stretch, bool has_form) {
  return CutSite{CutVerdict::On, axis, stretch, has_form};
}

bool imaginary_shape(Shape s) { return s == Shape::ImagOutside || s == Shape::ImagInside; }

// Where the coordinate r along the cut's axis lies, the other part being 0.
CutSite place(const Cut& cut, CutAxis axis, const ArbBall& r) {
  auto vs = [&](double v) { return compare(r, v); };
  switch (cut.shape) {
    case Shape::Negative: {
      auto s = vs(0);
      if (!s) return undecided(axis);
      return *s < 0 ? on(axis, 0, cut.has_form) : off(axis);
    }
    case Shape::OutsideUnit:
    case Shape::ImagOutside: {
      auto hi = vs(1), lo = vs(-1);
      // One comparison is enough to land on a stretch, so a wide ball around 3 is placed even if
      // the other comparison is open. Only the inside needs both.
      if (hi && *hi > 0) return on(axis, 0, cut.has_form);
      if (lo && *lo < 0) return on(axis, 1, cut.has_form);
      if (hi && lo) return off(axis);  // inside [−1, 1], the ends included
      return undecided(axis);
    }
    case Shape::ImagInside: {
      auto hi = vs(1), lo = vs(-1);
      if (hi && lo && *hi < 0 && *lo > 0) return on(axis, 0, cut.has_form);
      if ((hi && *hi >= 0) || (lo && *lo <= 0)) return off(axis);
      return undecided(axis);
    }
    case Shape::BelowOne: {
      auto hi = vs(1), lo = vs(-1);
      // Tested first so that −1 falls into stretch 1: there lo is 0. For r = 0, lo is 1 and hi is
      // −1, which ends in stretch 0.
      if (lo && *lo <= 0) return on(axis, 1, cut.has_form);
      if (hi && *hi >= 0) return off(axis);
      if (hi && lo) return on(axis, 0, cut.has_form);
      return undecided(axis);
    }
    case Shape::BelowInvE: {
      auto inv_e = ball::exp(ArbBall::from_f64(-1.0, kPrec));
      if (!inv_e) return undecided(axis);
      auto s = compare(r, inv_e->neg());
      if (!s) return undecided(axis);
      return *s < 0 ? on(axis, 0, cut.has_form) : off(axis);
    }
    case Shape::AboveOne: {
      auto s = vs(1);
      if (!s) return undecided(axis);
      return *s > 0 ? on(axis, 0, cut.has_form) : off(axis);
    }
  }
  return undecided(axis);
}

}  // namespace

std::optional<CutAxis> cut_axis(const ExprPool& pool, ExprId node) {
  auto cut = cut_of(pool, node);
  if (!cut) return std::nullopt;
  return imaginary_shape(cut->shape) ? CutAxis::Imaginary : CutAxis::Real;
}

// Decides in order: no cut, a parameter, then the part across the axis, and only last the position
// along it. For log at exactly −2 the imaginary part is 0 and the real part negative, so the point
// is on stretch 0; at −2 + i the imaginary part already puts it off.
CutSite locate(const ExprPool& pool, ExprId node, ExprId a) {
  auto cut = cut_of(pool, node);
  if (!cut) return CutSite{};
  const CutAxis axis = imaginary_shape(cut->shape) ? CutAxis::Imaginary : CutAxis::Real;
  // A parameter in the limit: its values are taken as generic, off the cut.
  if (has_parameter(pool, a)) return off(axis);
  auto b = ball_of(pool, a);
  if (!b) return undecided(axis);
  const ArbBall& across = axis == CutAxis::Real ? b->im : b->re;
  const ArbBall& along = axis == CutAxis::Real ? b->re : b->im;
  if (!across.contains_zero()) return off(axis);
  // The ball touches the axis without being exactly on it, so the point may lie on either side or
  // on the cut itself.
  if (!across.is_exact() || !across.mid().is_zero()) return undecided(axis);
  return place(*cut, axis, along);
}

// Reads the same part that locate uses as the distance from the axis: imaginary for a real cut,
// real for an imaginary one. Zero means c has no component across the axis, and nothing means the
// ball cannot settle its sign.
std::optional<int> crossing_sign(const ExprPool& pool, ExprId c, CutAxis axis) {
  auto b = ball_of(pool, c);
  if (!b) return std::nullopt;
  const ArbBall& part = axis == CutAxis::Real ? b->im : b->re;
  if (!part.contains_zero()) return part.mid().sign();
  if (part.is_exact() && part.mid().is_zero()) return 0;
  return std::nullopt;
}

// Rewrites the node so that it is free of the jump on the side given by s, which enters as a
// factor and must be 1 or −1: above or below a real cut, right or left of an imaginary one. The
// result keeps the argument g itself, not the limit point, so it still describes the function near
// that point.
std::optional<ExprId> one_side_form(const ExprPool& pool, ExprId node, const CutSite& site, int s) {
  auto cut = cut_of(pool, node);
  if (!cut || !cut->has_form || site.verdict != CutVerdict::On) return std::nullopt;
  const ExprId g = argument_of(pool, node);
  const ExprId i = pool.imaginary_unit();
  const ExprId pi = walk::pi(pool);
  const ExprId sign = pool.integer(s);
  const ExprId minus_g = pool.mul({pool.integer(-1), g});
  auto times = [&](std::vector<ExprId> f) { return pool.mul(std::move(f)); };
  auto half_pi = [&](int k) { return times({pool.rational(k, 2), pi}); };
  auto fn = [&](std::string_view name, ExprId a) { return pool.func(name, {a}); };
  auto inv = [&](ExprId a) { return pool.pow(a, pool.integer(-1)); };
  // Only asin, acos, acosh and asinh differ between stretches. For atanh and atan the reciprocal
  // 1/g falls inside the unit interval of the axis on both stretches, so one form serves.
  const bool first = site.stretch == 0;
  if (cut->name == "^") {
    // b^e = (−b)^e·exp(±iπe) off the negative axis.
    const ExprId e = pool.as_pow(node)->second;
    // For g = −4 and e = 1/2 this is 2·(−1)^(1/2) = 2i with s = 1, and 2·(−1)^(−1/2) = −2i with s
    // = −1.
    return times({pool.pow(minus_g, e), pool.pow(pool.integer(-1), times({sign, e}))});
  }
  const std::string_view name = cut->name;
  // At g = −2 this gives log 2 + iπ from above and log 2 − iπ from below.
  if (name == "log") return pool.add({fn("log", minus_g), times({sign, i, pi})});
  if (name == "sqrt") return times({sign, i, fn("sqrt", minus_g)});
  // The inner acosh receives g or −g, whichever exceeds 1, and so stays off its own cut. At g = 2
  // from above the result is π/2 + i·acosh(2).
  if (name == "asin")
    return first ? pool.add({half_pi(1), times({sign, i, fn("acosh", g)})})
                 : pool.add({half_pi(-1), times({sign, i, fn("acosh", minus_g)})});
  if (name == "acos")
    return first ? times({pool.integer(-1), sign, i, fn("acosh", g)})
                 : pool.add({pi, times({pool.integer(-1), sign, i, fn("acosh", minus_g)})});
  if (name == "atanh") return pool.add({fn("atanh", inv(g)), times({sign, i, half_pi(1)})});
  // Between −1 and 1 acos is real and has no cut. At or below −1 the argument is negated instead;
  // at −1 itself that gives acosh(1) ± iπ = ±iπ.
  if (name == "acosh")
    return first ? times({sign, i, fn("acos", g)})
                 : pool.add({fn("acosh", minus_g), times({sign, i, pi})});
  if (name == "atan")
    return pool.add({times({sign, half_pi(1)}), times({pool.integer(-1), fn("atan", inv(g))})});
  // atan has no cut between −i and i, so the whole jump sits in the constant: at g = 0 the two
  // sides are π/2 and −π/2.
  if (name == "acot")
    return pool.add({times({sign, half_pi(1)}), times({pool.integer(-1), fn("atan", g)})});
  // Multiplying by −i or i turns g into a real number above 1: g = 2i gives 2 and iπ/2 ± acosh(2),
  // g = −2i gives 2 and −iπ/2 ± acosh(2).
  if (name == "asinh")
    return first ? pool.add({times({i, half_pi(1)}),
                             times({sign, fn("acosh", times({pool.integer(-1), i, g}))})})
                 : pool.add({times({pool.integer(-1), i, half_pi(1)}),
                             times({sign, fn("acosh", times({i, g}))})});
  return std::nullopt;
}

}  // namespace vortanix::calc
