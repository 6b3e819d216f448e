// Buchberger's algorithm modulo a word-size prime, step for step the
// rational run (same pairs, same divisor search, same sugar): the division
// of packed polynomials modulo p and the run itself.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/kernel/fault.hpp"
#include "core/modular/modular.hpp"
#include "core/poly/groebner/modular_internal.hpp"
#include "core/poly/groebner/stream_heap.hpp"

namespace vortanix::groebner::packed {

using detail::Mono;
using detail::poll;

namespace {

// None when p divides a denominator.
std::optional<ModPoly> to_mod(const Poly& q, std::uint64_t p) {
  ModPoly m;
  m.exps = q.exps;
  m.coefs.reserve(q.size());
  for (const BigRat& c : q.coefs) {
    const auto r = modular::reduce_rational(c, p);
    if (!r) return std::nullopt;
    m.coefs.push_back(*r);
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
  const Reciprocal mod(p);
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

// Scratch of reduce_mod, held by the run (one per division running at once)
// so that a run of thousands of divisions allocates only while its buffers
// grow.
struct ModLive {
  const std::uint32_t* exps;  // the stream's current term
  const std::uint64_t* coefs;
  std::size_t left;  // terms from the current one on
  std::uint64_t coef;
};
struct ModWorkspace {
  std::vector<ModLive> live;
  std::vector<std::uint32_t> words;  // per stream: shift, then current monomial
  std::vector<std::uint32_t> heap;
  std::vector<std::uint64_t> masks;
};

// The division of packed::reduce, modulo p (see streams::divide). The
// products stay below p² < 2^62 and the sum below 2p², so one division per
// monomial replaces one per term. N > 0 fixes the number of variables at
// compile time, so that the monomial loops (compared for almost every term)
// unroll; N = 0 reads it from the ring.
template <MonomialOrder O, std::size_t N>
struct ModDivision {
  using Live = ModLive;
  using Sum = std::uint64_t;
  static constexpr std::uint32_t kPollEvery = 1024;
  const Ring& r;
  std::span<const ModPoly* const> divisors;
  std::uint64_t p, p2;
  Reciprocal mod;
  streams::StreamSet<ModLive> streams;
  ModPoly rem;
  void add(const ModPoly* poly, std::size_t first, const std::uint32_t* shift, std::uint64_t coef) {
    if (first >= poly->size()) return;
    streams.template add<O, N>(
        ModLive{poly->mono(r, first), poly->coefs.data() + first, poly->size() - first, coef}, shift,
        r.n);
  }
  static void poll() { detail::poll(); }
  static Sum sum() { return 0; }
  void take(Sum& c, const ModLive& s, std::uint32_t /*id*/) const {
    c += s.coef * *s.coefs;
    if (c >= p2) c -= p2;
  }
  static void next(ModLive& s) { ++s.coefs; }
  streams::Settle settle(Sum& c) const {
    c = mod(c);
    return c == 0 ? streams::Settle::Zero : streams::Settle::Term;
  }
  bool remainder(const std::uint32_t* m, Sum c) {
    rem.exps.insert(rem.exps.end(), m, m + r.words());
    rem.coefs.push_back(c);
    return true;
  }
  bool cancel(std::size_t j, const std::uint32_t* shift, Sum c) {
    // Divisors are monic.
    add(divisors[j], 1, shift, p - c);
    return true;
  }
  ModPoly result() { return std::move(rem); }
};

template <MonomialOrder O, std::size_t N>
ModPoly reduce_mod_in(const Ring& r, const std::vector<Stream>& init,
                      std::span<const ModPoly* const> divisors, std::uint64_t p,
                      ModWorkspace& ws) {
  const std::size_t n = N != 0 ? N : r.n;
  const std::size_t w = n + 1;
  ModDivision<O, N> d{r, divisors, p, p * p, Reciprocal(p), {ws.live, ws.words, ws.heap}, {}};
  d.streams.clear();
  for (const Stream& s : init) d.add(s.poly, s.next, s.shift.data(), s.coef);
  Mono m(w), shift(w);
  ws.masks.clear();
  for (const ModPoly* g : divisors) ws.masks.push_back(g->empty() ? 0 : exp_mask(g->lm(), n));
  return streams::divide<O, N>(
      d, d.streams, n, divisors.size(), ws.masks.data(),
      [&](std::size_t j) { return divisors[j]->empty() ? nullptr : divisors[j]->lm(); }, m.data(),
      shift.data());
}

// The division with the number of variables fixed for the small rings that
// the Buchberger runs mostly see.
template <MonomialOrder O>
ModPoly reduce_mod_sized(const Ring& r, const std::vector<Stream>& init,
                         std::span<const ModPoly* const> divisors, std::uint64_t p,
                         ModWorkspace& ws) {
  switch (r.n) {
    case 2:
      return reduce_mod_in<O, 2>(r, init, divisors, p, ws);
    case 3:
      return reduce_mod_in<O, 3>(r, init, divisors, p, ws);
    case 4:
      return reduce_mod_in<O, 4>(r, init, divisors, p, ws);
    case 5:
      return reduce_mod_in<O, 5>(r, init, divisors, p, ws);
    case 6:
      return reduce_mod_in<O, 6>(r, init, divisors, p, ws);
    case 7:
      return reduce_mod_in<O, 7>(r, init, divisors, p, ws);
    case 8:
      return reduce_mod_in<O, 8>(r, init, divisors, p, ws);
    default:
      return reduce_mod_in<O, 0>(r, init, divisors, p, ws);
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
struct ModKeyedEntry {
  std::uint64_t key;
  std::uint64_t acc;          // the sum so far, below p²
  const std::uint32_t* exps;  // of the term that brought the monomial
  std::uint32_t shift;        // its multiple's shift, an index into `shifts`
};
struct ModKeyedWorkspace {
  std::vector<ModKeyedEntry> entries;
  KeyedSlots slots;
  std::vector<KeyedItem> heap;        // largest key on top
  std::vector<std::uint32_t> shifts;  // words() per multiple
  std::vector<std::uint32_t> m, shift, rem_exps;
  std::vector<std::uint64_t> rem_coefs;
};

template <std::size_t N>
struct ModKeyedDivision {
  using Entry = ModKeyedEntry;
  using Sum = std::uint64_t;
  static constexpr std::uint32_t kPollEvery = 1024;
  const Ring& r;
  unsigned bits;
  std::span<const ModPoly* const> divisors;
  KeyLists keys;
  std::uint64_t p, p2;
  Reciprocal mod;
  ModKeyedWorkspace& ws;
  // coef · poly[first..] · x^shift into the table.
  void add(const ModPoly& poly, const std::uint64_t* pk, std::size_t first,
           const std::uint32_t* shift, std::uint64_t coef) {
    if (first >= poly.size()) return;
    const std::size_t w = r.words();
    const std::uint64_t sk = mono_key(shift, r, bits);
    const auto shift_id = static_cast<std::uint32_t>(ws.shifts.size() / w);
    ws.shifts.insert(ws.shifts.end(), shift, shift + w);
    const std::uint64_t* c = poly.coefs.data();
    const std::uint64_t sq = p2;
    streams::enter_keyed(
        ws.slots, ws.entries, ws.heap, pk, first, poly.size(), sk,
        "modular division: too many monomials",
        [&](std::uint64_t key, std::size_t t) {
          return ModKeyedEntry{key, coef * c[t], poly.mono(r, t), shift_id};
        },
        [&](ModKeyedEntry& en, std::size_t t) {
          en.acc += coef * c[t];
          if (en.acc >= sq) en.acc -= sq;
        });
  }
  static void poll() { detail::poll(); }
  streams::Settle settle(const Entry& top, Sum& c) const {
    c = mod(top.acc);
    return c == 0 ? streams::Settle::Zero : streams::Settle::Term;
  }
  bool remainder(const std::uint32_t* m, Sum c) {
    ws.rem_exps.insert(ws.rem_exps.end(), m, m + r.words());
    ws.rem_coefs.push_back(c);
    return true;
  }
  bool cancel(std::size_t j, const std::uint32_t* shift, Sum c) {
    // Divisors are monic.
    add(*divisors[j], keys[j]->data(), 1, shift, p - c);
    return true;
  }
  // The remainder grows in the workspace and is copied out once at its
  // size, so that a division allocates two blocks at most.
  ModPoly result() const {
    ModPoly rem;
    rem.exps.assign(ws.rem_exps.begin(), ws.rem_exps.end());
    rem.coefs.assign(ws.rem_coefs.begin(), ws.rem_coefs.end());
    return rem;
  }
};

template <std::size_t N>
ModPoly reduce_mod_keyed(const Ring& r, unsigned bits, const std::vector<Stream>& init,
                         std::span<const ModPoly* const> divisors, KeyLists keys,
                         const std::uint64_t* masks, std::uint64_t p, ModKeyedWorkspace& ws) {
  const std::size_t n = N != 0 ? N : r.n;
  const std::size_t w = n + 1;
  ws.entries.clear();
  ws.heap.clear();
  ws.shifts.clear();
  // Small to start with: most divisions meet few monomials, and a table
  // sized for the largest one so far would spread them over many lines.
  ws.slots.reset(8);
  ModKeyedDivision<N> d{r, bits, divisors, keys, p, p * p, Reciprocal(p), ws};
  for (const Stream& st : init) d.add(*st.poly, st.keys->data(), st.next, st.shift.data(), st.coef);
  ws.rem_exps.clear();
  ws.rem_coefs.clear();
  ws.m.resize(w);
  ws.shift.resize(w);
  return streams::divide_keyed<N>(
      d, ws.entries, ws.heap, ws.shifts, n, divisors.size(), masks,
      [&](std::size_t j) { return divisors[j]->empty() ? nullptr : divisors[j]->lm(); },
      ws.m.data(), ws.shift.data());
}

// The keyed division when the order and the degrees allow it (in a degree
// order no term of a division has a larger degree than the largest of the
// initial streams, so bounding those bounds every key), else reduce_mod.
// `keys` belong to the divisors, each initial stream carries its own;
// `masks` are the divisors' exp_mask (0 for an empty one).
struct DivisionWorkspace {
  ModWorkspace heap;
  ModKeyedWorkspace keyed;
};
ModPoly reduce_mod(const Ring& r, const std::vector<Stream>& init,
                   std::span<const ModPoly* const> divisors, std::uint64_t p, ModWorkspace& ws);
ModPoly reduce_mod_fast(const Ring& r, const std::vector<Stream>& init,
                        std::span<const ModPoly* const> divisors, KeyLists keys,
                        std::span<const std::uint64_t> masks, std::uint64_t p,
                        DivisionWorkspace& ws) {
  const auto bits = key_bits(r);
  bool keyed = bits.has_value() && keys.size() == divisors.size();
  std::uint64_t top = 0;
  for (const Stream& s : init) {
    keyed = keyed && s.keys != nullptr;
    if (s.next < s.poly->size())
      top = std::max<std::uint64_t>(top, std::uint64_t{s.shift[0]} + s.poly->lm()[0]);
  }
  if (!keyed || (top >> *bits) != 0) return reduce_mod(r, init, divisors, p, ws.heap);
  if (masks.size() != divisors.size()) internal_fault("modular division: a mask per divisor");
  const std::uint64_t* const m = masks.data();
  switch (r.n) {
    case 3:
      return reduce_mod_keyed<3>(r, *bits, init, divisors, keys, m, p, ws.keyed);
    case 4:
      return reduce_mod_keyed<4>(r, *bits, init, divisors, keys, m, p, ws.keyed);
    case 5:
      return reduce_mod_keyed<5>(r, *bits, init, divisors, keys, m, p, ws.keyed);
    case 6:
      return reduce_mod_keyed<6>(r, *bits, init, divisors, keys, m, p, ws.keyed);
    case 7:
      return reduce_mod_keyed<7>(r, *bits, init, divisors, keys, m, p, ws.keyed);
    default:
      return reduce_mod_keyed<0>(r, *bits, init, divisors, keys, m, p, ws.keyed);
  }
}

ModPoly reduce_mod(const Ring& r, const std::vector<Stream>& init,
                   std::span<const ModPoly* const> divisors, std::uint64_t p, ModWorkspace& ws) {
  switch (r.order) {
    case MonomialOrder::Lex:
      return reduce_mod_sized<MonomialOrder::Lex>(r, init, divisors, p, ws);
    case MonomialOrder::GrLex:
      return reduce_mod_sized<MonomialOrder::GrLex>(r, init, divisors, p, ws);
    case MonomialOrder::GRevLex:
      break;
  }
  return reduce_mod_sized<MonomialOrder::GRevLex>(r, init, divisors, p, ws);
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

namespace detail {

namespace {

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

// Which leading monomials of the goal (see goal_leads) the run's own leading
// monomials divide so far, the goal's kept in increasing order. A pair whose
// lcm L is at most the smallest one not yet divided reduces to zero: its
// remainder r lies in <F mod p>, all its terms lie below L and none is
// divisible by a leading monomial of the run; were r nonzero, its leading
// monomial would lie in the leading ideal of <F mod p>, hence (see
// goal_leads) be divisible by a goal monomial, which is at most lm(r) < L and
// so divided by a leading monomial of the run, and so would lm(r). Skipping
// such a pair is the run's own step, as it appends nothing.
class Cover {
 public:
  void start(std::vector<Mono> leads, const std::vector<Mono>& lms, const Ring& r) {
    leads_ = std::move(leads);
    if (leads_.empty()) return;
    std::sort(leads_.begin(), leads_.end(),
              [&](const Mono& a, const Mono& b) { return r.cmp(a.data(), b.data()) < 0; });
    hit_.assign(leads_.size(), 0);
    first_gap_ = 0;
    for (const Mono& m : lms) add(m, r);
  }
  bool active() const { return !leads_.empty(); }
  bool complete() const { return first_gap_ == leads_.size(); }
  void add(const Mono& lm, const Ring& r) {
    for (std::size_t i = first_gap_; i < leads_.size(); ++i)
      if (!hit_[i] && Ring::divides(lm.data(), leads_[i].data(), r.n)) hit_[i] = 1;
    while (first_gap_ < leads_.size() && hit_[first_gap_]) ++first_gap_;
  }
  // Whether `lcm` is at most the smallest goal monomial not yet divided.
  bool below_first_gap(const std::uint32_t* lcm, const Ring& r) const {
    return !complete() && r.cmp(lcm, leads_[first_gap_].data()) <= 0;
  }

 private:
  std::vector<Mono> leads_;
  std::vector<char> hit_;
  std::size_t first_gap_ = 0;
};

}  // namespace

// One modular run: the elements of its reduced basis in the order the run
// appends them, with their leading monomials (their tails not reduced);
// none when the prime cannot follow the rational one. With the reduced
// basis of the ideal known (`goal`), the run ends once it has found every
// element it would find (see goal_leads): the pairs left would all reduce
// to zero, so the result is that of the whole run.
std::optional<std::vector<ModPoly>> run_mod(const std::vector<Poly>& inputs, const Ring& r,
                                            std::uint64_t p, const Goal* goal) {
  const std::size_t w = r.words();
  std::vector<ModPoly> basis;
  std::vector<Mono> lms;
  std::vector<std::uint32_t> sugars;
  std::vector<Pair> pending;
  PairScratch pair_scratch;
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
    update_pairs(lms, sugars, pending, row, r.n, pair_scratch);
  };
  auto start = inputs_mod(inputs, r, p);
  if (!start) return std::nullopt;
  std::size_t k = 0;
  for (const Poly& q : inputs)
    if (!q.empty()) append(std::move((*start)[k++]), q.sugar(r));
  std::vector<const ModPoly*> divisors;
  std::vector<const std::vector<std::uint64_t>*> divisor_keys;
  // The pairs of one step, their remainders and the divisions' scratch.
  std::vector<Pair> batch;
  std::vector<ModPoly> rems;
  std::vector<std::vector<Stream>> streams;
  std::vector<DivisionWorkspace> spaces;
  // S(f, g) = uf·f − ug·g by the current basis: the two streams, their
  // shifts kept across pairs.
  auto reduce_pair = [&](std::size_t i) {
    const Pair& pr = batch[i];
    std::vector<Stream>& s = streams[i];
    s.resize(2);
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
    rems[i] = reduce_mod_fast(r, s, divisors, divisor_keys, masks, p, spaces[i]);
  };
  bool goal_seen = false;
  Cover cover;  // of the goal's leading monomials, when usable for this prime
  std::size_t zeros_in_row = 0;
  while (!pending.empty()) {
    poll();
    if (!goal_seen && goal != nullptr) {
      if (const std::vector<Poly>* g = goal->load(std::memory_order_acquire)) {
        goal_seen = true;
        cover.start(goal_leads(*g, r, p), lms, r);
      }
    }
    if (cover.active() && cover.complete()) break;
    // The next pairs in the run's order, as many as there are threads to
    // divide them at once, each by the current basis. Most pairs reduce to
    // zero, which leaves the basis and the other pairs as they were: the
    // remainders up to the first nonzero one are those the run, taking one
    // pair at a time, would get. The pairs after it go back to be taken
    // again after the new element.
    // Speculation grows with the zeros met in a row, since the elements come
    // in bursts: a pair after a nonzero remainder is divided again.
    const std::size_t width =
        threads_fit(2) ? std::min(thread_share(), std::size_t{1} + zeros_in_row) : 1;
    batch.clear();
    while (batch.size() < width && !pending.empty()) {
      auto best = std::min_element(pending.begin(), pending.end(), pair_before);
      Pair pr = std::move(*best);
      *best = std::move(pending.back());
      pending.pop_back();
      if (cover.active() && cover.below_first_gap(pr.lcm.data(), r)) continue;
      batch.push_back(std::move(pr));
    }
    if (batch.empty()) continue;
    divisors.clear();
    divisor_keys.clear();
    for (std::size_t b = 0; b < basis.size(); ++b) {
      divisors.push_back(&basis[b]);
      if (bits) divisor_keys.push_back(&keys[b]);
    }
    if (spaces.size() < batch.size()) spaces.resize(batch.size());
    if (streams.size() < batch.size()) streams.resize(batch.size());
    rems.assign(batch.size(), ModPoly{});
    if (batch.size() == 1) {
      reduce_pair(0);
    } else {
      std::atomic<bool> abort{false};
      share_out(batch.size(), reduce_pair, abort);
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
      ModPoly& red = rems[i];
      if (red.empty()) {
        ++zeros_in_row;
        continue;
      }
      zeros_in_row = 0;
      for (std::size_t j = i + 1; j < batch.size(); ++j) pending.push_back(std::move(batch[j]));
      monic(red, p);
      std::uint32_t sugar = 0;
      for (std::size_t t = 0; t < red.size(); ++t) sugar = std::max(sugar, red.mono(r, t)[0]);
      append(std::move(red), sugar);
      if (cover.active()) cover.add(lms.back(), r);
      break;
    }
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

}  // namespace detail
}  // namespace vortanix::groebner::packed
