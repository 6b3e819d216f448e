// Whether S-polynomials reduce to zero over the rationals, for the proof of
// a lifted basis. FLINT's rationals keep word-size numerators and
// denominators inline and reduce them with single-word gcds, where GMP's
// allocate and run the general algorithm; the coefficients of a lifted
// basis are mostly that small. Only the answer is needed, so a division
// stops at the first term that no leading monomial divides.
#include <flint/fmpq.h>

#include <algorithm>
#include <memory>
#include <span>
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

// A summand c · x^shift · poly read from term `first` on.
struct Start {
  const Poly* poly;
  const QVec* coefs;
  std::size_t first;
  const std::uint32_t* shift;
  const fmpq* coef;
};

// The division of packed::reduce: a heap of shifted term streams, the
// leading term cancelled by the first divisor in cyclic order from the last
// one used. Without `remainder` it stops at the first remainder term and
// answers false; with it, it collects the remainder and answers whether it
// is zero.
template <MonomialOrder O>
bool divide_in(const SPairCheck::Impl& im, std::span<const Start> starts, Poly* remainder) {
  const Ring& r = im.r;
  const std::size_t w = r.words(), n = r.n;
  const std::vector<Poly>& basis = *im.basis;
  std::vector<const Poly*> poly;
  std::vector<const QVec*> pcoef;
  std::vector<std::size_t> next;
  std::vector<std::uint32_t> words, heap;  // words: shift, then current monomial
  QVec coef;
  auto cur = [&](std::uint32_t id) { return words.data() + (2 * std::size_t{id} + 1) * w; };
  auto less = [&](std::uint32_t a, std::uint32_t b) { return cmp_in<O>(cur(a), cur(b), n) < 0; };
  auto load = [&](std::uint32_t id) {
    if (next[id] >= poly[id]->size()) return false;
    mono_mul(poly[id]->mono(r, next[id]), words.data() + 2 * std::size_t{id} * w, cur(id), w);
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
  auto add = [&](const Start& s) {
    if (s.first >= s.poly->size()) return;
    const auto id = static_cast<std::uint32_t>(poly.size());
    poly.push_back(s.poly);
    pcoef.push_back(s.coefs);
    next.push_back(s.first);
    fmpq_set(coef.push(), s.coef);
    words.insert(words.end(), s.shift, s.shift + w);
    words.resize(words.size() + w);
    load(id);
    heap.push_back(id);
    std::push_heap(heap.begin(), heap.end(), less);
  };
  for (const Start& s : starts) add(s);
  std::vector<std::uint32_t> shift(w), m(w);
  struct Scratch {
    fmpq_t c;
    Scratch() { fmpq_init(c); }
    ~Scratch() { fmpq_clear(c); }
  } scratch;
  fmpq* c = scratch.c;
  std::size_t start = 0;
  std::uint32_t steps = 0;
  const std::size_t k = basis.size();
  while (!heap.empty()) {
    if (++steps % 256 == 0) poll_mod();
    std::copy_n(cur(heap.front()), w, m.data());
    fmpq_zero(c);
    while (!heap.empty() && cmp_in<O>(cur(heap.front()), m.data(), n) == 0) {
      const std::uint32_t id = heap.front();
      fmpq_addmul(c, coef[id], (*pcoef[id])[next[id]]);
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
    if (found == k) {
      if (remainder == nullptr) return false;
      remainder->exps.insert(remainder->exps.end(), m.begin(), m.end());
      BigRat q;
      fmpq_get_mpq(q.raw(), c);
      remainder->coefs.push_back(std::move(q));
      continue;
    }
    start = found;
    mono_div(m.data(), basis[found].lm(), shift.data(), w);
    fmpq_neg(c, c);
    if (!fmpq_is_one(im.coefs[found][0])) fmpq_div(c, c, im.coefs[found][0]);
    add(Start{&basis[found], &im.coefs[found], 1, shift.data(), c});
  }
  return remainder == nullptr || remainder->empty();
}

bool divide(const SPairCheck::Impl& im, std::span<const Start> starts, Poly* remainder) {
  switch (im.r.order) {
    case MonomialOrder::Lex:
      return divide_in<MonomialOrder::Lex>(im, starts, remainder);
    case MonomialOrder::GrLex:
      return divide_in<MonomialOrder::GrLex>(im, starts, remainder);
    case MonomialOrder::GRevLex:
      break;
  }
  return divide_in<MonomialOrder::GRevLex>(im, starts, remainder);
}

struct Constants {
  fmpq_t one, minus_one;
  Constants() {
    fmpq_init(one);
    fmpq_init(minus_one);
    fmpq_one(one);
    fmpq_set_si(minus_one, -1, 1);
  }
  ~Constants() {
    fmpq_clear(one);
    fmpq_clear(minus_one);
  }
};

}  // namespace

bool SPairCheck::vanishes(std::size_t i, std::size_t j, const std::uint32_t* lcm) const {
  const Impl& im = *impl_;
  const std::size_t w = im.r.words();
  const std::vector<Poly>& basis = *im.basis;
  std::vector<std::uint32_t> u(w), v(w);
  mono_div(lcm, basis[i].lm(), u.data(), w);
  mono_div(lcm, basis[j].lm(), v.data(), w);
  const Constants k;
  // S(f, g) = u·f - v·g for monic f, g: their leading terms cancel.
  const Start starts[] = {{&basis[i], &im.coefs[i], 1, u.data(), k.one},
                          {&basis[j], &im.coefs[j], 1, v.data(), k.minus_one}};
  return divide(im, starts, nullptr);
}

Poly SPairCheck::normal_form(const std::uint32_t* monomial) const {
  const Impl& im = *impl_;
  const std::size_t w = im.r.words();
  Poly unit;
  unit.exps.assign(w, 0);
  unit.coefs.emplace_back(BigInt(1));  // the size of the stream; its value is read from unit_coef
  QVec unit_coef;
  fmpq_one(unit_coef.push());
  const Constants k;
  const Start starts[] = {{&unit, &unit_coef, 0, monomial, k.one}};
  Poly rem;
  divide(im, starts, &rem);
  return rem;
}

}  // namespace vortanix::groebner::packed
