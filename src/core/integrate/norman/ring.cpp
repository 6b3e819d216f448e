// The exp/log ring of the Risch–Norman integrator: conversion of expressions
// into cancelled quotients of integer polynomials over the ring's variables,
// and the small polynomial operations of the ansatz.
#include <fmt/format.h>

#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/integrate/norman/norman.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/visit.hpp"

namespace vortanix::norman {

// Converts expressions into quotients of integer polynomials over ring.vars and supplies small
// polynomial helpers. to_ring recurses through an expression, looks each node up among the ring's
// variables first, and hands an unmatched exponential to exp_to_ring. That function splits the
// argument with linear_decompose, solves for integer coordinates over the ring's lattice rows and
// multiplies the matching generator powers. Failures travel back as NormanError values, except in
// derive_numerator, which raises an internal fault. Conversion needs vars, basis, scale, rows and
// pivots filled in beforehand, and derive_numerator needs numer too.
std::string NormanError::message() const {
  switch (kind) {
    case Kind::OutsideRing:
      return fmt::format("integrand is outside the exp/log ring: {}", text);
    case Kind::NotIndependent:
      return fmt::format("generators are not certifiably independent: {}", text);
    case Kind::AnsatzDidNotClose:
      return "the Risch–Norman ansatz did not close (this is not a non-elementarity result)";
    case Kind::SolverGaveUp:
      return "the linear solver gave up (this is not a statement about the integrand)";
    case Kind::SizeCap:
      return fmt::format("{} exceeded the size cap", text);
    case Kind::RingArithmetic:
      return "exact ring arithmetic failed";
    case Kind::GateFailed:
      return "the candidate antiderivative failed the d/dx F = f gate";
  }
  // Kinds without a case above fall back to the bare text.
  return text;
}

namespace {

// A zero numerator skips normalize and becomes 0/1 over the denominator's variables, so zero takes
// one form here.
Result<RingElem> normalized(MultiPoly num, MultiPoly den) {
  if (num.is_zero()) return RingElem{std::move(num), MultiPoly::constant_i64(den.vars, 1)};
  auto r = RationalFunction::normalize(std::move(num), std::move(den));
  if (!r) return std::unexpected(NormanError::arithmetic());
  return std::move(*r);
}

// The original error value is dropped: callers learn that the arithmetic failed, not why.
template <class T, class E>
Result<T> ring_ok(std::expected<T, E> r) {
  if (!r) return std::unexpected(NormanError::arithmetic());
  return std::move(*r);
}

RingElem zero_elem(const std::vector<ExprId>& vars) {
  return RingElem{MultiPoly(vars, {}), MultiPoly::constant_i64(vars, 1)};
}
RingElem one_elem(const std::vector<ExprId>& vars) {
  return RingElem{MultiPoly::constant_i64(vars, 1), MultiPoly::constant_i64(vars, 1)};
}

std::string outside_text(ExprId e, const ExprPool& pool) {
  const std::string what = visit(
      pool, e, [](const view::Symbol& s) { return fmt::format("symbol `{}`", s.name); },
      [](const view::Float&) { return std::string("floating-point literal"); },
      [](const view::Func& f) { return fmt::format("`{}`", f.head.name()); },
      [](const auto&) { return std::string("non-algebraic node"); });
  return fmt::format("{} is not a generator of the ring", what);
}

}  // namespace

// Trailing zero exponents are cut so that equal monomials get equal map keys: {0,1,0} becomes
// {0,1}, and the constant monomial is the empty vector.
MultiPoly ring_monomial(const std::vector<ExprId>& vars, ExpVec e) {
  while (!e.empty() && e.back() == 0) e.pop_back();
  TermMap t;
  t.emplace(std::move(e), BigInt(1));
  return MultiPoly(vars, std::move(t));
}

Result<RingElem> ring_from_poly(const std::vector<ExprId>& vars, MultiPoly p) {
  return normalized(std::move(p), MultiPoly::constant_i64(vars, 1));
}

// Computes the power by repeated multiplication after turning a negative exponent into an inverted
// base: x to the −2 becomes 1/x multiplied twice, giving 1/x². An exponent of 0 returns 1 without
// looking at the base.
Result<RingElem> ring_pow(const std::vector<ExprId>& vars, RingElem b, std::int64_t n) {
  // The cap bounds the loop below and comes first, so the later −n cannot overflow.
  if (n > kMaxPower || n < -kMaxPower)
    return std::unexpected(NormanError::cap("exponent magnitude"));
  if (n < 0) {
    // Inverting makes the numerator the new denominator, so zero has to be refused before the
    // swap.
    if (b.numerator.is_zero()) return std::unexpected(NormanError::arithmetic());
    auto inv = normalized(std::move(b.denominator), std::move(b.numerator));
    if (!inv) return inv;
    b = std::move(*inv);
  }
  RingElem acc = one_elem(vars);
  // n keeps its sign after the inversion, hence the absolute value in the bound.
  for (std::int64_t i = 0; i < (n < 0 ? -n : n); ++i) {
    auto m = ring_ok(RationalFunction::mul(std::move(acc), b));
    if (!m) return m;
    acc = std::move(*m);
  }
  return acc;
}

// Writes u as a sum of rational coefficients times distinct atoms: 2x + x/2 + 3 gives (5/2, x) and
// (3, 1). A product such as x·y counts as one atom, so nothing is required of the atoms
// themselves. A float factor is what makes the result empty.
std::optional<std::vector<Term>> linear_decompose(ExprId u, const ExprPool& pool) {
  std::vector<ExprId> terms;
  if (auto a = pool.as_add(u))
    terms.assign(a->begin(), a->end());
  else
    terms.push_back(u);
  std::vector<Term> out;
  for (ExprId t : terms) {
    std::vector<ExprId> factors;
    if (auto m = pool.as_mul(t))
      factors.assign(m->begin(), m->end());
    else
      factors.push_back(t);
    BigRat c(BigInt(1));
    std::vector<ExprId> rest;
    for (ExprId f : factors) {
      // The kind test keeps a float out even if as_rational yields a value for it, so coefficients
      // stay exact.
      if (auto q = pool.as_rational(f); q && pool.kind(f) != NodeKind::Float) {
        c = c * *q;
      } else if (pool.kind(f) == NodeKind::Float) {
        return std::nullopt;
      } else {
        rest.push_back(f);
      }
    }
    // A purely numeric term gets the atom 1, which gathers all constants in one entry.
    const ExprId atom = rest.empty()       ? pool.integer(1)
                        : rest.size() == 1 ? rest[0]
                                           : pool.mul(std::move(rest));
    auto it = std::ranges::find_if(out, [&](const Term& e) { return e.atom == atom; });
    if (it != out.end())
      it->coeff = it->coeff + c;
    else
      out.push_back(Term{std::move(c), atom});
  }
  // Merged coefficients can cancel, as in x − x; dropping them leaves nonzero terms only, and a u
  // that cancels fully gives an empty list.
  std::erase_if(out, [](const Term& t) { return t.coeff.is_zero(); });
  return out;
}

// Expresses exp(u) as a product of integer powers of the exponential generators. With basis {x},
// scale 2 and the single row {1}, the generator is exp(x/2); u = 3x/2 scales to 3, so the result
// is that generator cubed.
Result<RingElem> exp_to_ring(const NormanRing& ring, ExprId u, const ExprPool& pool) {
  auto d = linear_decompose(u, pool);
  if (!d)
    return std::unexpected(
        NormanError::outside("exponential argument is not a ℚ-combination of atoms"));
  std::vector<BigRat> c(ring.basis.size());
  for (const Term& t : *d) {
    auto it = std::ranges::find(ring.basis, t.atom);
    if (it == ring.basis.end())
      return std::unexpected(
          NormanError::dependent("exponential argument uses an atom outside the reduced basis"));
    BigRat& slot = c[static_cast<std::size_t>(it - ring.basis.begin())];
    slot = slot + t.coeff;
  }
  std::vector<BigInt> w;
  w.reserve(c.size());
  for (const BigRat& q : c) {
    // The scaled coefficient must be an integer: with scale 2, x/3 gives 2/3 and is refused.
    const BigRat s = q * BigRat(ring.scale);
    if (!(s.den() == BigInt(1)))
      return std::unexpected(
          NormanError::dependent("exponential argument falls outside the reduced lattice"));
    w.push_back(s.num());
  }
  const NormanError outside_lattice =
      NormanError::dependent("exponential argument falls outside the lattice");
  std::vector<BigInt> coords(ring.rows.size());
  for (std::size_t j = 0; j < ring.rows.size(); ++j) {
    // The rows are in echelon form, so a later row is zero in earlier pivot columns and
    // subtracting it cannot undo a cleared one. One pass in row order is therefore enough.
    const std::size_t p = ring.pivots[j];
    if (w[p].is_zero()) continue;
    const BigInt& piv = ring.rows[j][p];
    // A remainder would call for a fractional power of the generator, as with an entry of 3 over a
    // pivot of 2.
    if (!w[p].tmod(piv).is_zero()) return std::unexpected(outside_lattice);
    coords[j] = w[p].tdiv(piv);
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = w[i] - coords[j] * ring.rows[j][i];
  }
  // Whatever is left after the pass lies outside the span of the rows.
  if (std::ranges::any_of(w, [](const BigInt& v) { return !v.is_zero(); }))
    return std::unexpected(outside_lattice);
  RingElem acc = one_elem(ring.vars);
  for (std::size_t j = 0; j < coords.size(); ++j) {
    if (coords[j].is_zero()) continue;
    if (!coords[j].fits_i64()) return std::unexpected(NormanError::cap("exponential power"));
    // Variable 0 is x, so generator j is variable j + 1 and its exponent vector needs j + 2 slots.
    ExpVec e(j + 2, 0);
    e[j + 1] = 1;
    auto g = ring_from_poly(ring.vars, ring_monomial(ring.vars, std::move(e)));
    if (!g) return g;
    auto p = ring_pow(ring.vars, std::move(*g), coords[j].to_i64());
    if (!p) return p;
    auto m = ring_ok(RationalFunction::mul(std::move(acc), std::move(*p)));
    if (!m) return m;
    acc = std::move(*m);
  }
  return acc;
}

Result<RingElem> to_ring(const NormanRing& ring, ExprId e, const ExprPool& pool,
                         std::uint32_t depth) {
  if (depth > kMaxDepth) return std::unexpected(NormanError::cap("expression nesting depth"));
  // The lookup comes before the dispatch on node kind; it is how x and the logarithms are
  // accepted, since a logarithm not found here ends up in outside().
  if (auto it = std::ranges::find(ring.vars, e); it != ring.vars.end()) {
    const auto i = static_cast<std::size_t>(it - ring.vars.begin());
    ExpVec k(i + 1, 0);
    k[i] = 1;
    return ring_from_poly(ring.vars, ring_monomial(ring.vars, std::move(k)));
  }
  using R = Result<RingElem>;
  auto outside = [&]() -> R {
    return std::unexpected(NormanError::outside(outside_text(e, pool)));
  };
  return visit(
      pool, e,
      [&](const view::Integer& n) -> R {
        return RingElem{MultiPoly::constant(ring.vars, n.value),
                        MultiPoly::constant_i64(ring.vars, 1)};
      },
      [&](const view::Rational& q) -> R {
        return normalized(MultiPoly::constant(ring.vars, q.value.num()),
                          MultiPoly::constant(ring.vars, q.value.den()));
      },
      [&](const view::Add& a) -> R {
        RingElem acc = zero_elem(ring.vars);
        for (ExprId t : a.terms) {
          auto r = to_ring(ring, t, pool, depth + 1);
          if (!r) return r;
          auto s = ring_ok(RationalFunction::add(std::move(acc), std::move(*r)));
          if (!s) return s;
          acc = std::move(*s);
        }
        return acc;
      },
      [&](const view::Mul& m) -> R {
        RingElem acc = one_elem(ring.vars);
        for (ExprId t : m.factors) {
          auto r = to_ring(ring, t, pool, depth + 1);
          if (!r) return r;
          auto s = ring_ok(RationalFunction::mul(std::move(acc), std::move(*r)));
          if (!s) return s;
          acc = std::move(*s);
        }
        return acc;
      },
      [&](const view::Pow& p) -> R {
        const BigInt* n = pool.integer_view(p.exp);
        if (n == nullptr || !n->fits_i64())
          return std::unexpected(NormanError::outside("non-integer exponent"));
        auto b = to_ring(ring, p.base, pool, depth + 1);
        if (!b) return b;
        return ring_pow(ring.vars, std::move(*b), n->to_i64());
      },
      [&](const view::Func& f) -> R {
        // An exponential that is not itself a variable may still be a product of generator powers.
        if (f.head.name() == "exp" && f.args.size() == 1) return exp_to_ring(ring, f.args[0], pool);
        return outside();
      },
      [&](const auto&) { return outside(); });
}

// Applies the chain rule: the sum of ∂p/∂v times numer for each variable v is the numerator of
// dp/dx over ring.denom. With variables x and t = exp(x), numer {1, t} and p = x·t, it gives t +
// x·t.
MultiPoly derive_numerator(const NormanRing& ring, const MultiPoly& p) {
  MultiPoly acc(p.vars, {});
  for (std::size_t i = 0; i < p.vars.size(); ++i) {
    MultiPoly d = p.derivative(i);
    if (d.is_zero()) continue;
    if (i >= ring.numer.size()) internal_fault("norman: variable index beyond the derivation");
    auto m = MultiPoly::mul(ring.numer[i], std::move(d));
    if (!m) internal_fault("norman: exponent overflow in a derivative");
    acc = MultiPoly::add(std::move(acc), std::move(*m));
  }
  return acc;
}

// Multiplies p by the single term c·e. Shifting every key by the same vector keeps distinct keys
// distinct, so emplace never meets a duplicate and no merging is needed.
MultiPoly mul_term(const MultiPoly& p, const ExpVec& e, const BigInt& c) {
  TermMap out;
  if (c.is_zero()) return MultiPoly(p.vars, {});
  for (const auto& [k, a] : p.terms()) {
    // Keys may differ in length; a missing slot counts as exponent 0.
    ExpVec s(std::max(k.size(), e.size()), 0);
    for (std::size_t i = 0; i < s.size(); ++i)
      s[i] = (i < k.size() ? k[i] : 0) + (i < e.size() ? e[i] : 0);
    while (!s.empty() && s.back() == 0) s.pop_back();
    out.emplace(std::move(s), a * c);
  }
  return MultiPoly(p.vars, std::move(out));
}

bool same_poly(const MultiPoly& a, const MultiPoly& b) {
  return MultiPoly::same_vars(a.vars, b.vars) && a.terms() == b.terms();
}

// Computes a·(b/gcd): for x² and x(x+1) the gcd is x and the result x²(x+1).
std::optional<MultiPoly> poly_lcm(const MultiPoly& a, const MultiPoly& b) {
  auto is_one = [](const MultiPoly& p) {
    auto c = p.as_constant();
    return c && *c == BigInt(1);
  };
  if (is_one(a)) return b;
  if (is_one(b)) return a;
  if (same_poly(a, b)) return a;
  auto g = MultiPoly::gcd(a, b);
  // Without a gcd the plain product still is a common multiple, only a larger one than needed.
  if (!g) {
    auto m = MultiPoly::mul(a, b);
    if (!m) return std::nullopt;
    return std::move(*m);
  }
  auto q = MultiPoly::exact_div_flint(b, *g);
  if (!q) return std::nullopt;
  auto m = MultiPoly::mul(a, std::move(*q));
  if (!m) return std::nullopt;
  return std::move(*m);
}

ExprId scaled_atom(const BigRat& c, ExprId atom, const ExprPool& pool) {
  if (c == BigRat(BigInt(1))) return atom;
  return pool.mul({pool.number(c), atom});
}

// A key too short to reach var has exponent 0 there, and the zero polynomial also reports 0.
std::uint32_t degree_in(const MultiPoly& p, std::size_t var) {
  std::uint32_t d = 0;
  for (const auto& [k, c] : p.terms())
    if (var < k.size()) d = std::max(d, k[var]);
  return d;
}

}  // namespace vortanix::norman
