/*
 * Decides which recurrence, if any, an Almkvist–Zeilberger certificate gives for a definite
 * integral. integral_verdict parses F and R, folds R into the rational part of F to get G = R·F,
 * and has endpoint_behaviour judge G at each limit, with infinity_behaviour taking over at ±oo.
 * Each limit comes back as vanishing (perhaps under conditions on n), finite with an exact value,
 * or undecided with a reason, and the pair of answers selects the verdict. Arithmetic is exact
 * over Q(n), and a case that cannot be settled ends in NoClaim instead of a guess.
 */
#include "core/holonomic/telescope/azeil_boundary.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/holonomic/telescope/node_text.hpp"
#include "core/holonomic/telescope/qfield_expr.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {

namespace {

using telescope_text::text_of;
using Kind = OrderClass::Kind;

EndpointBehaviour undecided(std::string reason) {
  return EndpointBehaviour{EndpointBehaviour::Undecided{std::move(reason)}};
}

// The exponent a·n + b of a power factor as an element of Q(n); the variable of QFrac stands for n
// here.
QFrac affine_exponent(const PowerFactor& f) {
  return QFrac::add(QFrac::mul(QFrac::from_i64(f.a), QFrac::x()), QFrac::from_rational(f.b));
}

// The d in f ~ c·x^d as x -> ±oo: (x^3 + 1)/x gives 3 - 1 = 2. It says nothing useful for f = 0,
// which is why infinity_behaviour also tests eta for zero.
std::int64_t degree_difference(const QFrac2& f) {
  return std::int64_t{f.num.degree()} - std::int64_t{f.den.degree()};
}

// Writes 3/4 as 3·4^(-1) and an integer as a plain literal.
ExprId rational_expr(const ExprPool& pool, const BigRat& q) {
  if (q.is_integer()) return pool.integer_big(q.num());
  return pool.mul(
      {pool.integer_big(q.num()), pool.pow(pool.integer_big(q.den()), pool.integer(-1))});
}

}  // namespace

std::string IntegralEndpoint::to_string(const IntegralEndpoint& e) {
  if (std::holds_alternative<NegInfinity>(e.value)) return "-oo";
  if (std::holds_alternative<PosInfinity>(e.value)) return "+oo";
  return std::get<Finite>(e.value).value.to_string();
}

// NoClaim returns early with a single line. The other two verdicts share the tail: the statement,
// one line per side condition, then the caveat.
std::vector<std::string> IntegralVerdict::explain(const IntegralVerdict& v,
                                                  const std::string& interval,
                                                  const ExprPool& pool) {
  constexpr std::string_view kCaveat =
      "the verdict is a statement about the n at which the integrand, the certificate and the "
      "integral are all defined; convergence of the integral itself is assumed, not proved here";
  if (const auto* no = std::get_if<NoClaim>(&v.value))
    return {
        fmt::format("no recurrence for the integral over {} may be claimed: {}. The "
                    "certificate remains a true identity about the integrand",
                    interval, no->reason)};
  std::vector<std::string> out;
  const std::vector<ExprId>* conds = nullptr;
  if (const auto* h = std::get_if<Homogeneous>(&v.value)) {
    out.push_back(fmt::format(
        "the boundary term [R*F] over {} was proved to vanish in exact arithmetic, so the "
        "homogeneous recurrence sum_i a_i(n)*f(n+i) = 0 holds for the integral",
        interval));
    conds = &h->side_conditions;
  } else {
    // NoClaim and Homogeneous are already ruled out, so this std::get cannot throw.
    const auto& in = std::get<Inhomogeneous>(v.value);
    out.push_back(fmt::format(
        "the boundary term [R*F] over {} was computed exactly and is not identically zero, so the "
        "recurrence for the integral is inhomogeneous: sum_i a_i(n)*f(n+i) = rhs(n)",
        interval));
    conds = &in.side_conditions;
  }
  for (ExprId c : *conds) out.push_back(fmt::format("{} > 0", text_of(pool, c)));
  out.emplace_back(kCaveat);
  return out;
}

namespace azeil {

// Horner's rule from the highest coefficient down. The coefficients lie in Q(n) and a is rational,
// so the result is still a function of n; an empty coefficient list gives zero.
QFrac eval_poly_at(const QFracPoly& p, const BigRat& a) {
  const QFrac at = QFrac::from_rational(a);
  QFrac acc = QFrac::zero();
  for (std::size_t i = p.coeffs.size(); i-- > 0;)
    acc = QFrac::add(QFrac::mul(acc, at), p.coeffs[i]);
  return acc;
}

// Writes p = (x - a)^k·q with q(a) ≠ 0 and returns k and q(a). For x^2 - x at a = 1, one division
// leaves q = x, so the result is {1, 1}. The zero polynomial has no finite order and is refused,
// since the loop below would not end on it.
std::optional<std::pair<std::uint64_t, QFrac>> poly_order_at(const QFracPoly& p0, const BigRat& a) {
  if (p0.is_zero()) return std::nullopt;
  QFracPoly p = QFracPoly::trim(p0);
  const QFrac at = QFrac::from_rational(a);
  std::uint64_t k = 0;
  // Each pass lowers the degree by one, and a nonzero constant never evaluates to zero, so the
  // loop ends.
  while (eval_poly_at(p, a).is_zero()) {
    // Synthetic division by (x - a).
    const std::size_t d = p.coeffs.size() - 1;
    std::vector<QFrac> q(d);
    QFrac carry = QFrac::zero();
    // Runs down to i = 1 only: the step for i = 0 would give the remainder p(a), already known to
    // be zero.
    for (std::size_t i = d; i >= 1; --i) {
      carry = QFrac::add(p.coeffs[i], QFrac::mul(carry, at));
      q[i - 1] = carry;
    }
    p = QFracPoly::trim(QFracPoly{std::move(q)});
    ++k;
  }
  return std::pair{k, eval_poly_at(p, a)};
}

// Leading behaviour f ~ v·(x - a)^k near a, returned as {k, v}; a negative k is a pole. For (x^2 -
// x)/(x - 1)^2 at a = 1 the orders are 1 and 2, giving k = -1 and v = 1. A zero f is absent.
std::optional<std::pair<std::int64_t, QFrac>> order_at(const QFrac2& f, const BigRat& a) {
  auto num = poly_order_at(f.num, a);
  auto den = poly_order_at(f.den, a);
  if (!num || !den) return std::nullopt;
  auto v = QFrac::div(num->second, den->second);
  if (!v) return std::nullopt;
  return std::pair{static_cast<std::int64_t>(num->first) - static_cast<std::int64_t>(den->first),
                   std::move(*v)};
}

// The rational number q stands for when n does not occur in it, and absent otherwise. An empty
// numerator is the zero polynomial and gives 0.
std::optional<BigRat> constant_value(const QFrac& q) {
  if (q.num.coeffs.size() > 1 || q.den.coeffs.size() > 1) return std::nullopt;
  if (q.den.coeffs.empty() || q.den.coeffs[0].is_zero()) return std::nullopt;
  if (q.num.coeffs.empty()) return BigRat{};
  return q.num.coeffs[0] / q.den.coeffs[0];
}

// Sign source for the growth of f at infinity. A ratio that still contains n has no single sign,
// so it is absent.
std::optional<BigRat> leading_ratio(const QFrac2& f) {
  auto r = QFrac::div(QFracPoly::leading_coeff(f.num), QFracPoly::leading_coeff(f.den));
  if (!r) return std::nullopt;
  return constant_value(*r);
}

// Reduces "is this order positive?" to a form that can be stated. A constant is classified by its
// sign. A linear polynomial such as 2n - 1 becomes Conditional and carries itself, to be read as
// 2n - 1 > 0. A higher degree or a denominator other than 1 is NotAffine, the default of
// OrderClass.
OrderClass classify_order(const QFrac& q, ExprId n, const ExprPool& pool) {
  if (!(q.den.coeffs.size() == 1 && q.den.coeffs[0] == BigRat{BigInt{1}})) return {};
  switch (q.num.coeffs.size()) {
    case 0:
      return {Kind::Zero, 0};
    case 1: {
      const auto b = constant_value(q);
      if (!b) return {};
      return {b->sign() > 0 ? Kind::Positive : b->sign() < 0 ? Kind::Negative : Kind::Zero, 0};
    }
    case 2:
      return {Kind::Conditional, qfield::frac_to_expr(pool, n, q)};
    default:
      return {};
  }
}

// Value of G at a finite point where its order is zero: v0·w^n·exp(eta_a)·∏ v^e. Factors that are
// identically 1 are left out, and the product is simplified because integral_verdict compares the
// two endpoint values by expression id.
ExprId limit_value(const HyperexpTerm& G, const QFrac& v0, const QFrac& eta_a,
                   const std::vector<std::pair<QFrac, QFrac>>& factors, ExprId n,
                   const ExprPool& pool) {
  std::vector<ExprId> parts{qfield::frac_to_expr(pool, n, v0)};
  if (G.w != BigRat{BigInt{1}}) parts.push_back(pool.pow(rational_expr(pool, G.w), n));
  if (!eta_a.is_zero()) parts.push_back(pool.func("exp", {qfield::frac_to_expr(pool, n, eta_a)}));
  for (const auto& [e, v] : factors)
    if (!e.is_zero() && !QFrac::equals(v, QFrac::one()))
      parts.push_back(pool.pow(qfield::frac_to_expr(pool, n, v), qfield::frac_to_expr(pool, n, e)));
  return simplify::simplify(pool.mul(std::move(parts)), pool).value;
}

// Compares exp(eta) first, since a growing exponent outweighs every power of x, and falls back on
// the algebraic degree only when eta stays bounded.
EndpointBehaviour infinity_behaviour(const HyperexpTerm& G, int direction, ExprId n,
                                     const ExprPool& pool) {
  const std::string dir = direction > 0 ? "+oo" : "-oo";
  const std::int64_t eta_growth = degree_difference(G.eta);
  if (!G.eta.is_zero() && eta_growth > 0) {
    auto lambda = leading_ratio(G.eta);
    if (!lambda)
      return undecided(fmt::format(
          "the exponential argument grows at {} with a leading coefficient that depends on n, so "
          "the direction of exp(eta) is not decided",
          dir));
    // An odd power of x changes sign at -oo. With eta = x the growth is 1 and lambda turns from 1
    // to -1, so exp(x) vanishes there; with eta = -x^2 the growth is 2 and lambda stays -1.
    if (direction < 0 && eta_growth % 2 != 0) *lambda = -*lambda;
    if (lambda->sign() < 0) return EndpointBehaviour{EndpointBehaviour::Vanishes{}};
    return undecided(
        fmt::format("R*F is unbounded as x -> {}: the exponential argument tends to +oo", dir));
  }
  // Here exp(eta) tends to a nonzero constant, so G behaves like x^D, with D the degree of the
  // rational part plus exponent times degree for each power base. For x·(x^2 + 1)^(-n), D = 1 -
  // 2n. G vanishes when D < 0, hence the negated D is classified and the condition reads 2n - 1 >
  // 0.
  QFrac D = QFrac::from_i64(degree_difference(G.rational));
  for (const PowerFactor& f : G.powers)
    D = QFrac::add(D, QFrac::mul(affine_exponent(f), QFrac::from_i64(degree_difference(f.base))));
  const OrderClass c = classify_order(QFrac::neg(D), n, pool);
  switch (c.kind) {
    case Kind::Positive:
      return EndpointBehaviour{EndpointBehaviour::Vanishes{}};
    case Kind::Conditional:
      return EndpointBehaviour{EndpointBehaviour::Vanishes{{c.expr}}};
    case Kind::NotAffine:
      return undecided(
          fmt::format("the degree of R*F at {} is {}, whose sign is not an affine condition on n",
                      dir, text_of(pool, qfield::frac_to_expr(pool, n, D))));
    // Degree zero lands here together with positive degrees: no finite limit is computed at
    // infinity.
    default:
      return undecided(
          fmt::format("R*F does not tend to 0 as x -> {}: its algebraic degree there is {}", dir,
                      text_of(pool, qfield::frac_to_expr(pool, n, D))));
  }
}

// At a finite point a, the order of G in (x - a) is collected from the rational part and the power
// factors. Positive means G vanishes, and zero allows an exact value.
EndpointBehaviour endpoint_behaviour(const HyperexpTerm& G, const IntegralEndpoint& e, ExprId n,
                                     const ExprPool& pool) {
  if (std::holds_alternative<IntegralEndpoint::PosInfinity>(e.value))
    return infinity_behaviour(G, 1, n, pool);
  if (std::holds_alternative<IntegralEndpoint::NegInfinity>(e.value))
    return infinity_behaviour(G, -1, n, pool);
  const BigRat& a = std::get<IntegralEndpoint::Finite>(e.value).value;
  const std::string at = a.to_string();
  const QFrac eta_den = eval_poly_at(G.eta.den, a);
  if (eta_den.is_zero())
    return undecided(fmt::format(
        "the exponential argument has a pole at x = {}, so exp(eta) has no two-sided limit there",
        at));
  // The pole test above makes this division valid. exp(eta_a) is finite and nonzero, so the
  // exponential adds nothing to the order.
  const QFrac eta_a = *QFrac::div(eval_poly_at(G.eta.num, a), eta_den);
  const auto r = order_at(G.rational, a);
  if (!r) return undecided(fmt::format("the rational part of R*F degenerates at x = {}", at));
  QFrac ord = QFrac::from_i64(r->first);
  // Records that some power base has a zero or pole at a, even if the orders later sum to zero.
  bool marked = false;
  std::vector<std::pair<QFrac, QFrac>> factors;
  for (const PowerFactor& f : G.powers) {
    const auto o = order_at(f.base, a);
    if (!o) return undecided(fmt::format("a power factor's base degenerates at x = {}", at));
    const QFrac ei = affine_exponent(f);
    if (o->first != 0) {
      ord = QFrac::add(ord, QFrac::mul(QFrac::from_i64(o->first), ei));
      marked = true;
    }
    // o->second is the base's value at a once its (x - a) factors are removed; it equals the plain
    // value when the order is 0.
    factors.emplace_back(ei, o->second);
  }
  const OrderClass c = classify_order(ord, n, pool);
  const std::string ord_text = text_of(pool, qfield::frac_to_expr(pool, n, ord));
  switch (c.kind) {
    case Kind::Positive:
      return EndpointBehaviour{EndpointBehaviour::Vanishes{}};
    case Kind::Conditional:
      // An order that depends on n becomes a condition: x·x^n at 0 has order n + 1, so G vanishes
      // where n + 1 > 0.
      return EndpointBehaviour{EndpointBehaviour::Vanishes{{c.expr}}};
    case Kind::Negative:
      return undecided(fmt::format("R*F is unbounded as x -> {} (order {})", at, ord_text));
    case Kind::NotAffine:
      return undecided(fmt::format(
          "the order of R*F at x = {} is {}, whose sign is not an affine condition on n", at,
          ord_text));
    case Kind::Zero:
      break;
  }
  // A total order of zero is accepted only if no part contributes a zero or pole. (1/x)·x^1 at 0
  // has orders -1 + 1 = 0 and is turned away here.
  if (r->first != 0 || marked)
    return undecided(fmt::format(
        "the order of R*F at x = {} is zero only through cancellation between a vanishing "
        "rational part and a vanishing power factor; the limiting value is not determined by this "
        "analysis",
        at));
  return EndpointBehaviour{
      EndpointBehaviour::Finite{limit_value(G, r->second, eta_a, factors, n, pool)}};
}

ExprId boundary_term(ExprId certificate, ExprId term, const ExprPool& pool) {
  return simplify::simplify(pool.mul({certificate, term}), pool).value;
}

Result<IntegralVerdict> integral_verdict(const AzeilCertificate& certificate, ExprId term, ExprId n,
                                         ExprId x, const ExprPool& pool, const IntegralEndpoint& lo,
                                         const IntegralEndpoint& hi) {
  if (n == x)
    return std::unexpected(
        AzeilError{AzeilErrorKind::InvalidInput,
                   "the outer index n and the integration variable x must be distinct symbols"});
  auto F = parse(term, n, x, pool, 0);
  if (!F) return std::unexpected(F.error());
  auto R = qfield::expr_to_frac2(certificate.certificate, n, x, pool, 0);
  if (!R)
    return std::unexpected(AzeilError{
        AzeilErrorKind::InvalidInput,
        "the certificate is not a rational function of the two symbols supplied; it must come "
        "from the same almkvist_zeilberger call as `term`"});
  HyperexpTerm G = *F;
  // R is rational, so only the rational part changes; the exponential and power factors of F carry
  // over into G.
  G.rational = QFrac2::normalize(QFracPoly::mul(R->num, F->rational.num),
                                 QFracPoly::mul(R->den, F->rational.den));
  // A zero G has zero boundary values whatever the limits are, so no endpoint needs judging.
  if (G.rational.is_zero()) return IntegralVerdict{IntegralVerdict::Homogeneous{}};
  const EndpointBehaviour up = endpoint_behaviour(G, hi, n, pool);
  const EndpointBehaviour low = endpoint_behaviour(G, lo, n, pool);
  const std::string interval =
      fmt::format("x = {}..{}", IntegralEndpoint::to_string(lo), IntegralEndpoint::to_string(hi));
  using EB = EndpointBehaviour;
  // Ruling out Undecided at the upper limit first means that, below, an upper value that is not
  // Vanishes must be Finite, as the std::get calls rely on.
  if (const auto* u = std::get_if<EB::Undecided>(&up.value))
    return IntegralVerdict{
        IntegralVerdict::NoClaim{fmt::format("at the upper limit of {}: {}", interval, u->reason)}};
  if (const auto* lv = std::get_if<EB::Vanishes>(&low.value)) {
    if (const auto* uv = std::get_if<EB::Vanishes>(&up.value)) {
      // Both limits must vanish at once, so the conditions are joined, without repeats.
      std::vector<ExprId> conds = uv->conditions;
      for (ExprId c : lv->conditions)
        if (std::find(conds.begin(), conds.end(), c) == conds.end()) conds.push_back(c);
      return IntegralVerdict{IntegralVerdict::Homogeneous{std::move(conds)}};
    }
    // The right-hand side is the upper value minus the lower; the lower one is 0 here, under its
    // own conditions.
    return IntegralVerdict{
        IntegralVerdict::Inhomogeneous{lv->conditions, std::get<EB::Finite>(up.value).value}};
  }
  if (const auto* l = std::get_if<EB::Undecided>(&low.value))
    return IntegralVerdict{
        IntegralVerdict::NoClaim{fmt::format("at the lower limit of {}: {}", interval, l->reason)}};
  const ExprId Q = std::get<EB::Finite>(low.value).value;
  // The mirrored case: 0 - Q gives the right-hand side -Q.
  if (const auto* uv = std::get_if<EB::Vanishes>(&up.value))
    return IntegralVerdict{IntegralVerdict::Inhomogeneous{
        uv->conditions, simplify::simplify(pool.mul({pool.integer(-1), Q}), pool).value}};
  const ExprId P = std::get<EB::Finite>(up.value).value;
  // Equal ids in one pool are the same expression, so the difference cancels exactly. Different
  // ids prove nothing, as two forms may still have equal values, and that case makes no claim.
  if (P == Q) return IntegralVerdict{IntegralVerdict::Homogeneous{}};
  return IntegralVerdict{IntegralVerdict::NoClaim{fmt::format(
      "both endpoints of {} are finite and nonzero ({} and {}), and their difference could not be "
      "shown to be nonzero without leaving exact arithmetic",
      interval, text_of(pool, P), text_of(pool, Q))}};
}

}  // namespace azeil

}  // namespace vortanix
