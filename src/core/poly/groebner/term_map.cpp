// The term walks of term_map.hpp and their instances for the folder's three
// coefficient rings. A ring enters through the few coefficient operations
// below; everything else is written once.
#include "core/poly/groebner/term_map.hpp"

#include <utility>

#include "core/budget/budget.hpp"
#include "core/poly/groebner/gb_poly.hpp"
#include "core/poly/groebner/param_poly.hpp"

namespace vortanix::groebner::term_map {

namespace {

// x += y, x = -x, x *= y; Q(params) through its own operations.
void add_to(BigRat& x, const BigRat& y) { x += y; }
void add_to(BigInt& x, const BigInt& y) { x += y; }
void add_to(ParamRatFn& x, const ParamRatFn& y) { x = ParamRatFn::add(x, y); }

void negate_one(BigRat& x) { x = -x; }
void negate_one(BigInt& x) { x = -x; }
void negate_one(ParamRatFn& x) { x = ParamRatFn::neg(x); }

void mul_to(BigRat& x, const BigRat& y) { x *= y; }
void mul_to(BigInt& x, const BigInt& y) { x *= y; }
void mul_to(ParamRatFn& x, const ParamRatFn& y) { x = ParamRatFn::mul(x, y); }

// BigInt has no overload here, and shift_terms compiles its call even when c is null, since that
// test is made at run time; shifted accordingly has no BigInt instance below.
BigRat times(const BigRat& x, const BigRat& y) { return x * y; }
ParamRatFn times(const ParamRatFn& x, const ParamRatFn& y) { return ParamRatFn::mul(x, y); }

// out = a·b into storage out already owns.
void product_into(BigRat& out, const BigRat& a, const BigRat& b) {
  mpq_mul(out.raw(), a.raw(), b.raw());
}
void product_into(BigInt& out, const BigInt& a, const BigInt& b) {
  mpz_mul(out.raw(), a.raw(), b.raw());
}

template <class C>
Terms<C> shift_terms(const Terms<C>& p, const Exponents& m, const C* c) {
  Terms<C> r;
  for (const auto& [e, a] : p) {
    Exponents s = e;
    // The key keeps the length of e: a shorter m leaves the tail unchanged, so (2,1,3) shifted by
    // (1,4) gives (3,5,3), and entries of m past the end of e are ignored.
    for (std::size_t i = 0; i < std::min(s.size(), m.size()); ++i) s[i] = add_exponent(s[i], m[i]);
    // The shift adds the same powers along every common prefix, so it keeps
    // the map's order: each key goes in at the end.
    if (c)
      r.emplace_hint(r.end(), std::move(s), times(a, *c));
    else
      r.emplace_hint(r.end(), std::move(s), a);
  }
  return r;
}

}  // namespace

template <class C>
Terms<C> constant(const C& c, std::uint64_t n) {
  Terms<C> t;
  // Zero is the empty map, not a term with coefficient 0; for n = 3 a nonzero c sits at key
  // (0,0,0).
  if (!c.is_zero()) t.emplace(Exponents(n, 0), c);
  return t;
}

template <class C>
Terms<C> sum(const Terms<C>& a, const Terms<C>& b) {
  Terms<C> r = a;
  for (const auto& [e, c] : b) {
    // try_emplace leaves an existing entry alone, so one lookup either inserts b's term or finds
    // the one to add to. An inserted coefficient is not tested for zero: b must hold none.
    auto [it, inserted] = r.try_emplace(e, c);
    if (inserted) continue;
    add_to(it->second, c);
    // Cancelled terms go at once, so 2x + 1 plus -2x leaves just 1.
    if (it->second.is_zero()) r.erase(it);
  }
  return r;
}

template <class C>
Terms<C> negated(Terms<C> t) {
  for (auto& term : t) negate_one(term.second);
  return t;
}

// Multiplies in place and drops no term, so c must be nonzero for the result to stay free of zero
// coefficients.
template <class C>
Terms<C> scaled(Terms<C> t, const C& c) {
  for (auto& term : t) mul_to(term.second, c);
  return t;
}

template <class C>
Terms<C> shifted(const Terms<C>& p, const Exponents& m) {
  // C is spelled out because it cannot be deduced from nullptr.
  return shift_terms<C>(p, m, nullptr);
}

template <class C>
Terms<C> shifted(const Terms<C>& p, const Exponents& m, const C& c) {
  return shift_terms(p, m, &c);
}

template <class C>
Terms<C> product(const Terms<C>& a, const Terms<C>& b, void (*poll_row)()) {
  Terms<C> r;
  C prod;
  // One exponent buffer: a key is copied only when it is new.
  Exponents s;
  for (const auto& [ea, ca] : a) {
    // Runs once per term of a, before its row of products; null turns polling off.
    if (poll_row != nullptr) poll_row();
    for (const auto& [eb, cb] : b) {
      // Unlike in shift_terms, the key is cut to the shorter length: (2,1,3) and (1,4) give (3,5).
      const std::size_t n = std::min(ea.size(), eb.size());
      s.resize(n);
      for (std::size_t i = 0; i < n; ++i) s[i] = add_exponent(ea[i], eb[i]);
      product_into(prod, ca, cb);
      // The position found is either the equal key or the place to insert before, so a new key
      // needs no second search.
      auto it = r.lower_bound(s);
      if (it != r.end() && it->first == s)
        add_to(it->second, prod);
      else
        r.emplace_hint(it, s, prod);
    }
  }
  // Zeros are swept only here, since a sum that cancels midway may be added to again: (x + 1)(x -
  // 1) holds x with coefficient 0 until this line.
  std::erase_if(r, [](const auto& t) { return t.second.is_zero(); });
  return r;
}

// The templates are defined in this file, so other files can link only to the instances listed
// here; a new ring or operation needs its own line.
template Terms<BigRat> constant(const BigRat&, std::uint64_t);
template Terms<BigRat> sum(const Terms<BigRat>&, const Terms<BigRat>&);
template Terms<BigRat> negated(Terms<BigRat>);
template Terms<BigRat> scaled(Terms<BigRat>, const BigRat&);
template Terms<BigRat> shifted(const Terms<BigRat>&, const Exponents&);
template Terms<BigRat> shifted(const Terms<BigRat>&, const Exponents&, const BigRat&);
template Terms<BigRat> product(const Terms<BigRat>&, const Terms<BigRat>&, void (*)());

template Terms<BigInt> constant(const BigInt&, std::uint64_t);
template Terms<BigInt> sum(const Terms<BigInt>&, const Terms<BigInt>&);
template Terms<BigInt> negated(Terms<BigInt>);
template Terms<BigInt> scaled(Terms<BigInt>, const BigInt&);
template Terms<BigInt> product(const Terms<BigInt>&, const Terms<BigInt>&, void (*)());

template Terms<ParamRatFn> sum(const Terms<ParamRatFn>&, const Terms<ParamRatFn>&);
template Terms<ParamRatFn> negated(Terms<ParamRatFn>);
template Terms<ParamRatFn> scaled(Terms<ParamRatFn>, const ParamRatFn&);
template Terms<ParamRatFn> shifted(const Terms<ParamRatFn>&, const Exponents&, const ParamRatFn&);

}  // namespace vortanix::groebner::term_map
