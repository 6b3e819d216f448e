// The trigonometric families of the rule table: sec², csc², tan², products
// of up to eight sines and cosines by the product-to-sum identities, the
// reduction formulas of sin⁻ⁿ and cos⁻ⁿ, and the tangent half-angle
// substitution, and the square roots of a + b·sin² as incomplete elliptic
// integrals of amplitude x. Every candidate is verified before it is taken.
#include <unordered_set>
#include <vector>

#include "core/integrate/engine.hpp"
#include "core/integrate/heuristics/rules_internal.hpp"
#include "core/kernel/post_order.hpp"
#include "core/simplify/simplified.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::engine {

namespace {

// Builds closed-form antiderivatives for trigonometric integrands by recognising the shape of the
// expression. The helpers return an unchecked candidate, or nullopt when the shape does not fit;
// the three integrate functions at the end check the candidate against the integrand and attach a
// rule name. Most patterns rest on as_linear, whose first value is the slope of the argument, and
// divide by that slope to undo the chain rule. The half-angle route instead rewrites the integrand
// in a new variable, calls the integrator again and substitutes back.
constexpr std::size_t kMaxEntries = 8;
// Bounds the recursion of the reduction formulas: n = 8 goes through 6 and 4 and ends at 2.
constexpr std::int64_t kMaxReciprocalPower = 8;

ExprId inv(const ExprPool& pool, ExprId e) { return pool.pow(e, pool.integer(-1)); }
ExprId neg(const ExprPool& pool, ExprId e) { return pool.mul({pool.integer(-1), e}); }
using simplify::simplified;

// sin(u) or cos(u) of one linear argument: (is_sine, u).
std::optional<std::pair<bool, ExprId>> trig_of_linear(ExprId e, ExprId x, const ExprPool& pool) {
  auto f = pool.func_view(e);
  if (!f || f->args.size() != 1) return std::nullopt;
  const std::string_view n = f->head.name();
  // Linearity is only tested here. The argument is returned whole, so callers that need the slope
  // call as_linear again, and may dereference it since it has already succeeded.
  if ((n != "sin" && n != "cos") || !as_linear(f->args[0], x, pool)) return std::nullopt;
  return std::pair{n == "sin", f->args[0]};
}

std::optional<ExprId> reciprocal_sq(ExprId f, ExprId x, const ExprPool& pool) {
  auto p = pool.as_pow(f);
  if (!p) return std::nullopt;
  auto n = pool.small_integer(p->second);
  auto fn = pool.func_view(p->first);
  if (!n || !fn || fn->args.size() != 1) return std::nullopt;
  const ExprId u = fn->args[0];
  auto lin = as_linear(u, x, pool);
  if (!lin) return std::nullopt;
  // The inverse is built before the function name is looked at, so a power of any unary call with
  // a linear argument creates this node. The filter in may_hold_a_call must therefore let every
  // kind of call through for this family.
  const ExprId a_inv = inv(pool, lin->first);
  const std::string_view name = fn->head.name();
  // With u = 3x, cos(u)⁻² gives tan(3x)/3.
  if (name == "cos" && *n == -2) return pool.mul({a_inv, pool.func("tan", {u})});
  if (name == "sin" && *n == -2)
    return pool.mul(
        {pool.integer(-1), a_inv, pool.func("cos", {u}), inv(pool, pool.func("sin", {u}))});
  // Follows from tan² = sec² − 1: the sec² part gives tan(u)/a and the −1 gives −x.
  if (name == "tan" && *n == 2)
    return pool.add({pool.mul({a_inv, pool.func("tan", {u})}), pool.mul({pool.integer(-1), x})});
  return std::nullopt;
}

ExprId integrate_trig_term(const TrigTerm& t, ExprId x, const ExprPool& pool) {
  // When as_linear gives nothing, the angle is treated as constant in x and the term is multiplied
  // by x. This serves angles that cancelled in product_to_sum: sin²x yields 1/2·cos(0), which
  // becomes x/2·cos(0), and −1/2·cos(2x), which becomes −sin(2x)/4.
  if (auto lin = as_linear(t.angle, x, pool)) {
    const ExprId a_inv = inv(pool, lin->first);
    if (t.is_sine)
      return pool.mul({pool.integer(-1), t.coefficient, a_inv, pool.func("cos", {t.angle})});
    return pool.mul({t.coefficient, a_inv, pool.func("sin", {t.angle})});
  }
  return pool.mul({t.coefficient, pool.func(t.is_sine ? "sin" : "cos", {t.angle}), x});
}

std::optional<ExprId> linearize(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> factors;
  // Only a product or a single power is taken; a bare sine or cosine is declined here.
  if (pool.as_mul(f))
    factors.assign(pool.as_mul(f)->begin(), pool.as_mul(f)->end());
  else if (pool.as_pow(f))
    factors.push_back(f);
  else
    return std::nullopt;
  std::vector<ExprId> constants;
  std::vector<std::pair<bool, ExprId>> entries;
  for (ExprId fac : factors) {
    if (free_of(fac, x, pool)) {
      constants.push_back(fac);
      continue;
    }
    if (auto t = trig_of_linear(fac, x, pool)) {
      entries.push_back(*t);
    } else if (auto p = pool.as_pow(fac)) {
      auto m = pool.small_integer(p->second);
      auto t2 = trig_of_linear(p->first, x, pool);
      if (!m || !t2 || *m < 1 || *m > 8) return std::nullopt;
      // A power is unrolled into repeated entries, so sin³ counts as three towards the limit.
      for (std::int64_t k = 0; k < *m; ++k) entries.push_back(*t2);
    } else {
      return std::nullopt;
    }
    // Each entry doubles the number of terms in product_to_sum, so eight entries already mean 256
    // terms. Checking after each factor stops a long product early.
    if (entries.size() > kMaxEntries) return std::nullopt;
  }
  // A single sine or cosine times constants has no product to convert.
  if (entries.size() < 2) return std::nullopt;
  const ExprId g = constants.empty()       ? pool.integer(1)
                   : constants.size() == 1 ? constants[0]
                                           : pool.mul(constants);
  const std::vector<TrigTerm> terms = product_to_sum(entries, g, pool);
  std::vector<ExprId> parts;
  for (const TrigTerm& t : terms) parts.push_back(integrate_trig_term(t, x, pool));
  return pool.add(std::move(parts));
}

// Integrates sin(u)⁻ⁿ with respect to u, not x; the caller supplies the 1/a factor. Needs n ≥ 1:
// the recursion lowers n by two and stops only at 1 or 2, so odd powers end in the logarithm and
// even ones in the cotangent.
ExprId csc_power(ExprId u, std::int64_t n, const ExprPool& pool) {
  const ExprId s = pool.func("sin", {u}), c = pool.func("cos", {u});
  if (n == 1)
    return pool.func("log", {pool.mul({pool.add({pool.integer(1), neg(pool, c)}), inv(pool, s)})});
  if (n == 2) return neg(pool, pool.mul({c, inv(pool, s)}));
  // For n = 3 this is −1/2·sin⁻¹·cos/sin plus 1/2 times the logarithm of the n = 1 case.
  return pool.add({pool.mul({pool.rational_i64(-1, n - 1), pool.pow(s, pool.integer_i64(-(n - 2))),
                             pool.mul({c, inv(pool, s)})}),
                   pool.mul({pool.rational_i64(n - 2, n - 1), csc_power(u, n - 2, pool)})});
}
// The cosine counterpart of csc_power, with the same n ≥ 1 requirement; the leading term is
// positive here because tan has derivative +sec².
ExprId sec_power(ExprId u, std::int64_t n, const ExprPool& pool) {
  const ExprId s = pool.func("sin", {u}), c = pool.func("cos", {u});
  if (n == 1) return pool.func("log", {pool.mul({pool.add({pool.integer(1), s}), inv(pool, c)})});
  if (n == 2) return pool.func("tan", {u});
  return pool.add({pool.mul({pool.rational_i64(1, n - 1), pool.pow(c, pool.integer_i64(-(n - 2))),
                             pool.func("tan", {u})}),
                   pool.mul({pool.rational_i64(n - 2, n - 1), sec_power(u, n - 2, pool)})});
}

std::optional<ExprId> reciprocal_power(ExprId f, ExprId x, const ExprPool& pool) {
  auto p = pool.as_pow(f);
  if (!p) return std::nullopt;
  auto m = pool.small_integer(p->second);
  if (!m) return std::nullopt;
  std::int64_t n = *m;
  ExprId base = p->first;
  // A power of a power is folded into one exponent, so (cos²x)⁻² is read as cos⁻⁴x. Both exponents
  // must be integers, and a product that overflows declines the match.
  if (auto inner = pool.as_pow(base)) {
    auto e = pool.small_integer(inner->second);
    if (!e || __builtin_mul_overflow(*m, *e, &n)) return std::nullopt;
    base = inner->first;
  }
  auto t = trig_of_linear(base, x, pool);
  // Positive exponents are excluded as well, which guarantees that the negated n passed on lies
  // between 1 and 8.
  if (!t || n < -kMaxReciprocalPower || n > -1) return std::nullopt;
  const ExprId a = as_linear(t->second, x, pool)->first;
  const ExprId r = t->first ? csc_power(t->second, -n, pool) : sec_power(t->second, -n, pool);
  return pool.mul({inv(pool, a), r});
}

// a + b·sin²(u) with rational a, b and u linear in x; cos²(u) reads as 1 − sin²(u).
struct SineSquareForm {
  BigRat a, b;
  ExprId u;
};

std::optional<SineSquareForm> sine_square_form(ExprId B, ExprId x, const ExprPool& pool) {
  auto sum = pool.as_add(B);
  if (!sum) return std::nullopt;
  // Both coefficients start at zero because several terms may add to them; the angle stays 0 until
  // a square has been seen.
  SineSquareForm out{BigRat(BigInt(0)), BigRat(BigInt(0)), 0};
  std::optional<ExprId> angle;
  for (ExprId t : *sum) {
    if (auto q = pool.as_rational(t)) {
      out.a += *q;
      continue;
    }
    BigRat c(BigInt(1));
    ExprId square = t;
    if (auto m = pool.as_mul(t)) {
      // Rational factors and one square.
      std::optional<ExprId> rest;
      // Beyond rational numbers a term may hold one factor, which must turn out to be the square;
      // a symbolic coefficient therefore declines the whole form.
      for (ExprId fac : *m) {
        if (auto q = pool.as_rational(fac)) {
          c *= *q;
        } else if (rest) {
          return std::nullopt;
        } else {
          rest = fac;
        }
      }
      if (!rest) return std::nullopt;
      square = *rest;
    }
    auto p = pool.as_pow(square);
    if (!p || pool.small_integer(p->second) != std::optional<std::int64_t>(2))
      return std::nullopt;
    auto trig = trig_of_linear(p->first, x, pool);
    // All squares must share the same argument node, since a mix such as sin²x + sin²(2x) has no
    // single amplitude.
    if (!trig || (angle && *angle != trig->second)) return std::nullopt;
    angle = trig->second;
    // A cosine square c·cos² becomes c − c·sin². For 3 − cos²x, c is −1, so a = 3 − 1 = 2 and b =
    // 1.
    if (trig->first) {
      out.b += c;
    } else {
      out.a += c;
      out.b -= c;
    }
  }
  if (!angle) return std::nullopt;
  out.u = *angle;
  return out;
}

// √q for a positive rational whose numerator and denominator are squares.
std::optional<BigRat> rational_sqrt(const BigRat& q) {
  const BigInt n = q.num(), d = q.den();
  // Both parts must be perfect squares: 9/4 gives 3/2, while 2 gives nothing and the caller keeps
  // a symbolic root.
  if (!mpz_perfect_square_p(n.raw()) || !mpz_perfect_square_p(d.raw())) return std::nullopt;
  BigInt rn, rd;
  mpz_sqrt(rn.raw(), n.raw());
  mpz_sqrt(rd.raw(), d.raw());
  return BigRat(rn, rd);
}

// C·(a + b·sin²u)^(∓1/2) with a > 0 and a + b > 0, so that the radicand is
// positive on the whole line: with m = −b/a,
//   ∫ (a + b·sin²u)^(−1/2) du = a^(−1/2)·F(u | m),  ∫ (a + b·sin²u)^(1/2) du = a^(1/2)·E(u | m),
// the incomplete elliptic integrals of amplitude u, which are smooth in u for m < 1.
std::optional<ExprId> elliptic_sine_square(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> constants;
  std::optional<ExprId> radical;
  const auto m = pool.as_mul(f);
  const std::vector<ExprId> factors = m ? std::vector<ExprId>(m->begin(), m->end())
                                        : std::vector<ExprId>{f};
  // Exactly one factor may depend on x, and it must be the square root itself.
  for (ExprId fac : factors) {
    if (free_of(fac, x, pool)) {
      constants.push_back(fac);
    } else if (radical) {
      return std::nullopt;
    } else {
      radical = fac;
    }
  }
  if (!radical) return std::nullopt;
  auto p = pool.as_pow(*radical);
  if (!p) return std::nullopt;
  auto e = pool.as_rational(p->second);
  static const BigRat half(BigInt(1), BigInt(2)), minus_half(BigInt(-1), BigInt(2));
  if (!e || (*e != half && *e != minus_half)) return std::nullopt;
  auto form = sine_square_form(p->first, x, pool);
  // As sin² runs over [0, 1], the radicand runs between a and a + b, so testing these two ends is
  // enough. With b = 0 there is no sine left.
  if (!form || form->b.is_zero() || form->a.sign() <= 0 || (form->a + form->b).sign() <= 0)
    return std::nullopt;
  const ExprId alpha = as_linear(form->u, x, pool)->first;
  // The condition a + b > 0 with a > 0 is what makes this value less than 1.
  const ExprId modulus = pool.number(-form->b / form->a);
  const bool is_root = *e == half;
  ExprId scale = pool.pow(pool.number(form->a), pool.rational(is_root ? 1 : -1, 2));
  // An exact rational root replaces the symbolic power when there is one. For (4 − sin²x)^(−1/2)
  // the scale is 1/2 and the modulus 1/4, giving EllipticF(x, 1/4)/2.
  if (auto r = rational_sqrt(form->a)) scale = pool.number(is_root ? *r : BigRat(BigInt(1)) / *r);
  constants.push_back(scale);
  constants.push_back(inv(pool, alpha));
  constants.push_back(pool.func(is_root ? "EllipticE" : "EllipticF", {form->u, modulus}));
  return pool.mul(std::move(constants));
}

bool is_trig_of_x(ExprId e, ExprId x, const ExprPool& pool) {
  auto f = pool.func_view(e);
  // The argument must be x itself, not merely linear in x, because the substitution t = tan(x/2)
  // is written only for functions of x; sin(2x) does not count.
  if (!f || f->args.size() != 1 || f->args[0] != x) return false;
  const std::string_view n = f->head.name();
  return n == "sin" || n == "cos" || n == "tan";
}

// Both walks remember the nodes they have seen: an integrand is a DAG whose
// shared parts would otherwise be walked once per path to them.
bool contains_trig_of_var(ExprId e, ExprId x, const ExprPool& pool,
                          std::unordered_set<ExprId>& seen) {
  // Answering false for a node already seen loses nothing: had the earlier visit found a call, the
  // search would have stopped there.
  if (!seen.insert(e).second) return false;
  if (is_trig_of_x(e, x, pool)) return true;
  if (auto f = pool.func_view(e))
    return f->args.size() == 1 && contains_trig_of_var(f->args[0], x, pool, seen);
  if (pool.as_add(e) || pool.as_mul(e) || pool.as_pow(e))
    for (ExprId c : pool.operands(e))
      if (contains_trig_of_var(c, x, pool, seen)) return true;
  return false;
}

// Looks for a sum holding a sine, cosine or tangent of x under a negative integer power, as in
// 1/(2 + cos x), at any depth that sums, products, powers and calls can reach.
bool weierstrass_applies(ExprId e, ExprId x, const ExprPool& pool,
                         std::unordered_set<ExprId>& seen,
                         std::unordered_set<ExprId>& trig_seen) {
  if (!seen.insert(e).second) return false;
  if (auto p = pool.as_pow(e)) {
    auto n = pool.small_integer(p->second);
    // A sum found free of trig functions of x stays so: one set serves
    // every test.
    if (n && *n < 0 && pool.as_add(p->first) && contains_trig_of_var(p->first, x, pool, trig_seen))
      return true;
    return weierstrass_applies(p->first, x, pool, seen, trig_seen) ||
           weierstrass_applies(p->second, x, pool, seen, trig_seen);
  }
  if (pool.as_add(e) || pool.as_mul(e) || pool.func_view(e))
    for (ExprId c : pool.operands(e))
      if (weierstrass_applies(c, x, pool, seen, trig_seen)) return true;
  return false;
}

// Whether a function call (with `trig_only`, a sine, cosine or tangent)
// occurs in e below sums, products and powers (and, with `trig_only`, calls),
// or e is too large for the bounded walk to tell. The families need such a
// call there and intern no node and poll no budget before they reach one
// (reciprocal_sq writes an inverse for any unary call, hence any call for
// them); the half-angle test needs a trigonometric call of x and is a pure
// walk. Without one they decline at once.
bool may_hold_a_call(ExprId e, const ExprPool& pool, bool trig_only) {
  // The walk stops at the first call that counts. With trig_only, other calls are entered, so the
  // sine in exp(sin x) is still found; without it, the first call of any name is enough.
  const auto found = walk::bounded_pre_order(pool, e, [&](ExprId t) {
    const NodeKind k = pool.kind(t);
    if (k == NodeKind::Func) {
      if (!trig_only) return walk::Next::End;
      const std::string_view n = pool.func_view(t)->head.name();
      return n == "sin" || n == "cos" || n == "tan" ? walk::Next::End : walk::Next::Into;
    }
    return k == NodeKind::Add || k == NodeKind::Mul || k == NodeKind::Pow ? walk::Next::Into
                                                                          : walk::Next::Over;
  });
  // Only a completed walk proves that there is no such call. Reaching the bound counts as a
  // possible yes and leaves the decision to the matchers.
  return found != walk::Bounded::Finished;
}

bool weierstrass_applies(ExprId e, ExprId x, const ExprPool& pool) {
  if (!may_hold_a_call(e, pool, true)) return false;
  // The sets are kept apart because they record different facts: seen holds nodes searched for a
  // suitable denominator, trig_seen holds nodes searched for a trigonometric call. Merging them
  // would make one search skip nodes visited only by the other.
  std::unordered_set<ExprId> seen, trig_seen;
  return weierstrass_applies(e, x, pool, seen, trig_seen);
}

std::optional<ExprId> weierstrass_rewrite(ExprId e, ExprId x, ExprId t, const ExprPool& pool) {
  if (free_of(e, x, pool)) return e;
  // An x outside a trigonometric call would become 2·atan(t), which is not rational in t, so the
  // rewrite fails.
  if (e == x) return std::nullopt;
  const ExprId t2 = pool.pow(t, pool.integer(2));
  const ExprId one_plus = pool.add({pool.integer(1), t2});
  if (auto f = pool.func_view(e); f && is_trig_of_x(e, x, pool)) {
    const std::string_view n = f->head.name();
    // With t = tan(x/2), sin x = 2t/(1 + t²), cos x = (1 − t²)/(1 + t²) and tan x = 2t/(1 − t²).
    if (n == "sin") return pool.mul({pool.integer(2), t, inv(pool, one_plus)});
    if (n == "cos")
      return pool.mul({pool.add({pool.integer(1), neg(pool, t2)}), inv(pool, one_plus)});
    return pool.mul({pool.integer(2), t, inv(pool, pool.add({pool.integer(1), neg(pool, t2)}))});
  }
  if (pool.as_add(e) || pool.as_mul(e)) {
    std::vector<ExprId> out;
    // One operand that cannot be rewritten fails the whole expression, so no result mixes x and t.
    for (ExprId c : pool.operands(e)) {
      auto r = weierstrass_rewrite(c, x, t, pool);
      if (!r) return std::nullopt;
      out.push_back(*r);
    }
    return pool.as_add(e) ? pool.add(std::move(out)) : pool.mul(std::move(out));
  }
  // An exponent that depends on x is refused; otherwise only the base is rewritten.
  if (auto p = pool.as_pow(e); p && free_of(p->second, x, pool)) {
    auto b = weierstrass_rewrite(p->first, x, t, pool);
    if (!b) return std::nullopt;
    return pool.pow(*b, p->second);
  }
  return std::nullopt;
}

}  // namespace


std::vector<TrigTerm> product_to_sum(std::span<const std::pair<bool, ExprId>> entries, ExprId g,
                                     const ExprPool& pool) {
  // Starts from g·cos(0), which equals g, so the first factor goes through the same identities as
  // the later ones. Every entry then replaces each term by two, with half the coefficient.
  std::vector<TrigTerm> terms{{g, pool.integer(0), false}};
  for (const auto& [s, v] : entries) {
    std::vector<TrigTerm> next;
    next.reserve(terms.size() * 2);
    for (const TrigTerm& t : terms) {
      const ExprId h = pool.mul({pool.rational(1, 2), t.coefficient});
      const ExprId m = pool.mul({pool.integer(-1), h});
      // Each pair of new terms needs the sum and one of the two differences.
      const ExprId S = simplified(pool.add({v, t.angle}), pool);
      // Sine is odd, so the order of the difference matters when the result is a sine:
      // sin(A)·cos(v) needs A − v, while cos(A)·sin(v) needs v − A. For cosine results either
      // order would do.
      const bool second_difference = t.is_sine && !s;
      // The difference that is not needed is set to 0 as a filler, and the branches below do not
      // read it.
      const ExprId D1 = second_difference ? 0 : simplified(pool.add({v, neg(pool, t.angle)}), pool);
      const ExprId D2 = second_difference ? simplified(pool.add({t.angle, neg(pool, v)}), pool) : 0;
      // sin(A)·sin(v) = (cos(v − A) − cos(v + A))/2, the one case that uses the negated half m.
      if (t.is_sine && s) {
        next.push_back({h, D1, false});
        next.push_back({m, S, false});
      } else if (!t.is_sine && s) {
        next.push_back({h, S, true});
        next.push_back({h, D1, true});
      } else if (t.is_sine && !s) {
        next.push_back({h, S, true});
        next.push_back({h, D2, true});
      } else {
        next.push_back({h, D1, false});
        next.push_back({h, S, false});
      }
    }
    terms = std::move(next);
  }
  return terms;
}

std::optional<RuleAnswer> integrate_trig_rules(ExprId f, ExprId x, const ExprPool& pool) {
  // A cheap test that lets integrands without any function call leave before a matcher creates
  // nodes.
  if (!may_hold_a_call(f, pool, false)) return std::nullopt;
  // A candidate that fails its check is dropped and the next family is tried, so a wrong match
  // here does not end the search.
  if (auto v = reciprocal_sq(f, x, pool); v && candidate_verifies(*v, f, x, pool))
    return RuleAnswer{*v, "int_trig_reciprocal_sq"};
  if (auto v = linearize(f, x, pool); v && candidate_verifies(*v, f, x, pool))
    return RuleAnswer{*v, "int_trig_linearize"};
  if (auto v = elliptic_sine_square(f, x, pool); v && candidate_verifies(*v, f, x, pool))
    return RuleAnswer{*v, "int_elliptic_sine_square"};
  return std::nullopt;
}

std::optional<RuleAnswer> integrate_reciprocal_trig_power(ExprId f, ExprId x,
                                                          const ExprPool& pool) {
  if (auto v = reciprocal_power(f, x, pool); v && candidate_verifies(*v, f, x, pool))
    return RuleAnswer{*v, "int_reciprocal_trig_power"};
  return std::nullopt;
}

integrate::Outcome<RuleAnswer, integrate::NoReason> integrate_weierstrass(
    const integrate::Integrator& in, ExprId f, ExprId x, const ExprPool& pool) {
  if (!weierstrass_applies(f, x, pool)) return std::nullopt;
  const ExprId t = pool.symbol("__weierstrass_t", Domain::Real);
  auto r = weierstrass_rewrite(f, x, t, pool);
  if (!r) return std::nullopt;
  // The factor 2/(1 + t²) is dx/dt for t = tan(x/2). For 1/(2 + cos x) the rewritten integrand
  // times this factor is 2/(3 + t²).
  const ExprId two_over = pool.mul(
      {pool.integer(2), inv(pool, pool.add({pool.integer(1), pool.pow(t, pool.integer(2))}))});
  const ExprId u = simplified(pool.mul({*r, two_over}), pool);
  // The lambda limits the lifetime of the policy object to the nested call, so root sums are
  // forbidden for the integral in t and not for the steps after it.
  std::expected<Derivation, IntegrateError> inner = [&] {
    const integrate::RootSumPolicyScope forbid(in, RootSumPolicy::Forbid);
    return integrate_nested(in, u, t, pool);
  }();
  if (!inner) return std::nullopt;
  const ExprId back = pool.func("tan", {pool.mul({pool.rational(1, 2), x})});
  const ExprId F = simplified(pool.substitute(inner->value, {{t, back}}), pool);
  // The check runs on the result in x against the original integrand, so it covers the rewrite,
  // the nested integral and the substitution back together.
  if (!candidate_verifies(F, f, x, pool)) return std::nullopt;
  return RuleAnswer{F, "int_weierstrass_trig"};
}

}  // namespace vortanix::engine
