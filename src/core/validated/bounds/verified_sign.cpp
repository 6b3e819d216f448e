/*
 * Decides sign predicates over a box and searches a box for roots, answering True, False or
 * Undecided. Both entry points start with one enclosure of the whole box, then sample single
 * points, and only then subdivide. The sign check has one more stage for a single variable, where
 * Taylor expansions at the interval ends settle functions that touch zero there. An enclosure that
 * does not settle a question counts as no evidence, so doubt leads to Undecided and not to a
 * guess.
 */
#include <cmath>
#include <deque>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/simplify/simplify.hpp"
#include "core/validated/bounds/bounds.hpp"

namespace vortanix::bounds {
namespace {

enum class BallSign : std::uint8_t { Negative, Positive, Straddles };
enum class PointSign : std::uint8_t { Negative, Positive, Zero, Unknown };

bool finite_ball(const ArbBall& b) {
  return mpfr_number_p(b.mid().inner()) && mpfr_number_p(b.rad().inner());
}

// A ball that merely touches zero, such as [0, 1], counts as straddling, and so does one whose
// deciding bound is not a finite number.
BallSign ball_sign(const ArbBall& b) {
  const BigFloat lo = b.lower_bound(), hi = b.upper_bound();
  if (mpfr_number_p(lo.inner()) && mpfr_sgn(lo.inner()) > 0) return BallSign::Positive;
  if (mpfr_number_p(hi.inner()) && mpfr_sgn(hi.inner()) < 0) return BallSign::Negative;
  return BallSign::Straddles;
}

bool is_zero_ball(const ArbBall& b) {
  const BigFloat lo = b.lower_bound(), hi = b.upper_bound();
  return mpfr_zero_p(lo.inner()) && mpfr_zero_p(hi.inner());
}

// The cheap interval tests come first; substitution and simplification run only for a ball that
// contains zero and was not settled by them. Unknown covers both a failed enclosure and an
// unresolved sign.
PointSign point_sign(ExprId expr, const ExprPool& pool, const Box& box, const EnclosureConfig& c,
                     bool allow_exact) {
  auto b = enclose(expr, pool, box, c.order, c.prec);
  if (!b) return PointSign::Unknown;
  switch (ball_sign(*b)) {
    case BallSign::Negative:
      return PointSign::Negative;
    case BallSign::Positive:
      return PointSign::Positive;
    case BallSign::Straddles:
      break;
  }
  if (is_zero_ball(*b)) return PointSign::Zero;
  if (allow_exact && b->contains_zero() && vanishes_at_point(expr, pool, box))
    return PointSign::Zero;
  return PointSign::Unknown;
}

Box point_of(const Box& box, const std::vector<BigFloat>& coords) {
  Box p = box;
  for (std::size_t i = 0; i < p.size(); ++i) p[i].lo = p[i].hi = coords[i];
  return p;
}

// The centre, each face centre (lo then hi per variable), then for at most
// three variables every corner.
template <class Mid>
std::vector<std::vector<BigFloat>> witness_points(const Box& box, Mid&& mid) {
  // With n variables this gives 1 + 2n points, plus 2^n corners up to n = 3: 9 points for two
  // variables, 15 for three, and 9 again for four. For one variable the corners repeat the two
  // ends. The callback must receive the entries of the caller's own box by reference, because one
  // caller works out the index from the address.
  std::vector<BigFloat> centre;
  for (const BoxEntry& b : box) centre.push_back(mid(b));
  std::vector<std::vector<BigFloat>> out{centre};
  for (std::size_t i = 0; i < box.size(); ++i) {
    for (const BigFloat* end : {&box[i].lo, &box[i].hi}) {
      auto p = centre;
      p[i] = *end;
      out.push_back(std::move(p));
    }
  }
  if (box.size() <= 3) {
    for (std::size_t c = 0; c < (std::size_t{1} << box.size()); ++c) {
      auto p = centre;
      // Bit i of c picks the upper end of variable i, so c = 2 with two variables is the corner
      // (lo, hi).
      for (std::size_t i = 0; i < box.size(); ++i) p[i] = (c >> i) & 1 ? box[i].hi : box[i].lo;
      out.push_back(std::move(p));
    }
  }
  return out;
}

// True when the whole range [lo, hi] satisfies the predicate. It is not the opposite of fails():
// for [0, 2] the predicate Positive neither holds, as 0 is included, nor fails, as 2 is included.
bool holds(SignPredicate p, const BigFloat& lo, const BigFloat& hi) {
  switch (p) {
    case SignPredicate::Positive:
      return mpfr_number_p(lo.inner()) && mpfr_sgn(lo.inner()) > 0;
    case SignPredicate::Negative:
      return mpfr_number_p(hi.inner()) && mpfr_sgn(hi.inner()) < 0;
    case SignPredicate::NonNegative:
      return mpfr_number_p(lo.inner()) && mpfr_sgn(lo.inner()) >= 0;
    case SignPredicate::NonPositive:
      return mpfr_number_p(hi.inner()) && mpfr_sgn(hi.inner()) <= 0;
  }
  return false;
}

// True when no value in [lo, hi] satisfies the predicate, so a single sample point with this
// outcome refutes it for the box.
bool fails(SignPredicate p, const BigFloat& lo, const BigFloat& hi) {
  switch (p) {
    case SignPredicate::Positive:
      return mpfr_number_p(hi.inner()) && mpfr_sgn(hi.inner()) <= 0;
    case SignPredicate::Negative:
      return mpfr_number_p(lo.inner()) && mpfr_sgn(lo.inner()) >= 0;
    case SignPredicate::NonNegative:
      return mpfr_number_p(hi.inner()) && mpfr_sgn(hi.inner()) < 0;
    case SignPredicate::NonPositive:
      return mpfr_number_p(lo.inner()) && mpfr_sgn(lo.inner()) > 0;
  }
  return false;
}

// The expansion of g at one end S of [A, B]: g(S ± t) = t^k (lead + r(t)).
struct Collar {
  // The order of the first derivative not shown to vanish at S; the lead is that derivative over
  // k!, with its sign adjusted for the direction of t.
  std::uint64_t k = 0;
  // The order of the remainder term, set to k + 4, which leaves three tail terms between the lead
  // and the remainder.
  std::uint64_t n = 0;
  ArbBall lead;
  std::vector<ArbBall> tail;  // |g^(i)(S)|/i! for i = k+1 .. n-1
  ArbBall remainder;          // sup |g^(n)| over [A, B] / n!
  BigFloat width;
};

bool extend_derivatives(std::vector<ExprId>& list, ExprId var, const ExprPool& pool) {
  budget::poll();
  auto d = diff::diff(list.back(), var, pool);
  if (!d) return false;
  list.push_back(simplify::simplify(d->value, pool).value);
  return true;
}

// Builds the expansion at a when side is positive and at b otherwise. It gives up with nullopt as
// soon as a derivative or an enclosure is missing, since a sign claim needs all the terms.
std::optional<Collar> endpoint_collar(ExprId g, const ExprPool& pool, ExprId var, const BigFloat& a,
                                      const BigFloat& b, int side, const EnclosureConfig& c) {
  const std::uint32_t prec = c.prec;
  BigFloat w(0.0, prec);
  mpfr_sub(w.inner(), b.inner(), a.inner(), MPFR_RNDD);
  if (mpfr_number_p(w.inner()) && mpfr_sgn(w.inner()) <= 0) return std::nullopt;
  const BigFloat& s = side > 0 ? a : b;
  const Box at{BoxEntry{var, s, s}};
  std::vector<ExprId> ders{g};
  std::optional<std::uint64_t> k;
  for (std::uint64_t i = 0; i <= 16; ++i) {
    while (ders.size() <= i)
      if (!extend_derivatives(ders, var, pool)) return std::nullopt;
    // A derivative that is zero but cannot be proved so ends the search too early. That does no
    // harm: its enclosure then contains zero, and collar_width finds no sign for the lead.
    if (!vanishes_at_point(ders[i], pool, at)) {
      k = i;
      break;
    }
    auto e = enclose(ders[i], pool, at, c.order, prec);
    if (!e || !e->contains_zero()) return std::nullopt;
  }
  // All the derivatives from order 0 to 16 vanished, so there is no lead to work with.
  if (!k) return std::nullopt;
  const std::uint64_t n = *k + 4;
  while (ders.size() <= n)
    if (!extend_derivatives(ders, var, pool)) return std::nullopt;
  const Box whole{BoxEntry{var, a, b}};
  std::optional<ArbBall> last;
  // Each derivative up to order n must have a finite enclosure on the whole interval, as Taylor's
  // formula with remainder relies on them between the end and t. Only the last one, of order n, is
  // kept for the remainder.
  for (std::uint64_t i = 0; i <= n; ++i) {
    budget::poll();
    auto e = enclosure_search(ders[i], pool, whole, c);
    if (!e || !finite_ball(e->ball)) return std::nullopt;
    last = e->ball;
  }
  const BigFloat m = last->mag_upper();
  std::vector<BigFloat> fact;
  BigFloat f(1.0, prec);
  for (std::uint64_t i = 0; i <= n; ++i) {
    if (i > 0) mpfr_mul_ui(f.inner(), f.inner(), i, MPFR_RNDN);
    fact.push_back(f);
  }
  auto pad = [&](const BigFloat& x) { return ArbBall::from_float_padded(x.inner(), prec); };
  auto lead0 = enclose(ders[*k], pool, at, c.order, prec);
  if (!lead0) return std::nullopt;
  auto lead = ArbBall::div(*lead0, pad(fact[*k]));
  if (!lead || !finite_ball(*lead)) return std::nullopt;
  // At the right end the expansion runs in −t, so odd orders change sign. For g = 1 − x at x = 1,
  // k = 1 and g' = −1; the lead becomes +1, matching g > 0 just left of 1.
  if (side < 0 && *k % 2 == 1) lead = lead->neg();
  std::vector<ArbBall> tail;
  for (std::uint64_t i = *k + 1; i < n; ++i) {
    auto e = enclose(ders[i], pool, at, c.order, prec);
    if (!e) return std::nullopt;
    auto t = ArbBall::div(*ball::abs(*e), pad(fact[i]));
    if (!t || !finite_ball(*t)) return std::nullopt;
    tail.push_back(*t);
  }
  auto r = ArbBall::div(pad(m), pad(fact[n]));
  if (!r || !finite_ball(*r)) return std::nullopt;
  return Collar{*k, n, *lead, std::move(tail), *r, w};
}

// (delta, sign of the lead): on (0, delta] from the end, g has the lead's sign.
std::optional<std::pair<BigFloat, int>> collar_width(const Collar& col, std::uint32_t prec) {
  // Takes the bound of the lead nearest to zero as its guaranteed size m. A lead whose sign is
  // open gives no collar.
  const BigFloat lo = col.lead.lower_bound(), hi = col.lead.upper_bound();
  int sign = 0;
  BigFloat m(0.0, prec);
  if (mpfr_number_p(lo.inner()) && mpfr_sgn(lo.inner()) > 0) {
    sign = 1;
    m = lo;
  } else if (mpfr_number_p(hi.inner()) && mpfr_sgn(hi.inner()) < 0) {
    sign = -1;
    mpfr_abs(m.inner(), hi.inner(), MPFR_RNDN);
  } else {
    return std::nullopt;
  }
  // Halves delta until m exceeds the sum of the tail and remainder terms at t = delta. Those terms
  // only grow with t, so passing at delta covers each smaller t. With m = 1 and a single tail term
  // 4t, the values 1, 0.5 and 0.25 fail (0.25 gives exactly 1) and 0.125 passes.
  BigFloat delta = col.width;
  for (int attempt = 0; attempt < 240; ++attempt) {
    budget::poll();
    const ArbBall t = ArbBall::from_float_padded(delta.inner(), prec);
    ArbBall s = ArbBall::zero(prec);
    for (std::size_t j = 0; j < col.tail.size(); ++j)
      s = ArbBall::add(s,
                       ArbBall::mul(col.tail[j], *ball::powi(t, static_cast<std::int64_t>(j + 1))));
    s = ArbBall::add(
        s, ArbBall::mul(col.remainder, *ball::powi(t, static_cast<std::int64_t>(col.n - col.k))));
    if (mpfr_greater_p(m.inner(), s.upper_bound().inner())) return std::pair{delta, sign};
    mpfr_div_ui(delta.inner(), delta.inner(), 2, MPFR_RNDN);
    if (mpfr_number_p(delta.inner()) && mpfr_sgn(delta.inner()) <= 0) return std::nullopt;
  }
  return std::nullopt;
}

std::expected<BigFloat, EnclosureError> sign_search(ExprId expr, const ExprPool& pool,
                                                    const Box& box, const EnclosureConfig& c,
                                                    bool maximize) {
  auto r = best_first_search(expr, pool, box, c, maximize, true);
  if (!r) return std::unexpected(r.error());
  return r->bound;
}

// Settles one-variable cases where the function reaches zero at an end, which a strict bound over
// the whole interval cannot prove. Take x(1 − x) ≥ 0 on [0, 1]: both ends have k = 1, lead 1 and a
// tail term t, so each collar is 0.5 wide. They meet at 0.5, and the answer is True. The box must
// have exactly one variable.
Verdict collars(ExprId expr, const ExprPool& pool, const Box& box, SignPredicate pred,
                const EnclosureConfig& c) {
  const bool negative = pred == SignPredicate::Negative || pred == SignPredicate::NonPositive;
  const bool strict = pred == SignPredicate::Positive || pred == SignPredicate::Negative;
  // Negating the expression turns the negative predicates into positive ones, so the rest only
  // asks whether g > 0 or g ≥ 0.
  const ExprId g = negative ? pool.mul({pool.integer(-1), expr}) : expr;
  const ExprId var = box[0].symbol;
  const BigFloat& a = box[0].lo;
  const BigFloat& b = box[0].hi;
  const auto left = endpoint_collar(g, pool, var, a, b, +1, c);
  const auto right = endpoint_collar(g, pool, var, a, b, -1, c);
  if (!left && !right) return Verdict::Undecided;
  const auto wl = left ? collar_width(*left, c.prec) : std::nullopt;
  const auto wr = right ? collar_width(*right, c.prec) : std::nullopt;
  // A negative lead means g < 0 at points right beside that end, which breaks the strict and the
  // non-strict predicate alike.
  if ((wl && wl->second < 0) || (wr && wr->second < 0)) return Verdict::False;
  // With k ≥ 1 the value at the end was proved to be exactly zero, enough to refute a strict
  // predicate even when the lead has no known sign.
  if (strict && ((left && left->k >= 1) || (right && right->k >= 1))) return Verdict::False;
  if (!wl && !wr) return Verdict::Undecided;
  BigFloat lo = a, hi = b;
  // The inner bounds are rounded towards the ends, so the middle part overlaps the collars and
  // leaves no gap uncovered.
  if (wl) mpfr_add(lo.inner(), a.inner(), wl->first.inner(), MPFR_RNDD);
  if (wr) mpfr_sub(hi.inner(), b.inner(), wr->first.inner(), MPFR_RNDU);
  if (mpfr_greaterequal_p(lo.inner(), hi.inner())) return Verdict::True;
  const Box middle{BoxEntry{var, lo, hi}};
  auto r = best_first_search(g, pool, middle, c, false, true);
  if (r && mpfr_number_p(r->bound.inner()) && mpfr_sgn(r->bound.inner()) > 0) return Verdict::True;
  return Verdict::Undecided;
}

}  // namespace

std::expected<Verdict, EnclosureError> verified_sign(ExprId expr, const ExprPool& pool,
                                                     std::span<const BoxTriple> triples,
                                                     SignPredicate pred, const EnclosureConfig& c) {
  auto e = enclose_on_box(expr, pool, triples, c);
  if (!e) return std::unexpected(e.error());
  if (holds(pred, e->ball.lower_bound(), e->ball.upper_bound())) return Verdict::True;
  if (fails(pred, e->ball.lower_bound(), e->ball.upper_bound())) return Verdict::False;
  const Box box = to_box(triples, c.prec);
  // Sample points in double precision, as the caller gave the box.
  std::vector<BoxTriple> centre;
  // The midpoint travels in the lo field; the third field is not read.
  for (const BoxTriple& t : triples) centre.push_back({t.variable, (t.lo + t.hi) * 0.5, 0});
  auto points = witness_points(box, [&](const BoxEntry& b) {
    // The index comes from the entry's address, which works only because witness_points walks this
    // same box and passes references into it.
    const std::size_t i = static_cast<std::size_t>(&b - box.data());
    return BigFloat(centre[i].lo, c.prec);
  });
  for (const auto& p : points) {
    budget::poll();
    std::vector<BoxTriple> pt;
    for (std::size_t i = 0; i < p.size(); ++i) {
      const double v = p[i].to_double();
      pt.push_back({triples[i].variable, v, v});
    }
    auto pe = enclose_on_box(expr, pool, pt, c);
    // A sample without an enclosure is skipped: it neither confirms nor refutes the predicate.
    if (pe && fails(pred, pe->ball.lower_bound(), pe->ball.upper_bound())) return Verdict::False;
  }
  // Negative predicates need an upper bound below zero and positive ones a lower bound above zero,
  // so the direction of the search follows the predicate.
  const bool maximize = pred == SignPredicate::Negative || pred == SignPredicate::NonPositive;
  auto s = sign_search(expr, pool, box, c, maximize);
  if (!s) return std::unexpected(s.error());
  if (mpfr_number_p(s->inner()) && (maximize ? mpfr_sgn(s->inner()) < 0 : mpfr_sgn(s->inner()) > 0))
    return Verdict::True;
  if (box.size() != 1 || !mpfr_less_p(box[0].lo.inner(), box[0].hi.inner()))
    return Verdict::Undecided;
  return collars(expr, pool, box, pred, c);
}

std::expected<Verdict, EnclosureError> verified_no_roots(ExprId expr, const ExprPool& pool,
                                                         std::span<const BoxTriple> triples,
                                                         const EnclosureConfig& c) {
  auto e = enclose_on_box(expr, pool, triples, c);
  if (!e) return std::unexpected(e.error());
  if (!e->ball.contains_zero()) return Verdict::True;
  const Box box = to_box(triples, c.prec);
  const double w0 = max_width(box, c.prec);
  bool neg = false, pos = false;
  // Collects the signs seen over all stages and returns true once a root is certain: an exact
  // zero, or both signs. The expression has an enclosure on the connected box, so a change of sign
  // forces a root between the two points.
  auto record = [&](PointSign s) {
    if (s == PointSign::Negative) neg = true;
    if (s == PointSign::Positive) pos = true;
    return s == PointSign::Zero || (neg && pos);
  };
  for (const auto& p :
       witness_points(box, [&](const BoxEntry& b) { return midpoint(b.lo, b.hi, c.prec); })) {
    if (record(point_sign(expr, pool, point_of(box, p), c, true))) return Verdict::False;
  }
  // Taking pieces from the front goes through the box level by level, so large areas are sampled
  // before any one corner is refined deeply.
  std::deque<Box> queue{box};
  std::uint64_t taken = 0;
  while (!queue.empty()) {
    budget::poll();
    if (taken >= c.max_subdivisions) break;
    ++taken;
    Box piece = std::move(queue.front());
    queue.pop_front();
    auto b = enclose(expr, pool, piece, c.order, c.prec);
    if (b) {
      const BallSign s = ball_sign(*b);
      // A piece with a definite sign holds no root and is not divided further, but its sign still
      // counts against those found elsewhere.
      if (s != BallSign::Straddles) {
        if (record(s == BallSign::Negative ? PointSign::Negative : PointSign::Positive))
          return Verdict::False;
        continue;
      }
      if (is_zero_ball(*b)) return Verdict::False;
    }
    std::vector<BigFloat> mid;
    for (const BoxEntry& x : piece) mid.push_back(midpoint(x.lo, x.hi, c.prec));
    if (record(point_sign(expr, pool, point_of(piece, mid), c, false))) return Verdict::False;
    // Pieces of about 2^-60 of the starting width are dropped unresolved, which keeps the halving
    // finite near a point that never settles.
    if (w0 * std::ldexp(1.0, -60) >= max_width(piece, c.prec)) continue;
    auto [l, r] = bisect_widest(piece, c.prec);
    queue.push_back(std::move(l));
    queue.push_back(std::move(r));
  }
  return Verdict::Undecided;
}

}  // namespace vortanix::bounds
