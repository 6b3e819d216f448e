/*
 * Encloses the definite integral of a one-variable expression between two finite doubles in a
 * ball. The interval is handled as a stack of pieces: each is integrated through a Taylor model,
 * and a piece whose model fails on its domain or finiteness is tried again as a quotient with a
 * removable zero. Pieces that stay too wide or keep failing are halved, until the tolerance share,
 * the subdivision budget or a minimum width ends the process. The accepted pieces are added into
 * one ball, so the result covers the whole range.
 */
#include <fmt/format.h>

#include <cmath>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/kernel/derivation.hpp"
#include "core/simplify/simplify.hpp"
#include "core/validated/bounds/bounds.hpp"

namespace vortanix::bounds {
namespace {

EnclosureError invalid(std::string t) {
  return EnclosureError(EnclosureKind::InvalidRequest, std::move(t));
}
EnclosureError not_finite(std::string t) {
  return EnclosureError(EnclosureKind::NotFinite, std::move(t));
}
bool finite_ball(const ArbBall& b) {
  return mpfr_number_p(b.mid().inner()) && mpfr_number_p(b.rad().inner());
}

// The integrand as N·D^(-1), for the mean-value route at removable points.
struct Quotient {
  // N, D, N', D' and the product N'·D'^(-1). None of them depends on a piece, so one analysis
  // serves each piece that fails.
  ExprId n, d, dn, dd, q;
};

std::optional<Quotient> analyse(ExprId expr, ExprId var, const ExprPool& pool) {
  std::vector<ExprId> factors;
  if (const auto m = pool.as_mul(expr)) {
    factors.assign(m->begin(), m->end());
  } else if (pool.kind(expr) == NodeKind::Pow) {
    factors.push_back(expr);
  } else {
    return std::nullopt;
  }
  std::vector<ExprId> num, den;
  // A factor moves to the denominator only when its exponent is a negative integer, and it is
  // stored there with the sign flipped. For sin(x)·x^(-1) this gives N = sin(x) and D = x^1, while
  // x^(-1/2) stays in the numerator.
  for (ExprId f : factors) {
    if (const auto pw = pool.as_pow(f)) {
      const BigInt* e = pool.integer_view(pw->second);
      if (e != nullptr && e->sign() < 0) {
        den.push_back(pool.pow(pw->first, pool.integer_big(-*e)));
        continue;
      }
    }
    num.push_back(f);
  }
  if (den.empty()) return std::nullopt;
  // A bare power such as x^(-2) leaves no numerator factors, hence the constant 1.
  const ExprId n = num.empty() ? pool.integer(1) : num.size() == 1 ? num[0] : pool.mul(num);
  const ExprId d = den.size() == 1 ? den[0] : pool.mul(den);
  auto dn = diff::diff(n, var, pool);
  if (!dn) return std::nullopt;
  auto dd = diff::diff(d, var, pool);
  if (!dd) return std::nullopt;
  const ExprId q = pool.mul({dn->value, pool.pow(dd->value, pool.integer(-1))});
  return Quotient{n, d, dn->value, dd->value, q};
}

Box point_box(ExprId var, const BigFloat& x) { return {BoxEntry{var, x, x}}; }

bool point_contains_zero(ExprId e, const ExprPool& pool, ExprId var, const BigFloat& x,
                         const EnclosureConfig& c) {
  auto b = enclose(e, pool, point_box(var, x), c.order, c.prec);
  return b && b->contains_zero();
}

std::optional<ArbBall> mean_value_route(const Quotient& q, const ExprPool& pool, ExprId var,
                                        const BigFloat& lo, const BigFloat& hi,
                                        const EnclosureConfig& c) {
  const std::uint32_t prec = c.prec;
  // The shared root is guessed from the ends, the midpoint and up to six Newton steps on D. With D
  // = x − 1/4 on [0, 1] the midpoint 0.5 steps to 0.25, and the next step changes nothing, so the
  // loop ends. Leaving the piece or meeting a zero slope ends it too; the guesses gathered so far
  // are still tried.
  std::vector<BigFloat> candidates{lo, hi, midpoint(lo, hi, prec)};
  BigFloat x = candidates.back();
  for (int it = 0; it < 6; ++it) {
    budget::poll();
    const auto dv = taylor::value_at(q.d, pool, var, x, c.order, prec);
    const auto ddv = taylor::value_at(q.dd, pool, var, x, c.order, prec);
    if (!dv || !ddv || mpfr_zero_p(ddv->inner()) || !mpfr_number_p(ddv->inner())) break;
    BigFloat step(0.0, prec), nx(0.0, prec);
    mpfr_div(step.inner(), dv->inner(), ddv->inner(), MPFR_RNDN);
    mpfr_sub(nx.inner(), x.inner(), step.inner(), MPFR_RNDN);
    if (!mpfr_number_p(nx.inner()) || mpfr_less_p(nx.inner(), lo.inner()) ||
        mpfr_greater_p(nx.inner(), hi.inner()) || mpfr_equal_p(nx.inner(), x.inner()))
      break;
    candidates.push_back(nx);
    x = nx;
  }
  bool found = false;
  // Newton only proposes points; this test decides. N and D must both vanish exactly at the same
  // p, because an enclosure that contains zero cannot tell zero from a tiny value. D = 3x − 1 is
  // turned down, since its root 1/3 has no finite binary form.
  for (const BigFloat& p : candidates) {
    if (vanishes_at_point(q.d, pool, point_box(var, p)) &&
        vanishes_at_point(q.n, pool, point_box(var, p)) &&
        point_contains_zero(q.d, pool, var, p, c) && point_contains_zero(q.n, pool, var, p, c)) {
      found = true;
      break;
    }
  }
  if (!found) return std::nullopt;
  const Box box{BoxEntry{var, lo, hi}};
  // The mean value argument needs N and D to be defined all the way from p to x, so both must have
  // an enclosure on the whole piece.
  for (ExprId e : {q.n, q.d})
    if (!enclosure_search(e, pool, box, c)) return std::nullopt;
  auto dd = enclosure_search(q.dd, pool, box, c);
  // A derivative without zeros makes D strictly monotone, so p is its one root in the piece. D =
  // x^2 has D' = 2x, which contains zero at p = 0, and is refused.
  if (!dd || dd->ball.contains_zero()) return std::nullopt;
  // Since N(p) = D(p) = 0, Cauchy's mean value theorem gives N(x)/D(x) = N'(ξ)/D'(ξ) for some ξ
  // between p and x. A range for N'/D' therefore bounds the integrand, and the length times that
  // range bounds the integral. For sin(x)/x on [−0.5, 0.5] the range of cos is about [0.877, 1]
  // and the length is 1, which brackets the true 0.986.
  auto r = enclosure_search(q.q, pool, box, c);
  if (!r) return std::nullopt;
  BigFloat len(0.0, prec);
  mpfr_sub(len.inner(), hi.inner(), lo.inner(), MPFR_RNDN);
  ArbBall out = ArbBall::mul(ArbBall::from_float_padded(len.inner(), prec), r->ball);
  if (!finite_ball(out)) return std::nullopt;
  return out;
}

EnclosureError singular_point_error(const EnclosureError& e, const BigFloat& lo, const BigFloat& hi,
                                    const BigFloat& a, const BigFloat& b, std::uint32_t prec) {
  // Other kinds of error say nothing about a singular place, so they pass through unchanged.
  if (e.kind != EnclosureKind::DomainViolation) return e;
  // Pieces lie inside [a, b], so touching a bound identifies an endpoint. A piece that still spans
  // the whole interval is reported as the left one.
  const char* where = mpfr_lessequal_p(lo.inner(), a.inner())      ? "the left endpoint"
                      : mpfr_greaterequal_p(hi.inner(), b.inner()) ? "the right endpoint"
                                                                   : "an interior point";
  const double point = midpoint(lo, hi, prec).to_double();
  return EnclosureError(
      EnclosureKind::DomainViolation,
      fmt::format("the integrand is singular at {} x ≈ {} ({}). This is a statement about the "
                  "*integrand*, not about the integral: an integrable singularity still has a "
                  "finite integral, which this routine cannot certify. Removable singularities "
                  "written as N(x)/D(x) with N(p) = D(p) = 0 exactly and D'(p) ≠ 0 are handled "
                  "automatically (their continuous extension is integrated); this one is not of "
                  "that form",
                  where, plain_decimal(point), e.text));
}

}  // namespace

// Substitutes the exact rational value of each coordinate and lets the simplifier decide. True is
// a proof that the value is zero; false only means that no proof was found, so callers must not
// read it as nonzero.
bool vanishes_at_point(ExprId expr, const ExprPool& pool, const Box& box) {
  std::unordered_map<ExprId, ExprId> map;
  for (const BoxEntry& b : box) {
    // The box must be a single finite point. Infinity equals itself and would pass the equality
    // test, and mpfr_get_q turns it into 0, which would test the wrong place.
    if (!mpfr_number_p(b.lo.inner()) || !mpfr_equal_p(b.lo.inner(), b.hi.inner())) return false;
    BigRat q;
    mpfr_get_q(q.raw(), b.lo.inner());
    map.insert_or_assign(b.symbol, pool.number(q));
  }
  const ExprId v = simplify::simplify(pool.substitute(expr, map), pool).value;
  const auto r = pool.as_rational(v);
  return r && r->is_zero();
}

std::expected<RangeEnclosure, EnclosureError> verified_integral(ExprId expr, const ExprPool& pool,
                                                                ExprId var, double a, double b,
                                                                const EnclosureConfig& config) {
  if (!std::isfinite(a) || !std::isfinite(b))
    return std::unexpected(invalid(
        "integration bounds must be finite; infinite-limit improper integrals are not supported"));
  if (a > b) return std::unexpected(invalid("verified_integral requires a <= b"));
  if (config.order < 1 || config.order > TaylorContext::kMaxOrder)
    return std::unexpected(
        invalid(fmt::format("Taylor order must be between 1 and {}", TaylorContext::kMaxOrder)));
  const std::uint32_t prec = config.prec;
  // Returning here also keeps the total length above zero for the division that shares out the
  // tolerance.
  if (a == b) return RangeEnclosure{ArbBall::from_f64(0.0, prec), 0, false};
  // The ends as given: both are doubles, rounded outward below 53 bits.
  const Box whole = to_box(std::vector<BoxTriple>{{var, a, b}}, prec);
  const BigFloat A = whole[0].lo, B = whole[0].hi;
  BigFloat len(0.0, prec);
  mpfr_sub(len.inner(), B.inner(), A.inner(), MPFR_RNDN);
  const double ld = mpfr_get_d(len.inner(), MPFR_RNDU);
  const BigFloat tol(config.tol, prec);
  std::vector<std::pair<BigFloat, BigFloat>> stack{{A, B}};
  std::uint64_t subdivisions = 0;
  bool exhausted = false;
  std::optional<ArbBall> sum;
  int analysed = 0;  // 0 not yet, 1 available, 2 not available
  std::optional<Quotient> quotient;
  auto split = [&](const BigFloat& lo, const BigFloat& hi) {
    BigFloat m = midpoint(lo, hi, prec);
    // This counts halvings, not pieces: three halvings leave four pieces. The right half is pushed
    // first so that the left one is popped next and the interval is worked through from left to
    // right.
    ++subdivisions;
    stack.emplace_back(m, hi);
    stack.emplace_back(lo, m);
  };
  auto accept = [&](const BigFloat& lo, const BigFloat& hi, const ArbBall& p, const BigFloat& t) {
    // A piece wider than its share is halved while the budget lasts. After that it is added as it
    // is: the sum still encloses the integral but may miss the tolerance, which the exhausted flag
    // tells the caller.
    const BigFloat w = p.width_upper();
    if (mpfr_greater_p(w.inner(), t.inner()) && subdivisions < config.max_subdivisions) {
      split(lo, hi);
      return;
    }
    if (mpfr_greater_p(w.inner(), t.inner())) exhausted = true;
    sum = sum ? ArbBall::add(*sum, p) : p;
  };
  while (!stack.empty()) {
    budget::poll();
    auto [lo, hi] = std::move(stack.back());
    stack.pop_back();
    // Each piece gets tolerance in proportion to its length. With tol = 1e-6 on [0, 4], the piece
    // [0, 1] may be 2.5e-7 wide, so the shares add up to tol.
    BigFloat t(0.0, prec);
    mpfr_sub(t.inner(), hi.inner(), lo.inner(), MPFR_RNDN);
    mpfr_div(t.inner(), t.inner(), len.inner(), MPFR_RNDN);
    mpfr_mul(t.inner(), t.inner(), tol.inner(), MPFR_RNDN);
    const Box box{BoxEntry{var, lo, hi}};
    std::optional<EnclosureError> failure;
    auto ctx = TaylorContext::create(pool, box, config.order, prec);
    if (!ctx) return std::unexpected(ctx.error());
    auto model = ctx->model_of(expr);
    if (!model) {
      if (const auto* e = std::get_if<EnclosureError>(&model.error()))
        failure = *e;
      else
        return std::unexpected(invalid("the expression nests too deeply"));
    } else {
      auto integral = model->integrate_normalized_1d();
      if (!integral) {
        failure = integral.error();
      } else {
        // The model is integrated in a normalized variable, so the substitution back to x brings
        // in half the length of the piece as a factor.
        BigFloat h(0.0, prec);
        mpfr_sub(h.inner(), hi.inner(), lo.inner(), MPFR_RNDN);
        mpfr_div_ui(h.inner(), h.inner(), 2, MPFR_RNDN);
        ArbBall piece = ArbBall::mul(ArbBall::from_float_padded(h.inner(), prec), *integral);
        if (finite_ball(piece)) {
          accept(lo, hi, piece, t);
          continue;
        }
        failure = not_finite("integral piece");
      }
    }
    // Only domain and finiteness failures can go away on a smaller piece or through the quotient;
    // other kinds end the run at once.
    if (failure->kind != EnclosureKind::DomainViolation &&
        failure->kind != EnclosureKind::NotFinite)
      return std::unexpected(*failure);
    if (analysed == 0) {
      quotient = analyse(expr, var, pool);
      analysed = quotient ? 1 : 2;
    }
    if (analysed == 1 && mpfr_less_p(lo.inner(), hi.inner())) {
      if (auto p = mean_value_route(*quotient, pool, var, lo, hi, config)) {
        accept(lo, hi, *p, t);
        continue;
      }
    }
    BigFloat w(0.0, prec);
    mpfr_sub(w.inner(), hi.inner(), lo.inner(), MPFR_RNDN);
    // Halving towards a true singularity would never finish. It stops when the budget is spent or
    // the piece has shrunk to about 2^-60 of the full length, and the last failure is then
    // reported with its position.
    if (subdivisions >= config.max_subdivisions ||
        ld * std::ldexp(1.0, -60) >= mpfr_get_d(w.inner(), MPFR_RNDU))
      return std::unexpected(singular_point_error(*failure, lo, hi, A, B, prec));
    split(lo, hi);
  }
  if (!sum) return std::unexpected(invalid("no enclosure was produced"));
  if (!finite_ball(*sum)) return std::unexpected(not_finite("integral enclosure"));
  return RangeEnclosure{std::move(*sum), subdivisions, exhausted};
}

}  // namespace vortanix::bounds
