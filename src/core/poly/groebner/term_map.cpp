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
    for (std::size_t i = 0; i < std::min(s.size(), m.size()); ++i) s[i] = add_exponent(s[i], m[i]);
    // The shift keeps keys of one length in order, so the hint is exact
    // there; it is only a hint elsewhere.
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
  if (!c.is_zero()) t.emplace(Exponents(n, 0), c);
  return t;
}

template <class C>
void add_into(Terms<C>& r, const Terms<C>& b) {
  for (const auto& [e, c] : b) {
    auto [it, inserted] = r.try_emplace(e, c);
    if (inserted) continue;
    add_to(it->second, c);
    if (it->second.is_zero()) r.erase(it);
  }
}

template <class C>
void negate(Terms<C>& r) {
  for (auto& t : r) negate_one(t.second);
}

template <class C>
void scale_by(Terms<C>& r, const C& c) {
  for (auto& t : r) mul_to(t.second, c);
}

template <class C>
Terms<C> shifted(const Terms<C>& p, const Exponents& m) {
  return shift_terms<C>(p, m, nullptr);
}

template <class C>
Terms<C> shifted(const Terms<C>& p, const Exponents& m, const C& c) {
  return shift_terms(p, m, &c);
}

template <class C>
Terms<C> product(const Terms<C>& a, const Terms<C>& b, bool poll_rows) {
  Terms<C> r;
  C prod;
  // One exponent buffer: a key is copied only when it is new.
  Exponents s;
  for (const auto& [ea, ca] : a) {
    if (poll_rows) budget::poll();
    for (const auto& [eb, cb] : b) {
      const std::size_t n = std::min(ea.size(), eb.size());
      s.resize(n);
      for (std::size_t i = 0; i < n; ++i) s[i] = add_exponent(ea[i], eb[i]);
      product_into(prod, ca, cb);
      auto it = r.lower_bound(s);
      if (it != r.end() && it->first == s)
        add_to(it->second, prod);
      else
        r.emplace_hint(it, s, prod);
    }
  }
  std::erase_if(r, [](const auto& t) { return t.second.is_zero(); });
  return r;
}

template Terms<BigRat> constant(const BigRat&, std::uint64_t);
template void add_into(Terms<BigRat>&, const Terms<BigRat>&);
template void negate(Terms<BigRat>&);
template void scale_by(Terms<BigRat>&, const BigRat&);
template Terms<BigRat> shifted(const Terms<BigRat>&, const Exponents&);
template Terms<BigRat> shifted(const Terms<BigRat>&, const Exponents&, const BigRat&);
template Terms<BigRat> product(const Terms<BigRat>&, const Terms<BigRat>&, bool);

template Terms<BigInt> constant(const BigInt&, std::uint64_t);
template void add_into(Terms<BigInt>&, const Terms<BigInt>&);
template void negate(Terms<BigInt>&);
template void scale_by(Terms<BigInt>&, const BigInt&);
template Terms<BigInt> product(const Terms<BigInt>&, const Terms<BigInt>&, bool);

template void add_into(Terms<ParamRatFn>&, const Terms<ParamRatFn>&);
template void negate(Terms<ParamRatFn>&);
template void scale_by(Terms<ParamRatFn>&, const ParamRatFn&);
template Terms<ParamRatFn> shifted(const Terms<ParamRatFn>&, const Exponents&, const ParamRatFn&);

}  // namespace vortanix::groebner::term_map
