// FGLM modulo word-size primes: the walk of the rational conversion run in
// Z/p, its results lifted by Chinese remaindering and rational
// reconstruction, and the lift proven over the rationals. The lex
// coefficients of a zero-dimensional ideal grow far beyond those of its
// grevlex basis, so the rational walk spends its time on big fractions that
// the lift never builds.
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <set>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/modular/modular.hpp"
#include "core/modular/number_theory.hpp"
#include "core/poly/groebner/groebner.hpp"
#include "core/poly/groebner/mod_poly.hpp"
#include "core/poly/groebner/packed.hpp"

namespace vortanix::fglm {

namespace {

using Vec = std::vector<std::uint64_t>;
constexpr int kMaxPrimes = 4000;
// A lex staircase beyond this many monomials is left to the rational walk.
constexpr std::uint64_t kMaxBox = 1u << 20;
// The multiplication tables are dense: n·D² words.
constexpr std::size_t kMaxNormalSet = 600;

using modular::mul_mod_below_2_32;
using modular::sub_mod;
// The walk reduces every entry of every vector: by a reciprocal fixed per
// prime, not a division.
using Modulus = modular::Reciprocal;

bool divides_any(const Exponents& m, const std::vector<Exponents>& leads) {
  return std::any_of(leads.begin(), leads.end(),
                     [&](const Exponents& l) { return groebner::monomial_divides(l, m); });
}

// Multiplication by x_k on the grevlex normal set, one column at a time as
// the walks ask for it: column (k, j) holds NF(x_k·normal[j]) as integers
// over their common denominator. A walk in lex order reads few of the n·D
// columns (for an ideal in shape position, one table and one column of each
// other), so each is computed over the rationals once, on first use, and
// read modulo every prime from its flat limbs without a GMP call per entry.
class Tables {
 public:
  struct Column {
    std::vector<BigInt> num;  // D entries
    BigInt den{1};
    struct Entry {
      std::uint32_t row, count;
      std::size_t at;
      bool negative;
    };
    std::vector<Entry> entries;  // the nonzero num entries: their magnitude's limbs
    std::vector<std::uint64_t> limbs;
  };

  Tables(std::span<const GbPoly> basis, std::span<const Exponents> normal, std::uint64_t n)
      : n_(n), normal_(normal), ring_{static_cast<std::size_t>(n), MonomialOrder::GRevLex},
        columns_(n * normal.size()) {
    for (std::size_t i = 0; i < normal.size(); ++i) index_.emplace(normal[i], i);
    for (const GbPoly& g : basis)
      packed_.push_back(g.n_vars == n ? groebner::packed::from_gb(g, ring_)
                                      : groebner::packed::Poly{});
    division_ = std::make_unique<groebner::packed::SPairCheck>(packed_, ring_);
  }
  Tables(const Tables&) = delete;
  Tables& operator=(const Tables&) = delete;

  std::size_t size() const { return normal_.size(); }
  std::uint64_t slots() const { return n_; }
  // Column j of table k; null when the normal form leaves the normal set
  // (the input was no Gröbner basis). Replays of several primes at once ask
  // for columns side by side: a column, once made, stays where it is.
  const Column* column(std::uint64_t k, std::size_t j) {
    const std::lock_guard lock(mutex_);
    auto& slot = columns_[k * normal_.size() + j];
    if (!slot) slot = compute(k, j);
    if (slot->num.empty()) broken_ = true;
    return slot->num.empty() ? nullptr : &*slot;
  }
  // A normal form left the normal set: no prime can help.
  bool broken() const {
    const std::lock_guard lock(mutex_);
    return broken_;
  }

 private:
  std::optional<Column> compute(std::uint64_t k, std::size_t j) {
    budget::poll();
    namespace pk = groebner::packed;
    Exponents m = normal_[j];
    m[k] = groebner::add_exponent(m[k], 1);
    const pk::Poly r = division_->normal_form(pk::pack(m).data(), workspace_);
    Column c;
    std::vector<std::pair<std::size_t, const BigRat*>> at;
    for (std::size_t t = 0; t < r.size(); ++t) {
      auto it = index_.find(pk::unpack(r.mono(ring_, t), n_));
      if (it == index_.end()) return Column{};
      at.emplace_back(it->second, &r.coefs[t]);
      number_theory::lcm_assign_den(c.den, r.coefs[t]);
    }
    c.num.resize(normal_.size());
    static_assert(sizeof(mp_limb_t) == sizeof(std::uint64_t));
    for (const auto& [row, q] : at) {
      BigInt& x = c.num[row];
      mpz_divexact(x.raw(), c.den.raw(), mpq_denref(q->raw()));
      mpz_mul(x.raw(), x.raw(), mpq_numref(q->raw()));
    }
    for (std::size_t row = 0; row < c.num.size(); ++row) {
      const BigInt& x = c.num[row];
      if (x.is_zero()) continue;
      const std::size_t count = mpz_size(x.raw());
      c.entries.push_back({static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(count),
                           c.limbs.size(), mpz_sgn(x.raw()) < 0});
      for (std::size_t l = 0; l < count; ++l) c.limbs.push_back(mpz_getlimbn(x.raw(), l));
    }
    return c;
  }

  std::uint64_t n_;
  std::span<const Exponents> normal_;
  groebner::packed::Ring ring_;
  std::map<Exponents, std::size_t> index_;
  std::vector<groebner::packed::Poly> packed_;
  std::unique_ptr<groebner::packed::SPairCheck> division_;
  groebner::packed::SPairCheck::Workspace workspace_;  // compute runs under the lock
  std::vector<std::optional<Column>> columns_;
  bool broken_ = false;
  mutable std::mutex mutex_;
};

// The primes lie below 2^28, so a product of two residues is below 2^56 and
// a 64-bit sum of up to kFold of them, started from a residue, does not
// overflow: the inner loops multiply and add, and reduce once per kFold
// terms. (The extra primes against 31-bit ones cost less than a compare per
// product.)
constexpr std::uint64_t kPrimeCeiling = std::uint64_t{1} << 28;
// Replays of one shape run this many primes at a time, once this many
// primes were used (small conversions need no more).
constexpr std::size_t kReplayBatch = 4;
constexpr int kReplayAloneFor = 6;
constexpr std::size_t kFold = 255;

void fold(std::uint64_t* a, std::size_t count, const Modulus& mod) {
  for (std::size_t k = 0; k < count; ++k) a[k] = mod(a[k]);
}

// a[k] += b·x[k] for residues b, x[k] < 2^32: the multiply-add of every
// inner loop of the walk. The products are 32 × 32 → 64 bits, which the
// vector units do four (AVX2) or two (SSE2) at a time; AVX2 is chosen at run
// time, as the module is built for any x86-64.
void axpy_scalar(std::uint64_t* a, const std::uint64_t* x, std::uint64_t b, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) a[k] += b * x[k];
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void axpy_avx2(std::uint64_t* a, const std::uint64_t* x,
                                               std::uint64_t b, std::size_t n) {
  const __m256i vb = _mm256_set1_epi64x(static_cast<long long>(b));
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m256i vx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + k));
    __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k));
    va = _mm256_add_epi64(va, _mm256_mul_epu32(vx, vb));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + k), va);
  }
  axpy_scalar(a + k, x + k, b, n - k);
}

void axpy_sse2(std::uint64_t* a, const std::uint64_t* x, std::uint64_t b, std::size_t n) {
  const __m128i vb = _mm_set1_epi64x(static_cast<long long>(b));
  std::size_t k = 0;
  for (; k + 2 <= n; k += 2) {
    const __m128i vx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k));
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
    va = _mm_add_epi64(va, _mm_mul_epu32(vx, vb));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + k), va);
  }
  axpy_scalar(a + k, x + k, b, n - k);
}

using Axpy = void (*)(std::uint64_t*, const std::uint64_t*, std::uint64_t, std::size_t);
// Chosen while the module loads, before the processor model is known to be
// read, hence the explicit initialisation.
Axpy pick_axpy() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? axpy_avx2 : axpy_sse2;
}
const Axpy axpy = pick_axpy();
#else
const auto axpy = axpy_scalar;
#endif

// The tables modulo p, filled column by column on demand. A column whose
// denominator p divides, or whose normal form is not on the normal set,
// marks the prime as unusable.
class TablesMod {
 public:
  TablesMod(Tables& t, std::uint64_t p) : t_(t), p_(p), mod_(p), cols_(t.slots() * t.size()) {}

  const Modulus& modulus() const { return mod_; }
  bool failed() const { return failed_; }
  const Vec& column(std::uint64_t k, std::size_t j) {
    Vec& v = cols_[k * t_.size() + j];
    if (v.empty()) v = reduce(t_.column(k, j));
    return v;
  }

 private:
  Vec reduce(const Tables::Column* c) {
    const std::size_t d = t_.size();
    Vec out(d, 0);
    if (!c) {
      failed_ = true;
      return out;
    }
    const std::uint64_t dm = mpz_fdiv_ui(c->den.raw(), p_);
    if (dm == 0) {
      failed_ = true;
      return out;
    }
    const std::uint64_t inv = modular::inv_mod(dm, p_);
    // Each limb as two 32-bit halves times 2^(32h) mod p: products below
    // 2^60, sixteen of which fit a word.
    for (const Tables::Column::Entry& e : c->entries) {
      while (pw_.size() < 2 * std::size_t{e.count})
        pw_.push_back(pw_.empty() ? 1
                                  : mul_mod_below_2_32(pw_.back(), (std::uint64_t{1} << 32) % p_, p_));
      std::uint64_t acc = 0;
      for (std::uint32_t l = 0; l < e.count; ++l) {
        const std::uint64_t limb = c->limbs[e.at + l];
        acc += (limb & 0xffffffffu) * pw_[2 * l] + (limb >> 32) * pw_[2 * l + 1];
        if ((l & 7) == 7) acc = mod_(acc);
      }
      std::uint64_t r = mod_(acc);
      if (e.negative) r = sub_mod(0, r, p_);
      out[e.row] = mod_.mul(r, inv);
    }
    return out;
  }

  Tables& t_;
  std::uint64_t p_;
  Modulus mod_;
  std::vector<Vec> cols_;
  std::vector<std::uint64_t> pw_;  // pw_[h] = 2^(32 h) mod p
  bool failed_ = false;
};

// The walk's outcome: leading monomials in the order found, the staircase,
// and per found element the coefficients c_j of lead + Σ c_j·staircase_j.
struct ModRun {
  // One step of the walk: x_k times staircase monomial `from`, which gave a
  // new lead or a new staircase monomial. A prime of the same shape replays
  // the steps without the walk's queue and sets.
  struct Step {
    std::size_t from;
    std::uint64_t k;
    bool lead;
  };
  std::vector<Exponents> leads;
  std::vector<Exponents> staircase;
  std::vector<Vec> coefficients;
  std::vector<Step> script;
  std::size_t one_index = 0;
};

// Echelon rows with pivot 1, each also written in the accepted vectors,
// stored flat (row r and its transform at r·D) with scratch space reused by
// every insertion. Sums of products are gathered unreduced (kFold) and
// reduced once.
class Echelon {
 public:
  Echelon(std::uint64_t p, std::size_t d)
      : mod_(p), d_(d), rows_(d * d), transforms_(d * (d + 1)), acc_(d), lam_(d + 1) {}

  // Accepts v as vector number `accepted` (none), or gives its coordinates in
  // the accepted vectors. At most D vectors are ever accepted.
  std::optional<Vec> insert(const Vec& v, std::size_t accepted) {
    const std::uint64_t p = mod_.m;
    std::copy(v.begin(), v.end(), acc_.begin());
    std::fill(lam_.begin(), lam_.begin() + accepted + 1, 0);
    std::size_t pending = 0;
    for (std::size_t r = 0; r < pivots_.size(); ++r) {
      const std::uint64_t c = mod_(acc_[pivots_[r]]);
      if (!c) continue;
      if (pending == kFold) {
        fold(acc_.data(), d_, mod_);
        fold(lam_.data(), accepted + 1, mod_);
        pending = 0;
      }
      ++pending;
      axpy(acc_.data(), rows_.data() + r * d_, sub_mod(0, c, p), d_);
      axpy(lam_.data(), transforms_.data() + r * (d_ + 1), c, r + 1);
    }
    fold(acc_.data(), d_, mod_);
    fold(lam_.data(), accepted + 1, mod_);
    auto q = std::find_if(acc_.begin(), acc_.end(), [](std::uint64_t x) { return x != 0; });
    if (q == acc_.end()) return Vec(lam_.begin(), lam_.begin() + accepted);
    if (pivots_.size() == d_) internal_fault("FGLM echelon: a vector independent of D rows");
    const std::uint64_t inv = modular::inv_mod(*q, p);
    const std::size_t r = pivots_.size();
    std::uint64_t* row = rows_.data() + r * d_;
    for (std::size_t k = 0; k < d_; ++k) row[k] = mod_.mul(acc_[k], inv);
    // row = (w_new − Σ c_r·row_r)/α, with Σ c_r·row_r = Σ lam_j·w_j.
    std::uint64_t* tr = transforms_.data() + r * (d_ + 1);
    std::fill(tr, tr + d_ + 1, 0);
    for (std::size_t k = 0; k < accepted; ++k) tr[k] = mod_.mul(sub_mod(0, lam_[k], p), inv);
    tr[accepted] = inv;
    pivots_.push_back(static_cast<std::size_t>(q - acc_.begin()));
    return std::nullopt;
  }

 private:
  Modulus mod_;
  std::size_t d_;
  Vec rows_, transforms_, acc_, lam_;
  std::vector<std::size_t> pivots_;
};

// x_k · v on the normal set.
Vec times_vector(TablesMod& tables, std::uint64_t k, const Vec& base) {
  const Modulus& mod = tables.modulus();
  const std::size_t d = base.size();
  Vec sum(d, 0);
  std::size_t pending = 0;
  for (std::size_t j = 0; j < d; ++j) {
    if (!base[j]) continue;
    if (pending == kFold) {
      fold(sum.data(), d, mod);
      pending = 0;
    }
    ++pending;
    axpy(sum.data(), tables.column(k, j).data(), base[j], d);
  }
  fold(sum.data(), d, mod);
  return sum;
}

std::optional<ModRun> walk_mod(Tables& q, std::span<const Exponents> normal, std::uint64_t n,
                               std::uint64_t p) {
  TablesMod times(q, p);
  const std::size_t d = normal.size();
  Echelon ech(p, d);
  ModRun run;
  std::vector<Vec> stair_vectors;
  auto cmp = [](const Exponents& a, const Exponents& b) {
    return monomial_order::compare(MonomialOrder::Lex, a, b) > 0;
  };
  std::priority_queue<Exponents, std::vector<Exponents>, decltype(cmp)> queue(cmp);
  std::set<Exponents> visited;
  std::map<Exponents, std::pair<std::size_t, std::uint64_t>> parent;
  auto push_neighbours = [&](std::size_t at) {
    for (std::uint64_t k = 0; k < n; ++k) {
      Exponents next = run.staircase[at];
      next[k] = groebner::add_exponent(next[k], 1);
      if (divides_any(next, run.leads) || !visited.insert(next).second) continue;
      parent.emplace(next, std::pair{at, k});
      queue.push(std::move(next));
    }
  };
  const Exponents one(n, 0);
  visited.insert(one);
  const auto one_at = std::find(normal.begin(), normal.end(), one);
  if (one_at == normal.end()) return std::nullopt;
  run.one_index = static_cast<std::size_t>(one_at - normal.begin());
  Vec unit(d, 0);
  unit[run.one_index] = 1;
  if (ech.insert(unit, 0)) return std::nullopt;
  run.staircase.push_back(one);
  stair_vectors.push_back(std::move(unit));
  push_neighbours(0);
  const std::uint64_t limit = d * (n + 2) + 200;
  std::uint64_t pops = 0;
  while (!queue.empty()) {
    budget::poll();
    Exponents m = queue.top();
    queue.pop();
    if (++pops > limit) return std::nullopt;
    if (divides_any(m, run.leads)) continue;
    const auto [from, k] = parent.at(m);
    Vec v = times_vector(times, k, stair_vectors[from]);
    if (times.failed()) return std::nullopt;
    auto lambda = ech.insert(v, run.staircase.size());
    run.script.push_back({from, k, lambda.has_value()});
    if (!lambda) {
      run.staircase.push_back(std::move(m));
      stair_vectors.push_back(std::move(v));
      push_neighbours(run.staircase.size() - 1);
      continue;
    }
    for (auto& x : *lambda) x = modular::sub_mod(0, x, p);
    run.leads.push_back(std::move(m));
    run.coefficients.push_back(std::move(*lambda));
  }
  if (run.staircase.size() != d) return std::nullopt;
  return run;
}

// The walk of `shape` replayed modulo p; none when p does not follow it.
// Only the coefficients are filled in: the rest is the shape's.
std::optional<ModRun> replay_mod(Tables& q, const ModRun& shape, std::size_t d, std::uint64_t p) {
  TablesMod times(q, p);
  Echelon ech(p, d);
  ModRun run;
  std::vector<Vec> stair_vectors;
  Vec unit(d, 0);
  unit[shape.one_index] = 1;
  if (ech.insert(unit, 0)) return std::nullopt;
  stair_vectors.push_back(std::move(unit));
  for (const ModRun::Step& step : shape.script) {
    Vec v = times_vector(times, step.k, stair_vectors[step.from]);
    if (times.failed()) return std::nullopt;
    auto lambda = ech.insert(v, stair_vectors.size());
    if (lambda.has_value() != step.lead) return std::nullopt;
    if (!lambda) {
      stair_vectors.push_back(std::move(v));
      continue;
    }
    for (auto& x : *lambda) x = modular::sub_mod(0, x, p);
    run.coefficients.push_back(std::move(*lambda));
  }
  return run;
}

bool same_shape(const ModRun& a, const ModRun& b) {
  return a.leads == b.leads && a.staircase == b.staircase;
}

// A fraction num/den (den > 0), not necessarily in lowest terms: the
// coefficients of one element mostly share a denominator, and reducing each
// costs a gcd that only the final candidate pays.
struct Fraction {
  BigInt num, den;
};

// Residues of every coefficient modulo the product of the primes so far,
// and the fraction each one has reconstructed to while later primes agree:
// a coefficient is reconstructed about once, not at every attempt.
struct Lift {
  ModRun shape;
  std::vector<std::vector<BigInt>> residues;
  std::vector<std::vector<std::optional<Fraction>>> known;
  std::vector<BigInt> dens;  // per element, a multiple of its known denominators
  BigInt modulus;
};

Lift start_lift(ModRun run, std::uint64_t p) {
  Lift l;
  for (const Vec& row : run.coefficients) {
    std::vector<BigInt> r;
    for (std::uint64_t c : row) r.emplace_back(static_cast<unsigned long>(c));
    l.residues.push_back(std::move(r));
    l.known.emplace_back(row.size());
    l.dens.emplace_back(1);
  }
  l.modulus = BigInt(static_cast<unsigned long>(p));
  l.shape = std::move(run);
  return l;
}

// Adds the residues of prime p. The residue of a known coefficient is left
// as it was when it became known: every prime since agreed with its fraction,
// so should p contradict it, the fraction itself is its residue modulo the
// primes before p. False when that fraction cannot be inverted there (the
// caller starts a new lift).
bool combine(Lift& l, const ModRun& run, std::uint64_t p) {
  const std::uint64_t m_inv = modular::crt_inverse(l.modulus, p);
  BigInt t;
  for (std::size_t i = 0; i < l.residues.size(); ++i)
    for (std::size_t j = 0; j < l.residues[i].size(); ++j) {
      const std::uint64_t want = run.coefficients[i][j];
      std::optional<Fraction>& f = l.known[i][j];
      BigInt& a = l.residues[i][j];
      if (f) {
        if (modular::agrees_mod(f->num, f->den, want, p)) continue;
        if (!mpz_invert(t.raw(), f->den.raw(), l.modulus.raw())) return false;
        mpz_mul(a.raw(), f->num.raw(), t.raw());
        mpz_mod(a.raw(), a.raw(), l.modulus.raw());
        f.reset();
      }
      modular::crt_step(a, l.modulus, want, p, m_inv);
    }
  mpz_mul_ui(l.modulus.raw(), l.modulus.raw(), p);
  return true;
}

// Most residues modulo m reconstruct to some fraction within the balanced
// bound, so a reconstruction is only taken when it is far inside it:
// |n|·d·2^kMargin < m. A residue with no small fraction behind it then fails
// at once instead of passing until the next prime, which costs the true
// coefficients about two primes more.
constexpr std::size_t kMargin = 48;

bool well_inside(const BigInt& num, const BigInt& den, const BigInt& m) {
  return mpz_sizeinbase(num.raw(), 2) + mpz_sizeinbase(den.raw(), 2) + kMargin <=
         mpz_sizeinbase(m.raw(), 2);
}

std::optional<BigRat> reconstruct_one(const BigInt& a, const BigInt& m) {
  auto q = groebner::packed::rational_reconstruct(a, m);
  if (q && !well_inside(q->num(), q->den(), m)) q.reset();
  return q;
}

// Whether the coefficient that failed last reconstructs now: while the
// modulus is too small, this one reconstruction is all a prime costs. Once
// known (its residue no longer kept), it has nothing to wait for.
bool hard_one_ready(const Lift& l, std::pair<std::size_t, std::size_t> hard) {
  if (hard.first >= l.residues.size() || hard.second >= l.residues[hard.first].size() ||
      l.known[hard.first][hard.second])
    return true;
  const BigInt& a = l.residues[hard.first][hard.second];
  return a.is_zero() || reconstruct_one(a, l.modulus).has_value();
}

// The fractions n/d with |n|·d well inside the modulus behind the residues
// not yet known; all of them once each is known. A coefficient is first
// tried over the element's denominator L so far: t = L·a mod m (symmetric)
// within the bound gives t/L for the price of one product.
std::optional<std::vector<GbPoly>> reconstruct(Lift& l, std::uint64_t n,
                                               std::pair<std::size_t, std::size_t>& hard) {
  BigInt half, t;
  mpz_fdiv_q_2exp(half.raw(), l.modulus.raw(), 1);
  for (std::size_t i = 0; i < l.residues.size(); ++i) {
    budget::poll();
    BigInt& den = l.dens[i];
    for (std::size_t j = 0; j < l.residues[i].size(); ++j) {
      if (l.known[i][j]) continue;
      const BigInt& a = l.residues[i][j];
      if (a.is_zero()) {
        l.known[i][j] = Fraction{BigInt(), BigInt(1)};
        continue;
      }
      if (mpz_cmp_ui(den.raw(), 1) > 0) {
        mpz_mul(t.raw(), a.raw(), den.raw());
        mpz_mod(t.raw(), t.raw(), l.modulus.raw());
        if (mpz_cmp(t.raw(), half.raw()) > 0) mpz_sub(t.raw(), t.raw(), l.modulus.raw());
        if (well_inside(t, den, l.modulus)) {
          l.known[i][j] = Fraction{t, den};
          continue;
        }
      }
      auto q = reconstruct_one(a, l.modulus);
      if (!q) {
        hard = {i, j};
        return std::nullopt;
      }
      if (!mpz_divisible_p(den.raw(), mpq_denref(q->raw())))
        number_theory::lcm_assign_den(den, *q);
      l.known[i][j] = Fraction{q->num(), q->den()};
    }
  }
  std::vector<GbPoly> out;
  for (std::size_t i = 0; i < l.residues.size(); ++i) {
    GbPoly g = GbPoly::from_term(l.shape.leads[i], BigRat(BigInt(1)));
    for (std::size_t j = 0; j < l.known[i].size(); ++j)
      if (!l.known[i][j]->num.is_zero())
        g.terms.emplace(l.shape.staircase[j], BigRat(l.known[i][j]->num, l.known[i][j]->den));
    g.n_vars = n;
    out.push_back(std::move(g));
  }
  return out;
}

// The number of monomials no lead divides, counted in the box of the pure
// powers among the leads; none past kMaxBox or without a pure power per slot.
std::optional<std::uint64_t> staircase_count(const std::vector<Exponents>& leads, std::uint64_t n) {
  Exponents box(n, 0);
  for (const Exponents& l : leads) {
    std::uint64_t used = 0, slot = 0;
    for (std::uint64_t i = 0; i < n; ++i)
      if (l[i]) {
        ++used;
        slot = i;
      }
    if (used == 1 && (box[slot] == 0 || l[slot] < box[slot])) box[slot] = l[slot];
  }
  std::uint64_t size = 1;
  for (std::uint32_t b : box) {
    if (b == 0) return std::nullopt;
    size *= b;
    if (size > kMaxBox) return std::nullopt;
  }
  std::uint64_t count = 0;
  Exponents m(n, 0);
  for (std::uint64_t step = 0; step < size; ++step) {
    if (!divides_any(m, leads)) ++count;
    for (std::uint64_t i = 0; i < n; ++i) {
      if (++m[i] < box[i]) break;
      m[i] = 0;
    }
  }
  return count;
}

// An exact normal form on the normal set: integers over one denominator,
// kept without common content so that no entry outgrows the form itself.
struct ExactForm {
  std::vector<BigInt> num;
  BigInt den{1};
};

// NF(x_k·s) from NF(s): Σ_j NF(s)_j · column (k, j); none when a column
// leaves the normal set.
std::optional<ExactForm> times_exact(Tables& t, std::uint64_t k, const ExactForm& base) {
  const std::size_t d = base.num.size();
  BigInt l(1), s;
  for (std::size_t j = 0; j < d; ++j) {
    if (base.num[j].is_zero()) continue;
    const Tables::Column* col = t.column(k, j);
    if (!col) return std::nullopt;
    number_theory::lcm_assign(l, col->den);
  }
  ExactForm out;
  out.num.resize(d);
  for (std::size_t j = 0; j < d; ++j) {
    if (base.num[j].is_zero()) continue;
    budget::poll();
    const Tables::Column* col = t.column(k, j);
    mpz_divexact(s.raw(), l.raw(), col->den.raw());
    mpz_mul(s.raw(), s.raw(), base.num[j].raw());
    for (const Tables::Column::Entry& e : col->entries)
      mpz_addmul(out.num[e.row].raw(), s.raw(), col->num[e.row].raw());
  }
  mpz_mul(out.den.raw(), base.den.raw(), l.raw());
  BigInt g = out.den;
  for (const BigInt& x : out.num)
    if (!x.is_zero()) mpz_gcd(g.raw(), g.raw(), x.raw());
  if (mpz_cmp_ui(g.raw(), 1) != 0) {
    for (BigInt& x : out.num)
      if (!x.is_zero()) mpz_divexact(x.raw(), x.raw(), g.raw());
    mpz_divexact(out.den.raw(), out.den.raw(), g.raw());
  }
  return out;
}

// lead + Σ_j c_j·staircase_j lies in I: its normal form, Σ over the exact
// forms, is zero.
bool vanishes(const GbPoly& g, const Exponents& lead, const ExactForm& lead_form,
              const std::vector<Exponents>& staircase, const std::vector<ExactForm>& forms) {
  std::vector<std::pair<const BigRat*, const ExactForm*>> terms;
  for (const auto& [e, c] : g.terms) {
    if (e == lead) {
      terms.emplace_back(&c, &lead_form);
      continue;
    }
    auto at = std::find(staircase.begin(), staircase.end(), e);
    if (at == staircase.end()) return false;
    terms.emplace_back(&c, &forms[static_cast<std::size_t>(at - staircase.begin())]);
  }
  BigInt l(1), t;
  for (const auto& [c, f] : terms) {
    mpz_mul(t.raw(), mpq_denref(c->raw()), f->den.raw());
    number_theory::lcm_assign(l, t);
  }
  std::vector<BigInt> sum(lead_form.num.size());
  BigInt scale;
  for (const auto& [c, f] : terms) {
    budget::poll();
    mpz_mul(t.raw(), mpq_denref(c->raw()), f->den.raw());
    mpz_divexact(scale.raw(), l.raw(), t.raw());
    mpz_mul(scale.raw(), scale.raw(), mpq_numref(c->raw()));
    for (std::size_t i = 0; i < sum.size(); ++i)
      if (!f->num[i].is_zero()) mpz_addmul(sum[i].raw(), scale.raw(), f->num[i].raw());
  }
  return std::all_of(sum.begin(), sum.end(), [](const BigInt& x) { return x.is_zero(); });
}

// (C) ⊆ I, and C's staircase has dim Q[x]/I monomials: then (C) = I and C is
// its reduced lex basis (its tails lie on the staircase). The exact normal
// forms follow the walk's own steps, so they read the columns it read.
bool proven(const std::vector<GbPoly>& c, const ModRun& shape, Tables& q, std::uint64_t n) {
  auto count = staircase_count(shape.leads, n);
  if (!count || *count != q.size()) return false;
  std::vector<ExactForm> stair;
  std::vector<ExactForm> leads;
  ExactForm unit;
  unit.num.resize(q.size());
  unit.num[shape.one_index] = BigInt(1);
  stair.push_back(std::move(unit));
  for (const ModRun::Step& step : shape.script) {
    const std::size_t made = step.lead ? leads.size() : stair.size();
    const Exponents& m = step.lead ? shape.leads.at(made) : shape.staircase.at(made);
    Exponents want = shape.staircase.at(step.from);
    want[step.k] = groebner::add_exponent(want[step.k], 1);
    if (want != m) return false;
    auto f = times_exact(q, step.k, stair[step.from]);
    if (!f) return false;
    (step.lead ? leads : stair).push_back(std::move(*f));
  }
  if (leads.size() != c.size()) return false;
  for (std::size_t i = 0; i < c.size(); ++i)
    if (!vanishes(c[i], shape.leads[i], leads[i], shape.staircase, stair)) return false;
  return true;
}

}  // namespace

std::optional<std::vector<GbPoly>> convert_modular(std::span<const GbPoly> basis,
                                                   std::span<const Exponents> normal,
                                                   std::uint64_t n) {
  if (normal.empty() || normal.size() > kMaxNormalSet) return std::nullopt;
  auto q = std::make_unique<Tables>(basis, normal, n);
  std::optional<Lift> lift;
  std::optional<std::vector<GbPoly>> candidate;
  std::pair<std::size_t, std::size_t> hard{0, 0};
  std::size_t primes_in_lift = 0;
  std::uint64_t p = kPrimeCeiling;
  // Once a shape is known (and kReplayAloneFor primes were used), the
  // replays of the next kReplayBatch primes run at once on the pool; they
  // are taken one by one in prime order as below, so the primes used and
  // their order do not depend on the batching. A batch made for another
  // lift is dropped, and its primes not taken yet come again.
  std::vector<std::uint64_t> batch_primes;
  std::vector<std::optional<ModRun>> batch_runs;
  std::size_t batch_at = 0;
  std::uint64_t lift_serial = 0, batch_serial = 0;  // a new serial per lift started
  for (int used = 0; used < kMaxPrimes; ++used) {
    budget::poll();
    std::optional<ModRun> run;
    if (lift && (batch_at >= batch_primes.size() || batch_serial != lift_serial)) {
      if (batch_at < batch_primes.size()) p = batch_primes[batch_at] + 1;
      batch_primes.clear();
      const std::size_t size = used < kReplayAloneFor ? 1 : kReplayBatch;
      for (std::size_t i = 0; i < size; ++i) {
        p = groebner::packed::prime_below(p);
        batch_primes.push_back(p);
      }
      batch_runs.assign(size, std::nullopt);
      const ModRun& shape = lift->shape;
      if (size == 1) {
        batch_runs[0] = replay_mod(*q, shape, normal.size(), batch_primes[0]);
      } else {
        tbb::this_task_arena::isolate([&] {
          tbb::parallel_for(std::size_t{0}, size, [&](std::size_t i) {
            batch_runs[i] = replay_mod(*q, shape, normal.size(), batch_primes[i]);
          });
        });
      }
      batch_at = 0;
      batch_serial = lift_serial;
    }
    if (lift) {
      p = batch_primes[batch_at];
      run = std::move(batch_runs[batch_at]);
      ++batch_at;
    } else {
      if (batch_at < batch_primes.size()) p = batch_primes[batch_at] + 1;
      batch_primes.clear();
      batch_at = 0;
      p = groebner::packed::prime_below(p);
    }
    const bool replayed = run.has_value();
    if (!run) run = walk_mod(*q, normal, n, p);
    if (q->broken()) return std::nullopt;
    if (!run) continue;
    const bool same = replayed || (lift && same_shape(lift->shape, *run));
    if (candidate) {
      // A fresh prime that reproduces the lift confirms it, before the proof.
      bool agrees = same;
      for (std::size_t i = 0; agrees && i < candidate->size(); ++i)
        for (std::size_t j = 0; agrees && j < run->coefficients[i].size(); ++j) {
          auto it = (*candidate)[i].terms.find(lift->shape.staircase[j]);
          agrees = it == (*candidate)[i].terms.end()
                       ? run->coefficients[i][j] == 0
                       : modular::agrees_mod(it->second, run->coefficients[i][j], p);
        }
      if (agrees) {
        if (proven(*candidate, lift->shape, *q, n)) return candidate;
        return std::nullopt;
      }
      candidate.reset();
    }
    if (same && !combine(*lift, *run, p)) {
      lift.reset();
      ++lift_serial;
      continue;
    }
    if (!same) {
      lift = start_lift(std::move(*run), p);
      ++lift_serial;
      primes_in_lift = 0;
    }
    // The coefficient that failed last is retried at every second prime: a
    // retry costs about a third of a prime, so half the retries are worth
    // more than the half prime lost on average.
    if (++primes_in_lift % 2 == 0 || !same)
      if (hard_one_ready(*lift, hard)) candidate = reconstruct(*lift, n, hard);
  }
  return std::nullopt;
}

}  // namespace vortanix::fglm
