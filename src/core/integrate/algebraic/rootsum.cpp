// RootSum expansion. Roots are written exactly; the sign of a quadratic's
// discriminant is decided exactly too (a tolerance would read a tiny
// nonzero discriminant as a double root and give a wrong antiderivative).
#include "core/integrate/algebraic/rootsum.hpp"

#include <gmp.h>

#include <algorithm>
#include <expected>
#include <unordered_map>

#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"
#include "core/modular/number_theory.hpp"
#include "core/simplify/simplified.hpp"

namespace vortanix::algebraic {

namespace {
using Ids = std::vector<ExprId>;
Ids to_vector(std::span<const ExprId> ids) { return {ids.begin(), ids.end()}; }
}  // namespace

// Returns the children of a node and sets mark when the node is a placeholder symbol. Mark is
// never cleared here, so the caller starts it at false. A RootSum hands over its polynomial and
// variable as well as its body.
std::vector<ExprId> children_flag_placeholder(const ExprPool& pool, ExprId node, bool& mark) {
  return visit(
      pool, node,
      [&](const view::Symbol& s) {
        const std::string_view n = s.name;
        // This is a prefix test: "$param_recip_y$" is flagged, "$recip_u$" is not.
        if (n.size() > 5 && (n.starts_with("$euler") || n.starts_with("$param"))) mark = true;
        return Ids{};
      },
      [](const view::Add& a) { return to_vector(a.terms); },
      [](const view::Mul& m) { return to_vector(m.factors); },
      [](const view::Pow& p) { return Ids{p.base, p.exp}; },
      [](const view::Func& f) { return to_vector(f.args); },
      [](const view::RootSum& r) { return Ids{r.poly, r.var, r.body}; },
      [](const auto&) { return Ids{}; });
}

std::vector<ExprId> children_flag_rootsum(const ExprPool& pool, ExprId node, bool& mark) {
  return visit(
      pool, node, [](const view::Add& a) { return to_vector(a.terms); },
      [](const view::Mul& m) { return to_vector(m.factors); },
      [](const view::Pow& p) { return Ids{p.base, p.exp}; },
      [](const view::Func& f) { return to_vector(f.args); },
      [&](const view::RootSum&) {
        // The sum itself settles the question, so its parts are not handed on.
        mark = true;
        return Ids{};
      },
      [](const auto&) { return Ids{}; });
}

bool contains_rootsum(ExprId node, const ExprPool& pool, std::unordered_set<ExprId>& visited) {
  return walk::pre_order_until(node, visited, [&](ExprId e, std::vector<ExprId>& next) {
    bool mark = false;
    next = children_flag_rootsum(pool, e, mark);
    return mark;
  });
}

// Nothing is computed per node. The walk's error result stands for "found", hence the negation on
// return.
bool contains_placeholder(ExprId node, const ExprPool& pool) {
  // The walk stops at the first placeholder.
  struct Found {};
  walk::Memo<char> seen;
  auto expand = [&](ExprId e, std::vector<ExprId>& kids) -> std::expected<void, Found> {
    bool mark = false;
    kids = children_flag_placeholder(pool, e, mark);
    if (mark) return std::unexpected(Found{});
    return {};
  };
  return !walk::post_order(node, seen, [] {}, expand, [](ExprId) { return char{}; });
}

}  // namespace vortanix::algebraic

namespace vortanix::rootsum_expand {

namespace {

const BigRat kHalf = BigRat(BigInt(1), BigInt(2));

using simplify::simplified;

ExprId substitute_simplify(ExprId body, ExprId var, ExprId value, const ExprPool& pool) {
  return simplified(pool.substitute(body, {{var, value}}), pool);
}

// Root is written only when the result is true. Zero counts as a square, with root 0.
bool perfect_square(const BigInt& n, BigInt& root) {
  if (n.sign() < 0 || mpz_perfect_square_p(n.raw()) == 0) return false;
  mpz_sqrt(root.raw(), n.raw());
  return true;
}

// √q = k·√m for q > 0, with m a positive integer whose square factors up
// to 10000² have been taken out (m = 1 when q is a square).
struct SplitRoot {
  BigRat k;
  BigInt m;
};
// Example: 8/9 is not a square, so m starts at 8·9 = 72. Taking out 2² leaves 18 and taking out 3²
// leaves 2, so s = 6 and √(8/9) = (6/9)·√2 = (2/3)·√2.
SplitRoot split_root(const BigRat& q) {
  BigInt rn, rd;
  // Settles exact squares of any size before the bounded search, so m = 1 holds exactly when q is
  // a square. Callers rely on that to choose the rational form of a Surd.
  if (perfect_square(q.num(), rn) && perfect_square(q.den(), rd))
    return {BigRat(rn, rd), BigInt(1)};
  // Uses p/r = p·r/r²: the root of p·r is taken and the denominator r comes out whole.
  BigInt m = q.num() * q.den();
  BigInt s(1);
  for (long i = 2; i <= 10000; ++i) {
    const BigInt sq(i * i);
    if (sq > m) break;
    // Repeats the same i, because a factor may occur to a higher even power: 48 loses 2² twice and
    // leaves 3.
    while (mpz_divisible_p(m.raw(), sq.raw()) != 0) {
      m = m.tdiv(sq);
      s *= BigInt(i);
    }
  }
  return {BigRat(s, q.den()), m};
}

}  // namespace

// Exact sign of u + v√w for w ≥ 0, without computing a root. If the two parts have opposite signs,
// the larger square wins: for 3 − 2√2 it compares 9 with 8 and returns +1.
int Surd::sign() const {
  const int su = u.sign(), sv = w.is_zero() ? 0 : v.sign();
  if (sv == 0) return su;
  if (su == 0 || su == sv) return sv;
  const BigRat lhs = u * u, rhs = v * v * w;
  // The parts can cancel only if √w is rational, as in 2 − √4.
  if (lhs == rhs) return 0;
  return lhs > rhs ? su : sv;
}

// Negative values stay as an unsplit sqrt and zero returns early, since split_root needs q > 0.
// √12 becomes 2·√3.
ExprId sqrt_rational(const BigRat& q, const ExprPool& pool) {
  if (q.sign() < 0) return pool.func("sqrt", {pool.number(q)});
  if (q.is_zero()) return pool.integer(0);
  const SplitRoot r = split_root(q);
  if (r.m == 1L) return pool.number(r.k);
  return pool.mul({pool.number(r.k), pool.func("sqrt", {pool.integer_big(r.m)})});
}

ExprId sqrt_expr(ExprId e, const ExprPool& pool) {
  if (auto q = pool.as_rational(e)) return sqrt_rational(*q, pool);
  return pool.func("sqrt", {e});
}

// Pushes the sign into the terms of a sum and into a numeric factor, so −(2·√3) becomes (−2)·√3
// and not a product with an extra −1.
ExprId negate(ExprId e, const ExprPool& pool) {
  if (auto q = pool.as_rational(e)) return pool.number(-*q);
  if (auto a = pool.as_add(e)) {
    std::vector<ExprId> t;
    for (ExprId o : *a) t.push_back(negate(o, pool));
    return pool.add(std::move(t));
  }
  if (auto m = pool.as_mul(e)) {
    std::vector<ExprId> f(m->begin(), m->end());
    // Stops after the first numeric factor; negating a second one would restore the old sign.
    for (ExprId& g : f)
      if (pool.as_rational(g)) {
        g = negate(g, pool);
        return pool.mul(std::move(f));
      }
    f.insert(f.begin(), pool.integer(-1));
    return pool.mul(std::move(f));
  }
  return pool.mul({pool.integer(-1), e});
}

// An empty result also stands for "too large to try". In root_groups this only means that no
// candidate root is tested, so a polynomial may be declined but is not factored wrongly.
std::vector<BigInt> small_divisors(const BigInt& n) {
  const BigInt a = n.abs();
  if (a.is_zero() || a > BigInt(4096)) return {};
  const long v = a.to_i64();
  std::vector<BigInt> out;
  for (long i = 1; i <= v; ++i)
    if (v % i == 0) out.emplace_back(i);
  return out;
}

namespace {

RootGroup rational_group(const BigRat& r, const ExprPool& pool) {
  RootGroup g;
  g.tag = RootGroup::Tag::Rational;
  g.root = pool.number(r);
  return g;
}

// Stands for the two roots of t² + b·t + c. The discriminant is kept twice: as an expression to
// write into the answer, and as a Surd whose sign picks the real or the complex form.
RootGroup quadratic_group(const BigRat& b, const BigRat& c, const ExprPool& pool) {
  RootGroup g;
  g.tag = RootGroup::Tag::Quadratic;
  const BigRat d = b * b - BigRat(BigInt(4)) * c;
  g.b = pool.number(b);
  g.c = pool.number(c);
  g.disc = pool.number(d);
  g.disc_value = Surd{d, BigRat(), BigRat(BigInt(1))};
  return g;
}

BigRat horner(const QList& g, const BigRat& r) {
  BigRat acc;
  for (auto it = g.rbegin(); it != g.rend(); ++it) acc = acc * r + *it;
  return acc;
}

}  // namespace

// Splits t⁴ + b·t² + c into two quadratics with real coefficients, or with t² equated to a real u.
// D is the discriminant of the quadratic in t².
std::optional<std::vector<RootGroup>> biquadratic_factors(const BigRat& b, const BigRat& c,
                                                          const ExprPool& pool) {
  const BigRat D = b * b - BigRat(BigInt(4)) * c;
  std::vector<RootGroup> out;
  // Here t² would be complex, so the square is completed the other way: (t² + √c)² − (2√c − b)·t²,
  // giving the factors t² ∓ P·t + √c. For t⁴ + 1 that is P = √2, and each factor has discriminant
  // −2.
  if (D.sign() < 0) {
    if (c.sign() <= 0) return std::nullopt;
    const SplitRoot sc = split_root(c);
    const ExprId s = sqrt_rational(c, pool);
    const ExprId nb = pool.number(-b);
    // Positive in this branch, because b² < 4c means |b| < 2√c; P is therefore real.
    const ExprId t = simplified(pool.add({pool.mul({pool.integer(2), s}), nb}), pool);
    const ExprId P = sqrt_expr(t, pool);
    const ExprId Q = negate(P, pool);
    const ExprId w = simplified(pool.add({pool.mul({pool.integer(-2), s}), nb}), pool);
    // −2√c − b, exactly.
    const Surd dv = sc.m == 1L ? Surd{-b - BigRat(BigInt(2)) * sc.k, BigRat(), BigRat(BigInt(1))}
                               : Surd{-b, BigRat(BigInt(-2)) * sc.k, BigRat(sc.m)};
    for (ExprId lin : {Q, P}) {
      RootGroup g;
      g.tag = RootGroup::Tag::Quadratic;
      g.b = lin;
      g.c = s;
      g.disc = w;
      g.disc_value = dv;
      out.push_back(g);
    }
    return out;
  }
  // Now t² = u with u = (−b ± √D)/2, one group t² − u for each sign. If D = 0 the two groups are
  // equal, which keeps the multiplicity.
  const ExprId s = sqrt_rational(D, pool);
  // split_root needs a positive argument, so D = 0 is given as 0·√1 directly.
  const SplitRoot sd = D.is_zero() ? SplitRoot{BigRat(), BigInt(1)} : split_root(D);
  const ExprId half = pool.number(kHalf);
  const ExprId nb = pool.number(-b);
  const ExprId u1 = simplified(pool.mul({half, pool.add({nb, s})}), pool);
  const ExprId u2 = simplified(pool.mul({half, pool.add({nb, negate(s, pool)})}), pool);
  // Follows the order of u1 and u2, so that each Surd describes the same root as the expression
  // beside it.
  int sgn = 1;
  for (ExprId u : {u1, u2}) {
    RootGroup g;
    g.tag = RootGroup::Tag::Quadratic;
    g.b = pool.integer(0);
    g.c = pool.mul({pool.integer(-1), u});
    g.disc = pool.mul({pool.integer(4), u});
    // 4u = −2b ± 2k·√m.
    const BigRat k2 = BigRat(BigInt(2 * sgn)) * sd.k;
    // For t⁴ − 10t² + 1, D = 96 = 4²·6, so 4u = 20 ± 8√6. Both are positive (400 > 384), so all
    // four roots are real.
    g.disc_value = sd.m == 1L ? Surd{BigRat(BigInt(-2)) * b + k2, BigRat(), BigRat(BigInt(1))}
                              : Surd{BigRat(BigInt(-2)) * b, k2, BigRat(sd.m)};
    out.push_back(g);
    sgn = -sgn;
  }
  return out;
}

// Splits off rational roots one at a time until a linear, quadratic or biquadratic rest remains.
// An empty list means there are no roots, as for a constant; nullopt means the roots could not be
// written. Repeated roots give repeated groups.
std::optional<std::vector<RootGroup>> root_groups(const QList& poly, const ExprPool& pool) {
  const QList p = poly_rde::trim(poly);
  if (p.size() <= 1) return std::vector<RootGroup>{};
  QList g = p;
  const BigRat lead = p.back();
  // The linear and quadratic groups below read their coefficients as those of a monic polynomial.
  for (BigRat& c : g) c = c / lead;
  const std::size_t d = g.size() - 1;
  if (d == 1) return std::vector<RootGroup>{rational_group(-g[0], pool)};
  if (d == 2) return std::vector<RootGroup>{quadratic_group(g[1], g[0], pool)};
  // L·g has integer coefficients, leading coefficient L and constant term a0, so a rational root
  // in lowest terms has a numerator dividing a0 and a denominator dividing L. For t³ − t²/2 + t −
  // 1/2, L = 2 and a0 = −1; 1 and −1 fail and 1/2 is a root.
  BigInt L(1);
  for (const BigRat& c : g) number_theory::lcm_assign_den(L, c);
  const BigInt a0 = (g[0] * BigRat(L)).num();
  std::optional<BigRat> root;
  // Zero is itself a root here, and small_divisors(0) would offer no candidates.
  if (a0.is_zero()) {
    root = BigRat();
  } else {
    const std::vector<BigInt> ps = small_divisors(a0), qs = small_divisors(L);
    for (const BigInt& pp : ps) {
      for (const BigInt& qq : qs) {
        for (int sgn : {1, -1}) {
          const BigRat r(pp * BigInt(sgn), qq);
          if (horner(g, r).is_zero()) {
            root = r;
            break;
          }
        }
        if (root) break;
      }
      if (root) break;
    }
  }
  if (root) {
    // Synthetic division by t − root; the remainder is zero because the root was checked exactly.
    // With the root 1/2 above, q becomes t² + 0·t + 1, which the recursive call turns into a
    // quadratic group.
    QList q(d);
    q[d - 1] = BigRat(BigInt(1));
    for (std::size_t i = d - 1; i >= 1; --i) q[i - 1] = g[i] + *root * q[i];
    auto rest = root_groups(q, pool);
    if (!rest) return std::nullopt;
    rest->push_back(rational_group(*root, pool));
    return rest;
  }
  // Reached only if no rational root was found. Without odd powers the quartic is quadratic in t²;
  // any other rest is declined.
  if (d == 4 && g[3].is_zero() && g[1].is_zero()) return biquadratic_factors(g[2], g[0], pool);
  return std::nullopt;
}

// Runs the full factoring and keeps only whether it succeeded.
bool from_rationals(std::span<const BigRat> coefficients, const ExprPool& pool) {
  return root_groups(QList(coefficients.begin(), coefficients.end()), pool).has_value();
}

namespace {

using Complex = std::pair<ExprId, ExprId>;

Complex complex_mul(const Complex& a, const Complex& b, const ExprPool& pool) {
  return {
      pool.add({pool.mul({a.first, b.first}), pool.mul({pool.integer(-1), a.second, b.second})}),
      pool.add({pool.mul({a.first, b.second}), pool.mul({a.second, b.first})})};
}

// Multiplies out step by step, so the size of the exponent is limited.
std::optional<Complex> complex_pow(Complex z, std::int64_t n, const ExprPool& pool) {
  if (n > 64 || n < -64) return std::nullopt;
  // Uses 1/z = (re − i·im)/(re² + im²), then continues with the positive power.
  if (n < 0) {
    const ExprId norm_inv = pool.pow(
        pool.add({pool.pow(z.first, pool.integer(2)), pool.pow(z.second, pool.integer(2))}),
        pool.integer(-1));
    z = {pool.mul({z.first, norm_inv}), pool.mul({pool.integer(-1), z.second, norm_inv})};
    n = -n;
  }
  Complex acc{pool.integer(1), pool.integer(0)};
  for (std::int64_t i = 0; i < n; ++i) acc = complex_mul(acc, z, pool);
  return acc;
}

bool is_zero_number(ExprId e, const ExprPool& pool) {
  auto q = pool.as_rational(e);
  return q && q->is_zero();
}

// Real part ½·log(re² + im²), imaginary part atan(im/re), which equals the argument up to a
// multiple of π. A vanishing imaginary part is tested after simplifying and gives a plain log of
// the real part.
Complex complex_log(const Complex& z, const ExprPool& pool) {
  const ExprId e = simplified(z.second, pool);
  if (is_zero_number(e, pool)) return {pool.func("log", {z.first}), pool.integer(0)};
  const ExprId mod2 = pool.add({pool.pow(z.first, pool.integer(2)), pool.pow(e, pool.integer(2))});
  return {pool.mul({pool.number(kHalf), pool.func("log", {mod2})}),
          pool.func("atan", {pool.mul({e, pool.pow(z.first, pool.integer(-1))})})};
}

// Writes e at var = re + i·im as a pair of real and imaginary parts. Whatever does not contain var
// is taken to be real. Sums, products, integer powers and log are handled; any other use of var
// gives nullopt.
std::optional<Complex> complex_parts(ExprId e, ExprId var, ExprId re, ExprId im,
                                     const ExprPool& pool) {
  if (e == var) return Complex{re, im};
  if (expr::is_free_of_plain(pool, e, var)) return Complex{e, pool.integer(0)};
  if (auto a = pool.as_add(e)) {
    std::vector<ExprId> rs, is;
    for (ExprId o : *a) {
      auto p = complex_parts(o, var, re, im, pool);
      if (!p) return std::nullopt;
      rs.push_back(p->first);
      is.push_back(p->second);
    }
    return Complex{pool.add(std::move(rs)), pool.add(std::move(is))};
  }
  if (auto m = pool.as_mul(e)) {
    Complex acc{pool.integer(1), pool.integer(0)};
    for (ExprId o : *m) {
      auto p = complex_parts(o, var, re, im, pool);
      if (!p) return std::nullopt;
      acc = complex_mul(acc, *p, pool);
    }
    return acc;
  }
  if (auto p = pool.as_pow(e)) {
    // The exponent must be an integer literal, which also rules out var in the exponent.
    const BigInt* n = pool.integer_view(p->second);
    if (n == nullptr || !n->fits_i64()) return std::nullopt;
    auto b = complex_parts(p->first, var, re, im, pool);
    if (!b) return std::nullopt;
    return complex_pow(*b, n->to_i64(), pool);
  }
  if (auto f = pool.func_view(e); f && f->head.name() == "log" && f->args.size() == 1) {
    auto a = complex_parts(f->args[0], var, re, im, pool);
    if (!a) return std::nullopt;
    return complex_log(*a, pool);
  }
  return std::nullopt;
}

// Replaces the sum by one term per real root and one per conjugate pair. It gives nullopt if the
// polynomial cannot be read or factored, or if the body cannot be split into parts.
std::optional<ExprId> expand_root_sum(const view::RootSum& rs, const ExprPool& pool) {
  std::unordered_set<ExprId> visited;
  // A nested sum is declined: the body is only substituted into or split, and neither step expands
  // an inner sum.
  if (algebraic::contains_rootsum(rs.body, pool, visited)) return std::nullopt;
  auto poly = poly_rde::from_expr(rs.poly, rs.var, pool);
  if (!poly) return std::nullopt;
  auto groups = root_groups(*poly, pool);
  if (!groups) return std::nullopt;
  std::vector<ExprId> terms;
  const ExprId h = pool.number(kHalf);
  for (const RootGroup& g : *groups) {
    if (g.tag == RootGroup::Tag::Rational) {
      terms.push_back(substitute_simplify(rs.body, rs.var, g.root, pool));
      continue;
    }
    const ExprId nb = negate(g.b, pool);
    // The exact sign decides between two real roots, a conjugate pair and a double root, so a
    // discriminant close to zero is not misread.
    const int sign = g.disc_value.sign();
    if (sign > 0) {
      const ExprId s = sqrt_expr(g.disc, pool);
      const ExprId r1 = pool.mul({h, pool.add({nb, s})});
      const ExprId r2 = pool.mul({h, pool.add({nb, negate(s, pool)})});
      terms.push_back(substitute_simplify(rs.body, rs.var, r1, pool));
      terms.push_back(substitute_simplify(rs.body, rs.var, r2, pool));
    } else if (sign < 0) {
      // The roots re ± i·im contribute conjugate values, so together they give twice the real
      // part. For t² + 1 with body t·log(x + t), re = 0 and im = 1, and the term is −2·atan(1/x).
      const ExprId re = simplified(pool.mul({h, nb}), pool);
      const ExprId im =
          simplified(pool.mul({h, sqrt_expr(simplified(negate(g.disc, pool), pool), pool)}), pool);
      auto p = complex_parts(rs.body, rs.var, re, im, pool);
      if (!p) return std::nullopt;
      terms.push_back(pool.mul({pool.integer(2), p->first}));
    } else {
      // Discriminant zero: the root −b/2 is double and counts twice.
      terms.push_back(pool.mul(
          {pool.integer(2), substitute_simplify(rs.body, rs.var, pool.mul({h, nb}), pool)}));
    }
  }
  return pool.add(std::move(terms));
}

// Stops at the first element that fails, so no partly mapped list gets out.
template <class F>
std::optional<std::vector<ExprId>> map_all(std::span<const ExprId> xs, F&& f) {
  std::vector<ExprId> out;
  out.reserve(xs.size());
  for (ExprId e : xs) {
    auto r = f(e);
    if (!r) return std::nullopt;
    out.push_back(*r);
  }
  return out;
}

}  // namespace

// Rebuilds the tree around the expanded sums. One sum that cannot be expanded fails the whole
// expression, so a mixture of expanded and unexpanded sums is not returned.
std::optional<ExprId> expand_node(ExprId e, const ExprPool& pool) {
  using R = std::optional<ExprId>;
  auto rec = [&](ExprId c) { return expand_node(c, pool); };
  return visit(
      pool, e,
      [&](const view::Add& a) -> R {
        auto v = map_all(a.terms, rec);
        if (!v) return std::nullopt;
        return pool.add(std::move(*v));
      },
      [&](const view::Mul& m) -> R {
        auto v = map_all(m.factors, rec);
        if (!v) return std::nullopt;
        return pool.mul(std::move(*v));
      },
      [&](const view::Pow& p) -> R {
        auto nb = rec(p.base);
        if (!nb) return std::nullopt;
        auto nx = rec(p.exp);
        if (!nx) return std::nullopt;
        return pool.pow(*nb, *nx);
      },
      [&](const view::Func& f) -> R {
        auto v = map_all(f.args, rec);
        if (!v) return std::nullopt;
        return pool.func(f.head, std::move(*v));
      },
      [&](const view::RootSum& r) -> R { return expand_root_sum(r, pool); },
      [&](const auto&) -> R { return e; });
}

namespace {
// Maps rec over sums, products and function arguments; everything else comes back as it is. That
// includes powers, so both callers treat those before coming here.
template <class F>
ExprId rebuild(ExprId e, const ExprPool& pool, F&& rec) {
  auto each = [&](std::span<const ExprId> xs) {
    std::vector<ExprId> v;
    for (ExprId o : xs) v.push_back(rec(o));
    return v;
  };
  return visit(
      pool, e, [&](const view::Add& a) { return pool.add(each(a.terms)); },
      [&](const view::Mul& m) { return pool.mul(each(m.factors)); },
      [&](const view::Func& f) { return pool.func(f.head, each(f.args)); },
      [&](const auto&) { return e; });
}
}  // namespace

// Turns √a^J into a^q, times √a if J is odd, working from the inside out. Exponents −1, 0 and 1
// are left alone.
ExprId fold_sqrt_powers(ExprId e, const ExprPool& pool) {
  auto rec = [&](ExprId c) { return fold_sqrt_powers(c, pool); };
  if (auto p = pool.as_pow(e)) {
    const ExprId b = rec(p->first), x = rec(p->second);
    auto f = pool.func_view(b);
    const BigInt* j = pool.integer_view(x);
    if (f && f->head.name() == "sqrt" && f->args.size() == 1 && j != nullptr && j->fits_i64()) {
      const std::int64_t J = j->to_i64();
      if (J >= 2 || J <= -2) {
        // Rounds q down, so the remainder J − 2q is 0 or 1 for negative J too: J = −3 gives q = −2
        // and a^(−2)·√a, where plain integer division would leave a remainder of −1.
        const std::int64_t q = J >= 0 ? J / 2 : -((-J + 1) / 2);
        const ExprId base = pool.pow(f->args[0], pool.integer_i64(q));
        return (J - 2 * q) != 0 ? pool.mul({base, b}) : base;
      }
    }
    return pool.pow(b, x);
  }
  return rebuild(e, pool, rec);
}

// Adds up the rational coefficients of terms that agree in their other factors, so 2·a·b + 3·b·a
// becomes 5·a·b. Children are combined first, so that equal terms inside them already look alike.
ExprId combine_like_terms(ExprId e, const ExprPool& pool) {
  auto rec = [&](ExprId c) { return combine_like_terms(c, pool); };
  if (auto p = pool.as_pow(e)) return pool.pow(rec(p->first), p->second);
  auto a = pool.as_add(e);
  if (!a) return rebuild(e, pool, rec);
  std::vector<ExprId> order;
  std::unordered_map<ExprId, BigRat> total;
  for (ExprId o : *a) {
    const ExprId t = rec(o);
    BigRat coef(BigInt(1));
    ExprId key = t;
    if (auto q = pool.as_rational(t)) {
      coef = *q;
      // Pure numbers share the key 1 and are summed into one constant.
      key = pool.integer(1);
    } else if (auto m = pool.as_mul(t)) {
      std::vector<ExprId> rest;
      for (ExprId f : *m) {
        if (auto q = pool.as_rational(f))
          coef *= *q;
        else
          rest.push_back(f);
      }
      // Sorting makes the key independent of the order in which the factors were written.
      std::sort(rest.begin(), rest.end());
      key = rest.empty() ? pool.integer(1) : rest.size() == 1 ? rest[0] : pool.mul(std::move(rest));
    }
    auto [it, fresh] = total.try_emplace(key, BigRat());
    // Keeps the order of first appearance, since iterating the hash map would give no dependable
    // order.
    if (fresh) order.push_back(key);
    it->second += coef;
  }
  std::vector<ExprId> out;
  for (ExprId k : order) {
    const BigRat& c = total.at(k);
    // Terms that cancel are dropped; if nothing is left, the sum is the integer 0.
    if (c.is_zero()) continue;
    out.push_back(c == BigRat(BigInt(1)) ? k : pool.mul({pool.number(c), k}));
  }
  if (out.empty()) return pool.integer(0);
  if (out.size() == 1) return out[0];
  return pool.add(std::move(out));
}

// Returns e itself when it holds no RootSum, and nullopt when one of them cannot be expanded.
std::optional<ExprId> expand_rootsums(ExprId e, const ExprPool& pool) {
  std::unordered_set<ExprId> visited;
  if (!algebraic::contains_rootsum(e, pool, visited)) return e;
  auto r = expand_node(e, pool);
  if (!r) return std::nullopt;
  ExprId v = simplified(*r, pool);
  // Root powers are folded before like terms are combined, because terms such as √a²·b and a·b get
  // the same key only afterwards.
  v = simplified(fold_sqrt_powers(v, pool), pool);
  return simplified(combine_like_terms(v, pool), pool);
}

}  // namespace vortanix::rootsum_expand
