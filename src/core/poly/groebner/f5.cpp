// Signature-based completion, incremental over the generators. Signatures
// are compared position over term, the term part under the basis order, so
// that the leading term of a Koszul syzygy is the product of a leading
// monomial and a signature; pairs of the current generator are taken in
// increasing signature, reduced only by reducers of strictly smaller
// multiplied signature, and discarded by three criteria:
// - syzygy: the signature is a multiple of a known syzygy's (Koszul
//   syzygies, and the signatures of earlier reductions to zero);
// - rewriting: an element added later has a signature dividing the pair's,
//   and its multiple stands for the pair;
// - one pair per signature.
// Without them the same signatures come back again and again as new
// elements whose leading monomials others already divide.
#include <algorithm>
#include <queue>

#include "core/budget/budget.hpp"
#include "core/poly/groebner/groebner.hpp"
#include "core/poly/groebner/packed.hpp"

namespace vortanix::f5 {

namespace {

using groebner::packed::Poly;
using groebner::packed::Ring;
using Mono = std::vector<std::uint32_t>;  // packed: degree word, then exponents

struct Sig {
  Mono m;
  std::size_t index;  // position of the generator in the input list
};

struct Labeled {
  Sig sig;
  Poly poly;  // monic
  std::uint64_t mask;
};

struct SigPair {
  Sig sig;
  std::size_t a;  // the element whose multiple carries the signature
  std::size_t b;
};

class Run {
 public:
  explicit Run(const Ring& r) : r_(r), w_(r.words()) {}

  int sig_cmp(const Sig& x, const Sig& y) const {
    if (x.index != y.index) return x.index < y.index ? -1 : 1;
    return r_.cmp(x.m.data(), y.m.data());
  }

  // The reduced basis, or {1} as soon as a constant appears.
  std::vector<Poly> complete(std::vector<std::pair<std::size_t, Poly>> gens) {
    for (auto& [index, f] : gens) {
      budget::poll();
      // The leading monomials of the basis so far give the syzygies
      // lm(g)·e_index of the Koszul pairs with this generator.
      std::vector<Mono>& syz = syz_for(index);
      for (const Labeled& g : list_) syz.emplace_back(g.poly.lm(), g.poly.lm() + w_);
      Sig s{Mono(w_, 0), index};
      groebner::packed::make_monic(f);
      Poly p = reduce(std::move(f), s);
      if (p.empty()) continue;
      if (is_constant(p)) return unit();
      add(std::move(s), std::move(p));
      while (!queue_.empty()) {
        budget::poll();
        SigPair pr = queue_.top();
        queue_.pop();
        if (last_ && sig_cmp(*last_, pr.sig) == 0) continue;
        if (syzygy(pr.sig) || rewritable(pr)) continue;
        last_ = pr.sig;
        Poly h = spoly(pr);
        h = reduce(std::move(h), pr.sig);
        if (h.empty()) {
          syz_for(pr.sig.index).push_back(pr.sig.m);
          continue;
        }
        if (is_constant(h)) return unit();
        add(std::move(pr.sig), std::move(h));
      }
      last_.reset();
    }
    std::vector<Poly> out;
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

  bool is_constant(const Poly& p) const { return p.lm()[0] == 0; }
  std::vector<Poly> unit() const {
    Poly one;
    one.exps.assign(w_, 0);
    one.coefs.push_back(BigRat(BigInt(1)));
    std::vector<Poly> out;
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

  Poly spoly(const SigPair& pr) const {
    const Poly& f = list_[pr.a].poly;
    const Poly& g = list_[pr.b].poly;
    Mono l(w_), uf(w_), ug(w_);
    groebner::packed::mono_lcm(f.lm(), g.lm(), l.data(), r_.n);
    groebner::packed::mono_div(l.data(), f.lm(), uf.data(), w_);
    groebner::packed::mono_div(l.data(), g.lm(), ug.data(), w_);
    Poly zero;
    Poly s = groebner::packed::sub_mul(r_, zero, BigRat(BigInt(-1)), uf.data(), f);
    return groebner::packed::sub_mul(r_, s, BigRat(BigInt(1)), ug.data(), g);
  }

  // A reducer of the monomial m whose multiple has a signature below `sig`,
  // with its multiplier in `u`.
  const Labeled* reducer(const std::uint32_t* m, const Sig& sig, Mono& u) const {
    const std::uint64_t mask = groebner::packed::exp_mask(m, r_.n);
    Sig shifted{Mono(w_), 0};
    for (const Labeled& p : list_) {
      if ((p.mask & ~mask) != 0 || !Ring::divides(p.poly.lm(), m, r_.n)) continue;
      if (p.sig.index < sig.index) {
        groebner::packed::mono_div(m, p.poly.lm(), u.data(), w_);
        return &p;
      }
      if (p.sig.index > sig.index) continue;
      groebner::packed::mono_div(m, p.poly.lm(), u.data(), w_);
      groebner::packed::mono_mul(u.data(), p.sig.m.data(), shifted.m.data(), w_);
      shifted.index = p.sig.index;
      if (sig_cmp(shifted, sig) < 0) return &p;
    }
    return nullptr;
  }

  // Every term that a reducer of smaller signature divides is cancelled,
  // the leading ones first; the result is monic (or zero).
  Poly reduce(Poly s, const Sig& sig) const {
    Mono u(w_);
    std::size_t k = 0;  // terms before k have no reducer
    while (k < s.size()) {
      budget::poll();
      const Labeled* p = reducer(s.mono(r_, k), sig, u);
      if (p == nullptr) {
        ++k;
        continue;
      }
      const BigRat q = s.coefs[k];
      s = groebner::packed::sub_mul(r_, s, q, u.data(), p->poly);
    }
    groebner::packed::make_monic(s);
    return s;
  }

  void add(Sig sig, Poly p) {
    const std::size_t k = list_.size();
    const std::uint64_t mask = groebner::packed::exp_mask(p.lm(), r_.n);
    list_.push_back(Labeled{std::move(sig), std::move(p), mask});
    const Labeled& h = list_[k];
    Mono l(w_), uh(w_), ug(w_);
    for (std::size_t g = 0; g < k; ++g) {
      const Labeled& e = list_[g];
      if (e.sig.index == h.sig.index) {
        // The Koszul syzygy of two elements of one generator.
        Sig x{times(Mono(e.poly.lm(), e.poly.lm() + w_), h.sig.m), h.sig.index};
        Sig y{times(Mono(h.poly.lm(), h.poly.lm() + w_), e.sig.m), h.sig.index};
        const int c = sig_cmp(x, y);
        if (c != 0) syz_for(h.sig.index).push_back(c > 0 ? std::move(x.m) : std::move(y.m));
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

  const Ring& r_;
  std::size_t w_;
  std::vector<Labeled> list_;
  std::vector<std::vector<Mono>> syz_;  // per generator index, signature monomials
  std::priority_queue<SigPair, std::vector<SigPair>, PairAfter> queue_{PairAfter{this}};
  std::optional<Sig> last_;
};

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
    std::vector<std::pair<std::size_t, Poly>> gens;
    for (std::size_t t = 0; t < polys.size(); ++t)
      if (!polys[t].is_zero()) gens.emplace_back(t, groebner::packed::from_gb(polys[t], r));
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
    std::vector<Poly> g = run_in(MonomialOrder::GRevLex);
    if (g.size() == 1 && g.front().lm()[0] == 0)
      return {groebner::packed::to_gb(g.front(), r)};
  }
  std::vector<Poly> basis = run_in(order);
  std::vector<GbPoly> out;
  out.reserve(basis.size());
  for (const Poly& p : basis) out.push_back(groebner::packed::to_gb(p, r));
  return buchberger::interreduce(std::move(out), order);
}

}  // namespace vortanix::f5
