// Antiderivatives in x and √P brought to (A + B·√P)/D, using √P² = P; what
// cannot be brought there is left as it was.
#include <algorithm>

#include "core/integrate/algebraic/genus0.hpp"
#include "core/integrate/exact/ratfn.hpp"
#include "core/kernel/walk.hpp"

namespace vortanix::genus0 {

namespace {

// Bounds the degree of A, B and D, so sums over many different denominators and high powers are
// given up instead of growing without limit.
constexpr std::int64_t kMaxDegree = 64;
constexpr std::int64_t kMaxPower = 32;

// The callers pass a triple that is already normalized, so a factor common to A, B and D does not
// count towards the bound.
bool too_big(const SqrtTriple& t) {
  return std::max({poly_rde::degree(t.A), poly_rde::degree(t.B), poly_rde::degree(t.D)}) >
         kMaxDegree;
}

// Compares trimmed coefficient lists, not expression ids, so a radicand written in another way can
// still match. Pq has to be trimmed already.
bool is_P(ExprId u, const QList& Pq, ExprId x, const ExprPool& pool) {
  auto p = poly_rde::from_expr(u, x, pool);
  return p && poly_rde::trim(*p) == Pq;
}

}  // namespace

SqrtTriple SqrtTriple::one() { return {poly_rde::one(), {}, poly_rde::one()}; }

// Cancels the common factor of A, B and D and makes D monic. For example (2x + 4x·√P)/(2x) becomes
// (1 + 2√P)/1.
SqrtTriple SqrtTriple::normalize(SqrtTriple t) {
  t.A = poly_rde::trim(std::move(t.A));
  t.B = poly_rde::trim(std::move(t.B));
  t.D = poly_rde::trim(std::move(t.D));
  // An empty D is the zero polynomial, and the leading coefficient read below would not exist.
  if (t.D.empty()) return t;
  const QList g = rational_rde::gcd(rational_rde::gcd(t.A, t.B), t.D);
  if (poly_rde::degree(g) >= 1) {
    t.A = rational_rde::quo(t.A, g);
    t.B = rational_rde::quo(t.B, g);
    t.D = rational_rde::quo(t.D, g);
  }
  const BigRat lead = t.D.back();
  if (!(lead == BigRat(BigInt(1)))) {
    const BigRat inv = BigRat(BigInt(1)) / lead;
    t.A = dense::scale(t.A, inv);
    t.B = dense::scale(t.B, inv);
    t.D = dense::scale(t.D, inv);
  }
  return t;
}

// Expands (A₁ + B₁√P)(A₂ + B₂√P). The product of the two root parts carries √P² = P and so moves
// into the rational part.
SqrtTriple SqrtTriple::mul(const SqrtTriple& a, const SqrtTriple& b, const QList& P) {
  return normalize(
      {poly_rde::add(poly_rde::mul(a.A, b.A), poly_rde::mul(poly_rde::mul(a.B, b.B), P)),
       poly_rde::add(poly_rde::mul(a.A, b.B), poly_rde::mul(a.B, b.A)), poly_rde::mul(a.D, b.D)});
}

std::optional<SqrtTriple> SqrtTriple::pow(const SqrtTriple& t, std::int64_t n, const QList& P) {
  if (n > kMaxPower || n < -kMaxPower) return std::nullopt;
  // Inverts by the conjugate: D/(A + B√P) = D(A − B√P)/(A² − B²P), then raises that to the
  // positive power. With P = x, 1/√x has N = −x and comes out as √x/x.
  if (n < 0) {
    const QList N =
        poly_rde::add(poly_rde::mul(t.A, t.A),
                      dense::scale(poly_rde::mul(poly_rde::mul(t.B, t.B), P), BigRat(BigInt(-1))));
    // The norm vanishes for t = 0, and also when P is a square with A = ±B√P; neither has an
    // inverse.
    if (poly_rde::trim(N).empty()) return std::nullopt;
    return pow(normalize({poly_rde::mul(t.D, t.A),
                          dense::scale(poly_rde::mul(t.D, t.B), BigRat(BigInt(-1))), N}),
               -n, P);
  }
  SqrtTriple acc = one();
  // The degree is tested after each factor, so a hopeless power stops early. For n = 0 the loop is
  // skipped and the result is 1.
  for (std::int64_t i = 0; i < n; ++i) {
    acc = mul(acc, t, P);
    if (too_big(acc)) return std::nullopt;
  }
  return acc;
}

// Reads e as (A + B·S)/D with S² = P, or gives nothing if any part does not fit. S is recognised
// by its id alone, so other spellings of √P must have been replaced by S beforehand.
std::optional<SqrtTriple> as_sqrt_triple(ExprId e, ExprId S, const QList& Pq, ExprId x,
                                         const ExprPool& pool) {
  if (e == S) return SqrtTriple{{}, poly_rde::one(), poly_rde::one()};
  if (expr::is_free_of_plain(pool, e, S)) {
    const bool number = pool.as_rational(e).has_value();
    // Coefficients are rational numbers, so a constant such as √2 or a parameter symbol cannot
    // enter a triple. Declining here lets rewrite_in_sqrt keep it as a separate factor or term.
    if (!number && expr::is_free_of(pool, e, x)) return std::nullopt;
    auto r = RatFn::from_expr(e, x, pool);
    if (!r || poly_rde::trim(r->den).empty()) return std::nullopt;
    return SqrtTriple::normalize({r->num, {}, r->den});
  }
  if (auto a = pool.as_add(e)) {
    SqrtTriple acc{{}, {}, poly_rde::one()};
    for (ExprId o : *a) {
      auto t = as_sqrt_triple(o, S, Pq, x, pool);
      if (!t) return std::nullopt;
      // Adds over the product of the denominators; normalizing then removes what they share. 1/x +
      // S/(x + 1) gives A = x + 1, B = x, D = x² + x.
      acc = SqrtTriple::normalize(
          {poly_rde::add(poly_rde::mul(acc.A, t->D), poly_rde::mul(t->A, acc.D)),
           poly_rde::add(poly_rde::mul(acc.B, t->D), poly_rde::mul(t->B, acc.D)),
           poly_rde::mul(acc.D, t->D)});
      if (too_big(acc)) return std::nullopt;
    }
    return acc;
  }
  if (auto m = pool.as_mul(e)) {
    SqrtTriple acc = SqrtTriple::one();
    for (ExprId o : *m) {
      auto t = as_sqrt_triple(o, S, Pq, x, pool);
      if (!t) return std::nullopt;
      acc = SqrtTriple::mul(acc, *t, Pq);
      if (too_big(acc)) return std::nullopt;
    }
    return acc;
  }
  if (auto p = pool.as_pow(e)) {
    auto n = exp_case::eval_small_integer(p->second, pool, 8);
    if (!n) return std::nullopt;
    auto b = as_sqrt_triple(p->first, S, Pq, x, pool);
    if (!b) return std::nullopt;
    return SqrtTriple::pow(*b, *n, Pq);
  }
  return std::nullopt;
}

// Replaces the spellings of √P, a power 1/2 or a sqrt call, by the one id S.
ExprId canonical_sqrt(ExprId e, const QList& Pq, ExprId x, ExprId S, const ExprPool& pool) {
  auto rec = [&](ExprId c) { return canonical_sqrt(c, Pq, x, S, pool); };
  if (e == S) return S;
  if (auto p = pool.as_pow(e)) {
    const BigRat* q = pool.rational_view(p->second);
    // Only the exponent 1/2 is matched; for other exponents the base is searched and the exponent
    // kept.
    if (q != nullptr && *q == BigRat(BigInt(1), BigInt(2)) && is_P(p->first, Pq, x, pool)) return S;
    return pool.pow(rec(p->first), p->second);
  }
  // A root of something else is returned whole, so a √P nested inside it is not replaced.
  if (auto f = pool.func_view(e); f && f->head.name() == "sqrt" && f->args.size() == 1)
    return is_P(f->args[0], Pq, x, pool) ? S : e;
  if (auto r = map_operands(e, pool, rec)) return *r;
  return e;
}

// Tries the whole expression first, since only then can terms cancel against each other. If that
// fails, each child is rewritten on its own, so the argument of a log is still brought to the
// normal form.
ExprId rewrite_in_sqrt(ExprId e, ExprId S, const QList& Pq, ExprId x, const ExprPool& pool) {
  auto rec = [&](ExprId c) { return rewrite_in_sqrt(c, S, Pq, x, pool); };
  if (expr::is_free_of_plain(pool, e, S)) return e;
  if (auto t = as_sqrt_triple(e, S, Pq, x, pool)) {
    const ExprId Dinv = pool.pow(poly_rde::to_expr(t->D, x, pool), pool.integer(-1));
    const ExprId Ae = pool.mul({poly_rde::to_expr(t->A, x, pool), Dinv});
    // Leaves S out once the root has cancelled, as in S·S, which is just P.
    if (poly_rde::trim(t->B).empty()) return Ae;
    return pool.add({Ae, pool.mul({poly_rde::to_expr(t->B, x, pool), Dinv, S})});
  }
  if (auto a = pool.as_add(e)) {
    std::vector<ExprId> v;
    for (ExprId o : *a) v.push_back(rec(o));
    return pool.add(std::move(v));
  }
  if (auto m = pool.as_mul(e)) {
    std::vector<ExprId> v;
    for (ExprId o : *m) v.push_back(rec(o));
    return pool.mul(std::move(v));
  }
  if (auto p = pool.as_pow(e)) return pool.pow(rec(p->first), p->second);
  if (auto f = pool.func_view(e)) {
    std::vector<ExprId> v;
    for (ExprId o : f->args) v.push_back(rec(o));
    return pool.func(f->head, std::move(v));
  }
  return e;
}

// S is built from the trimmed coefficients, and canonical_sqrt has to run first because the
// rewriting step finds the root only by that id. A radicand that is constant or not a polynomial
// in x returns F unchanged.
ExprId rewrite_helper(ExprId F, ExprId P, ExprId x, const ExprPool& pool) {
  auto pq = poly_rde::from_expr(P, x, pool);
  if (!pq) return F;
  const QList Pq = poly_rde::trim(*pq);
  if (poly_rde::degree(Pq) < 1) return F;
  const ExprId S = pool.func("sqrt", {poly_rde::to_expr(Pq, x, pool)});
  return rewrite_in_sqrt(canonical_sqrt(F, Pq, x, S, pool), S, Pq, x, pool);
}

}  // namespace vortanix::genus0
