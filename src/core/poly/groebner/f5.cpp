// Signature-based completion. The signature order extends the basis order
// (within one index, m·e_i < m'·e_i exactly when m < m'): degree over
// position (the degree of m·e_i is deg m + deg f_i, then the index, then m)
// under grlex and grevlex; under lex the Schreyer order (m·lm(f_i) by lex,
// then the index), since position over term there computes the lex bases
// of the partial ideals (f_1, ..., f_i), positive-dimensional and large
// (minutes where this takes seconds on four dense quadrics). An order that does
// not extend the basis order lets the run add elements without end (on
// {-3z - 2y^2 - 2xz, 2z - 5y} in grlex, y^3, y^5, y^7, ... one per
// signature (xz)^k·e_2).
// Pairs (and the generators themselves) are taken in increasing signature,
// reduced only by multiples of strictly smaller signature, and discarded by
// three criteria:
// - syzygy: the signature is a multiple of a known syzygy's (the Koszul
//   syzygy of every two elements, whose signature is the larger of
//   lm(g)·sig(h) and lm(h)·sig(g); and the signatures of earlier reductions
//   to zero);
// - rewriting: an element added later has a signature dividing the pair's,
//   and its multiple stands for the pair;
// - one pair per signature.
// Without them the same signatures come back again and again as new
// elements whose leading monomials others already divide, and the run
// stalls. A constant ends the run with {1}.
#include <algorithm>
#include <queue>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/modular/number_theory.hpp"
#include "core/poly/groebner/division.hpp"
#include "core/poly/groebner/groebner.hpp"
#include "core/poly/groebner/merge.hpp"
#include "core/poly/groebner/packed.hpp"

namespace vortanix::f5 {

namespace {

using groebner::packed::Poly;
using groebner::packed::Ring;
using Mono = std::vector<std::uint32_t>;  // packed: degree word, then exponents

// The signature run and the final reduction keep their polynomials
// primitive over the integers, never monic over the rationals: every step is
// the rational one up to a non-zero scalar, so the leading monomials, the
// signatures and the zero tests are the same, and the gcds that keep each
// rational coefficient in lowest terms (nearly all the time of a dense lex
// curve, on coefficients of thousands of bits) are left out.
struct IntPoly {
  std::vector<std::uint32_t> exps;
  std::vector<BigInt> coefs;
  std::size_t size() const { return coefs.size(); }
  bool empty() const { return coefs.empty(); }
  const std::uint32_t* mono(std::size_t w, std::size_t i) const { return exps.data() + i * w; }
  const std::uint32_t* lm() const { return exps.data(); }
  // Largest total degree over the terms.
  std::uint32_t sugar(std::size_t w) const {
    std::uint32_t d = 0;
    for (std::size_t i = 0; i < size(); ++i) d = std::max(d, exps[i * w]);
    return d;
  }
};

void remove_content(IntPoly& p) {
  BigInt g(0);
  for (const BigInt& c : p.coefs) {
    mpz_gcd(g.raw(), g.raw(), c.raw());
    if (mpz_cmp_ui(g.raw(), 1) == 0) return;
  }
  if (mpz_sgn(g.raw()) == 0) return;
  for (BigInt& c : p.coefs) mpz_divexact(c.raw(), c.raw(), g.raw());
}

// p times the lcm of its denominators, made primitive.
IntPoly integral(const Poly& p) {
  BigInt l(1);
  for (const BigRat& c : p.coefs) number_theory::lcm_assign_den(l, c);
  IntPoly out;
  out.exps = p.exps;
  out.coefs.reserve(p.size());
  for (const BigRat& c : p.coefs) {
    BigInt v;
    mpz_divexact(v.raw(), l.raw(), mpq_denref(c.raw()));
    mpz_mul(v.raw(), v.raw(), mpq_numref(c.raw()));
    out.coefs.push_back(std::move(v));
  }
  remove_content(out);
  return out;
}

// The monic form of a non-zero p.
Poly rational(const IntPoly& p) {
  Poly out;
  out.exps = p.exps;
  out.coefs.reserve(p.size());
  for (const BigInt& c : p.coefs) out.coefs.push_back(BigRat(c, p.coefs.front()));
  return out;
}

// The coefficients of a·f − b·x^u·d, each a fresh integer.
struct Scaled {
  const BigInt& a;
  const BigInt& b;
  void left(std::vector<BigInt>& out, const BigInt& x) const {
    BigInt c;
    mpz_mul(c.raw(), x.raw(), a.raw());
    out.push_back(std::move(c));
  }
  void right(std::vector<BigInt>& out, const BigInt& y) const {
    BigInt c;
    mpz_mul(c.raw(), y.raw(), b.raw());
    mpz_neg(c.raw(), c.raw());
    out.push_back(std::move(c));
  }
  bool both(std::vector<BigInt>& out, const BigInt& x, const BigInt& y) const {
    BigInt c;
    mpz_mul(c.raw(), x.raw(), a.raw());
    mpz_submul(c.raw(), y.raw(), b.raw());
    if (mpz_sgn(c.raw()) == 0) return false;
    out.push_back(std::move(c));
    return true;
  }
};

// a·f − b·x^u·d, merged; a zero coefficient is dropped.
IntPoly sub_scaled(const Ring& r, const IntPoly& f, const BigInt& a, const BigInt& b,
                   const std::uint32_t* u, const IntPoly& d) {
  Scaled step{a, b};
  return groebner::packed::merge_terms(r, f, u, d, step);
}

// f with the term of coefficient c cancelled by x^u·d: a·f − b·x^u·d with
// a·c = b·lc(d), made primitive.
IntPoly cancel_term(const Ring& r, const IntPoly& f, const BigInt& c, const std::uint32_t* u,
                    const IntPoly& d) {
  BigInt h, a, b;
  mpz_gcd(h.raw(), c.raw(), d.coefs.front().raw());
  mpz_divexact(a.raw(), d.coefs.front().raw(), h.raw());
  mpz_divexact(b.raw(), c.raw(), h.raw());
  IntPoly out = sub_scaled(r, f, a, b, u, d);
  remove_content(out);
  return out;
}

struct Sig {
  Mono m;
  std::size_t index;  // position of the generator in the input list
};

struct Labeled {
  Sig sig;
  IntPoly poly;  // primitive
  std::uint64_t mask;
  Mono slm;  // the leading monomial, unpacked from the poly for the syzygies
};

struct SigPair {
  Sig sig;
  std::size_t a;  // the element whose multiple carries the signature
  std::size_t b;
};

class Run {
 public:
  explicit Run(const Ring& r) : r_(r), w_(r.words()) {}

  // The signature order of the header comment.
  int sig_cmp(const Sig& x, const Sig& y) const {
    if (r_.order == MonomialOrder::Lex) {
      // Schreyer: m·lm(f_i) under lex, then the index.
      Mono a(w_), b(w_);
      groebner::packed::mono_mul(x.m.data(), gen_lm_[x.index].data(), a.data(), w_);
      groebner::packed::mono_mul(y.m.data(), gen_lm_[y.index].data(), b.data(), w_);
      if (const int c = r_.cmp(a.data(), b.data()); c != 0) return c;
      if (x.index != y.index) return x.index < y.index ? -1 : 1;
      return 0;
    }
    const std::uint64_t dx = std::uint64_t{x.m[0]} + gen_degree_[x.index];
    const std::uint64_t dy = std::uint64_t{y.m[0]} + gen_degree_[y.index];
    if (dx != dy) return dx < dy ? -1 : 1;
    if (x.index != y.index) return x.index < y.index ? -1 : 1;
    return r_.cmp(x.m.data(), y.m.data());
  }

  // The reduced basis, or {1} as soon as a constant appears.
  std::vector<IntPoly> complete(std::vector<std::pair<std::size_t, IntPoly>> gens) {
    std::size_t top = 0;
    for (auto& [index, f] : gens) top = std::max(top, index + 1);
    gen_degree_.assign(top, 0);
    gen_lm_.assign(top, Mono(w_, 0));
    for (auto& [index, f] : gens) {
      gen_degree_[index] = f.sugar(w_);
      gen_lm_[index].assign(f.lm(), f.lm() + w_);
    }
    // The generators enter the queue as pairs of their own (a = kGenerator,
    // b = position in gens), reduced when their signature comes.
    for (std::size_t g = 0; g < gens.size(); ++g)
      queue_.push(SigPair{Sig{Mono(w_, 0), gens[g].first}, kGenerator, g});
    while (!queue_.empty()) {
      budget::poll();
      SigPair pr = queue_.top();
      queue_.pop();
      if (last_ && sig_cmp(*last_, pr.sig) == 0) continue;
      if (syzygy(pr.sig) || (pr.a != kGenerator && rewritable(pr))) continue;
      last_ = pr.sig;
      IntPoly h = pr.a == kGenerator ? std::move(gens[pr.b].second) : spoly(pr);
      h = reduce(std::move(h), pr.sig);
      if (h.empty()) {
        syz_for(pr.sig.index).push_back(pr.sig.m);
        continue;
      }
      if (is_constant(h)) return unit();
      // No singular criterion (dropping h when an older element's multiple
      // has its leading monomial and signature): together with rewriting in
      // the order of addition it loses elements (a grlex basis short of two
      // generators on a four-variable system).
      add(std::move(pr.sig), std::move(h));
    }
    std::vector<IntPoly> out;
    out.reserve(list_.size());
    for (Labeled& l : list_) out.push_back(std::move(l.poly));
    return out;
  }

 private:
  struct PairAfter {
    const Run* run;
    bool operator()(const SigPair& x, const SigPair& y) const {
      const int c = run->sig_cmp(x.sig, y.sig);
      if (c != 0) return c > 0;
      if (x.a != y.a) return x.a < y.a;  // the later element first
      return x.b > y.b;
    }
  };

  bool is_constant(const IntPoly& p) const { return p.lm()[0] == 0; }
  std::vector<IntPoly> unit() const {
    IntPoly one;
    one.exps.assign(w_, 0);
    one.coefs.push_back(BigInt(1));
    std::vector<IntPoly> out;
    out.push_back(std::move(one));
    return out;
  }

  std::vector<Mono>& syz_for(std::size_t index) {
    if (syz_.size() <= index) syz_.resize(index + 1);
    return syz_[index];
  }

  bool syzygy(const Sig& s) const {
    if (s.index >= syz_.size()) return false;
    for (const Mono& m : syz_[s.index])
      if (Ring::divides(m.data(), s.m.data(), r_.n)) return true;
    return false;
  }

  bool rewritable(const SigPair& pr) const {
    for (std::size_t c = pr.a + 1; c < list_.size(); ++c) {
      const Sig& s = list_[c].sig;
      if (s.index == pr.sig.index && Ring::divides(s.m.data(), pr.sig.m.data(), r_.n))
        return true;
    }
    return false;
  }

  Mono times(const Mono& u, const Mono& m) const {
    Mono out(w_);
    groebner::packed::mono_mul(u.data(), m.data(), out.data(), w_);
    return out;
  }

  // lc(g)·uf·f − lc(f)·ug·g, both scalars divided by their gcd.
  IntPoly spoly(const SigPair& pr) const {
    const IntPoly& f = list_[pr.a].poly;
    const IntPoly& g = list_[pr.b].poly;
    Mono l(w_), uf(w_), ug(w_);
    groebner::packed::mono_lcm(f.lm(), g.lm(), l.data(), r_.n);
    groebner::packed::mono_div(l.data(), f.lm(), uf.data(), w_);
    groebner::packed::mono_div(l.data(), g.lm(), ug.data(), w_);
    BigInt h, a, b;
    mpz_gcd(h.raw(), f.coefs.front().raw(), g.coefs.front().raw());
    mpz_divexact(a.raw(), g.coefs.front().raw(), h.raw());
    mpz_divexact(b.raw(), f.coefs.front().raw(), h.raw());
    IntPoly zero;
    IntPoly s = sub_scaled(r_, zero, BigInt(0), BigInt(-1), uf.data(), f);
    for (BigInt& c : s.coefs) mpz_mul(c.raw(), c.raw(), a.raw());
    s = sub_scaled(r_, s, BigInt(1), b, ug.data(), g);
    remove_content(s);
    return s;
  }

  // The division of `s` by the reducers of smaller signature: every term
  // that the first element in list order divides with its multiple's
  // signature below `sig` is cancelled, the leading ones first (the terms
  // before k have no reducer), polled at every term.
  struct SigDivision {
    struct Lead {
      const std::uint32_t* m;  // term k
      std::uint64_t mask;      // its exp_mask
    };
    static constexpr std::uint32_t kPollEvery = 1;
    static constexpr groebner::division::Start kStart = groebner::division::Start::First;
    const Run& run;
    const Labeled* list;  // run.list_, read without the checked operator[]
    IntPoly s;
    const Sig& sig;
    Mono u;  // the multiplier of the reducer taken
    Sig shifted;
    std::size_t k = 0;

    static void poll() { budget::poll(); }
    std::size_t divisors() const { return run.list_.size(); }
    bool more() const { return k < s.size(); }
    groebner::division::Settle lead(Lead& t) const {
      t.m = s.mono(run.w_, k);
      t.mask = groebner::packed::exp_mask(t.m, run.r_.n);
      return groebner::division::Settle::Term;
    }
    bool accepts(std::size_t j, const Lead& t) {
      const Labeled& p = list[j];
      if ((p.mask & ~t.mask) != 0 || !Ring::divides(p.poly.lm(), t.m, run.r_.n)) return false;
      groebner::packed::mono_div(t.m, p.poly.lm(), u.data(), run.w_);
      groebner::packed::mono_mul(u.data(), p.sig.m.data(), shifted.m.data(), run.w_);
      shifted.index = p.sig.index;
      return run.sig_cmp(shifted, sig) < 0;
    }
    bool remainder(Lead&) {
      ++k;
      return true;
    }
    bool cancel(std::size_t j, Lead&) {
      s = cancel_term(run.r_, s, s.coefs[k], u.data(), list[j].poly);
      return true;
    }
    IntPoly result() { return std::move(s); }
  };

  // Every term that a reducer of smaller signature divides is cancelled,
  // the leading ones first; the result is primitive (or zero).
  IntPoly reduce(IntPoly s, const Sig& sig) const {
    SigDivision d{*this, list_.data(), std::move(s), sig, Mono(w_), Sig{Mono(w_), 0}};
    return groebner::division::run(d);
  }

  void add(Sig sig, IntPoly p) {
    const std::size_t k = list_.size();
    const std::uint64_t mask = groebner::packed::exp_mask(p.lm(), r_.n);
    Mono lm(p.lm(), p.lm() + w_);
    list_.push_back(Labeled{std::move(sig), std::move(p), mask, std::move(lm)});
    const Labeled& h = list_[k];
    Mono l(w_), uh(w_), ug(w_);
    for (std::size_t g = 0; g < k; ++g) {
      const Labeled& e = list_[g];
      {
        // The Koszul syzygy e·h − h·e: its signature is the larger of the
        // two products (they cannot cancel when they differ).
        Sig x{times(e.slm, h.sig.m), h.sig.index};
        Sig y{times(h.slm, e.sig.m), e.sig.index};
        const int c = sig_cmp(x, y);
        if (c > 0) syz_for(x.index).push_back(std::move(x.m));
        if (c < 0) syz_for(y.index).push_back(std::move(y.m));
      }
      groebner::packed::mono_lcm(e.poly.lm(), h.poly.lm(), l.data(), r_.n);
      groebner::packed::mono_div(l.data(), h.poly.lm(), uh.data(), w_);
      groebner::packed::mono_div(l.data(), e.poly.lm(), ug.data(), w_);
      Sig sh{times(uh, h.sig.m), h.sig.index};
      Sig sg{times(ug, e.sig.m), e.sig.index};
      const int c = sig_cmp(sh, sg);
      if (c == 0) continue;  // singular: both multiples carry one signature
      SigPair pr = c > 0 ? SigPair{std::move(sh), k, g} : SigPair{std::move(sg), g, k};
      if (syzygy(pr.sig)) continue;
      queue_.push(std::move(pr));
    }
  }

  static constexpr std::size_t kGenerator = static_cast<std::size_t>(-1);
  const Ring& r_;
  std::vector<std::uint32_t> gen_degree_;  // per input index
  std::vector<Mono> gen_lm_;
  std::size_t w_;
  std::vector<Labeled> list_;
  std::vector<std::vector<Mono>> syz_;  // per generator index, signature monomials
  std::priority_queue<SigPair, std::vector<SigPair>, PairAfter> queue_{PairAfter{this}};
  std::optional<Sig> last_;
};

// Every term of f that a leading monomial of `done` divides is cancelled
// (by the first in list order; the terms before k have no divisor), polled
// at every term: a multiple of the remainder over the rationals, kept
// primitive.
struct TailDivision {
  struct Lead {
    const std::uint32_t* m;  // term k
    std::uint64_t mask;      // its exp_mask
  };
  static constexpr std::uint32_t kPollEvery = 1;
  static constexpr groebner::division::Start kStart = groebner::division::Start::First;
  IntPoly f;
  const std::vector<const IntPoly*>& done;
  const std::vector<std::uint64_t>& masks;
  const Ring& r;
  std::vector<std::uint32_t> u;
  std::size_t k = 0;

  static void poll() { budget::poll(); }
  std::size_t divisors() const { return done.size(); }
  bool more() const { return k < f.size(); }
  groebner::division::Settle lead(Lead& t) const {
    t.m = f.mono(r.words(), k);
    t.mask = groebner::packed::exp_mask(t.m, r.n);
    return groebner::division::Settle::Term;
  }
  bool accepts(std::size_t j, const Lead& t) const {
    return (masks[j] & ~t.mask) == 0 && Ring::divides(done[j]->exps.data(), t.m, r.n);
  }
  bool remainder(Lead&) {
    ++k;
    return true;
  }
  bool cancel(std::size_t j, Lead& t) {
    const IntPoly& d = *done[j];
    groebner::packed::mono_div(t.m, d.exps.data(), u.data(), r.words());
    f = cancel_term(r, f, f.coefs[k], u.data(), d);
    return true;
  }
  IntPoly result() { return std::move(f); }
};

IntPoly tail_reduce(IntPoly f, const std::vector<const IntPoly*>& done,
                    const std::vector<std::uint64_t>& masks, const Ring& r) {
  TailDivision d{std::move(f), done, masks, r, std::vector<std::uint32_t>(r.words())};
  return groebner::division::run(d);
}

// The reduced basis from the completion, a Gröbner basis: an element whose
// leading monomial another's divides is redundant and goes (of equal ones
// the last stays), and the rest are reduced in increasing leading monomial,
// each by those already reduced (only they can divide its tail). Reducing
// each by all the others as they stand, as an interreduction of an
// arbitrary list must, spends seconds on four dense quadrics in lex: the
// tails the signature run leaves swell the rational coefficients by orders
// of magnitude on their way to a basis of four. Over the rationals this
// reduction took 10 to 30 s on dense lex curves, whose reduced bases have
// coefficients of thousands of bits, where the signature run took 0.1 s.
std::vector<GbPoly> reduced(std::vector<IntPoly> basis, const Ring& r) {
  std::vector<char> redundant(basis.size(), 0);
  for (std::size_t i = 0; i < basis.size(); ++i) {
    budget::poll();
    for (std::size_t j = 0; j < basis.size() && !redundant[i]; ++j) {
      if (j == i || !Ring::divides(basis[j].lm(), basis[i].lm(), r.n)) continue;
      redundant[i] = r.cmp(basis[j].lm(), basis[i].lm()) != 0 || j > i;
    }
  }
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < basis.size(); ++i)
    if (!redundant[i]) kept.push_back(i);
  std::vector<std::size_t> by_lead = kept;
  std::sort(by_lead.begin(), by_lead.end(), [&](std::size_t a, std::size_t b) {
    return r.cmp(basis[a].lm(), basis[b].lm()) < 0;
  });
  std::vector<const IntPoly*> done;
  std::vector<std::uint64_t> masks;
  for (const std::size_t i : by_lead) {
    const Mono lead(basis[i].lm(), basis[i].lm() + r.words());
    basis[i] = tail_reduce(std::move(basis[i]), done, masks, r);
    if (basis[i].empty() || r.cmp(basis[i].lm(), lead.data()) != 0)
      internal_fault("F5: a leading monomial of the minimal basis reduced away");
    done.push_back(&basis[i]);
    masks.push_back(groebner::packed::exp_mask(basis[i].lm(), r.n));
  }
  std::vector<GbPoly> out;
  out.reserve(kept.size());
  for (const std::size_t i : kept) out.push_back(groebner::packed::to_gb(rational(basis[i]), r));
  return out;
}

}  // namespace

Signature Signature::unit(std::uint64_t n, std::uint64_t index) {
  return Signature{Exponents(n, 0), index};
}

std::strong_ordering compare(const Signature& a, const Signature& b) {
  if (auto c = monomial_order::compare(MonomialOrder::Lex, a.monomial, b.monomial); c != 0)
    return c;
  return a.index <=> b.index;
}

std::vector<GbPoly> groebner_basis(std::vector<GbPoly> polys, MonomialOrder order) {
  std::uint64_t n = 0;
  for (const GbPoly& p : polys)
    if (!p.is_zero()) {
      n = p.n_vars;
      break;
    }
  auto run_in = [&](MonomialOrder o) {
    const Ring r{static_cast<std::size_t>(n), o};
    std::vector<std::pair<std::size_t, IntPoly>> gens;
    for (std::size_t t = 0; t < polys.size(); ++t)
      if (!polys[t].is_zero())
        gens.emplace_back(t, integral(groebner::packed::from_gb(polys[t], r)));
    Run run(r);
    return run.complete(std::move(gens));
  };
  const Ring r{static_cast<std::size_t>(n), order};
  if (std::all_of(polys.begin(), polys.end(), [](const GbPoly& p) { return p.is_zero(); }))
    return {};
  // A lex run reaches the constant of a unit ideal only after lex-sized
  // intermediate bases (seconds where grevlex takes milliseconds); {1} is
  // the answer in every order, so a grevlex run settles that case first.
  if (order == MonomialOrder::Lex && n >= 2) {
    std::vector<IntPoly> g = run_in(MonomialOrder::GRevLex);
    if (g.size() == 1 && g.front().lm()[0] == 0)
      return {groebner::packed::to_gb(rational(g.front()), r)};
  }
  std::vector<IntPoly> basis = run_in(order);
  return reduced(std::move(basis), r);
}

}  // namespace vortanix::f5
