#pragma once
// The heap of shifted term streams under the divisions of packed
// polynomials (modulo p, over FLINT integers, on word-size rationals). A
// stream is a polynomial's terms from one of them on, times a monomial, its
// shift; `words` holds two monomials per stream, its shift and then its
// current monomial (the shift times its current term), and `heap` holds the
// stream ids with the largest current monomial on top. Each division keeps
// its own coefficients beside these. N > 0 fixes the number of variables at
// compile time (the monomial loops then unroll); N = 0 takes `n`. The two
// ways of holding what is left (divide, divide_keyed) are here once, each
// division giving its coefficient arithmetic, and both run division::run.
// For the division files of this folder only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/poly/groebner/division.hpp"
#include "core/poly/groebner/mod_poly.hpp"
#include "core/poly/groebner/packed.hpp"

namespace vortanix::groebner::packed::streams {

template <std::size_t N>
constexpr std::size_t vars(std::size_t n) {
  return N != 0 ? N : n;
}

inline const std::uint32_t* current(const std::uint32_t* words, std::uint32_t id,
                                    std::size_t w) {
  return words + (2 * std::size_t{id} + 1) * w;
}

// Restores the heap h[0, size) after its top stream's monomial became smaller.
template <MonomialOrder O, std::size_t N>
inline void sink_top(std::uint32_t* h, std::size_t size, const std::uint32_t* words,
                     std::size_t n_vars) {
  const std::size_t n = vars<N>(n_vars);
  const std::size_t w = n + 1;
  const std::uint32_t top = h[0];
  const std::uint32_t* key = current(words, top, w);
  std::size_t hole = 0;
  while (true) {
    std::size_t child = 2 * hole + 1;
    if (child >= size) break;
    if (child + 1 < size &&
        cmp_in<O>(current(words, h[child], w), current(words, h[child + 1], w), n) < 0)
      ++child;
    if (cmp_in<O>(key, current(words, h[child], w), n) >= 0) break;
    h[hole] = h[child];
    hole = child;
  }
  h[hole] = top;
}

// Enters stream `id`, the next one, with monomial `shift`, its current term's
// monomial being `term`.
template <MonomialOrder O, std::size_t N>
inline void enter(std::vector<std::uint32_t>& words, std::vector<std::uint32_t>& heap,
                  std::uint32_t id, const std::uint32_t* shift, const std::uint32_t* term,
                  std::size_t n_vars) {
  const std::size_t n = vars<N>(n_vars);
  const std::size_t w = n + 1;
  words.insert(words.end(), shift, shift + w);
  words.resize(words.size() + w);
  std::uint32_t* const all = words.data();
  mono_mul(term, all + 2 * std::size_t{id} * w, all + (2 * std::size_t{id} + 1) * w, w);
  heap.push_back(id);
  std::push_heap(heap.begin(), heap.end(), [all, w, n](std::uint32_t a, std::uint32_t b) {
    return cmp_in<O>(current(all, a, w), current(all, b, w), n) < 0;
  });
}

// After the top stream's term was taken: moves it on to the term of
// monomial `next` when it has one (`more`), else drops it, and restores the
// heap h[0, size).
template <MonomialOrder O, std::size_t N>
inline void step_top(std::uint32_t* h, std::size_t& size, std::uint32_t* words, bool more,
                     const std::uint32_t* next, std::size_t n_vars) {
  const std::size_t n = vars<N>(n_vars);
  const std::size_t w = n + 1;
  if (more) {
    const std::uint32_t id = h[0];
    mono_mul(next, words + 2 * std::size_t{id} * w, words + (2 * std::size_t{id} + 1) * w, w);
  } else {
    h[0] = h[--size];
  }
  if (size != 0) sink_top<O, N>(h, size, words, n);
}

// The term streams of one division, in its per-thread workspace: their
// states (`Live`, the division's own, with at least `exps`, the current
// term, and `left`, the terms from it on), their monomials and the heap.
template <class Live>
struct StreamSet {
  std::vector<Live>& live;
  std::vector<std::uint32_t>& words;
  std::vector<std::uint32_t>& heap;
  void clear() {
    live.clear();
    words.clear();
    heap.clear();
  }
  // Enters stream `s` times `shift`; returns its id.
  template <MonomialOrder O, std::size_t N>
  std::uint32_t add(const Live& s, const std::uint32_t* shift, std::size_t n) {
    const auto id = static_cast<std::uint32_t>(live.size());
    live.push_back(s);
    enter<O, N>(words, heap, id, shift, live[id].exps, n);
    return id;
  }
};

// What a division makes of the sum at one monomial.
using Settle = division::Settle;

// What the heap and keyed divisions below share: the divisors' side of
// division::run (poll, divisors, accepts, remainder, cancel, result) over
// the division D, and the leading term's state, its sum c at the monomial
// m and m's exp_mask.
template <std::size_t N, class D, class LeadOf>
struct DivisorSearch {
  struct Term {
    typename D::Sum c;
    std::uint64_t mm;  // exp_mask of the monomial
  };
  static constexpr std::uint32_t kPollEvery = D::kPollEvery;
  static constexpr division::Start kStart = division::Start::LastUsed;
  D& d;
  std::size_t n_vars, k;
  const std::uint64_t* masks;
  const LeadOf& lead_of;
  std::uint32_t *m, *shift;

  std::size_t n() const { return vars<N>(n_vars); }
  void poll() { d.poll(); }
  std::size_t divisors() const { return k; }
  // The masks are read before any divisor: most monomials meet many
  // divisors that fail there.
  bool accepts(std::size_t j, const Term& t) const {
    if ((masks[j] & ~t.mm) != 0) return false;
    const std::uint32_t* lm = lead_of(j);
    return lm != nullptr && Ring::divides(lm, m, n());
  }
  bool remainder(Term& t) { return d.remainder(m, t.c); }
  bool cancel(std::size_t j, Term& t) {
    mono_div(m, lead_of(j), shift, n() + 1);
    return d.cancel(j, shift, t.c);
  }
  auto result() { return d.result(); }
};

// The division of the folder's kernels (modulo p, over FLINT integers, on
// word-size rationals): the largest current monomial m of the heap gathered
// from every stream at it into one sum; a nonzero sum cancelled by the first
// of the k divisors, cyclically from the last one used, whose leading
// monomial divides m (masks: their exp_mask; lead(j): the leading monomial
// of divisor j, null for an empty one), or else a term of the remainder.
// The division D keeps the coefficients and the outcome:
//   Sum sum()                    an empty sum, for each monomial;
//   take(Sum&, Live&, id)        adds the current term of stream id, and
//   next(Live&)                  moves its coefficient on with it;
//   Settle settle(Sum&)          the complete sum: Zero, a Term, or Stop;
//   bool remainder(m, Sum&)      the sum as a remainder term at m;
//   bool cancel(j, shift, Sum&)  enters the multiple x^shift of divisor j that
//                                cancels the sum; false from either ends the
//                                division, as Stop does;
//   result()                     the outcome, returned;
//   kPollEvery, poll()           the poll every kPollEvery monomials.
// m and shift are scratch of n + 1 words. A stream that moves on to its
// next term stays at the top of the heap and sinks from there, which costs
// one descent instead of a removal and an insertion. The gathering works on
// raw pointers, refreshed for each monomial, since the buffers move only
// when a stream is entered. The loop is division::run's.
template <MonomialOrder O, std::size_t N, class D, class LeadOf>
struct HeapDivision : DivisorSearch<N, D, LeadOf> {
  using Search = DivisorSearch<N, D, LeadOf>;
  using Lead = typename Search::Term;
  StreamSet<typename D::Live>& ss;

  bool more() const { return !ss.heap.empty(); }
  Settle lead(Lead& t) {
    D& d = this->d;
    std::uint32_t* const m = this->m;
    const std::size_t n = this->n();
    const std::size_t w = n + 1;
    std::uint32_t* words = ss.words.data();
    typename D::Live* live = ss.live.data();
    std::uint32_t* h = ss.heap.data();
    std::size_t size = ss.heap.size();
    std::copy_n(current(words, h[0], w), w, m);
    t.c = d.sum();
    while (size != 0 && cmp_in<O>(current(words, h[0], w), m, n) == 0) {
      const std::uint32_t id = h[0];
      typename D::Live& s = live[id];
      d.take(t.c, s, id);
      const bool more = --s.left != 0;
      if (more) {
        s.exps += w;
        d.next(s);
      }
      step_top<O, N>(h, size, words, more, s.exps, n);
    }
    ss.heap.resize(size);
    const Settle settled = d.settle(t.c);
    if (settled == Settle::Term) t.mm = exp_mask(m, n);
    return settled;
  }
};

template <MonomialOrder O, std::size_t N, class D, class LeadOf>
auto divide(D& d, StreamSet<typename D::Live>& ss, std::size_t n_vars, std::size_t k,
            const std::uint64_t* masks, const LeadOf& lead, std::uint32_t* m, std::uint32_t* shift)
    -> decltype(d.result()) {
  HeapDivision<O, N, D, LeadOf> h{{d, n_vars, k, masks, lead, m, shift}, ss};
  return division::run(h);
}

// Enters terms first..last-1 of a multiple, term t at key keys[t] + shift_key,
// into the keyed table of a division: a monomial met for the first time
// gets fresh(key, t) as its entry (an Entry with the field `key`) and goes
// on the heap of keys; a known one has merge(entry, t) add the term's part.
// The table is grown first to stay at most half full. `what` names the
// division in the fault a table past 2^31 entries raises.
template <class Entry, class Fresh, class Merge>
inline void enter_keyed(KeyedSlots& slots, std::vector<Entry>& entries,
                        std::vector<KeyedItem>& heap, const std::uint64_t* keys,
                        std::size_t first, std::size_t last, std::uint64_t shift_key,
                        const char* what, const Fresh& fresh, const Merge& merge) {
  slots.make_room(2 * (entries.size() + last), entries, what);
  // Locals, so that the stores below (which may alias them) do not force
  // reloads.
  const unsigned bits = slots.bits;
  const std::size_t mask = (std::size_t{1} << bits) - 1;
  const std::uint32_t cur = slots.current;
  std::uint32_t* const stamp = slots.stamp.data();
  std::uint32_t* const table = slots.table.data();
  auto heap_less = [](const KeyedItem& a, const KeyedItem& b) { return a.key < b.key; };
  for (std::size_t t = first; t < last; ++t) {
    const std::uint64_t key = keys[t] + shift_key;
    std::size_t i = table_slot(key, bits);
    while (true) {
      if (stamp[i] != cur) {
        const auto e = static_cast<std::uint32_t>(entries.size());
        stamp[i] = cur;
        table[i] = e;
        entries.push_back(fresh(key, t));
        heap.push_back(KeyedItem{key, e});
        std::push_heap(heap.begin(), heap.end(), heap_less);
        break;
      }
      Entry& en = entries[table[i]];
      if (en.key == key) {
        merge(en, t);
        break;
      }
      i = (i + 1) & mask;
    }
  }
}

// divide on one-word keys: the monomials of the multiples the division
// adds are entered into a hash table (enter_keyed), one sum per monomial,
// and a heap of their keys gives the next monomial. A multiple's terms lie
// below the monomial it cancels, so a sum is complete when it reaches the
// top: the same monomials, sums and divisors as the division by streams,
// for one table step per term rather than one heap descent. D is as for
// divide, but for its sums: settle(entry, Sum&) reads the complete one of
// an entry of `entries` (with `exps`, the term that brought its monomial,
// and `shift`, its multiple's shift, an index into `shifts`, w words each),
// into a Sum for remainder and cancel.
template <std::size_t N, class D, class LeadOf>
struct KeyedDivision : DivisorSearch<N, D, LeadOf> {
  using Search = DivisorSearch<N, D, LeadOf>;
  struct Lead : Search::Term {
    // The settled entry, copied off `entries` (which the cancel's multiple
    // may grow): the Sum may point into it until the cancel is done.
    typename D::Entry top{};
  };
  std::vector<typename D::Entry>& entries;
  std::vector<KeyedItem>& heap;
  const std::vector<std::uint32_t>& shifts;

  bool more() const { return !heap.empty(); }
  Settle lead(Lead& t) {
    const std::size_t n = this->n();
    const std::size_t w = n + 1;
    std::pop_heap(heap.begin(), heap.end(),
                  [](const KeyedItem& a, const KeyedItem& b) { return a.key < b.key; });
    t.top = entries[heap.back().entry];
    heap.pop_back();
    const Settle settled = this->d.settle(t.top, t.c);
    if (settled != Settle::Term) return settled;
    mono_mul(t.top.exps, shifts.data() + std::size_t{t.top.shift} * w, this->m, w);
    t.mm = exp_mask(this->m, n);
    return settled;
  }
};

template <std::size_t N, class D, class LeadOf>
auto divide_keyed(D& d, std::vector<typename D::Entry>& entries, std::vector<KeyedItem>& heap,
                  const std::vector<std::uint32_t>& shifts, std::size_t n_vars, std::size_t k,
                  const std::uint64_t* masks, const LeadOf& lead, std::uint32_t* m,
                  std::uint32_t* shift) -> decltype(d.result()) {
  KeyedDivision<N, D, LeadOf> kd{{d, n_vars, k, masks, lead, m, shift}, entries, heap, shifts};
  return division::run(kd);
}

}  // namespace vortanix::groebner::packed::streams
