// Buchberger's algorithm modulo word-size primes, step for step the rational
// run (same pairs, same divisor search, same sugar), and the lift of its
// reduced basis back to the rationals.
#include <flint/flint.h>
#include <flint/fmpq.h>
#include <flint/fmpz.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/flint/integer.hpp"
#include "core/kernel/fault.hpp"
#include "core/modular/modular.hpp"
#include "core/poly/groebner/mod_poly.hpp"

namespace vortanix::groebner::packed {

namespace {

using Mono = std::vector<std::uint32_t>;

// FLINT keeps a pool of big integers per thread until flint_cleanup() hands
// it back; a pool thread that ran a task here does so when it ends.
struct FlintThreadExit {
  ~FlintThreadExit() { flint_cleanup(); }
};
thread_local FlintThreadExit t_flint_exit;
// Using the thread-local makes it live, and so its destructor due, on this thread.
void hand_back_flint_at_exit() { (void)&t_flint_exit; }

// A helper thread of a batch of primes stops when the batch is abandoned;
// the calling thread polls its own budget.
struct Aborted {};
thread_local const std::atomic<bool>* t_abort = nullptr;
void poll() {
  if (t_abort != nullptr && t_abort->load(std::memory_order_relaxed)) throw Aborted{};
  budget::poll();  // on a helper: the cancellation flag
}

// Primes below 2^31, so that a product of two residues fits 64 bits.
class Primes {
 public:
  std::uint64_t next() {
    do --current_;
    while (!modular::is_prime_word(current_));
    return current_;
  }

 private:
  std::uint64_t current_ = (std::uint64_t{1} << 31) - 1;
};

// None when p divides a denominator.
std::optional<ModPoly> to_mod(const Poly& q, std::uint64_t p) {
  ModPoly m;
  m.exps = q.exps;
  m.coefs.reserve(q.size());
  for (const BigRat& c : q.coefs) {
    const std::uint64_t num = mpz_fdiv_ui(mpq_numref(c.raw()), p);
    // Most coefficients are integers: no inverse for them.
    if (mpz_cmp_ui(mpq_denref(c.raw()), 1) == 0) {
      m.coefs.push_back(num);
      continue;
    }
    const std::uint64_t den = mpz_fdiv_ui(mpq_denref(c.raw()), p);
    if (den == 0) return std::nullopt;
    m.coefs.push_back(mul_mod(num, inv_mod(den, p), p));
  }
  return m;
}

// A leading coefficient that vanishes modulo p changes the leading monomial:
// such a prime cannot follow the rational run. Zero coefficients elsewhere
// are dropped.
bool drop_zeros(ModPoly& m, const Ring& r, bool lead_must_survive) {
  if (!m.empty() && m.coefs[0] == 0 && lead_must_survive) return false;
  const std::size_t w = r.words();
  std::size_t out = 0;
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (m.coefs[i] == 0) continue;
    if (out != i) {
      std::copy_n(m.exps.begin() + static_cast<std::ptrdiff_t>(i * w), w,
                  m.exps.begin() + static_cast<std::ptrdiff_t>(out * w));
      m.coefs[out] = m.coefs[i];
    }
    ++out;
  }
  m.coefs.resize(out);
  m.exps.resize(out * w);
  return true;
}

void monic(ModPoly& m, std::uint64_t p) {
  if (m.empty() || m.coefs[0] == 1) return;
  const std::uint64_t inv = inv_mod(m.coefs[0], p);
  const Reducer mod(p);
  for (auto& c : m.coefs) c = mod(c * inv);
}

struct Stream {
  const ModPoly* poly;
  std::size_t next;
  Mono shift;
  std::uint64_t coef;
  Mono cur;
  const std::vector<std::uint64_t>* keys = nullptr;  // of the terms, for the keyed division
};

// Scratch of reduce_mod, kept per thread so that a run of thousands of
// divisions allocates only while its buffers grow.
struct Live {
  const std::uint32_t* exps;  // the stream's current term
  const std::uint64_t* coefs;
  std::size_t left;  // terms from the current one on
  std::uint64_t coef;
};
struct Workspace {
  std::vector<Live> live;
  std::vector<std::uint32_t> words;  // per stream: shift, then current monomial
  std::vector<std::uint32_t> heap;
  std::vector<std::uint64_t> masks;
};

// The division of packed::reduce, modulo p. A stream that moves on to its
// next term stays at the top of the heap and sinks from there, which costs
// one descent instead of a removal and an insertion. The hot loop works on
// raw pointers, refreshed after each new stream, since the buffers may move
// only then. N > 0 fixes the number of variables at compile time, so that
// the monomial loops (compared for almost every term) unroll; N = 0 reads it
// from the ring.
template <MonomialOrder O, std::size_t N>
ModPoly reduce_mod_in(const Ring& r, const std::vector<Stream>& init,
                      std::span<const ModPoly* const> divisors, std::uint64_t p) {
  thread_local Workspace scratch;
  Workspace& ws = *thread_local_address(scratch);  // one thread-local lookup
  const std::size_t n = N != 0 ? N : r.n;
  const std::size_t w = n + 1;
  ws.live.clear();
  ws.words.clear();
  ws.heap.clear();
  // Restores the heap h[0, size) after its top entry became smaller.
  auto sink_top = [n, w](std::uint32_t* h, std::size_t size, const std::uint32_t* words) {
    auto cur = [&](std::uint32_t id) { return words + (2 * std::size_t{id} + 1) * w; };
    const std::uint32_t top = h[0];
    const std::uint32_t* key = cur(top);
    std::size_t hole = 0;
    while (true) {
      std::size_t child = 2 * hole + 1;
      if (child >= size) break;
      if (child + 1 < size && cmp_in<O>(cur(h[child]), cur(h[child + 1]), n) < 0) ++child;
      if (cmp_in<O>(key, cur(h[child]), n) >= 0) break;
      h[hole] = h[child];
      hole = child;
    }
    h[hole] = top;
  };
  auto add = [&](const ModPoly* poly, std::size_t first, const std::uint32_t* shift,
                 std::uint64_t coef) {
    if (first >= poly->size()) return;
    const auto id = static_cast<std::uint32_t>(ws.live.size());
    ws.live.push_back(
        Live{poly->mono(r, first), poly->coefs.data() + first, poly->size() - first, coef});
    ws.words.insert(ws.words.end(), shift, shift + w);
    ws.words.resize(ws.words.size() + w);
    std::uint32_t* words = ws.words.data();
    mono_mul(ws.live[id].exps, words + 2 * std::size_t{id} * w,
             words + (2 * std::size_t{id} + 1) * w, w);
    ws.heap.push_back(id);
    std::push_heap(ws.heap.begin(), ws.heap.end(), [&](std::uint32_t a, std::uint32_t b) {
      return cmp_in<O>(words + (2 * std::size_t{a} + 1) * w, words + (2 * std::size_t{b} + 1) * w,
                       n) < 0;
    });
  };
  for (const Stream& s : init) add(s.poly, s.next, s.shift.data(), s.coef);
  ModPoly rem;
  Mono m(w), shift(w);
  std::size_t start = 0;
  std::uint32_t steps = 0;
  const std::size_t k = divisors.size();
  const Reducer mod(p);
  const std::uint64_t p2 = p * p;
  ws.masks.clear();
  for (const ModPoly* d : divisors) ws.masks.push_back(d->empty() ? 0 : exp_mask(d->lm(), n));
  const std::uint64_t* masks = ws.masks.data();
  while (!ws.heap.empty()) {
    if (++steps % 1024 == 0) poll();
    std::uint32_t* words = ws.words.data();
    Live* live = ws.live.data();
    std::uint32_t* h = ws.heap.data();
    std::size_t size = ws.heap.size();
    auto cur = [&](std::uint32_t id) { return words + (2 * std::size_t{id} + 1) * w; };
    std::copy_n(cur(h[0]), w, m.data());
    // Products stay below p² < 2^62 and the sum below 2p², so one division
    // per monomial replaces one per term.
    std::uint64_t c = 0;
    while (size != 0 && cmp_in<O>(cur(h[0]), m.data(), n) == 0) {
      const std::uint32_t id = h[0];
      Live& s = live[id];
      c += s.coef * *s.coefs;
      if (c >= p2) c -= p2;
      if (--s.left != 0) {
        s.exps += w;
        ++s.coefs;
        mono_mul(s.exps, words + 2 * std::size_t{id} * w, cur(id), w);
      } else {
        h[0] = h[--size];
      }
      if (size != 0) sink_top(h, size, words);
    }
    ws.heap.resize(size);
    c = mod(c);
    if (c == 0) continue;
    const ModPoly* g = nullptr;
    const std::uint64_t mm = exp_mask(m.data(), n);
    for (std::size_t i = 0; i < k; ++i) {
      const std::size_t j = start + i < k ? start + i : start + i - k;
      const ModPoly* d = divisors[j];
      if ((masks[j] & ~mm) != 0 || d->empty() || !Ring::divides(d->lm(), m.data(), n)) continue;
      g = d;
      start = j;
      break;
    }
    if (g == nullptr) {
      rem.exps.insert(rem.exps.end(), m.begin(), m.end());
      rem.coefs.push_back(c);
      continue;
    }
    mono_div(m.data(), g->lm(), shift.data(), w);
    // Divisors are monic.
    add(g, 1, shift.data(), p - c);
  }
  return rem;
}

// The division with the number of variables fixed for the small rings that
// the Buchberger runs mostly see.
template <MonomialOrder O>
ModPoly reduce_mod_sized(const Ring& r, const std::vector<Stream>& init,
                         std::span<const ModPoly* const> divisors, std::uint64_t p) {
  switch (r.n) {
    case 2:
      return reduce_mod_in<O, 2>(r, init, divisors, p);
    case 3:
      return reduce_mod_in<O, 3>(r, init, divisors, p);
    case 4:
      return reduce_mod_in<O, 4>(r, init, divisors, p);
    case 5:
      return reduce_mod_in<O, 5>(r, init, divisors, p);
    case 6:
      return reduce_mod_in<O, 6>(r, init, divisors, p);
    case 7:
      return reduce_mod_in<O, 7>(r, init, divisors, p);
    case 8:
      return reduce_mod_in<O, 8>(r, init, divisors, p);
    default:
      return reduce_mod_in<O, 0>(r, init, divisors, p);
  }
}

// The term keys of the divisors, one list per divisor.
using KeyLists = std::span<const std::vector<std::uint64_t>* const>;

// The division of reduce_mod_in with the monomials as one-word keys and
// the terms summed at once: every multiple that the division adds has its
// terms entered into a hash table of the monomials met so far (one entry per
// monomial, its coefficient summed modulo p² as it comes), and a heap of
// those entries by key gives the next monomial to treat. A multiple's terms
// lie below the monomial it cancels, so an entry is complete when it reaches
// the top: the same monomials, sums and divisors as the division by streams,
// hence the same remainder, for one table step per term rather than one heap
// descent.
struct KeyedEntry {
  std::uint64_t key;
  std::uint64_t acc;          // the sum so far, below p²
  const std::uint32_t* exps;  // of the term that brought the monomial
  std::uint32_t shift;        // its multiple's shift, an index into `shifts`
};
struct KeyedWorkspace {
  std::vector<KeyedEntry> entries;
  KeyedSlots slots;
  std::vector<KeyedItem> heap;        // largest key on top
  std::vector<std::uint32_t> shifts;  // words() per multiple
  std::vector<std::uint32_t> m, shift, rem_exps;
  std::vector<std::uint64_t> rem_coefs;
};

template <std::size_t N>
ModPoly reduce_mod_keyed(const Ring& r, unsigned bits, const std::vector<Stream>& init,
                         std::span<const ModPoly* const> divisors, KeyLists keys,
                         const std::uint64_t* masks, std::uint64_t p) {
  thread_local KeyedWorkspace scratch;
  // Through a plain pointer: a lambda that names the thread-local (or a
  // reference to it) looks its address up again on every use.
  KeyedWorkspace* const wsp = thread_local_address(scratch);
  KeyedWorkspace& ws = *wsp;
  const std::size_t n = N != 0 ? N : r.n;
  const std::size_t w = n + 1;
  ws.entries.clear();
  ws.heap.clear();
  ws.shifts.clear();
  // Small to start with: most divisions meet few monomials, and a table
  // sized for the largest one so far would spread them over many lines.
  ws.slots.reset(8);
  auto heap_less = [](const KeyedItem& a, const KeyedItem& b) { return a.key < b.key; };
  const Reducer mod(p);
  const std::uint64_t p2 = p * p;
  // coef · poly[first..] · x^shift into the table.
  auto add = [&](const ModPoly& poly, const std::uint64_t* pk, std::size_t first,
                 const std::uint32_t* shift, std::uint64_t coef) {
    if (first >= poly.size()) return;
    const std::uint64_t sk = mono_key(shift, r, bits);
    const auto shift_id = static_cast<std::uint32_t>(wsp->shifts.size() / w);
    wsp->shifts.insert(wsp->shifts.end(), shift, shift + w);
    // At most half full once every term is in.
    const std::size_t need = 2 * (wsp->entries.size() + poly.size());
    wsp->slots.make_room(need, wsp->entries, "modular division: too many monomials");
    // Locals, so that the stores below (which may alias them) do not force
    // reloads.
    const unsigned bits_now = wsp->slots.bits;
    const std::size_t mask = (std::size_t{1} << bits_now) - 1;
    const std::uint32_t cur = wsp->slots.current;
    std::uint32_t* const stamp = wsp->slots.stamp.data();
    std::uint32_t* const table = wsp->slots.table.data();
    const std::uint64_t* c = poly.coefs.data();
    for (std::size_t t = first; t < poly.size(); ++t) {
      const std::uint64_t key = pk[t] + sk;
      const std::uint64_t prod = coef * c[t];
      std::size_t i = table_slot(key, bits_now);
      while (true) {
        if (stamp[i] != cur) {
          const auto e = static_cast<std::uint32_t>(wsp->entries.size());
          stamp[i] = cur;
          table[i] = e;
          wsp->entries.push_back(KeyedEntry{key, prod, poly.mono(r, t), shift_id});
          wsp->heap.push_back(KeyedItem{key, e});
          std::push_heap(wsp->heap.begin(), wsp->heap.end(), heap_less);
          break;
        }
        KeyedEntry& en = wsp->entries[table[i]];
        if (en.key == key) {
          en.acc += prod;
          if (en.acc >= p2) en.acc -= p2;
          break;
        }
        i = (i + 1) & mask;
      }
    }
  };
  for (const Stream& st : init) add(*st.poly, st.keys->data(), st.next, st.shift.data(), st.coef);
  // The remainder grows in the workspace and is copied out once at its
  // size, so that a division allocates two blocks at most.
  std::vector<std::uint32_t>& rem_exps = ws.rem_exps;
  std::vector<std::uint64_t>& rem_coefs = ws.rem_coefs;
  rem_exps.clear();
  rem_coefs.clear();
  ws.m.resize(w);
  ws.shift.resize(w);
  std::vector<std::uint32_t>& m = ws.m;
  std::vector<std::uint32_t>& shift = ws.shift;
  std::size_t start = 0;
  std::uint32_t steps = 0;
  const std::size_t k = divisors.size();
  while (!ws.heap.empty()) {
    if (++steps % 1024 == 0) poll();
    std::pop_heap(ws.heap.begin(), ws.heap.end(), heap_less);
    const KeyedEntry top = ws.entries[ws.heap.back().entry];
    ws.heap.pop_back();
    const std::uint64_t c = mod(top.acc);
    if (c == 0) continue;
    mono_mul(top.exps, ws.shifts.data() + std::size_t{top.shift} * w, m.data(), w);
    const std::uint64_t mm = exp_mask(m.data(), n);
    // The cyclic search from `start` as two straight runs, the masks read
    // before any divisor: most monomials meet many divisors that fail there.
    auto search = [&](std::size_t from, std::size_t to) {
      for (std::size_t j = from; j < to; ++j)
        if ((masks[j] & ~mm) == 0 && !divisors[j]->empty() &&
            Ring::divides(divisors[j]->lm(), m.data(), n))
          return j;
      return k;
    };
    std::size_t found = search(start, k);
    if (found == k) found = search(0, start);
    if (found != k) start = found;
    if (found == k) {
      rem_exps.insert(rem_exps.end(), m.begin(), m.end());
      rem_coefs.push_back(c);
      continue;
    }
    mono_div(m.data(), divisors[found]->lm(), shift.data(), w);
    // Divisors are monic.
    add(*divisors[found], keys[found]->data(), 1, shift.data(), p - c);
  }
  ModPoly rem;
  rem.exps.assign(rem_exps.begin(), rem_exps.end());
  rem.coefs.assign(rem_coefs.begin(), rem_coefs.end());
  return rem;
}

// The keyed division when the order and the degrees allow it (in a degree
// order no term of a division has a larger degree than the largest of the
// initial streams, so bounding those bounds every key), else reduce_mod.
// `keys` belong to the divisors, each initial stream carries its own;
// `masks` are the divisors' exp_mask (0 for an empty one).
ModPoly reduce_mod(const Ring& r, const std::vector<Stream>& init,
                   std::span<const ModPoly* const> divisors, std::uint64_t p);
ModPoly reduce_mod_fast(const Ring& r, const std::vector<Stream>& init,
                        std::span<const ModPoly* const> divisors, KeyLists keys,
                        std::span<const std::uint64_t> masks, std::uint64_t p) {
  const auto bits = key_bits(r);
  bool keyed = bits.has_value() && keys.size() == divisors.size();
  std::uint64_t top = 0;
  for (const Stream& s : init) {
    keyed = keyed && s.keys != nullptr;
    if (s.next < s.poly->size())
      top = std::max<std::uint64_t>(top, std::uint64_t{s.shift[0]} + s.poly->lm()[0]);
  }
  if (!keyed || (top >> *bits) != 0) return reduce_mod(r, init, divisors, p);
  if (masks.size() != divisors.size()) internal_fault("modular division: a mask per divisor");
  const std::uint64_t* const m = masks.data();
  switch (r.n) {
    case 3:
      return reduce_mod_keyed<3>(r, *bits, init, divisors, keys, m, p);
    case 4:
      return reduce_mod_keyed<4>(r, *bits, init, divisors, keys, m, p);
    case 5:
      return reduce_mod_keyed<5>(r, *bits, init, divisors, keys, m, p);
    case 6:
      return reduce_mod_keyed<6>(r, *bits, init, divisors, keys, m, p);
    case 7:
      return reduce_mod_keyed<7>(r, *bits, init, divisors, keys, m, p);
    default:
      return reduce_mod_keyed<0>(r, *bits, init, divisors, keys, m, p);
  }
}

ModPoly reduce_mod(const Ring& r, const std::vector<Stream>& init,
                   std::span<const ModPoly* const> divisors, std::uint64_t p) {
  switch (r.order) {
    case MonomialOrder::Lex:
      return reduce_mod_sized<MonomialOrder::Lex>(r, init, divisors, p);
    case MonomialOrder::GrLex:
      return reduce_mod_sized<MonomialOrder::GrLex>(r, init, divisors, p);
    case MonomialOrder::GRevLex:
      break;
  }
  return reduce_mod_sized<MonomialOrder::GRevLex>(r, init, divisors, p);
}

}  // namespace

void poll_mod() { poll(); }

std::vector<std::uint64_t> term_keys(const ModPoly& g, const Ring& r, unsigned bits) {
  std::vector<std::uint64_t> out(g.size());
  for (std::size_t t = 0; t < g.size(); ++t) out[t] = mono_key(g.mono(r, t), r, bits);
  return out;
}
std::vector<std::uint64_t> term_keys(const Poly& g, const Ring& r, unsigned bits) {
  std::vector<std::uint64_t> out(g.size());
  for (std::size_t t = 0; t < g.size(); ++t) out[t] = mono_key(g.mono(r, t), r, bits);
  return out;
}

std::optional<std::vector<ModPoly>> inputs_mod(const std::vector<Poly>& inputs, const Ring& r,
                                               std::uint64_t p) {
  std::vector<ModPoly> out;
  for (const Poly& q : inputs) {
    if (q.empty()) continue;
    auto m = to_mod(q, p);
    if (!m || !drop_zeros(*m, r, true)) return std::nullopt;
    monic(*m, p);
    out.push_back(std::move(*m));
  }
  return out;
}

namespace {

// The reduced basis over the rationals of the ideal a modular run works in,
// once known (published by the thread that proves it, read by a run on a
// helper thread).
using Goal = std::atomic<const std::vector<Poly>*>;

// The leading monomials of `goal` when p divides none of its denominators;
// empty otherwise. Then a run modulo p may stop as soon as its own leading
// monomials divide all of these: for such p, F reduces to zero by G mod p,
// and G mod p is a Gröbner basis there (the divisions by monic G mod p are
// the images of those over the rationals), so the leading ideal of
// <F mod p> lies in that of G; the run's elements lie in <F mod p>, so once
// their leading ideal holds that of G they are a Gröbner basis of
// <F mod p>, and every pair left would reduce to zero.
std::vector<Mono> goal_leads(const std::vector<Poly>& goal, const Ring& r, std::uint64_t p) {
  const std::size_t w = r.words();
  std::vector<Mono> out;
  for (const Poly& g : goal) {
    if (g.empty()) return {};
    for (const BigRat& c : g.coefs)
      if (mpz_fdiv_ui(mpq_denref(c.raw()), p) == 0) return {};
    out.emplace_back(g.lm(), g.lm() + w);
  }
  return out;
}

// Whether every monomial of `goal` is divisible by one of `lms`.
bool leads_cover(const std::vector<Mono>& lms, const std::vector<Mono>& goal, const Ring& r) {
  for (const Mono& g : goal) {
    bool hit = false;
    for (std::size_t j = 0; j < lms.size() && !hit; ++j)
      hit = Ring::divides(lms[j].data(), g.data(), r.n);
    if (!hit) return false;
  }
  return true;
}

// One modular run: the elements of its reduced basis in the order the run
// appends them, with their leading monomials (their tails not reduced);
// none when the prime cannot follow the rational one. With the reduced
// basis of the ideal known (`goal`), the run ends once it has found every
// element it would find (see goal_leads): the pairs left would all reduce
// to zero, so the result is that of the whole run.
std::optional<std::vector<ModPoly>> run_mod(const std::vector<Poly>& inputs, const Ring& r,
                                            std::uint64_t p, const Goal* goal = nullptr) {
  const std::size_t w = r.words();
  std::vector<ModPoly> basis;
  std::vector<Mono> lms;
  std::vector<std::uint32_t> sugars;
  std::vector<Pair> pending;
  const auto bits = key_bits(r);
  std::vector<std::vector<std::uint64_t>> keys;
  std::vector<std::uint64_t> masks;  // exp_mask of the leading monomials
  auto append = [&](ModPoly m, std::uint32_t sugar) {
    const std::size_t row = basis.size();
    lms.emplace_back(m.lm(), m.lm() + w);
    sugars.push_back(sugar);
    masks.push_back(exp_mask(m.lm(), r.n));
    if (bits) keys.push_back(term_keys(m, r, *bits));
    basis.push_back(std::move(m));
    update_pairs(lms, sugars, pending, row, r.n);
  };
  auto start = inputs_mod(inputs, r, p);
  if (!start) return std::nullopt;
  std::size_t k = 0;
  for (const Poly& q : inputs)
    if (!q.empty()) append(std::move((*start)[k++]), q.sugar(r));
  std::vector<const ModPoly*> divisors;
  std::vector<const std::vector<std::uint64_t>*> divisor_keys;
  std::vector<Stream> s(2);
  bool goal_seen = false;
  std::vector<Mono> leads;   // of the goal, when usable for this prime
  bool grown = true;         // elements appended since the last cover test
  while (!pending.empty()) {
    poll();
    if (!goal_seen && goal != nullptr) {
      if (const std::vector<Poly>* g = goal->load(std::memory_order_acquire)) {
        goal_seen = true;
        leads = goal_leads(*g, r, p);
        grown = true;
      }
    }
    if (grown && !leads.empty()) {
      if (leads_cover(lms, leads, r)) break;
      grown = false;
    }
    auto best = std::min_element(pending.begin(), pending.end(), pair_before);
    Pair pr = std::move(*best);
    *best = std::move(pending.back());
    pending.pop_back();
    // S(f, g) = uf·f − ug·g: the two streams, their shifts kept across pairs.
    for (int side = 0; side < 2; ++side) {
      Stream& st = s[side];
      const std::size_t e = side == 0 ? pr.first : pr.second;
      st.poly = &basis[e];
      st.next = 1;
      st.shift.resize(w);
      mono_div(pr.lcm.data(), basis[e].lm(), st.shift.data(), w);
      st.coef = side == 0 ? 1 : p - 1;
      st.keys = bits ? &keys[e] : nullptr;
    }
    divisors.clear();
    divisor_keys.clear();
    for (std::size_t b = 0; b < basis.size(); ++b) {
      divisors.push_back(&basis[b]);
      if (bits) divisor_keys.push_back(&keys[b]);
    }
    ModPoly red = reduce_mod_fast(r, s, divisors, divisor_keys, masks, p);
    if (red.empty()) continue;
    monic(red, p);
    std::uint32_t sugar = 0;
    for (std::size_t i = 0; i < red.size(); ++i) sugar = std::max(sugar, red.mono(r, i)[0]);
    append(std::move(red), sugar);
    grown = true;
  }
  // The elements that the final interreduction keeps, in their order: the
  // list is a Gröbner basis, so an element reduces to zero by the others
  // exactly when another leading monomial divides its own (for equal ones,
  // a later one), and the others keep their leading monomials. Their tails
  // are left unreduced: the callers read leading monomials only.
  std::vector<ModPoly> kept;
  for (std::size_t i = 0; i < basis.size(); ++i) {
    bool redundant = false;
    for (std::size_t j = 0; j < basis.size() && !redundant; ++j) {
      if (j == i || !Ring::divides(lms[j].data(), lms[i].data(), r.n)) continue;
      redundant = j > i || lms[j] != lms[i];
    }
    if (!redundant) kept.push_back(std::move(basis[i]));
  }
  return kept;
}

bool same_shape(const std::vector<ModPoly>& a, const std::vector<ModPoly>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].exps != b[i].exps) return false;
  return true;
}

// n/d with |n|, d <= sqrt(m/2) and n/d = a mod m, if any, by the extended
// Euclidean algorithm on (m, a) stopped at the bound.
std::optional<BigRat> reconstruct_euclid(const BigInt& a, const BigInt& m) {
  BigInt bound;
  mpz_fdiv_q_2exp(bound.raw(), m.raw(), 1);
  mpz_sqrt(bound.raw(), bound.raw());
  BigInt r0 = m, r1 = a, s0(0), s1(1), q, t;
  while (mpz_cmp(r1.raw(), bound.raw()) > 0) {
    mpz_fdiv_q(q.raw(), r0.raw(), r1.raw());
    mpz_submul(r0.raw(), q.raw(), r1.raw());
    std::swap(r0, r1);
    mpz_submul(s0.raw(), q.raw(), s1.raw());
    std::swap(s0, s1);
  }
  if (mpz_cmpabs(s1.raw(), bound.raw()) > 0 || s1.is_zero()) return std::nullopt;
  mpz_gcd(t.raw(), r1.raw(), s1.raw());
  if (mpz_cmp_ui(t.raw(), 1) != 0) return std::nullopt;
  return BigRat(r1, s1);
}

// The same fraction by FLINT's reconstruction, several times faster on the
// thousands of bits of a lex lift. For odd m both bound |n| and d by
// ⌊√((m − 1)/2)⌋, below which the fraction is unique, so both give the same
// answer; FLINT wants 0 ≤ a < m, and anything else takes the loop above.
// reconstruct_euclid on machine words, for a modulus below 2^62 (the lift
// of one or two primes): the same steps, so the same fraction.
// Written into `out`, the place the fraction is kept: a BigRat made and
// moved costs an allocation each time.
bool reconstruct_word(std::uint64_t a, std::uint64_t m, BigRat& out) {
  std::uint64_t bound = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(m / 2)));
  while (bound * bound > m / 2) --bound;
  while ((bound + 1) * (bound + 1) <= m / 2) ++bound;
  std::int64_t r0 = static_cast<std::int64_t>(m), r1 = static_cast<std::int64_t>(a), s0 = 0,
               s1 = 1;
  while (static_cast<std::uint64_t>(r1) > bound) {
    const std::int64_t q = r0 / r1;
    r0 -= q * r1;
    std::swap(r0, r1);
    s0 -= q * s1;
    std::swap(s0, s1);
  }
  const std::uint64_t d = static_cast<std::uint64_t>(s1 < 0 ? -s1 : s1);
  if (d > bound || d == 0 || std::gcd(static_cast<std::uint64_t>(r1), d) != 1) return false;
  mpq_set_si(out.raw(), s1 < 0 ? -r1 : r1, d);
  return true;
}

std::optional<BigRat> reconstruct(const BigInt& a, const BigInt& m) {
  if (mpz_sgn(a.raw()) >= 0 && mpz_cmp(a.raw(), m.raw()) < 0 &&
      mpz_sizeinbase(m.raw(), 2) <= 62) {
    BigRat out;
    if (!reconstruct_word(mpz_get_ui(a.raw()), mpz_get_ui(m.raw()), out)) return std::nullopt;
    return out;
  }
  if (mpz_sgn(a.raw()) < 0 || mpz_cmp(a.raw(), m.raw()) >= 0 || mpz_even_p(m.raw()) ||
      mpz_cmp_ui(m.raw(), 2) < 0)
    return reconstruct_euclid(a, m);
  flint::install_abort_handler();
  fmpz_t fa, fm, num, den;
  fmpz_init(fa);
  fmpz_init(fm);
  fmpz_init(num);
  fmpz_init(den);
  fmpz_set_mpz(fa, a.raw());
  fmpz_set_mpz(fm, m.raw());
  const int found = _fmpq_reconstruct_fmpz(num, den, fa, fm);
  std::optional<BigRat> out;
  if (found) {
    BigInt n, d;
    fmpz_get_mpz(n.raw(), num);
    fmpz_get_mpz(d.raw(), den);
    out = BigRat(n, d);
  }
  fmpz_clear(fa);
  fmpz_clear(fm);
  fmpz_clear(num);
  fmpz_clear(den);
  return out;
}

// Residues lifted so far and their modulus. While the modulus is one prime
// the residues are the shape's own coefficients; the first combination
// makes them BigInts (one per coefficient).
struct Lift {
  std::vector<ModPoly> shape;
  std::vector<std::vector<BigInt>> residues;  // empty while one prime
  BigInt modulus;
  std::uint64_t prime = 0;  // the one prime
};

void combine(Lift& lift, const std::vector<ModPoly>& next, std::uint64_t p) {
  if (lift.residues.empty())
    for (const ModPoly& g : lift.shape) {
      std::vector<BigInt> row;
      row.reserve(g.size());
      for (std::uint64_t c : g.coefs) row.emplace_back(static_cast<unsigned long>(c));
      lift.residues.push_back(std::move(row));
    }
  const std::uint64_t m_inv = modular::crt_inverse(lift.modulus, p);
  for (std::size_t i = 0; i < next.size(); ++i)
    for (std::size_t j = 0; j < next[i].size(); ++j)
      modular::crt_step(lift.residues[i][j], lift.modulus, next[i].coefs[j], p, m_inv);
  mpz_mul_ui(lift.modulus.raw(), lift.modulus.raw(), p);
}

Lift start_lift(std::vector<ModPoly> basis, std::uint64_t p) {
  Lift lift;
  lift.shape = std::move(basis);
  lift.modulus = BigInt(static_cast<unsigned long>(p));
  lift.prime = p;
  return lift;
}

std::optional<std::vector<Poly>> reconstruct_all(const Lift& lift) {
  std::vector<Poly> out;
  out.reserve(lift.shape.size());
  for (std::size_t i = 0; i < lift.shape.size(); ++i) {
    Poly g;
    g.exps = lift.shape[i].exps;
    const std::size_t size = lift.shape[i].size();
    g.coefs.resize(size);  // each fraction is written in its place
    for (std::size_t j = 0; j < size; ++j) {
      if (lift.residues.empty()) {
        if (!reconstruct_word(lift.shape[i].coefs[j], lift.prime, g.coefs[j])) return std::nullopt;
        continue;
      }
      auto q = reconstruct(lift.residues[i][j], lift.modulus);
      if (!q) return std::nullopt;
      mpq_swap(g.coefs[j].raw(), q->raw());
    }
    out.push_back(std::move(g));
  }
  return out;
}

// Compared in place: a/d is b modulo p when p does not divide d and
// a = b·d there, so no inverse is taken.
bool agrees_mod(const std::vector<Poly>& lifted, const std::vector<ModPoly>& basis,
                std::uint64_t p) {
  if (lifted.size() != basis.size()) return false;
  for (std::size_t i = 0; i < lifted.size(); ++i) {
    const Poly& g = lifted[i];
    if (g.exps != basis[i].exps) return false;
    for (std::size_t j = 0; j < g.size(); ++j) {
      const BigRat& c = g.coefs[j];
      const std::uint64_t den = mpz_fdiv_ui(mpq_denref(c.raw()), p);
      if (den == 0 ||
          mpz_fdiv_ui(mpq_numref(c.raw()), p) != mul_mod(basis[i].coefs[j], den, p))
        return false;
    }
  }
  return true;
}

bool inputs_reduce_to_zero(const std::vector<Poly>& inputs, const SPairCheck& check) {
  for (const Poly& q : inputs)
    if (!q.empty() && !check.reduces_to_zero(q)) return false;
  return true;
}

// Whether every numerator and denominator of the basis has at most half the
// bits of the modulus less a margin of 4: residues that do not lift to the
// basis give a fraction that small for one coefficient about once in 2^8,
// and for all of them hardly ever.
bool far_below_bound(const std::vector<Poly>& basis, const BigInt& modulus) {
  constexpr std::size_t kMargin = 4;
  const std::size_t bits = mpz_sizeinbase(modulus.raw(), 2);
  if (bits < 2 * kMargin + 16) return false;
  const std::size_t limit = bits / 2 - kMargin;
  for (const Poly& g : basis)
    for (const BigRat& c : g.coefs)
      if (mpz_sizeinbase(mpq_numref(c.raw()), 2) > limit ||
          mpz_sizeinbase(mpq_denref(c.raw()), 2) > limit)
        return false;
  return true;
}

bool homogeneous(const std::vector<Poly>& polys, const Ring& r) {
  for (const Poly& q : polys)
    for (std::size_t i = 1; i < q.size(); ++i)
      if (q.mono(r, i)[0] != q.lm()[0]) return false;
  return true;
}

// Runs after this go on in batches of primes in parallel; a proof over the
// rationals longer than kProofAloneFor goes on over the cores' share of the
// route. The pool threads cost little to wake, so both start early.
constexpr auto kBatchAfter = std::chrono::milliseconds(2);
constexpr auto kProofAloneFor = std::chrono::microseconds(300);
constexpr std::size_t kBatch = 3;
// The time a route runs before it offers its generation-order run to the
// spare-core helper (tests may set another): a shorter route would spend on
// the hand-over about what the helper saves it.
std::atomic<std::int64_t> g_offer_after_ns{std::chrono::nanoseconds(kProofAloneFor).count()};

// The modular routes running in the process at this moment. Helper threads
// pay off only on idle cores: when the callers alone fill the machine (many
// bases computed side by side), every route keeps its work on its own thread.
std::atomic<std::size_t> g_routes{0};
struct RouteCount {
  RouteCount() { g_routes.fetch_add(1, std::memory_order_relaxed); }
  ~RouteCount() { g_routes.fetch_sub(1, std::memory_order_relaxed); }
  RouteCount(const RouteCount&) = delete;
  RouteCount& operator=(const RouteCount&) = delete;
};
// Read once: the standard library asks the system on every call, which cost
// tens of microseconds on a loaded machine.
std::size_t core_count() {
  static const std::size_t cores = std::thread::hardware_concurrency();
  return cores;
}
// Whether every running route could use `threads` threads at once.
bool threads_fit(std::size_t threads) {
  const std::size_t cores = core_count();
  return cores > 1 && g_routes.load(std::memory_order_relaxed) * threads <= cores;
}
// The cores' share of one running route, at most kProofThreads: the threads
// a proof may spread over.
constexpr std::size_t kProofThreads = 8;
std::size_t thread_share() {
  const std::size_t cores = core_count();
  const std::size_t routes = std::max<std::size_t>(g_routes.load(std::memory_order_relaxed), 1);
  return std::clamp<std::size_t>(cores / routes, 1, kProofThreads);
}

// Runs body(i) for every i below `count`: 0 on this thread, the others
// offered to the pool of worker threads (oneTBB), each run exactly once by
// whichever thread claims it first, so that an index no pool thread has
// started by the time this thread is free runs here and nothing waits on a
// busy pool. While pool threads run, this thread polls its own budget; a stop
// (or any error) here raises `abort`, which the others see at their next
// poll, and is rethrown once they ended. The first error of another run
// (other than its abort) is rethrown after all ended.
void share_out(std::size_t count, const std::function<void(std::size_t)>& body,
               std::atomic<bool>& abort) {
  const auto claimed = std::make_unique<std::atomic<bool>[]>(count);
  std::vector<std::exception_ptr> errors(count);
  std::atomic<std::size_t> done{1};
  auto run = [&](std::size_t i) {
    if (claimed[i].exchange(true)) return;
    hand_back_flint_at_exit();
    const std::atomic<bool>* const saved = t_abort;
    t_abort = &abort;
    try {
      body(i);
    } catch (...) {
      errors[i] = std::current_exception();
      abort.store(true);
    }
    t_abort = saved;
    done.fetch_add(1);
  };
  tbb::this_task_arena::isolate([&] {
    tbb::task_group group;
    for (std::size_t i = 1; i < count; ++i) group.run([&run, i] { run(i); });
    claimed[0].store(true);
    try {
      body(0);
      for (std::size_t i = 1; i < count; ++i) run(i);
      while (done.load() < count) {
        budget::poll();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    } catch (...) {
      abort.store(true);
      group.wait();
      throw;
    }
    group.wait();
  });
  for (const std::exception_ptr& e : errors) {
    if (!e) continue;
    try {
      std::rethrow_exception(e);
    } catch (const Aborted&) {
    }
  }
}

// Buchberger's criterion over the rationals on the pairs that the product and
// chain criteria keep: the same pair set as the rational run would take with
// `basis` as input, so every kept pair reducing to zero proves a Gröbner
// basis. (The candidate modulo its confirming prime is a Gröbner basis
// there already, so no modular pre-check is made.) The pairs are
// independent of each other: past kProofAloneFor, pool threads take pairs
// too, and the first remainder anywhere ends them all.
bool is_groebner(const std::vector<Poly>& basis, const Ring& r, const SPairCheck& check) {
  const std::size_t w = r.words();
  std::vector<Mono> lms;
  std::vector<std::uint32_t> sugars;
  std::vector<Pair> pending;
  for (std::size_t i = 0; i < basis.size(); ++i) {
    lms.emplace_back(basis[i].lm(), basis[i].lm() + w);
    sugars.push_back(basis[i].sugar(r));
    update_pairs(lms, sugars, pending, i, r.n);
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  // Takes pairs until none is left or one fails (or, with `until_late`, until
  // kProofAloneFor has passed).
  auto take = [&](bool until_late) {
    const auto t0 = std::chrono::steady_clock::now();
    while (!failed.load(std::memory_order_relaxed)) {
      if (until_late && std::chrono::steady_clock::now() - t0 > kProofAloneFor) return;
      const std::size_t k = next.fetch_add(1);
      if (k >= pending.size()) return;
      poll();
      const Pair& pr = pending[k];
      if (!check.vanishes(pr.first, pr.second, pr.lcm.data())) failed.store(true);
    }
  };
  const auto t0 = std::chrono::steady_clock::now();
  take(true);
  if (failed.load()) return false;
  const std::size_t taken = next.load();
  if (taken >= pending.size()) return true;
  // Every run takes pairs until all are taken or one failed; an abort (this
  // thread stopped on its budget) raises `failed` too, through the poll.
  // The pairs so far tell how long the rest takes: a thread for each
  // kProofAloneFor of it, as one that woke for less would mostly wait.
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - t0;
  const double per_pair = spent.count() / static_cast<double>(std::max<std::size_t>(taken, 1));
  const double rest = per_pair * static_cast<double>(pending.size() - taken) /
                      std::chrono::duration<double>(kProofAloneFor).count();
  const std::size_t share = thread_share();
  const std::size_t threads = rest >= static_cast<double>(share)
                                  ? share
                                  : std::max<std::size_t>(static_cast<std::size_t>(rest), 1);
  std::atomic<bool> abort{false};
  share_out(threads, [&](std::size_t) { take(false); }, abort);
  return !failed.load();
}

constexpr int kMaxPrimes = 400;

using Run = std::optional<std::vector<ModPoly>>;

// The runs of several primes at once, the first on this thread, the others
// on the pool (see share_out).
std::vector<Run> run_batch(const std::vector<Poly>& inputs, const Ring& r,
                           const std::vector<std::uint64_t>& ps) {
  std::vector<Run> results(ps.size());
  std::atomic<bool> abort{false};
  share_out(ps.size(), [&](std::size_t i) { results[i] = f4_mod(inputs, r, ps[i]); }, abort);
  return results;
}

// A piece of work that a route offers to the spare-core helper and runs
// itself if the helper has not claimed it by the time the route needs it.
struct SpareTask {
  std::function<void()> body;
  std::atomic<bool> abort{false};
  std::atomic<int> state{0};  // kOpen, kClaimed, kDone
  std::exception_ptr error;    // of the helper's run
  static constexpr int kOpen = 0, kClaimed = 1, kDone = 2;
  // Whether this caller took the task (from the other party).
  bool claim() {
    int open = kOpen;
    return state.compare_exchange_strong(open, kClaimed);
  }
};

// One thread for the whole process that runs offered tasks, kept for the
// next call: a thread started per call cost its start and its scratch
// buffers grown anew each time. It holds at most one task in waiting; a
// route that finds the slot taken, or that claims its own task first, runs
// the work on its own thread, so a late or busy helper delays nobody. The
// slot is offered with try_lock, so that no route ever blocks on it. The
// thread is detached and the object never destroyed: the thread may wait on
// it until the process ends, and in a forked child (which has no such
// thread) nobody joins a thread that is not there; there every task is
// claimed back by its own route.
class SpareCore {
 public:
  static SpareCore& get() {
    alignas(SpareCore) static std::byte storage[sizeof(SpareCore)];
    static SpareCore* const core = std::construct_at(reinterpret_cast<SpareCore*>(storage));
    return *core;
  }
  bool offer(std::shared_ptr<SpareTask> task) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || waiting_ != nullptr) return false;
    if (!started_) {
      try {
        std::thread([this] { loop(); }).detach();
      } catch (const std::system_error&) {
        return false;  // no thread to be had: the route runs the work itself
      }
      started_ = true;
    }
    waiting_ = std::move(task);
    wake_.notify_one();
    return true;
  }
  SpareCore() = default;
  SpareCore(const SpareCore&) = delete;
  SpareCore& operator=(const SpareCore&) = delete;

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return waiting_ != nullptr; });
      std::shared_ptr<SpareTask> task = std::move(waiting_);
      waiting_ = nullptr;
      lock.unlock();
      if (task->claim()) {
        t_abort = &task->abort;
        try {
          task->body();
        } catch (const Aborted&) {
        } catch (...) {
          task->error = std::current_exception();
        }
        t_abort = nullptr;
        task->state.store(SpareTask::kDone);
      }
      task.reset();  // the task's route may be gone: drop it before waiting again
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::shared_ptr<SpareTask> waiting_;
  bool started_ = false;
};

}  // namespace

// Why a returned basis is the reduced basis of I = <F>, F the inputs: the
// lift G is checked to be a Gröbner basis over Q (is_groebner), F to reduce
// to zero by G (so I ⊆ <G> = K), and G modulo a prime p that divides no
// denominator of F or G to equal the reduced basis of <F mod p> computed
// there, with the same leading monomials. For homogeneous F the last check
// gives K ⊆ I: in each degree d, J0 = I ∩ Z_(p)[X] meets the degree-d forms
// in a saturated, hence direct, summand of rank dim I_d, whose image mod p
// holds the degree-d part of <F mod p>; so dim I_d ≥ the number of degree-d
// monomials in the leading ideal of G = dim K_d, and I ⊆ K forces I = K.
// Without homogeneity that count fails (x - y, x^2 + (N-1)y^2 - (N+1)y + 1
// with N a product of two primes reads as <x - 1, y - 1> modulo both), so
// inhomogeneous input takes the homogenized route (grevlex), has its lift
// checked against that route's basis (grlex), or is left to the rational
// run (lex).
std::optional<std::vector<Poly>> homogenized_route(const std::vector<Poly>& inputs, const Ring& r,
                                                   bool generation_order = true);
std::optional<std::vector<Poly>> lifted_basis(const std::vector<Poly>& inputs, const Ring& r,
                                              const std::function<void()>& on_late = {});


// The generators of a proven basis in the order the rational run appends
// them: the order of a modular Buchberger run, whose steps are the rational
// run's, at the first prime whose leading monomials agree. None when three
// primes in a row disagree, and the caller runs over the rationals.
std::optional<std::vector<Poly>> in_generation_order(std::vector<Poly> basis,
                                                     const std::vector<Poly>& inputs,
                                                     const Ring& r) {
  const std::size_t w = r.words();
  Primes primes;
  const Goal goal{&basis};
  for (int tries = 0; tries < 3; ++tries) {
    auto run = run_mod(inputs, r, primes.next(), &goal);
    if (!run || run->size() != basis.size()) continue;
    std::vector<Poly> out;
    for (const ModPoly& g : *run) {
      auto it = std::find_if(basis.begin(), basis.end(), [&](const Poly& b) {
        return !b.empty() && std::equal(g.lm(), g.lm() + w, b.lm());
      });
      if (it == basis.end()) break;
      out.push_back(std::move(*it));
      it->coefs.clear();
      it->exps.clear();
    }
    if (out.size() == basis.size()) return out;
    for (Poly& g : out) {
      auto hole = std::find_if(basis.begin(), basis.end(), [](const Poly& b) { return b.empty(); });
      *hole = std::move(g);
    }
  }
  return std::nullopt;
}

namespace {

// The terms of q (packed in ring `from`) sorted again for ring `to` over the
// same slots.
Poly resorted(const Poly& q, const Ring& from, const Ring& to) {
  const std::size_t w = from.words();
  std::vector<std::size_t> idx(q.size());
  std::iota(idx.begin(), idx.end(), std::size_t{0});
  std::sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
    return to.cmp(q.mono(from, a), q.mono(from, b)) > 0;
  });
  Poly out;
  out.exps.reserve(q.exps.size());
  out.coefs.reserve(q.size());
  for (std::size_t i : idx) {
    out.exps.insert(out.exps.end(), q.mono(from, i), q.mono(from, i) + w);
    out.coefs.push_back(q.coefs[i]);
  }
  return out;
}

// Inhomogeneous input in grlex: the lift G of the runs modulo primes is
// proven a Gröbner basis over Q that F reduces to zero by (I ⊆ <G>, as in
// lifted_basis), and every element of G is proven to lie in I by reducing to
// zero over Q by the proven reduced grevlex basis of I (the homogenized
// route). Then <G> = I, and G, whose shape is that of a reduced basis modulo
// a prime, is the reduced basis of I. The grevlex basis costs about as much
// as the lift and spares the rational run its coefficient growth.
std::optional<std::vector<Poly>> grlex_route(const std::vector<Poly>& inputs, const Ring& r) {
  const Ring rg{r.n, MonomialOrder::GRevLex};
  // In at most two variables grlex is grevlex, term for term: the same
  // packed polynomials, the same run.
  if (r.n <= 2) return homogenized_route(inputs, rg);
  auto basis = lifted_basis(inputs, r);
  if (!basis) return std::nullopt;
  std::vector<Poly> in_grevlex;
  in_grevlex.reserve(inputs.size());
  for (const Poly& q : inputs) in_grevlex.push_back(resorted(q, r, rg));
  auto ideal = homogenized_route(in_grevlex, rg, false);
  if (!ideal) return std::nullopt;
  const SPairCheck membership(*ideal, rg);
  for (const Poly& g : *basis) {
    poll();
    if (!membership.reduces_to_zero(resorted(g, r, rg))) return std::nullopt;
  }
  return in_generation_order(std::move(*basis), inputs, r);
}

}  // namespace

std::optional<std::vector<Poly>> modular_basis(const std::vector<Poly>& inputs, const Ring& r) {
  const RouteCount running;
  if (!homogeneous(inputs, r)) {
    if (r.order == MonomialOrder::GrLex) return grlex_route(inputs, r);
    if (r.order != MonomialOrder::GRevLex) return std::nullopt;
    return homogenized_route(inputs, r);
  }
  auto basis = lifted_basis(inputs, r);
  if (!basis) return std::nullopt;
  return in_generation_order(std::move(*basis), inputs, r);
}

// The proven reduced basis of homogeneous inputs, generators by decreasing
// leading monomial. `on_late`, when given, is called once, after the first
// run or before the first proof that ends or starts past the offer delay
// (kProofAloneFor unless a test set another).
std::optional<std::vector<Poly>> lifted_basis(const std::vector<Poly>& inputs, const Ring& r,
                                              const std::function<void()>& on_late) {
  Primes primes;
  std::optional<Lift> lift;
  std::optional<std::vector<Poly>> candidate;
  // The candidate holds the inputs but is no Gröbner basis: a confirming
  // prime ends the route.
  bool refuted = false;
  const auto t0 = std::chrono::steady_clock::now();
  const std::chrono::nanoseconds offer_after(g_offer_after_ns.load(std::memory_order_relaxed));
  bool late = false;
  auto note_time = [&] {
    if (late || std::chrono::steady_clock::now() - t0 <= offer_after) return;
    late = true;
    if (on_late) on_late();
  };
  enum class Proof { Proven, NotGroebner, Outside };
  auto prove = [&](const std::vector<Poly>& g) {
    note_time();
    const SPairCheck check(g, r);
    if (!inputs_reduce_to_zero(inputs, check)) return Proof::Outside;
    return is_groebner(g, r, check) ? Proof::Proven : Proof::NotGroebner;
  };
  std::size_t batch = 1;
  int used = 0;
  // Batches start once the runs so far took kBatchAfter together: many
  // short runs cost as much as a few long ones.
  while (used < kMaxPrimes) {
    std::vector<std::uint64_t> ps;
    for (std::size_t i = 0; i < batch; ++i) ps.push_back(primes.next());
    used += static_cast<int>(ps.size());
    std::vector<Run> runs =
        batch == 1 ? std::vector<Run>{f4_mod(inputs, r, ps[0])} : run_batch(inputs, r, ps);
    note_time();
    if (batch == 1 && std::chrono::steady_clock::now() - t0 > kBatchAfter &&
        threads_fit(kBatch))
      batch = kBatch;
    // The primes are taken in order whatever ran in parallel, so the result
    // does not depend on the batching.
    for (std::size_t i = 0; i < runs.size(); ++i) {
      auto& basis = runs[i];
      const std::uint64_t p = ps[i];
      if (!basis) continue;
      if (candidate) {
        // A fresh prime that agrees with the lifted basis confirms it.
        if (agrees_mod(*candidate, *basis, p)) {
          if (refuted) return std::nullopt;
          switch (prove(*candidate)) {
            case Proof::Proven:
              return candidate;
            case Proof::NotGroebner:
              return std::nullopt;
            case Proof::Outside:
              break;
          }
        }
        candidate.reset();
      }
      const std::vector<ModPoly>* run = nullptr;
      if (!lift || !same_shape(lift->shape, *basis)) {
        // A different shape: one of the two primes was unlucky; start over
        // from the newer one, which a later prime confirms or replaces.
        lift = start_lift(std::move(*basis), p);
        run = &lift->shape;
      } else {
        combine(*lift, *basis, p);
        run = &*basis;
      }
      candidate = reconstruct_all(*lift);
      refuted = false;
      // Fractions far below the reconstruction bound are rarely a chance:
      // the proof is tried at once, with this prime in the part of the
      // confirming one (the candidate reduces to its run here). A failure
      // leaves the candidate to the next prime, as without the attempt.
      if (candidate && far_below_bound(*candidate, lift->modulus) &&
          agrees_mod(*candidate, *run, p)) {
        const Proof proof = prove(*candidate);
        if (proof == Proof::Proven) return candidate;
        refuted = proof == Proof::NotGroebner;
      }
    }
  }
  return std::nullopt;
}

// Inhomogeneous grevlex input: the proven basis H of the homogenized inputs
// (a new last variable t, smallest in grevlex) gives the basis of I on t = 1,
// since for a homogeneous h, t divides the grevlex leading monomial only when
// it divides h, so the leading monomials survive the substitution. Inter-
// reduction then yields the reduced basis, which is unique; its generators
// are put in the order of one modular run of the inputs themselves, the
// order the rational run would give them.
std::optional<std::vector<Poly>> homogenized_route(const std::vector<Poly>& inputs, const Ring& r,
                                                   bool generation_order) {
  const std::size_t w = r.words();
  const Ring rh{r.n + 1, r.order};
  const std::size_t wh = rh.words();
  std::vector<Poly> hom;
  for (const Poly& f : inputs) {
    if (f.empty()) continue;
    const std::uint32_t d = f.sugar(r);
    Poly h;
    h.coefs = f.coefs;
    h.exps.reserve(f.size() * wh);
    // Term order is kept: a larger degree is a smaller power of t.
    for (std::size_t i = 0; i < f.size(); ++i) {
      const std::uint32_t* m = f.mono(r, i);
      h.exps.push_back(d);
      h.exps.insert(h.exps.end(), m + 1, m + w);
      h.exps.push_back(d - m[0]);
    }
    hom.push_back(std::move(h));
  }
  // The run that gives the generation order needs only the inputs: once the
  // route has run past the offer delay, with a core to spare, it is
  // offered to the spare-core helper, which may take it on meanwhile,
  // stopped when the route ends early; otherwise, or when the helper has not
  // taken it by then, it follows the proof on this thread. (Calls side by
  // side that fill the cores keep it: they would only lose the cores it
  // took.) The reduced basis is published to it once known, so that it can
  // end early (declared before the task, so that it outlives any run of it).
  std::vector<Poly> reduced;
  Goal goal{nullptr};
  std::optional<std::vector<ModPoly>> run;
  auto task = std::make_shared<SpareTask>();
  task->body = [&] {
    Primes primes;
    for (int tries = 0; tries < 3 && !run; ++tries)
      run = run_mod(inputs, r, primes.next(), &goal);
  };
  bool offered = false;
  // Once settled the helper can no longer be on the task: never offered,
  // claimed here, or run to its end there. On every way out it is settled:
  // an unclaimed task is claimed, so the helper drops it; a claimed one is
  // stopped and waited for.
  bool settled = true;
  struct Release {
    SpareTask& task;
    const bool& settled;
    ~Release() {
      if (settled || task.claim()) return;
      task.abort.store(true);
      while (task.state.load() != SpareTask::kDone) std::this_thread::yield();
    }
  } release{*task, settled};
  auto basis = lifted_basis(hom, rh, [&] {
    offered = generation_order && threads_fit(2) && SpareCore::get().offer(task);
    settled = !offered;
  });
  if (!basis) return std::nullopt;
  std::vector<Poly> low;
  for (Poly& h : *basis) {
    Poly g;
    g.coefs = std::move(h.coefs);  // h is not read again but for its monomials
    g.exps.reserve(g.size() * w);
    for (std::size_t i = 0; i < g.size(); ++i) {
      const std::uint32_t* m = h.mono(rh, i);
      g.exps.push_back(m[0] - m[wh - 1]);
      g.exps.insert(g.exps.end(), m + 1, m + w);
    }
    low.push_back(std::move(g));
  }
  // Minimal: drop an element whose leading monomial another one divides
  // (the earlier of two equal ones stays).
  std::vector<bool> redundant(low.size(), false);
  for (std::size_t i = 0; i < low.size(); ++i)
    for (std::size_t j = 0; j < low.size() && !redundant[i]; ++j) {
      if (j == i || !Ring::divides(low[j].lm(), low[i].lm(), r.n)) continue;
      redundant[i] = !std::equal(low[j].lm(), low[j].lm() + w, low[i].lm()) || j < i;
    }
  std::vector<Poly> minimal;
  for (std::size_t i = 0; i < low.size(); ++i)
    if (!redundant[i]) minimal.push_back(std::move(low[i]));
  // Each element is its leading term and the normal form of its tail by the
  // minimal basis, a Gröbner basis of I, so that normal form does not depend
  // on the divisors chosen on the way; and the element itself is never one
  // of them (its tail lies below its leading monomial, which divides no
  // smaller monomial). The division runs on FLINT's rationals.
  const SPairCheck division(minimal, r);
  for (std::size_t i = 0; i < minimal.size(); ++i) {
    poll();
    Poly tail = division.remainder(minimal[i], 1);
    Poly g;
    g.exps.reserve((tail.size() + 1) * w);
    g.exps.assign(minimal[i].lm(), minimal[i].lm() + w);
    g.exps.insert(g.exps.end(), tail.exps.begin(), tail.exps.end());
    g.coefs.reserve(tail.size() + 1);
    g.coefs.push_back(minimal[i].coefs[0]);
    for (BigRat& c : tail.coefs) g.coefs.push_back(std::move(c));
    make_monic(g);
    reduced.push_back(std::move(g));
  }
  // Generation order from the modular run of the inputs; a leading monomial
  // it lacks (an unlucky prime) goes last.
  if (!generation_order) return reduced;
  goal.store(&reduced, std::memory_order_release);
  if (!offered || task->claim()) {
    settled = true;
    task->body();
  } else {
    // The helper took it: waits polling this thread's budget, which the
    // helper cannot see; a stop here stops the helper's run first.
    while (task->state.load() != SpareTask::kDone) {
      budget::poll();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    settled = true;
    if (task->error) std::rethrow_exception(task->error);
  }
  auto rank = [&](const Poly& g) {
    if (run)
      for (std::size_t k = 0; k < run->size(); ++k)
        if (std::equal(g.lm(), g.lm() + w, (*run)[k].lm())) return k;
    return std::numeric_limits<std::size_t>::max();
  };
  std::stable_sort(reduced.begin(), reduced.end(),
                   [&](const Poly& a, const Poly& b) { return rank(a) < rank(b); });
  return reduced;
}

std::chrono::nanoseconds set_spare_core_offer_after(std::chrono::nanoseconds after) {
  return std::chrono::nanoseconds(g_offer_after_ns.exchange(after.count()));
}

std::uint64_t prime_below(std::uint64_t n) {
  do --n;
  while (n > 2 && !modular::is_prime_word(n));
  return n;
}

std::optional<BigRat> rational_reconstruct(const BigInt& a, const BigInt& m) {
  return reconstruct(a, m);
}

}  // namespace vortanix::groebner::packed
