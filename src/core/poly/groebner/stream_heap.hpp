#pragma once
// The heap of shifted term streams under the divisions of packed
// polynomials (modulo p, over FLINT integers, on word-size rationals). A
// stream is a polynomial's terms from one of them on, times a monomial, its
// shift; `words` holds two monomials per stream, its shift and then its
// current monomial (the shift times its current term), and `heap` holds the
// stream ids with the largest current monomial on top. Each division keeps
// its own coefficients beside these. N > 0 fixes the number of variables at
// compile time (the monomial loops then unroll); N = 0 takes `n`. For the
// division files of this folder only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// The first of k divisors from `start` on, cyclically, whose leading
// monomial divides m (its divisibility mask tested first); k when none
// does. lead(j) is the leading monomial of divisor j, null for an empty one.
template <class Lead>
inline std::size_t find_divisor(std::size_t k, const std::uint64_t* masks,
                                const std::uint32_t* m, std::size_t n, std::size_t start,
                                const Lead& lead) {
  const std::uint64_t mm = exp_mask(m, n);
  for (std::size_t s = 0; s < k; ++s) {
    const std::size_t d = start + s < k ? start + s : start + s - k;
    if ((masks[d] & ~mm) != 0) continue;
    const std::uint32_t* lm = lead(d);
    if (lm == nullptr || !Ring::divides(lm, m, n)) continue;
    return d;
  }
  return k;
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

}  // namespace vortanix::groebner::packed::streams
