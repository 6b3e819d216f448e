// Whether S-polynomials reduce to zero over the rationals, for the proof of
// a lifted basis, and divisions by a basis. Only the answer is needed for an
// S-pair or a membership, so those divisions stop at the first term that no
// leading monomial divides: on machine-word fractions while the values fit
// them, else fraction-free on the primitive integer forms of the elements
// (a rational division summing fractions of growing denominators spent most
// of its time in their products). Remainders and normal forms run on FLINT's
// rationals (behind core/flint/qsum.hpp), which keep word-size numerators
// and denominators inline and reduce them with single-word gcds.
#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "core/flint/integer.hpp"
#include "core/flint/qsum.hpp"
#include "core/flint/rational.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/groebner/mod_poly.hpp"
#include "core/poly/groebner/stream_heap.hpp"

namespace vortanix::groebner::packed {

namespace {

using QVec = std::vector<FlintRational>;

// The coefficients of a polynomial as integers over one positive
// denominator (the lcm of theirs). The division sums integer products and
// reduces a fraction once per monomial, where rational products cost a gcd
// or two each.
using OverOne = flint::OverCommonDenominator;

QVec flint_rationals(const std::vector<BigRat>& coefs) {
  QVec out;
  out.reserve(coefs.size());
  for (const BigRat& c : coefs) out.push_back(FlintRational::from_big_rat(c));
  return out;
}

// A fraction in lowest terms on machine words: a numerator of at most 62
// bits and a positive denominator of at most 31, so that a product of two
// denominators and a product of two numerators (in 128 bits) do not overflow.
struct WordQ {
  std::int64_t num;
  std::int64_t den;
};
constexpr std::int64_t kNumLimit = std::int64_t{1} << 62;
constexpr std::int64_t kDenLimit = std::int64_t{1} << 31;

std::optional<WordQ> word_of(const BigRat& c) {
  const mpz_srcptr n = mpq_numref(c.raw());
  const mpz_srcptr d = mpq_denref(c.raw());
  if (mpz_sizeinbase(n, 2) > 62 || mpz_sizeinbase(d, 2) > 31) return std::nullopt;
  return WordQ{static_cast<std::int64_t>(mpz_get_si(n)), static_cast<std::int64_t>(mpz_get_si(d))};
}

// A polynomial with integer coefficients, terms as in Poly.
struct IntForm {
  std::vector<std::uint32_t> exps;
  std::vector<BigInt> coefs;
  std::size_t size() const { return coefs.size(); }
};

// Divides out the gcd of the coefficients from `first` to `last`; stops
// reading at the first gcd of 1.
void remove_content(BigInt* first, BigInt* last, BigInt& g) {
  mpz_set_ui(g.raw(), 0);
  for (BigInt* c = first; c != last; ++c) {
    mpz_gcd(g.raw(), g.raw(), c->raw());
    if (mpz_cmp_ui(g.raw(), 1) == 0) return;
  }
  if (mpz_sgn(g.raw()) == 0) return;
  for (BigInt* c = first; c != last; ++c) mpz_divexact(c->raw(), c->raw(), g.raw());
}

IntForm primitive_form(const Poly& q) {
  BigInt l(1);
  for (const BigRat& c : q.coefs) mpz_lcm(l.raw(), l.raw(), mpq_denref(c.raw()));
  IntForm out;
  out.exps = q.exps;
  out.coefs.resize(q.size());
  for (std::size_t t = 0; t < q.size(); ++t) {
    mpz_divexact(out.coefs[t].raw(), l.raw(), mpq_denref(q.coefs[t].raw()));
    mpz_mul(out.coefs[t].raw(), out.coefs[t].raw(), mpq_numref(q.coefs[t].raw()));
  }
  BigInt g;
  remove_content(out.coefs.data(), out.coefs.data() + out.coefs.size(), g);
  return out;
}

}  // namespace

struct SPairCheck::Impl {
  Ring r;
  const std::vector<Poly>* basis;
  std::vector<QVec> coefs;
  // The same coefficients over one denominator, made on the first division
  // on FLINT's rationals: with word fractions there may be none.
  mutable std::vector<OverOne> over_one;
  mutable std::once_flag over_one_made;
  const std::vector<OverOne>& integers() const {
    std::call_once(over_one_made, [this] {
      for (const QVec& c : coefs) over_one.emplace_back(c);
    });
    return over_one;
  }
  std::vector<std::uint64_t> masks;
  // When every element is monic and every coefficient a WordQ: the
  // coefficients as such. Divisions then run on machine words and fall back
  // to FLINT's rationals only when a value outgrows them.
  std::vector<std::vector<WordQ>> words;
  // With the words, in a degree order: the one-word keys of the terms.
  std::optional<unsigned> key_bits;
  std::vector<std::vector<std::uint64_t>> keys;
  // The elements times the lcm of their denominators, made primitive, for
  // the fraction-free divisions; made on the first of them.
  mutable std::vector<IntForm> primitive;
  mutable std::once_flag primitive_made;
  const std::vector<IntForm>& primitives() const {
    std::call_once(primitive_made, [this] {
      primitive.reserve(basis->size());
      for (const Poly& g : *basis) primitive.push_back(primitive_form(g));
    });
    return primitive;
  }
};

SPairCheck::SPairCheck(const std::vector<Poly>& basis, const Ring& r)
    : impl_(std::make_unique<Impl>()) {
  flint::install_abort_handler();
  impl_->r = r;
  impl_->basis = &basis;
  impl_->coefs.reserve(basis.size());
  for (std::size_t k = 0; k < basis.size(); ++k) {
    impl_->coefs.push_back(flint_rationals(basis[k].coefs));
    impl_->masks.push_back(basis[k].empty() ? 0 : exp_mask(basis[k].lm(), r.n));
  }
  std::vector<std::vector<WordQ>> words(basis.size());
  for (std::size_t k = 0; k < basis.size(); ++k) {
    if (!basis[k].empty() && mpq_cmp_ui(basis[k].coefs[0].raw(), 1, 1) != 0) return;
    for (const BigRat& c : basis[k].coefs) {
      const auto v = word_of(c);
      if (!v) return;
      words[k].push_back(*v);
    }
  }
  impl_->words = std::move(words);
  impl_->key_bits = packed::key_bits(r);
  if (impl_->key_bits)
    for (const Poly& g : basis) impl_->keys.push_back(term_keys(g, r, *impl_->key_bits));
}

SPairCheck::~SPairCheck() = default;

namespace {

// A summand c · x^shift · poly read from term `first` on.
struct Start {
  const Poly* poly;
  const OverOne* coefs;
  std::size_t first;
  const std::uint32_t* shift;
  const FlintRational* coef;
};

// The state of one term stream of a division.
struct FlintLive {
  const std::uint32_t* exps;  // the current term
  const FlintInteger* ints;   // its integer numerator (over the stream's denominator)
  std::size_t left;           // terms from the current one on
};

// Scratch of a division, kept per thread: the proof runs thousands of them,
// and the multipliers' FLINT integers are reused rather than set up anew.
// Stream i contributes num[i] · ints[t] / den[i] for its term t: num/den is
// its multiplier over the denominator of its polynomial's integers.
struct FlintWorkspace {
  std::vector<FlintLive> live;
  std::vector<std::uint32_t> words, heap;  // words: shift, then current monomial
  std::vector<FlintInteger> num, den;      // at least as many as live
};

// The division of packed::reduce (see streams::divide). Without
// `remainder` it stops at the first remainder term and answers false; with
// it, it collects the remainder and answers whether it is zero. N > 0 fixes
// the number of variables at compile time, so that the monomial loops
// unroll; N = 0 reads it from the ring.
template <MonomialOrder O, std::size_t N>
struct FlintDivision {
  using Live = FlintLive;
  // The first product of a monomial is set, not added: most monomials come
  // from one stream alone. The sum is left unreduced until it is complete.
  struct Sum {
    flint::ProductSum* c;
    bool first;
  };
  static constexpr std::uint32_t kPollEvery = 256;
  const SPairCheck::Impl& im;
  FlintWorkspace& ws;
  streams::StreamSet<FlintLive> streams;
  flint::ProductSum& c;
  Poly* rem;
  const std::vector<OverOne>& integers;
  bool zero = true;
  // The multipliers of the streams (see FlintWorkspace), refreshed as they grow.
  FlintInteger* num = nullptr;
  FlintInteger* den = nullptr;
  void add(const Start& s) {
    if (s.first >= s.poly->size()) return;
    const std::uint32_t id = streams.template add<O, N>(
        FlintLive{s.poly->mono(im.r, s.first), s.coefs->ints() + s.first, s.poly->size() - s.first},
        s.shift, im.r.n);
    if (ws.num.size() <= id) {
      ws.num.emplace_back();
      ws.den.emplace_back();
    }
    num = ws.num.data();
    den = ws.den.data();
    flint::set_multiplier(num[id], den[id], *s.coef, s.coefs->den());
  }
  static void poll() { poll_mod(); }
  Sum sum() const { return Sum{&c, true}; }
  void take(Sum& sum, const FlintLive& st, std::uint32_t id) const {
    if (sum.first)
      sum.c->set(num[id], *st.ints, den[id]);
    else
      sum.c->add(num[id], *st.ints, den[id]);
    sum.first = false;
  }
  static void next(FlintLive& st) { ++st.ints; }
  static streams::Settle settle(Sum& sum) {
    if (sum.c->is_zero()) return streams::Settle::Zero;
    sum.c->canonicalise();
    return streams::Settle::Term;
  }
  bool remainder(const std::uint32_t* m, const Sum& sum) {
    if (rem == nullptr) {
      zero = false;
      return false;
    }
    rem->exps.insert(rem->exps.end(), m, m + im.r.words());
    rem->coefs.push_back(sum.c->value().to_big_rat());
    return true;
  }
  bool cancel(std::size_t j, const std::uint32_t* shift, const Sum& sum) {
    sum.c->negate_div(im.coefs[j][0]);
    add(Start{&(*im.basis)[j], &integers[j], 1, shift, &sum.c->value()});
    return true;
  }
  bool result() const { return rem == nullptr ? zero : rem->empty(); }
};

template <MonomialOrder O, std::size_t N>
bool divide_in(const SPairCheck::Impl& im, std::span<const Start> starts, Poly* remainder,
               FlintWorkspace& ws) {
  const Ring& r = im.r;
  const std::size_t n = N != 0 ? N : r.n;
  const std::size_t w = n + 1;
  const std::vector<Poly>& basis = *im.basis;
  flint::ProductSum c;
  FlintDivision<O, N> d{im, ws, {ws.live, ws.words, ws.heap}, c, remainder, im.integers()};
  d.streams.clear();
  for (const Start& s : starts) d.add(s);
  std::vector<std::uint32_t> shift(w), m(w);
  return streams::divide<O, N>(
      d, d.streams, n, basis.size(), im.masks.data(),
      [&](std::size_t j) { return basis[j].empty() ? nullptr : basis[j].lm(); }, m.data(),
      shift.data());
}

// The outcome of a division on machine words.
enum class WordOutcome { Zero, Remainder, Overflow };

// A summand c · x^shift · poly (its coefficients `coefs`), read from term
// `first` on.
struct WordStart {
  const Poly* poly;
  const WordQ* coefs;
  std::size_t first;
  const std::uint32_t* shift;
  WordQ coef;
  const std::uint64_t* keys;  // of the terms, when the division is keyed
};

// The stream of a word division.
struct WordLive {
  const std::uint32_t* exps;  // the current term
  const WordQ* coefs;
  std::size_t left;  // terms from the current one on
  WordQ coef;
};

using i128 = __int128;

// Binary gcd: the operands are mostly small denominators, for which a few
// shifts and subtractions beat the divisions of Euclid's algorithm.
std::uint64_t gcd_u64(std::uint64_t a, std::uint64_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  const int twos = __builtin_ctzll(a | b);
  a >>= __builtin_ctzll(a);
  do {
    b >>= __builtin_ctzll(b);
    if (a > b) std::swap(a, b);
    b -= a;
  } while (b != 0);
  return a << twos;
}

// a / b and a % b for b ≤ a, in 32 bits when a fits them: the
// denominators are mostly small, and a 64-bit division costs several times
// a 32-bit one.
std::uint64_t small_quot(std::uint64_t a, std::uint64_t b) {
  if ((a >> 32) == 0) return static_cast<std::uint32_t>(a) / static_cast<std::uint32_t>(b);
  return a / b;
}
std::uint64_t small_rem(std::uint64_t a, std::uint64_t b) {
  if ((a >> 32) == 0 && (b >> 32) == 0)
    return static_cast<std::uint32_t>(a) % static_cast<std::uint32_t>(b);
  return a % b;
}

// The sum n/d of a monomial's products, d below 2^62; false on overflow.
// Not kept in lowest terms between products: the value alone is read.
struct WordSum {
  i128 num = 0;
  std::int64_t den = 1;
  bool add(const WordQ& a, const WordQ& b) {
    const i128 pn = static_cast<i128>(a.num) * b.num;  // below 2^124
    const std::int64_t pd = a.den * b.den;             // below 2^62
    if (pd == den) return !__builtin_add_overflow(num, pn, &num);
    if (num == 0) {  // the first product, or a sum that cancelled
      num = pn;
      den = pd;
      return true;
    }
    // Over the lcm of the denominators (a gcd of 1 when either is 1).
    const auto ud = static_cast<std::uint64_t>(den), up = static_cast<std::uint64_t>(pd);
    const std::uint64_t g = den == 1 || pd == 1 ? 1 : gcd_u64(ud, up);
    const auto dg = static_cast<std::int64_t>(g == 1 ? ud : small_quot(ud, g));
    const auto pg = static_cast<std::int64_t>(g == 1 ? up : small_quot(up, g));
    i128 x, y;
    if (__builtin_mul_overflow(num, static_cast<i128>(pg), &x) ||
        __builtin_mul_overflow(pn, static_cast<i128>(dg), &y) || __builtin_add_overflow(x, y, &num))
      return false;
    i128 nd = static_cast<i128>(dg) * pd;
    if (nd >= kNumLimit) return false;
    den = static_cast<std::int64_t>(nd);
    return true;
  }
  // In lowest terms as a WordQ, if it fits one.
  std::optional<WordQ> reduced() const {
    const bool neg = num < 0;
    const unsigned __int128 mag = neg ? static_cast<unsigned __int128>(-num)
                                      : static_cast<unsigned __int128>(num);
    const auto d = static_cast<std::uint64_t>(den);
    // On machine words when the numerator fits one.
    std::uint64_t g, dd;
    unsigned __int128 n;
    if (d == 1) {
      n = mag;
      dd = 1;
    } else if ((mag >> 64) == 0) {
      const auto m64 = static_cast<std::uint64_t>(mag);
      g = gcd_u64(d, small_rem(m64, d));
      n = g == 1 ? m64 : small_quot(m64, g);
      dd = g == 1 ? d : small_quot(d, g);
    } else {
      g = gcd_u64(d, static_cast<std::uint64_t>(mag % d));
      n = mag / g;
      dd = d / g;
    }
    if (n >= static_cast<unsigned __int128>(kNumLimit) || dd >= static_cast<std::uint64_t>(kDenLimit))
      return std::nullopt;
    const auto sn = static_cast<std::int64_t>(n);
    return WordQ{neg ? -sn : sn, static_cast<std::int64_t>(dd)};
  }
};

struct WordWorkspace {
  std::vector<WordLive> live;
  std::vector<std::uint32_t> words, heap;  // words: shift, then current monomial
  std::vector<std::uint32_t> shift, m;
};

// divide_in without a remainder, on the word fractions of the basis: the
// same steps, so the same answer, unless a sum or a multiplier outgrows its
// words, which ends it with Overflow.
template <MonomialOrder O, std::size_t N>
struct WordDivision {
  using Live = WordLive;
  struct Sum {
    WordSum c;
    bool fits = true;
  };
  static constexpr std::uint32_t kPollEvery = 256;
  const SPairCheck::Impl& im;
  streams::StreamSet<Live> streams;
  WordOutcome outcome = WordOutcome::Zero;
  void add(const WordStart& s) {
    const Poly& g = *s.poly;
    if (s.first >= g.size()) return;
    streams.template add<O, N>(
        WordLive{g.mono(im.r, s.first), s.coefs + s.first, g.size() - s.first, s.coef}, s.shift,
        im.r.n);
  }
  static void poll() { poll_mod(); }
  static Sum sum() { return Sum{}; }
  static void take(Sum& sum, const Live& st, std::uint32_t /*id*/) {
    sum.fits = sum.fits && sum.c.add(st.coef, *st.coefs);
  }
  static void next(Live& st) { ++st.coefs; }
  streams::Settle settle(const Sum& sum) {
    if (!sum.fits) {
      outcome = WordOutcome::Overflow;
      return streams::Settle::Stop;
    }
    return sum.c.num == 0 ? streams::Settle::Zero : streams::Settle::Term;
  }
  bool remainder(const std::uint32_t* /*m*/, const Sum& /*sum*/) {
    outcome = WordOutcome::Remainder;
    return false;
  }
  bool cancel(std::size_t j, const std::uint32_t* shift, const Sum& sum) {
    // Monic divisors: the multiplier is the coefficient negated.
    const auto q = sum.c.reduced();
    if (!q) {
      outcome = WordOutcome::Overflow;
      return false;
    }
    add(WordStart{&(*im.basis)[j], im.words[j].data(), 1, shift, WordQ{-q->num, q->den}, nullptr});
    return true;
  }
  WordOutcome result() const { return outcome; }
};

template <MonomialOrder O, std::size_t N>
WordOutcome divide_words_in(const SPairCheck::Impl& im, std::span<const WordStart> starts,
                            WordWorkspace& ws) {
  const Ring& r = im.r;
  const std::size_t n = N != 0 ? N : r.n;
  const std::size_t w = n + 1;
  const std::vector<Poly>& basis = *im.basis;
  WordDivision<O, N> d{im, {ws.live, ws.words, ws.heap}};
  d.streams.clear();
  for (const WordStart& s : starts) d.add(s);
  ws.shift.resize(w);
  ws.m.resize(w);
  return streams::divide<O, N>(
      d, d.streams, n, basis.size(), im.masks.data(),
      [&](std::size_t j) { return basis[j].empty() ? nullptr : basis[j].lm(); }, ws.m.data(),
      ws.shift.data());
}

// divide_words_in on one-word keys (see key_bits), its terms summed at
// once: each multiple the division adds enters its terms into a hash table
// of the monomials met so far, one sum per monomial, and a heap of those by
// key gives the next monomial. A multiple's terms lie below the monomial it
// cancels, so a sum is complete when it reaches the top: the same
// monomials, sums and divisors as the division by streams, so the same
// answer.
struct WordKeyedEntry {
  std::uint64_t key;
  WordSum sum;
  bool fits;
  const std::uint32_t* exps;  // of the term that brought the monomial
  std::uint32_t shift;        // its multiple's shift, an index into `shifts`
};
struct WordKeyedWorkspace {
  std::vector<WordKeyedEntry> entries;
  KeyedSlots slots;
  std::vector<KeyedItem> heap;        // largest key on top
  std::vector<std::uint32_t> shifts;  // words() per multiple
  std::vector<std::uint32_t> shift, m;
};

template <std::size_t N>
struct WordKeyedDivision {
  using Entry = WordKeyedEntry;
  using Sum = const WordSum*;
  static constexpr std::uint32_t kPollEvery = 256;
  const SPairCheck::Impl& im;
  WordKeyedWorkspace& ws;
  WordOutcome outcome = WordOutcome::Zero;
  void add(const WordStart& s) {
    const Poly& g = *s.poly;
    if (s.first >= g.size()) return;
    const Ring& r = im.r;
    const std::size_t w = r.words();
    const std::uint64_t sk = mono_key(s.shift, r, *im.key_bits);
    const auto shift_id = static_cast<std::uint32_t>(ws.shifts.size() / w);
    ws.shifts.insert(ws.shifts.end(), s.shift, s.shift + w);
    streams::enter_keyed(
        ws.slots, ws.entries, ws.heap, s.keys, s.first, g.size(), sk,
        "S-pair division: too many monomials",
        [&](std::uint64_t key, std::size_t t) {
          WordKeyedEntry en{key, WordSum{}, true, g.mono(r, t), shift_id};
          en.fits = en.sum.add(s.coef, s.coefs[t]);
          return en;
        },
        [&](WordKeyedEntry& en, std::size_t t) {
          en.fits = en.fits && en.sum.add(s.coef, s.coefs[t]);
        });
  }
  static void poll() { poll_mod(); }
  streams::Settle settle(const Entry& top, Sum& c) {
    if (!top.fits) {
      outcome = WordOutcome::Overflow;
      return streams::Settle::Stop;
    }
    c = &top.sum;
    return top.sum.num == 0 ? streams::Settle::Zero : streams::Settle::Term;
  }
  bool remainder(const std::uint32_t* /*m*/, Sum /*c*/) {
    outcome = WordOutcome::Remainder;
    return false;
  }
  bool cancel(std::size_t j, const std::uint32_t* shift, Sum c) {
    const auto q = c->reduced();
    if (!q) {
      outcome = WordOutcome::Overflow;
      return false;
    }
    add(WordStart{&(*im.basis)[j], im.words[j].data(), 1, shift, WordQ{-q->num, q->den},
                  im.keys[j].data()});
    return true;
  }
  WordOutcome result() const { return outcome; }
};

template <std::size_t N>
WordOutcome divide_words_keyed(const SPairCheck::Impl& im, std::span<const WordStart> starts,
                               WordKeyedWorkspace& ws) {
  const std::size_t n = N != 0 ? N : im.r.n;
  const std::size_t w = n + 1;
  const std::vector<Poly>& basis = *im.basis;
  ws.entries.clear();
  ws.heap.clear();
  ws.shifts.clear();
  ws.slots.reset(8);
  WordKeyedDivision<N> d{im, ws};
  for (const WordStart& s : starts) d.add(s);
  ws.shift.resize(w);
  ws.m.resize(w);
  return streams::divide_keyed<N>(
      d, ws.entries, ws.heap, ws.shifts, n, basis.size(), im.masks.data(),
      [&](std::size_t j) { return basis[j].empty() ? nullptr : basis[j].lm(); }, ws.m.data(),
      ws.shift.data());
}

template <MonomialOrder O>
WordOutcome divide_words_sized(const SPairCheck::Impl& im, std::span<const WordStart> starts,
                               WordWorkspace& ws) {
  switch (im.r.n) {
    case 2:
      return divide_words_in<O, 2>(im, starts, ws);
    case 3:
      return divide_words_in<O, 3>(im, starts, ws);
    case 4:
      return divide_words_in<O, 4>(im, starts, ws);
    case 5:
      return divide_words_in<O, 5>(im, starts, ws);
    case 6:
      return divide_words_in<O, 6>(im, starts, ws);
    case 7:
      return divide_words_in<O, 7>(im, starts, ws);
    case 8:
      return divide_words_in<O, 8>(im, starts, ws);
    default:
      return divide_words_in<O, 0>(im, starts, ws);
  }
}

WordOutcome divide_words(const SPairCheck::Impl& im, std::span<const WordStart> starts,
                         WordWorkspace& word, WordKeyedWorkspace& keyed_ws) {
  // Keyed when every start carries keys and no degree reaches 2^bits: in a
  // degree order no term of the division exceeds the starts' largest.
  bool keyed = im.key_bits.has_value();
  std::uint64_t top = 0;
  for (const WordStart& s : starts) {
    keyed = keyed && s.keys != nullptr;
    if (s.first < s.poly->size())
      top = std::max<std::uint64_t>(top, std::uint64_t{s.shift[0]} + s.poly->lm()[0]);
  }
  if (keyed && (top >> *im.key_bits) == 0) {
    switch (im.r.n) {
      case 3:
        return divide_words_keyed<3>(im, starts, keyed_ws);
      case 4:
        return divide_words_keyed<4>(im, starts, keyed_ws);
      case 5:
        return divide_words_keyed<5>(im, starts, keyed_ws);
      case 6:
        return divide_words_keyed<6>(im, starts, keyed_ws);
      case 7:
        return divide_words_keyed<7>(im, starts, keyed_ws);
      default:
        return divide_words_keyed<0>(im, starts, keyed_ws);
    }
  }
  switch (im.r.order) {
    case MonomialOrder::Lex:
      return divide_words_sized<MonomialOrder::Lex>(im, starts, word);
    case MonomialOrder::GrLex:
      return divide_words_sized<MonomialOrder::GrLex>(im, starts, word);
    case MonomialOrder::GRevLex:
      break;
  }
  return divide_words_sized<MonomialOrder::GRevLex>(im, starts, word);
}

template <MonomialOrder O>
bool divide_sized(const SPairCheck::Impl& im, std::span<const Start> starts, Poly* remainder,
                  FlintWorkspace& ws) {
  switch (im.r.n) {
    case 2:
      return divide_in<O, 2>(im, starts, remainder, ws);
    case 3:
      return divide_in<O, 3>(im, starts, remainder, ws);
    case 4:
      return divide_in<O, 4>(im, starts, remainder, ws);
    case 5:
      return divide_in<O, 5>(im, starts, remainder, ws);
    case 6:
      return divide_in<O, 6>(im, starts, remainder, ws);
    case 7:
      return divide_in<O, 7>(im, starts, remainder, ws);
    case 8:
      return divide_in<O, 8>(im, starts, remainder, ws);
    default:
      return divide_in<O, 0>(im, starts, remainder, ws);
  }
}

bool divide(const SPairCheck::Impl& im, std::span<const Start> starts, Poly* remainder,
            FlintWorkspace& ws) {
  switch (im.r.order) {
    case MonomialOrder::Lex:
      return divide_sized<MonomialOrder::Lex>(im, starts, remainder, ws);
    case MonomialOrder::GrLex:
      return divide_sized<MonomialOrder::GrLex>(im, starts, remainder, ws);
    case MonomialOrder::GRevLex:
      break;
  }
  return divide_sized<MonomialOrder::GRevLex>(im, starts, remainder, ws);
}

// The fraction-free top division of a·x^u·f − b·x^v·g (their leading terms
// cancelling) by the primitive forms of the basis: the leading term c·x^m of
// what is left is cancelled by the first element (cyclically from the one
// used last) whose leading monomial l·x^k divides it, as (l/h)·s −
// (c/h)·x^(m−k)·d with h = gcd(c, l), and the content is divided out. Every
// step is the rational one up to a non-zero scalar, so the answer is the
// rational division's: zero exactly when the leading term never meets a
// monomial that no leading monomial divides.
struct FractionFree {
  // Rows of the merge, kept allocated: a division runs hundreds of merges.
  struct Row {
    std::vector<std::uint32_t> exps;
    std::vector<BigInt> coefs;
    std::size_t len = 0;
    void reserve(std::size_t terms, std::size_t w) {
      if (coefs.size() < terms) coefs.resize(terms);
      if (exps.size() < terms * w) exps.resize(terms * w);
    }
  };
  Row s, t;
  std::vector<std::uint32_t> mf, mg, u;  // the current monomials of the merge; a shift
  BigInt a, b, h, g;

  // t = a·x^fshift·f − b·x^shift·d, both from their second term on (their
  // leading terms cancel), made primitive; then s and t swap. f is given by
  // its fn terms (fe, fc), unshifted when fshift is null; it may be s.
  void merge(const Ring& r, const std::uint32_t* fe, const BigInt* fc, std::size_t fn,
             const std::uint32_t* fshift, const IntForm& d, const std::uint32_t* shift) {
    const std::size_t w = r.words();
    t.reserve(fn + d.size(), w);
    mf.resize(w);
    mg.resize(w);
    std::size_t i = 1, j = 1, out = 0;
    auto load_g = [&] {
      if (j < d.size()) mono_mul(d.exps.data() + j * w, shift, mg.data(), w);
    };
    auto load_f = [&] {
      if (i < fn) {
        if (fshift != nullptr)
          mono_mul(fe + i * w, fshift, mf.data(), w);
        else
          std::copy_n(fe + i * w, w, mf.data());
      }
    };
    load_g();
    load_f();
    while (i < fn || j < d.size()) {
      const int side = i >= fn ? 1 : j >= d.size() ? -1 : -r.cmp(mf.data(), mg.data());
      BigInt& c = t.coefs[out];
      if (side < 0) {
        mpz_mul(c.raw(), fc[i].raw(), a.raw());
        std::copy_n(mf.data(), w, t.exps.data() + out * w);
        ++i;
        load_f();
      } else if (side > 0) {
        mpz_mul(c.raw(), d.coefs[j].raw(), b.raw());
        mpz_neg(c.raw(), c.raw());
        std::copy_n(mg.data(), w, t.exps.data() + out * w);
        ++j;
        load_g();
      } else {
        mpz_mul(c.raw(), fc[i].raw(), a.raw());
        mpz_submul(c.raw(), d.coefs[j].raw(), b.raw());
        if (mpz_sgn(c.raw()) != 0) std::copy_n(mg.data(), w, t.exps.data() + out * w);
        ++i;
        ++j;
        load_f();
        load_g();
        if (mpz_sgn(c.raw()) == 0) continue;
      }
      ++out;
    }
    t.len = out;
    // Only a scaling of f can make the coefficients grow: with a = 1 the
    // content is left as it comes (any scalar is as good for the answer).
    if (mpz_cmp_ui(a.raw(), 1) != 0) remove_content(t.coefs.data(), t.coefs.data() + out, g);
    std::swap(s, t);
  }

  // a = l/h and b = c/h for h = gcd(c, l).
  void scalars(const BigInt& c, const BigInt& l) {
    mpz_gcd(h.raw(), c.raw(), l.raw());
    mpz_divexact(a.raw(), l.raw(), h.raw());
    mpz_divexact(b.raw(), c.raw(), h.raw());
  }
};

// Whether what `ff.s` holds reduces to zero by the top division.
bool top_reduces_to_zero(const SPairCheck::Impl& im, FractionFree& ff) {
  const Ring& r = im.r;
  const std::size_t w = r.words();
  const std::vector<IntForm>& ints = im.primitives();
  std::size_t start = 0;
  std::uint32_t steps = 0;
  const std::size_t k = ints.size();
  std::vector<std::uint32_t>& shift = ff.u;
  shift.resize(w);
  while (ff.s.len != 0) {
    if (++steps % 16 == 0) poll_mod();
    const std::uint32_t* m = ff.s.exps.data();
    const std::uint64_t mask = exp_mask(m, r.n);
    std::size_t found = k;
    for (std::size_t step = 0; step < k; ++step) {
      const std::size_t d = (start + step) % k;
      if (ints[d].size() == 0 || (im.masks[d] & ~mask) != 0) continue;
      if (!Ring::divides(ints[d].exps.data(), m, r.n)) continue;
      found = d;
      break;
    }
    if (found == k) return false;
    start = found;
    const IntForm& d = ints[found];
    mono_div(m, d.exps.data(), shift.data(), w);
    ff.scalars(ff.s.coefs[0], d.coefs[0]);
    // The merge reads s while it writes t: s's leading term is skipped.
    FractionFree::Row& cur = ff.s;
    ff.merge(r, cur.exps.data(), cur.coefs.data(), cur.len, nullptr, d, shift.data());
  }
  return true;
}

bool vanishes_fraction_free(const SPairCheck::Impl& im, std::size_t i, std::size_t j,
                            const std::uint32_t* u, const std::uint32_t* v, FractionFree& ff) {
  const std::vector<IntForm>& ints = im.primitives();
  const IntForm& f = ints[i];
  const IntForm& g = ints[j];
  // s = lc(g)/h·x^u·f − lc(f)/h·x^v·g.
  ff.scalars(f.coefs[0], g.coefs[0]);
  ff.merge(im.r, f.exps.data(), f.coefs.data(), f.size(), u, g, v);
  return top_reduces_to_zero(im, ff);
}

bool reduces_to_zero_fraction_free(const SPairCheck::Impl& im, const Poly& q, FractionFree& ff) {
  IntForm p = primitive_form(q);
  ff.s.len = p.size();
  ff.s.exps = std::move(p.exps);
  ff.s.coefs = std::move(p.coefs);
  return top_reduces_to_zero(im, ff);
}

}  // namespace

struct SPairCheck::Workspace::Parts {
  FlintWorkspace flint;
  WordWorkspace word;
  WordKeyedWorkspace keyed;
  FractionFree fraction_free;
  std::vector<std::uint32_t> multipliers;  // u, then v
};

SPairCheck::Workspace::Workspace() : parts_(std::make_unique<Parts>()) {}
SPairCheck::Workspace::~Workspace() = default;

namespace {

struct Constants {
  FlintRational one, minus_one;
  Constants() {
    one.set_fraction(1, 1);
    minus_one.set_fraction(-1, 1);
  }
};

}  // namespace

bool SPairCheck::vanishes(std::size_t i, std::size_t j, const std::uint32_t* lcm) const {
  Workspace ws;
  return vanishes(i, j, lcm, ws);
}

bool SPairCheck::vanishes(std::size_t i, std::size_t j, const std::uint32_t* lcm,
                          Workspace& workspace) const {
  const Impl& im = *impl_;
  const std::size_t w = im.r.words();
  const std::vector<Poly>& basis = *im.basis;
  Workspace::Parts& ws = *workspace.parts_;
  std::vector<std::uint32_t>& uv = ws.multipliers;
  uv.resize(2 * w);
  std::uint32_t* const u = uv.data();
  std::uint32_t* const v = u + w;
  mono_div(lcm, basis[i].lm(), u, w);
  mono_div(lcm, basis[j].lm(), v, w);
  if (!im.words.empty()) {
    const std::uint64_t* ki = im.keys.empty() ? nullptr : im.keys[i].data();
    const std::uint64_t* kj = im.keys.empty() ? nullptr : im.keys[j].data();
    const WordStart starts[] = {{&basis[i], im.words[i].data(), 1, u, {1, 1}, ki},
                                {&basis[j], im.words[j].data(), 1, v, {-1, 1}, kj}};
    const WordOutcome out = divide_words(im, starts, ws.word, ws.keyed);
    if (out != WordOutcome::Overflow) return out == WordOutcome::Zero;
  }
  return vanishes_fraction_free(im, i, j, u, v, ws.fraction_free);
}

bool SPairCheck::reduces_to_zero(const Poly& q) const {
  Workspace ws;
  return reduces_to_zero(q, ws);
}

bool SPairCheck::reduces_to_zero(const Poly& q, Workspace& workspace) const {
  Workspace::Parts& ws = *workspace.parts_;
  const Impl& im = *impl_;
  const std::size_t w = im.r.words();
  const std::vector<std::uint32_t> one(w, 0);
  if (!im.words.empty()) {
    std::vector<WordQ> coefs;
    for (const BigRat& c : q.coefs) {
      const auto v = word_of(c);
      if (!v) break;
      coefs.push_back(*v);
    }
    if (coefs.size() == q.size()) {
      const std::vector<std::uint64_t> keys =
          im.key_bits ? term_keys(q, im.r, *im.key_bits) : std::vector<std::uint64_t>{};
      const WordStart starts[] = {
          {&q, coefs.data(), 0, one.data(), {1, 1}, keys.empty() ? nullptr : keys.data()}};
      const WordOutcome out = divide_words(im, starts, ws.word, ws.keyed);
      if (out != WordOutcome::Overflow) return out == WordOutcome::Zero;
    }
  }
  return reduces_to_zero_fraction_free(im, q, ws.fraction_free);
}

Poly SPairCheck::remainder(const Poly& q, std::size_t first) const {
  Workspace ws;
  return remainder(q, first, ws);
}

Poly SPairCheck::remainder(const Poly& q, std::size_t first, Workspace& ws) const {
  const Impl& im = *impl_;
  const std::vector<std::uint32_t> one(im.r.words(), 0);
  const OverOne ints(flint_rationals(q.coefs));
  const Constants k;
  const Start starts[] = {{&q, &ints, first, one.data(), &k.one}};
  Poly rem;
  divide(im, starts, &rem, ws.parts_->flint);
  return rem;
}

Poly SPairCheck::normal_form(const std::uint32_t* monomial) const {
  Workspace ws;
  return normal_form(monomial, ws);
}

Poly SPairCheck::normal_form(const std::uint32_t* monomial, Workspace& ws) const {
  const Impl& im = *impl_;
  const std::size_t w = im.r.words();
  Poly unit;
  unit.exps.assign(w, 0);
  unit.coefs.emplace_back(BigInt(1));  // the size of the stream; its value is read from unit_coef
  const Constants k;
  const OverOne unit_ints(std::span<const FlintRational>(&k.one, 1));
  const Start starts[] = {{&unit, &unit_ints, 0, monomial, &k.one}};
  Poly rem;
  divide(im, starts, &rem, ws.parts_->flint);
  return rem;
}

}  // namespace vortanix::groebner::packed
