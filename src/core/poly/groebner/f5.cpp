// Signature-based completion: pairs in increasing signature, reductions only
// by reducers of strictly smaller multiplied signature.
#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/poly/groebner/groebner.hpp"
#include "core/poly/groebner/packed.hpp"

namespace vortanix::f5 {

namespace {

using groebner::packed::Poly;
using groebner::packed::Ring;
using Mono = std::vector<std::uint32_t>;

// Signatures compare their monomials by lex whatever the basis order, so
// they are kept as plain exponent vectors.
struct Labeled {
  Signature sig;
  Poly poly;  // monic
};

struct SigPair {
  Signature sig;
  std::size_t i, j;
  std::uint32_t degree;
};

// Key: degree, then the signature monomial by lex, then the index.
bool key_less(const SigPair& a, const SigPair& b) {
  if (a.degree != b.degree) return a.degree < b.degree;
  return compare(a.sig, b.sig) < 0;
}

// The array heap whose sift order for equal keys is part of the result: the
// hole goes down into the smaller child, the right one on a tie.
class PairHeap {
 public:
  bool empty() const { return items_.empty(); }
  void push(SigPair p) {
    items_.push_back(std::move(p));
    up(items_.size() - 1);
  }
  SigPair pop() {
    SigPair root = std::move(items_.front());
    SigPair last = std::move(items_.back());
    items_.pop_back();
    if (items_.empty()) return root;
    std::size_t hole = 0;
    for (;;) {
      const std::size_t l = 2 * hole + 1, r = l + 1;
      if (l >= items_.size()) break;
      std::size_t child = l;
      if (r < items_.size() && !key_less(items_[l], items_[r])) child = r;
      items_[hole] = std::move(items_[child]);
      hole = child;
    }
    items_[hole] = std::move(last);
    up(hole);
    return root;
  }

 private:
  void up(std::size_t i) {
    while (i > 0) {
      const std::size_t parent = (i - 1) / 2;
      if (!key_less(items_[i], items_[parent])) break;
      std::swap(items_[i], items_[parent]);
      i = parent;
    }
  }
  std::vector<SigPair> items_;
};

Signature shifted(const Signature& s, const Exponents& u) {
  Signature out = s;
  for (std::size_t k = 0; k < out.monomial.size() && k < u.size(); ++k)
    out.monomial[k] = groebner::add_exponent(out.monomial[k], u[k]);
  return out;
}

Signature pair_signature(const Labeled& a, const Labeled& b, const Ring& r) {
  Mono l(r.words());
  groebner::packed::mono_lcm(a.poly.lm(), b.poly.lm(), l.data(), r.n);
  Exponents ua(r.n), ub(r.n);
  for (std::size_t k = 0; k < r.n; ++k) {
    ua[k] = l[k + 1] - a.poly.lm()[k + 1];
    ub[k] = l[k + 1] - b.poly.lm()[k + 1];
  }
  Signature sa = shifted(a.sig, ua), sb = shifted(b.sig, ub);
  return compare(sa, sb) >= 0 ? sa : sb;
}

std::uint32_t degree_of(const Signature& s) {
  return static_cast<std::uint32_t>(groebner::total_degree(s.monomial));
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
  const Ring r{static_cast<std::size_t>(n), order};
  const std::size_t w = r.words();
  std::vector<Labeled> list;
  for (std::size_t t = 0; t < polys.size(); ++t) {
    if (polys[t].is_zero()) continue;
    Poly p = groebner::packed::from_gb(polys[t], r);
    groebner::packed::make_monic(p);
    list.push_back(Labeled{Signature::unit(n, t), std::move(p)});
  }
  if (list.empty()) return {};
  PairHeap heap;
  auto make_pair = [&](std::size_t i, std::size_t j) {
    if (groebner::packed::coprime(list[i].poly.lm(), list[j].poly.lm(), r.n)) return;
    Signature s = pair_signature(list[i], list[j], r);
    const std::uint32_t d = degree_of(s);
    heap.push(SigPair{std::move(s), i, j, d});
  };
  for (std::size_t i = 0; i < list.size(); ++i)
    for (std::size_t j = i + 1; j < list.size(); ++j) make_pair(i, j);

  Mono u(w);
  while (!heap.empty()) {
    budget::poll();
    SigPair pr = heap.pop();
    const Poly& f = list[pr.i].poly;
    const Poly& g = list[pr.j].poly;
    Mono l(w), uf(w), ug(w);
    groebner::packed::mono_lcm(f.lm(), g.lm(), l.data(), r.n);
    groebner::packed::mono_div(l.data(), f.lm(), uf.data(), w);
    groebner::packed::mono_div(l.data(), g.lm(), ug.data(), w);
    // s = x^uf f - x^ug g, both monic.
    Poly zero;
    Poly s = groebner::packed::sub_mul(r, zero, BigRat(BigInt(-1)), uf.data(), f);
    s = groebner::packed::sub_mul(r, s, BigRat(BigInt(1)), ug.data(), g);
    while (!s.empty()) {
      budget::poll();
      const Labeled* reducer = nullptr;
      Exponents ue;
      for (const Labeled& p : list) {
        if (!Ring::divides(p.poly.lm(), s.lm(), r.n)) continue;
        groebner::packed::mono_div(s.lm(), p.poly.lm(), u.data(), w);
        ue.assign(u.begin() + 1, u.end());
        if (compare(shifted(p.sig, ue), pr.sig) < 0) {
          reducer = &p;
          break;
        }
      }
      if (reducer == nullptr) break;
      const BigRat q = s.coefs[0];
      s = groebner::packed::sub_mul(r, s, q, u.data(), reducer->poly);
    }
    if (s.empty()) continue;
    groebner::packed::make_monic(s);
    list.push_back(Labeled{std::move(pr.sig), std::move(s)});
    const std::size_t k = list.size() - 1;
    for (std::size_t a = 0; a < k; ++a) make_pair(a, k);
  }
  std::vector<GbPoly> out;
  out.reserve(list.size());
  for (const Labeled& p : list) out.push_back(groebner::packed::to_gb(p.poly, r));
  return buchberger::interreduce(std::move(out), order);
}

}  // namespace vortanix::f5
