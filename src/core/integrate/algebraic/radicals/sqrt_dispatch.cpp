// ∫ A + B·√P: A by the rule table, B·√P by the genus-1 routes, the closed
// forms for deg P ≤ 2, and for deg P ≥ 3 the Risch equation of the
// algebraic part and the residue divisor of the logarithmic part. Every stop
// says whether it is a proof (NonElementary) or undecided (NotImplemented).
#include <algorithm>

#include "core/integrate/algebraic/algfn.hpp"
#include "core/integrate/algebraic/curve/find_order.hpp"
#include "core/integrate/algebraic/curve/residues.hpp"
#include "core/integrate/algebraic/elliptic/output.hpp"
#include "core/integrate/algebraic/elliptic/recognize.hpp"
#include "core/integrate/algebraic/radicals/radicand_shape.hpp"
#include "core/integrate/algebraic/radicals/sqrt_rde.hpp"
#include "core/integrate/algebraic/radicals/sqrt_rules.hpp"
#include "core/integrate/algebraic/verdict/genus1_log.hpp"
#include "core/integrate/algebraic/verdict/genus_zero.hpp"
#include "core/integrate/algebraic/verdict/torsion_log.hpp"
#include "core/integrate/risch/rde.hpp"
#include "core/kernel/walk.hpp"
#include "core/poly/dense/squarefree.hpp"
#include "core/simplify/simplified.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::algebraic {

namespace {

using integrate_error::NonElementary;
using integrate_error::NotImplemented;
using Pair = std::pair<ExprId, ExprId>;

// Appended to messages through genus_note only, when the computed genus is below 2.
constexpr const char* kGenusNote =
    ".  This is not the genus-≥2 Coates gap: a genus-1 curve reaches this deg P ≥ 3 fallback only "
    "when the genus-0/1 routes upstream (rational parametrisation, the genus-1 elliptic capstone) "
    "have already declined";

// A pair (a, b) stands for a + b·√P. The product uses √P·√P = P: (a + b√P)(c + d√P) = (ac + bdP) +
// (ad + bc)√P.
Pair pair_mul(const Pair& l, const Pair& r, ExprId P, const ExprPool& pool) {
  return {pool.add({pool.mul({l.first, r.first}), pool.mul({l.second, r.second, P})}),
          pool.add({pool.mul({l.first, r.second}), pool.mul({l.second, r.first})})};
}

// Square-and-multiply on pairs: k = 5 computes z², squares it to z⁴ and multiplies by z once more.
// A negative k first inverts z and then raises the inverse to −k. The caller keeps |k| within 64,
// so the negation cannot overflow.
Pair pair_pow(const Pair& z, std::int64_t k, ExprId P, const ExprPool& pool) {
  if (k == 0) return {pool.integer(1), pool.integer(0)};
  if (k == 1) return z;
  if (k < 0) {
    // With no rational part, 1/(b·√P) = √P/(b·P), so the inverse is the pair (0, 1/(b·P)) and no
    // norm is needed.
    if (expr::is_zero_number(z.first, pool))
      return pair_pow({pool.integer(0), pool.pow(pool.mul({z.second, P}), pool.integer(-1))}, -k, P,
                      pool);
    // The inverse comes from the conjugate: 1/(a + b√P) = (a − b√P)/N with the norm N = a² − b²·P,
    // which is free of the radical.
    const ExprId N = pool.add(
        {pool.pow(z.first, pool.integer(2)),
         pool.mul({pool.integer(-1), pool.mul({pool.pow(z.second, pool.integer(2)), P})})});
    const ExprId Ni = pool.pow(N, pool.integer(-1));
    return pair_pow({pool.mul({z.first, Ni}), pool.mul({pool.integer(-1), z.second, Ni})}, -k, P,
                    pool);
  }
  const Pair e = pair_pow(z, k / 2, P, pool);
  const Pair r = pair_mul(e, e, P, pool);
  return k % 2 != 0 ? pair_mul(r, z, P, pool) : r;
}

bool is_radical_atom(ExprId e, const ExprPool& pool) {
  if (auto p = pool.as_pow(e)) return pool.rational_view(p->second) != nullptr;
  auto f = pool.func_view(e);
  return f && f->head.name() == "sqrt" && f->args.size() == 1;
}

using simplify::simplified;

// f = g(x^n)·x^(n−1) for some n: the power pullback answers it in simpler
// terms than a log part at the places at infinity would.
bool pullback_shape(ExprId f, ExprId x, const ExprPool& pool) {
  const ExprId u = pool.symbol("$pullback_u$", Domain::Real);
  for (std::int64_t n = 2; n <= 12; ++n) {
    // The leftover power must be exactly n − 1, since du = n·x^(n−1) dx then uses up all of it.
    // For x·√(x⁴+1), n = 2 and u = x² leave √(u²+1) with x¹.
    auto gk = pullback::pull_back_power(f, x, u, n, pool);
    if (gk && gk->second == n - 1 && expr::is_free_of(pool, gk->first, x)) return true;
  }
  return false;
}

std::vector<jacobian_torsion::RationalPlace> rational_places(const std::vector<Place>& places) {
  std::vector<jacobian_torsion::RationalPlace> out;
  for (const Place& pl : places) out.push_back({pl.x, pl.y, pl.residue, pl.at_infinity});
  return out;
}

// Empty when the genus could not be computed or is at least 2, so callers can append the result
// unconditionally.
std::string genus_note(const QList& P) {
  auto g = find_order::superelliptic_genus(2, P);
  return g && *g < 2 ? kGenusNote : "";
}

// The text says undecided, and the error kind stays NotImplemented, so it cannot be taken for a
// proof of non-elementarity.
IntegrateError not_decided(std::string text) {
  return NotImplemented{fmt::format("NotDecided: {}", text)};
}

ExprId ratfn_to_expr(const RatFn& b, ExprId x, const ExprPool& pool) {
  const ExprId n = poly_rde::to_expr(b.num, x, pool);
  if (b.den == poly_rde::one()) return n;
  return pool.mul({n, pool.pow(poly_rde::to_expr(b.den, x, pool), pool.integer(-1))});
}

// A denominator that trims to the zero polynomial is turned away before RatFn::make sees it.
std::optional<RatFn> to_ratfn(ExprId e, ExprId x, const ExprPool& pool) {
  if (expr::is_zero_number(e, pool)) return RatFn::from_int(0);
  auto r = RatFn::from_expr(e, x, pool);
  if (!r || poly_rde::trim(r->den).empty()) return std::nullopt;
  return RatFn::make(r->num, r->den);
}

// ∫ B·√P for deg P ≥ 3, or the verdict.
std::expected<ExprId, IntegrateError> higher_degree(ExprId B1, ExprId P, ExprId g, ExprId x,
                                                    const ExprPool& pool, Steps& steps) {
  // Looks first for an algebraic antiderivative b·√P, which exists exactly when b′ + (P′/(2P))·b =
  // B has a rational solution b. If none is found, the residue divisor of B·√P decides about a
  // logarithmic part. NonElementary is returned only from a proved step; every other dead end is
  // NotImplemented.
  auto Pp = poly_rde::from_expr(P, x, pool);
  if (!Pp) return std::unexpected(NotImplemented{"radicand P is not a polynomial in the variable"});
  const QList Pq = poly_rde::trim(*Pp);
  auto Br = to_ratfn(B1, x, pool);
  if (!Br) return std::unexpected(NotImplemented{"weight B is not a rational function"});
  // The caller also sends radicands here whose degree its two readers could not tell. For example,
  // (x/2 + 1)² is a power of a compound base and has the non-integer coefficient 1/4, so it can
  // arrive with degree 2.
  if (poly_rde::degree(Pq) < 3) return std::unexpected(NotImplemented{"expected deg P ≥ 3 here"});
  const QList dP = dense::derivative(Pq), twoP = dense::scale(Pq, BigRat(BigInt(2)));
  auto accept = [&](const QList& num, const QList& den) {
    const ExprId b = ratfn_to_expr(RatFn::make(num, den), x, pool);
    const ExprId Y = pool.mul({b, g});
    steps.push_back(RewriteStep{{}, "alg_integral_part_sqrt", B1, Y});
    return Y;
  };
  // Only a found solution of this first solver is used. Its failure, proved or not, leaves
  // proved_none false, which only the solver for squarefree radicands below can set.
  auto general = rational_rde::solve(dP, twoP, Br->num, Br->den);
  if (general.answered()) return accept(general.value().num, general.value().den);
  bool proved_none = false;
  const bool squarefree = poly_rde::degree(rational_rde::gcd(Pq, dP)) < 1;
  if (squarefree) {
    const SqrtRdeOutcome s = sqrt_rde::solve(Pq, Br->num, Br->den);
    if (s.answered()) {
      const SqrtRdeSolved& sol = s.value();
      const ExprId b = ratfn_to_expr(RatFn::make(sol.num, sol.den), x, pool);
      const ExprId Y = pool.mul({b, g});
      // The solution is accepted only after its derivative is checked against 0 + B·√P on the
      // curve. One that fails is dropped, and the work goes on with the residue divisor.
      if (check_on_curve(Y, {RatFn::from_int(0), *Br}, Pq, x, pool)) {
        steps.push_back(RewriteStep{{}, "alg_integral_part_sqrt", B1, Y});
        return Y;
      }
    }
    proved_none = s.decided();
  }
  // A radicand with repeated factors gets its one chance from the general solver above; the
  // divisor steps below work on y² = P with P squarefree.
  if (!squarefree) return std::unexpected(NotImplemented{"non-squarefree radicand at deg ≥ 3"});
  // The integrand as coefficients of y⁰ and y¹ on y² = P.
  const std::vector<RatFn> components{RatFn::from_int(0), *Br};
  auto divisor = residues::residue_divisor(2, Pq, components);
  if (!divisor)
    return std::unexpected(NotImplemented{
        "residue divisor completeness could not be certified (a place over ∞ or an algebraic "
        "branch place is outside the enumerated scope) — no verdict is safe on a partial "
        "divisor"});
  const std::string curve = genus1_log::describe_curve(Pq), note = genus_note(Pq);
  const std::vector<jacobian_torsion::RationalPlace> places = rational_places(divisor->places);
  // These are residues that do not sit at the listed rational places. If each component has degree
  // 1 the rational-abscissa route takes them; a single one of higher degree sends them all to the
  // quadratic route. Only a non-torsion result is a verdict: a torsion one also ends as
  // NotImplemented, because no logarithm is built here.
  if (!divisor->components.empty()) {
    std::vector<genus_zero::ResidueComponent> comps;
    bool rational = true;
    for (const residues::ResidueComponent& c : divisor->components) {
      comps.push_back({c.min_poly, c.residue_const, c.residue_sqrt, c.degree});
      rational = rational && c.degree == 1;
    }
    const genus_zero::RouteVerdict v =
        rational ? genus_zero::rational_abscissa_verdict(Pq, places, comps)
                 : genus_zero::quadratic_abscissa_verdict(Pq, places, comps);
    if (v && v->outcome == jacobian_torsion::TorsionVerdict::kNonTorsion)
      return std::unexpected(NonElementary{
          "Trager ℚ-basis criterion: a residue component is non-torsion ⇒ no elementary "
          "logarithmic part"});
    return std::unexpected(NotImplemented{fmt::format(
        "logarithmic part with algebraic residues {}: not decided (a torsion log part is not yet "
        "emittable on this route, or the residue tower is out of the handled scope — non-Galois "
        "tower / base degree ≥ 3){}",
        curve, note)});
  }
  if (divisor->places.empty()) {
    // With no residues there is no logarithmic part, so an elementary antiderivative would have to
    // be algebraic. The proof is complete only together with proved_none; an undecided equation
    // leaves the question open.
    if (proved_none)
      return std::unexpected(NonElementary{
          "∫ B·√P over a genus ≥ 1 curve with no logarithmic part (certified-complete empty "
          "residue divisor) and no algebraic primitive (the Risch DE b' + (P'/2P)b = B provably "
          "has no rational solution): non-elementary"});
    return std::unexpected(NotImplemented{
        "no logarithmic part, but the Risch DE b' + (P'/2P)b = B was not decided — an unsolved DE "
        "is not a proof that no algebraic primitive exists"});
  }
  const jacobian_torsion::TorsionVerdict tv = find_order::torsion_order(2, Pq, divisor->places);
  // Torsion alone is not an answer: some multiple of the divisor is principal, but the logarithm
  // must still be constructed from it. If that construction gives nothing, the result is undecided
  // and not non-elementary.
  if (tv.outcome == jacobian_torsion::TorsionVerdict::kTorsion) {
    if (auto F = genus2_coates_torsion_log(Pq, places, tv.order, components, x, pool, steps))
      return *F;
    return std::unexpected(not_decided(fmt::format(
        "torsion logarithmic part {}: the residue divisor is torsion (FIND-ORDER order {}), but "
        "the Coates construction did not yield a gate-verified antiderivative in the handled "
        "scope (odd-degree/imaginary model only, or the constructed argument failed the d/dx F = "
        "B·√P check){}",
        curve, tv.order, note)));
  }
  if (tv.outcome == jacobian_torsion::TorsionVerdict::kNonTorsion)
    return std::unexpected(
        NonElementary{"residue divisor is non-torsion (FIND-ORDER): no elementary log part"});
  return std::unexpected(not_decided(fmt::format(
      "residue divisor {}: FIND-ORDER could not decide whether the divisor is torsion, so "
      "elementarity is unknown{}",
      curve, note)));
}

}  // namespace

// Lists radical nodes with repeats, which the caller removes. It does not look inside a radical it
// has found, so √(1 + √x) yields one entry, the outer root. For other powers only the base is
// searched, not the exponent.
void collect_radicals(ExprId e, std::vector<ExprId>& out, const ExprPool& pool) {
  if (auto a = pool.as_add(e)) {
    for (ExprId o : *a) collect_radicals(o, out, pool);
  } else if (auto m = pool.as_mul(e)) {
    for (ExprId o : *m) collect_radicals(o, out, pool);
  } else if (auto p = pool.as_pow(e)) {
    if (pool.rational_view(p->second) != nullptr)
      out.push_back(e);
    else
      collect_radicals(p->first, out, pool);
  } else if (auto f = pool.func_view(e)) {
    if (is_radical_atom(e, pool))
      out.push_back(e);
    else
      for (ExprId o : f->args) collect_radicals(o, out, pool);
  }
}

// Rewrites e as a pair (a, b) with e = a + b·g, where g² = P. Sums are added part by part and
// products go through pair_mul. It gives none when g sits where no such rule applies, such as
// inside another function or under a power whose exponent is not read as an integer. For example,
// (1 + g)² becomes (1 + P, 2).
std::optional<Pair> split_a_plus_b_sqrt(ExprId e, ExprId g, ExprId P, const ExprPool& pool) {
  if (e == g) return Pair{pool.integer(0), pool.integer(1)};
  if (expr::is_free_of_plain(pool, e, g)) return Pair{e, pool.integer(0)};
  if (auto a = pool.as_add(e)) {
    Pair acc{pool.integer(0), pool.integer(0)};
    for (ExprId o : *a) {
      auto s = split_a_plus_b_sqrt(o, g, P, pool);
      if (!s) return std::nullopt;
      acc = {pool.add({acc.first, s->first}), pool.add({acc.second, s->second})};
    }
    return acc;
  }
  if (auto m = pool.as_mul(e)) {
    Pair acc{pool.integer(1), pool.integer(0)};
    for (ExprId o : *m) {
      auto s = split_a_plus_b_sqrt(o, g, P, pool);
      if (!s) return std::nullopt;
      acc = pair_mul(acc, *s, P, pool);
    }
    return acc;
  }
  if (auto p = pool.as_pow(e)) {
    auto k = exp_case::eval_small_integer(p->second, pool, 8);
    if (!k) return std::nullopt;
    // (a + b·√P)^k is multiplied out, so a large |k| is declined before the
    // pair grows past any use.
    constexpr std::int64_t kMaxPairPower = 64;
    if (p->first != g && (*k > kMaxPairPower || *k < -kMaxPairPower)) return std::nullopt;
    // Powers of g itself have a closed form, so a large positive k builds no growing pair and
    // needs no cap: g⁴ is (P², 0) and g⁵ is (0, P²). Negative powers go through the inverse, so
    // 1/g becomes (0, 1/P), and they keep the cap.
    if (p->first == g) {
      if (*k == 0) return Pair{pool.integer(1), pool.integer(0)};
      if (*k < 0) {
        if (*k < -kMaxPairPower) return std::nullopt;
        return pair_pow({pool.integer(0), pool.integer(1)}, *k, P, pool);
      }
      if (*k % 2 != 0) return Pair{pool.integer(0), pow_int(P, (*k - 1) / 2, pool)};
      return Pair{pow_int(P, *k / 2, pool), pool.integer(0)};
    }
    auto b = split_a_plus_b_sqrt(p->first, g, P, pool);
    if (!b) return std::nullopt;
    return pair_pow(*b, *k, P, pool);
  }
  return std::nullopt;
}

// Reduces f to A + B·√P over its single radical, then tries the genus-1 routes on the whole
// integrand before integrating A and B separately. The first route that succeeds returns through
// the answer lambda.
std::expected<Derivation, IntegrateError> integrate_sqrt(const integrate::Integrator& in, ExprId f,
                                                         ExprId x, const ExprPool& pool) {
  std::vector<ExprId> atoms;
  collect_radicals(f, atoms, pool);
  // Sorting by id lets unique drop repeats, so one radical used several times in f still counts as
  // a single generator.
  std::sort(atoms.begin(), atoms.end());
  atoms.erase(std::unique(atoms.begin(), atoms.end()), atoms.end());
  std::optional<ExprId> P;
  if (atoms.size() == 1) {
    const ExprId g = atoms[0];
    if (auto fn = pool.func_view(g); fn && fn->head.name() == "sqrt") P = fn->args[0];
    // Dereferencing the view is allowed because collect_radicals records a power only when its
    // exponent has one. Any exponent other than 1/2, such as in x^(1/3), leaves P unset and ends
    // in the error below.
    if (auto p = pool.as_pow(g);
        p && *pool.rational_view(p->second) == BigRat(BigInt(1), BigInt(2)))
      P = p->first;
  }
  if (!P)
    return std::unexpected(NotImplemented{
        "algebraic integrator requires exactly one sqrt(P(x)) generator; multiple or nested "
        "generators are not supported in v1.1"});
  const ExprId g = atoms[0];
  auto split = split_a_plus_b_sqrt(f, g, *P, pool);
  if (!split)
    return std::unexpected(NotImplemented{
        "could not decompose integrand into A(x) + B(x)·sqrt(P(x)); expression structure is not "
        "supported"});
  // The zero tests that follow recognise only a literal number node, so parts that cancel must be
  // simplified before they are asked about.
  const ExprId A1 = simplified(split->first, pool), B1 = simplified(split->second, pool);
  Steps steps;
  // Moves the collected steps out, so it may run only once per call; each use is directly
  // returned. The order is the route's steps, then the simplifier's, then a closing step with the
  // tag and any side conditions.
  auto answer = [&](const char* tag, ExprId value, std::vector<SideCondition> conditions = {}) {
    Derivation d = simplify::simplify(value, pool);
    std::vector<RewriteStep> all = std::move(steps);
    for (RewriteStep& s : d.steps) all.push_back(std::move(s));
    all.push_back(RewriteStep{std::move(conditions), tag, f, d.value});
    return Derivation{d.value, std::move(all)};
  };
  // The genus-1 routes need a curve: a radicand with a repeated factor
  // (x²·(x + 1)) gives a degenerate Legendre form whose fitted coefficients
  // are only doubles, so such radicands go on to the chain below.
  // The radicand is read as the elliptic routes read it, as a rational
  // function, so a product of factors is seen too.
  auto Pp = expr::is_zero_number(B1, pool) ? std::nullopt : poly_rde::from_expr(*P, x, pool);
  bool repeated_factor = false;
  if (!expr::is_zero_number(B1, pool))
    if (auto pr = RatFn::from_expr(*P, x, pool)) {
      const QList num = poly_rde::trim(RatFn::make(pr->num, pr->den).num);
      repeated_factor = !dense::is_squarefree(num);
    }
  if (!expr::is_zero_number(B1, pool) && !repeated_factor) {
    // This route needs P as a polynomial and both A and B as rational functions; if one reading
    // fails it is skipped and the elliptic outputs are tried instead.
    auto Ar = to_ratfn(A1, x, pool), Br = to_ratfn(B1, x, pool);
    if (Pp && Ar && Br)
      if (auto E = genus1_log::integrate(poly_rde::trim(*Pp), *Ar, *Br, x, pool,
                                         !pullback_shape(f, x, pool)))
        return answer("genus1_elliptic_log", *E);
    // An output fitted in doubles is taken only when every constant in it
    // was recognised exactly.
    elliptic_output::InexactCount first;
    if (auto E = elliptic_output::firstkind_output_default(A1, B1, *P, x, pool, &first);
        E.accepted && first.n == 0)
      return answer("genus1_elliptic_firstkind_output", E.candidate, std::move(E.conditions));
    elliptic_output::InexactCount higher;
    if (auto E = elliptic_output::higherkind_output_default(A1, B1, *P, x, pool, &higher);
        E.accepted && higher.n == 0)
      return answer("genus1_elliptic_higherkind_output", E.candidate, std::move(E.conditions));
  }
  // From here the two parts are independent and both must succeed: an error from either one
  // becomes the result, even if the other part has an answer.
  const ExprId zero = pool.integer(0);
  ExprId intA = zero, intB = zero;
  if (!expr::is_zero_number(A1, pool)) {
    auto r = in.integrate_by_rules(A1, x, pool, steps);
    if (!r) return std::unexpected(std::move(r.error()));
    intA = *r;
  }
  if (!expr::is_zero_number(B1, pool)) {
    const expr::PolyDegree pd = expr::polynomial_degree_in(*P, x, pool);
    std::optional<std::uint32_t> d;
    if (pd.is_polynomial && pd.degree < 3) d = pd.degree;
    // The second reader works from coefficients, so it can measure shapes the structural one
    // rejects. For (x + 1)², a power of a compound base, the coefficients 1, 2, 1 give degree 2.
    // An empty list counts as degree 0.
    if (!d)
      if (auto cs = expr_to_integer_coeffs(*P, x, pool)) {
        const std::uint32_t n = cs->empty() ? 0 : static_cast<std::uint32_t>(cs->size() - 1);
        if (n < 3) d = n;
      }
    // An unset d means degree 3 or more, or a radicand neither reader could measure; higher_degree
    // checks the degree again for itself.
    std::expected<ExprId, IntegrateError> r =
        !d        ? higher_degree(B1, *P, g, x, pool, steps)
        : *d == 0 ? rule_const_radicand(in, B1, g, x, pool, steps)
        : *d == 1 ? rule_linear_radicand(B1, *P, g, x, pool, steps)
        : *d == 2 ? rule_quadratic_radicand(B1, *P, g, x, pool, steps)
                  : higher_degree(B1, *P, g, x, pool, steps);
    if (!r) return std::unexpected(std::move(r.error()));
    intB = *r;
  }
  // The zero tests compare node ids, which drops a part that was skipped or came out as the
  // Integer node 0. If both are zero, intB is returned and is that same zero.
  const ExprId R = intA == zero ? intB : intB == zero ? intA : pool.add({intA, intB});
  return answer("algebraic_risch", R);
}

}  // namespace vortanix::algebraic
