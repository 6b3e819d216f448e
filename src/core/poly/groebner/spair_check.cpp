// Whether S-polynomials reduce to zero over the rationals, for the proof of
// a lifted basis. FLINT's rationals keep word-size numerators and
// denominators inline and reduce them with single-word gcds, where GMP's
// allocate and run the general algorithm; the coefficients of a lifted
// basis are mostly that small. Only the answer is needed, so a division
// stops at the first term that no leading monomial divides.
#include <flint/fmpq.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/flint/integer.hpp"
#include "core/poly/groebner/mod_poly.hpp"

namespace vortanix::groebner::packed {

namespace {

// FLINT rationals in a vector: initialised zero, cleared on destruction
// (also when a budget stop unwinds through a division).
class QVec {
 public:
  QVec() = default;
  QVec(const QVec&) = delete;
  QVec& operator=(const QVec&) = delete;
  ~QVec() {
    for (fmpq& x : v_) fmpq_clear(&x);
  }
  std::size_t size() const { return v_.size(); }
  fmpq* operator[](std::size_t i) { return &v_[i]; }
  const fmpq* operator[](std::size_t i) const { return &v_[i]; }
  // fmpq is two words that own their storage by value, so relocation by the
  // vector is a plain copy.
  fmpq* push() {
    v_.emplace_back();
    fmpq_init(&v_.back());
    return &v_.back();
  }

 private:
  std::vector<fmpq> v_;
};

}  // namespace

struct SPairCheck::Impl {
  Ring r;
  const std::vector<Poly>* basis;
  std::vector<QVec> coefs;
  std::vector<std::uint64_t> masks;
};

SPairCheck::SPairCheck(const std::vector<Poly>& basis, const Ring& r)
    : impl_(std::make_unique<Impl>()) {
  flint::install_abort_handler();
  impl_->r = r;
  impl_->basis = &basis;
  impl_->coefs = std::vector<QVec>(basis.size());
  for (std::size_t k = 0; k < basis.size(); ++k) {
    for (const BigRat& c : basis[k].coefs) fmpq_set_mpq(impl_->coefs[k].push(), c.raw());
    impl_->masks.push_back(basis[k].empty() ? 0 : divmask(basis[k].lm(), r.n));
  }
}

SPairCheck::~SPairCheck() = default;

namespace {

template <MonomialOrder O>
bool vanishes_in(const SPairCheck::Impl& im, std::size_t i, std::size_t j,
                 const std::uint32_t* lcm);

}  // namespace

bool SPairCheck::vanishes(std::size_t i, std::size_t j, const std::uint32_t* lcm) const {
  switch (impl_->r.order) {
    case MonomialOrder::Lex:
      return vanishes_in<MonomialOrder::Lex>(*impl_, i, j, lcm);
    case MonomialOrder::GrLex:
      return vanishes_in<MonomialOrder::GrLex>(*impl_, i, j, lcm);
    case MonomialOrder::GRevLex:
      break;
  }
  return vanishes_in<MonomialOrder::GRevLex>(*impl_, i, j, lcm);
}

namespace {

// The division of packed::reduce: a heap of shifted term streams, the
// leading term cancelled by the first divisor in cyclic order from the last
// one used.
template <MonomialOrder O>
bool vanishes_in(const SPairCheck::Impl& im, std::size_t i, std::size_t j,
                 const std::uint32_t* lcm) {
  const Ring& r = im.r;
  const std::size_t w = r.words(), n = r.n;
  const std::vector<Poly>& basis = *im.basis;
  std::vector<std::uint32_t> poly, next, words, heap;  // words: shift, then current monomial
  QVec coef;
  auto cur = [&](std::uint32_t id) { return words.data() + (2 * std::size_t{id} + 1) * w; };
  auto less = [&](std::uint32_t a, std::uint32_t b) { return cmp_in<O>(cur(a), cur(b), n) < 0; };
  auto load = [&](std::uint32_t id) {
    const Poly& g = basis[poly[id]];
    if (next[id] >= g.size()) return false;
    mono_mul(g.mono(r, next[id]), words.data() + 2 * std::size_t{id} * w, cur(id), w);
    return true;
  };
  auto sink_top = [&] {
    const std::size_t size = heap.size();
    const std::uint32_t top = heap[0];
    const std::uint32_t* key = cur(top);
    std::size_t hole = 0;
    while (true) {
      std::size_t child = 2 * hole + 1;
      if (child >= size) break;
      if (child + 1 < size && less(heap[child], heap[child + 1])) ++child;
      if (cmp_in<O>(key, cur(heap[child]), n) >= 0) break;
      heap[hole] = heap[child];
      hole = child;
    }
    heap[hole] = top;
  };
  // Adds c · x^shift · basis[g] from term 1 on (its leading term cancels).
  auto add = [&](std::size_t g, const std::uint32_t* shift, const fmpq* c) {
    if (basis[g].size() < 2) return;
    const auto id = static_cast<std::uint32_t>(poly.size());
    poly.push_back(static_cast<std::uint32_t>(g));
    next.push_back(1);
    fmpq_set(coef.push(), c);
    words.insert(words.end(), shift, shift + w);
    words.resize(words.size() + w);
    load(id);
    heap.push_back(id);
    std::push_heap(heap.begin(), heap.end(), less);
  };
  std::vector<std::uint32_t> shift(w), m(w);
  struct Two {
    fmpq_t c, t;
    Two() {
      fmpq_init(c);
      fmpq_init(t);
    }
    ~Two() {
      fmpq_clear(c);
      fmpq_clear(t);
    }
  } two;
  fmpq* c = two.c;
  fmpq* t = two.t;
  // S(f, g) = u·f - v·g with f, g monic.
  fmpq_one(t);
  mono_div(lcm, basis[i].lm(), shift.data(), w);
  add(i, shift.data(), t);
  fmpq_set_si(t, -1, 1);
  mono_div(lcm, basis[j].lm(), shift.data(), w);
  add(j, shift.data(), t);
  std::size_t start = 0;
  std::uint32_t steps = 0;
  const std::size_t k = basis.size();
  while (!heap.empty()) {
    if (++steps % 256 == 0) poll_mod();
    std::copy_n(cur(heap.front()), w, m.data());
    fmpq_zero(c);
    while (!heap.empty() && cmp_in<O>(cur(heap.front()), m.data(), n) == 0) {
      const std::uint32_t id = heap.front();
      fmpq_addmul(c, coef[id], im.coefs[poly[id]][next[id]]);
      ++next[id];
      if (load(id)) {
        sink_top();
      } else {
        std::pop_heap(heap.begin(), heap.end(), less);
        heap.pop_back();
      }
    }
    if (fmpq_is_zero(c)) continue;
    const std::uint64_t mm = divmask(m.data(), n);
    std::size_t found = k;
    for (std::size_t s = 0; s < k; ++s) {
      const std::size_t d = start + s < k ? start + s : start + s - k;
      const Poly& g = basis[d];
      if (g.empty() || (im.masks[d] & ~mm) != 0 || !Ring::divides(g.lm(), m.data(), n)) continue;
      found = d;
      break;
    }
    if (found == k) return false;  // a term of the remainder
    start = found;
    mono_div(m.data(), basis[found].lm(), shift.data(), w);
    fmpq_neg(c, c);
    if (!fmpq_is_one(im.coefs[found][0])) fmpq_div(c, c, im.coefs[found][0]);
    add(found, shift.data(), c);
  }
  return true;
}

}  // namespace

}  // namespace vortanix::groebner::packed
