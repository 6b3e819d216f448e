/*
 * Moves polynomials between the GbPoly form and the packed, sorted one, and does the rational
 * arithmetic on the packed form: monic scaling, shifted subtraction and full division. For a
 * division, reduce picks the instantiation for the ring's order, reduce_in turns the summands into
 * term streams and computes the divisor masks, and streams::divide drives the loop, calling back
 * into RatDivision to add up coefficients, cancel a term or store it in the remainder. All of it
 * relies on terms sorted by decreasing monomial, so a Poly belongs with the ring order it was
 * built under.
 */
#include "core/poly/groebner/packed.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

#include "core/budget/budget.hpp"
#include "core/poly/groebner/merge.hpp"
#include "core/poly/groebner/stream_heap.hpp"

namespace vortanix::groebner::packed {

// Scans every term because under lex the leading one need not have the largest degree: x + y^5
// with x first gives 5, not 1. An empty polynomial gives 0.
std::uint32_t Poly::sugar(const Ring& r) const {
  std::uint32_t s = 0;
  for (std::size_t i = 0; i < size(); ++i) s = std::max(s, mono(r, i)[0]);
  return s;
}

// Exponents {2, 0, 3} become {5, 2, 0, 3}. The degree is summed in 64 bits so that a total past 32
// bits throws instead of wrapping.
std::vector<std::uint32_t> pack(const Exponents& e) {
  std::vector<std::uint32_t> m(e.size() + 1);
  std::uint64_t d = 0;
  for (std::size_t i = 0; i < e.size(); ++i) {
    m[i + 1] = e[i];
    d += e[i];
  }
  if (d > std::numeric_limits<std::uint32_t>::max()) throw ExponentOverflow(d);
  m[0] = static_cast<std::uint32_t>(d);
  return m;
}

Exponents unpack(const std::uint32_t* m, std::size_t n) { return Exponents(m + 1, m + 1 + n); }

Poly from_gb(const GbPoly& p, const Ring& r) {
  const std::size_t w = r.words();
  std::vector<std::vector<std::uint32_t>> monos;
  monos.reserve(p.terms.size());
  for (const auto& [e, c] : p.terms) {
    Exponents padded = e;
    // Missing trailing slots count as exponent 0, so that every monomial fills exactly words()
    // words and mono() can index by multiplication.
    padded.resize(r.n, 0);
    monos.push_back(pack(padded));
  }
  std::vector<std::size_t> idx(monos.size());
  std::iota(idx.begin(), idx.end(), 0);
  // Sorts indices, not monomials, so the same permutation also places the coefficients, which are
  // gathered below in the same pass order over p.terms.
  std::sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
    return r.cmp(monos[a].data(), monos[b].data()) > 0;
  });
  std::vector<const BigRat*> coefs;
  coefs.reserve(p.terms.size());
  for (const auto& [e, c] : p.terms) coefs.push_back(&c);
  Poly out;
  out.exps.reserve(w * idx.size());
  out.coefs.reserve(idx.size());
  for (std::size_t i : idx) {
    out.exps.insert(out.exps.end(), monos[i].begin(), monos[i].end());
    out.coefs.push_back(*coefs[i]);
  }
  return out;
}

GbPoly to_gb(const Poly& p, const Ring& r) {
  GbPoly g;
  g.n_vars = r.n;
  for (std::size_t i = 0; i < p.size(); ++i) g.terms.emplace(unpack(p.mono(r, i), r.n), p.coefs[i]);
  return g;
}

void make_monic(Poly& p) {
  if (p.empty() || mpq_cmp_ui(p.coefs[0].raw(), 1, 1) == 0) return;
  BigRat inv;
  // The inverse needs its own variable because the loop overwrites coefs[0] first. Coefficients
  // 2/3 and 4 give the inverse 3/2 and become 1 and 6. The leading coefficient must not be zero.
  mpq_inv(inv.raw(), p.coefs[0].raw());
  for (auto& c : p.coefs) c *= inv;
}

namespace {

// The state of one term stream of the rational division.
struct RatLive {
  const std::uint32_t* exps;  // the current term
  const BigRat* coefs;        // its coefficient
  std::size_t left;           // terms from the current one on
};

// The division of reduce on GMP rationals (see streams::divide): stream i
// contributes mult[i] times its terms' coefficients. The divisors need not
// be monic.
template <MonomialOrder O>
struct RatDivision {
  using Live = RatLive;
  struct Sum {
    BigRat* c;
  };
  // Often enough to stop promptly, rarely enough to cost nothing next to
  // the rational arithmetic.
  static constexpr std::uint32_t kPollEvery = 256;
  const Ring& r;
  std::span<const Poly* const> divisors;
  streams::StreamSet<RatLive> streams;
  std::vector<BigRat>& mult;
  BigRat c, t;
  Poly rem;
  void add(const Poly* poly, std::size_t first, const std::uint32_t* shift, BigRat coef) {
    // Nothing is left to stream, as when cancel uses a divisor of a single term.
    if (first >= poly->size()) return;
    const std::uint32_t id = streams.template add<O, 0>(
        RatLive{poly->mono(r, first), poly->coefs.data() + first, poly->size() - first}, shift,
        r.n);
    // Sets the length to exactly id + 1, so it relies on stream ids being handed out in rising
    // order; a lower id would cut off later multipliers.
    mult.resize(std::size_t{id} + 1);
    mult[id] = std::move(coef);
  }
  static void poll() { budget::poll(); }
  Sum sum() {
    mpq_set_ui(c.raw(), 0, 1);
    // The Sum points at the member c, so the next call to sum() overwrites the previous total;
    // remainder therefore copies it.
    return Sum{&c};
  }
  void take(Sum& sum, const RatLive& s, std::uint32_t id) {
    mpq_mul(t.raw(), mult[id].raw(), s.coefs->raw());
    mpq_add(sum.c->raw(), sum.c->raw(), t.raw());
  }
  static void next(RatLive& s) { ++s.coefs; }
  static streams::Settle settle(const Sum& sum) {
    return sum.c->is_zero() ? streams::Settle::Zero : streams::Settle::Term;
  }
  bool remainder(const std::uint32_t* m, const Sum& sum) {
    rem.exps.insert(rem.exps.end(), m, m + r.words());
    rem.coefs.push_back(*sum.c);
    return true;
  }
  // The divisor's leading term would cancel the sum exactly, so only its terms from index 1 on are
  // added, scaled by minus the sum over the leading coefficient. For 6x^3 and the divisor 2x - 4,
  // the shift is x^2 and the multiplier -3, which leaves 12x^2.
  bool cancel(std::size_t j, const std::uint32_t* shift, const Sum& sum) {
    const Poly* g = divisors[j];
    BigRat a = -*sum.c;
    if (mpq_cmp_ui(g->coefs[0].raw(), 1, 1) != 0) a /= g->coefs[0];
    add(g, 1, shift, std::move(a));
    return true;
  }
  Poly result() { return std::move(rem); }
};

template <MonomialOrder O>
Poly reduce_in(const Ring& r, std::vector<Summand> summands,
               std::span<const Poly* const> divisors) {
  const std::size_t w = r.words();
  const std::size_t n = r.n;
  std::vector<RatLive> live;
  std::vector<std::uint32_t> words, heap;
  std::vector<BigRat> mult;
  RatDivision<O> d{r, divisors, {live, words, heap}, mult, {}, {}, {}};
  for (auto& s : summands) d.add(s.poly, s.first, s.shift.data(), std::move(s.coef));
  const std::size_t k = divisors.size();
  std::vector<std::uint64_t> masks;
  masks.reserve(k);
  // Mask 0 lies within every other mask, so it cannot rule out an empty divisor; the null leading
  // monomial returned below marks it instead.
  for (const Poly* g : divisors) masks.push_back(g->empty() ? 0 : exp_mask(g->lm(), n));
  std::vector<std::uint32_t> m(w), shift(w);
  return streams::divide<O, 0>(
      d, d.streams, n, k, masks.data(),
      [&](std::size_t j) { return divisors[j]->empty() ? nullptr : divisors[j]->lm(); }, m.data(),
      shift.data());
}

}  // namespace

// The order is chosen once here, so the comparisons inside the division need not branch on it.
Poly reduce(const Ring& r, std::vector<Summand> summands, std::span<const Poly* const> divisors) {
  switch (r.order) {
    case MonomialOrder::Lex:
      return reduce_in<MonomialOrder::Lex>(r, std::move(summands), divisors);
    case MonomialOrder::GrLex:
      return reduce_in<MonomialOrder::GrLex>(r, std::move(summands), divisors);
    case MonomialOrder::GRevLex:
      break;
  }
  return reduce_in<MonomialOrder::GRevLex>(r, std::move(summands), divisors);
}

namespace {

// The coefficients of a − c·x^shift·b, through one scratch rational.
struct SubMul {
  const BigRat& c;
  BigRat t;
  static void left(std::vector<BigRat>& out, const BigRat& x) { out.push_back(x); }
  void right(std::vector<BigRat>& out, const BigRat& y) {
    mpq_mul(t.raw(), c.raw(), y.raw());
    mpq_neg(t.raw(), t.raw());
    out.push_back(t);
  }
  // Returns false when the terms cancel, and appends nothing, so no zero coefficient is stored:
  // with c = 3 and y = 2, x = 5 gives -1 while x = 6 drops the term.
  bool both(std::vector<BigRat>& out, const BigRat& x, const BigRat& y) {
    mpq_mul(t.raw(), c.raw(), y.raw());
    mpq_sub(t.raw(), x.raw(), t.raw());
    if (t.is_zero()) return false;
    out.push_back(t);
    return true;
  }
};

}  // namespace

// Multiplying by one monomial keeps b's terms in order, so a single merge with a suffices. Both
// must be sorted under r.order, and shift is a packed monomial with its degree word.
Poly sub_mul(const Ring& r, const Poly& a, const BigRat& c, const std::uint32_t* shift,
             const Poly& b) {
  SubMul step{c, {}};
  return merge_terms(r, a, shift, b, step);
}

}  // namespace vortanix::groebner::packed
