#include "core/modular/factor_integer.hpp"

// fmpz_factor.h does not include the fmpz.h it needs.
#include <fcntl.h>
#include <flint/fmpz.h>
#include <flint/fmpz_factor.h>
#include <flint/qsieve.h>
#include <flint/ulong_extras.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/flint/raw.hpp"
#include "core/kernel/fault.hpp"
#include "core/modular/probable_prime.hpp"

namespace vortanix::number_theory {
namespace {

using flint::raw;

// Primes below this divide out by trial, one residue each.
constexpr ulong kTrialBound = 1u << 16;
constexpr ulong kTrialPollEvery = 1024;
// Up to this many bits FLINT's own factorisation finishes in well under a
// tenth of a second, so it runs as one stage.
constexpr ulong kDirectBits = 128;
// ECM curves per call: each call sets up its prime tables afresh.
constexpr mp_limb_t kCurvesPerCall = 4;

struct EcmLevel {
  std::size_t min_digits;  // of the cofactor
  mp_limb_t b1, b2, curves;
  mp_limb_t per_call;  // curves per call: the budget is polled between calls
};
// Factors of about 15, 20 and 25 digits; above them the sieve is cheaper. A
// level runs only on cofactors whose sieve takes at least four times as long
// as the level's curves, so a number without small factors loses at most a
// fifth of its time here. Measured with FLINT 2.9 at sixty digits, in units
// of the sieve's time there: the first level 0.07, the second 1.7, the
// third about 26; the sieve gains a factor of ten every ten digits. A curve
// of the last level takes about a tenth of a second on a hundred digits, so
// its calls take one curve each.
constexpr EcmLevel kEcmLevels[] = {{55, 2000, 147396, 24, kCurvesPerCall},
                                   {70, 11000, 1873422, 88, kCurvesPerCall},
                                   {85, 50000, 12746592, 300, 1}};

BudgetDuration seconds(double s) {
  if (!(s < 1e9)) s = 1e9;
  return BudgetDuration::from_nanos(static_cast<std::uint64_t>(s * 1e9));
}

std::size_t digits(const fmpz* n) {
  return static_cast<std::size_t>(static_cast<double>(fmpz_bits(n)) * 0.30103) + 1;
}

// Measured on these machines, rounded down: the sieve gains a factor of ten
// every ten digits from 0.3 s at fifty; a primality proof grows with the
// cube of the size from 0.6 s at two hundred digits.
BudgetDuration sieve_time(std::size_t d) {
  return d < 40 ? BudgetDuration{} : seconds(0.3 * std::pow(10.0, (double(d) - 50.0) / 10.0));
}
BudgetDuration proof_time(std::size_t d) {
  return d < 100 ? BudgetDuration{} : seconds(0.6 * std::pow(double(d) / 200.0, 3.0));
}

// FLINT 2.9's quadratic sieve (qsieve_factor, and fmpz_factor above one
// word) is not safe on two threads at once: two sieves on threads running
// without the interpreter lock corrupt the heap. It also keeps its relations
// in a file in the working directory. One sieve runs at a time; a waiter
// polls its budget.
std::timed_mutex g_sieve;

class SieveLock {
 public:
  SieveLock() {
    while (!g_sieve.try_lock_for(std::chrono::milliseconds(10))) budget::poll();
  }
  ~SieveLock() { g_sieve.unlock(); }
  SieveLock(const SieveLock&) = delete;
  SieveLock& operator=(const SieveLock&) = delete;
};

// Whether the sieve can keep that file: in a read-only or removed working
// directory it writes through a null FILE and crashes. Asked holding the
// sieve lock, so no sieve of this process has the file open.
bool sieve_file_writable() {
  constexpr const char* kName = "siqs.dat";
  int fd = ::open(kName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(kName);
    return true;
  }
  if (errno != EEXIST) return false;
  fd = ::open(kName, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

struct Rand {
  flint_rand_t s;
  Rand() { flint_randinit(s); }
  ~Rand() { flint_randclear(s); }
  Rand(const Rand&) = delete;
  Rand& operator=(const Rand&) = delete;
};

struct Factors {
  fmpz_factor_t f;
  Factors() { fmpz_factor_init(f); }
  ~Factors() { fmpz_factor_clear(f); }
  Factors(const Factors&) = delete;
  Factors& operator=(const Factors&) = delete;
};

// A prime iterator cleared on every exit, a budget stop's included.
struct Primes {
  n_primes_t it;
  Primes() { n_primes_init(it); }
  ~Primes() { n_primes_clear(it); }
  Primes(const Primes&) = delete;
  Primes& operator=(const Primes&) = delete;
  ulong next() { return n_primes_next(it); }
};

struct Piece {
  FlintInteger n;
  std::uint64_t mult;
};

class Splitter {
 public:
  void add_prime(const fmpz* p, std::uint64_t e) {
    FlintInteger v;
    fmpz_set(raw(v), p);
    out_.push_back({flint::integer_to_big_int(v), e});
  }
  void push(const fmpz* n, std::uint64_t mult) {
    if (fmpz_is_one(n)) return;
    Piece w{FlintInteger{}, mult};
    fmpz_set(raw(w.n), n);
    work_.push_back(std::move(w));
  }

  // Divides the primes below kTrialBound out of n.
  void trial(FlintInteger& n) {
    Primes primes;
    std::uint64_t count = 0;
    for (ulong p = primes.next(); p < kTrialBound && !fmpz_is_one(raw(n)); p = primes.next()) {
      if (++count % kTrialPollEvery == 0) budget::poll();
      if (fmpz_fdiv_ui(raw(n), p) != 0) continue;
      // The whole power at once: one division per unit of the exponent is
      // quadratic in the size of n for 3^400000.
      FlintInteger q;
      fmpz_set_ui(raw(q), p);
      const auto e = static_cast<std::uint64_t>(fmpz_remove(raw(n), raw(n), raw(q)));
      add_prime(raw(q), e);
    }
  }

  void run() {
    while (!work_.empty()) {
      Piece w = std::move(work_.back());
      work_.pop_back();
      budget::poll();
      split(raw(w.n), w.mult);
    }
  }

  std::vector<PrimeFactor> take() {
    std::sort(out_.begin(), out_.end(),
              [](const PrimeFactor& a, const PrimeFactor& b) { return a.prime < b.prime; });
    std::vector<PrimeFactor> merged;
    for (PrimeFactor& f : out_) {
      if (!merged.empty() && merged.back().prime == f.prime)
        merged.back().exponent += f.exponent;
      else
        merged.push_back(std::move(f));
    }
    return merged;
  }

 private:
  void split(const fmpz* n, std::uint64_t mult) {
    if (fmpz_bits(n) <= kDirectBits && direct(n, mult)) return;
    if (fmpz_is_probabprime(n)) {
      budget::poll_time(proof_time(digits(n)));
      if (fmpz_is_prime(n)) return add_prime(n, mult);
    }
    FlintInteger root;
    if (const int e = fmpz_is_perfect_power(raw(root), n); e > 1)
      return push(raw(root), mult * static_cast<std::uint64_t>(e));
    if (ecm(n, mult)) return;
    budget::poll_time(sieve_time(digits(n)));
    Factors fac;
    {
      const SieveLock one_sieve;
      if (!sieve_file_writable()) return ecm_without_bound(n, mult);
      qsieve_factor(fac.f, n);
    }
    // The sieve's factors need not be prime or distinct; they go round again.
    if (fac.f->num == 1 && fac.f->exp[0] == 1 && fmpz_equal(fac.f->p, n))
      internal_fault("factorint: the quadratic sieve found no factor");
    for (slong i = 0; i < fac.f->num; ++i)
      push(fac.f->p + i, mult * static_cast<std::uint64_t>(fac.f->exp[i]));
  }

  // False, having done nothing, when n passes one word and the sieve that
  // fmpz_factor may run cannot keep its file.
  bool direct(const fmpz* n, std::uint64_t mult) {
    Factors fac;
    {
      const SieveLock one_sieve;
      if (fmpz_bits(n) > FLINT_BITS && !sieve_file_writable()) return false;
      fmpz_factor(fac.f, n);
    }
    for (slong i = 0; i < fac.f->num; ++i)
      add_prime(fac.f->p + i, mult * static_cast<std::uint64_t>(fac.f->exp[i]));
    return true;
  }

  bool ecm(const fmpz* n, std::uint64_t mult) {
    const std::size_t d = digits(n);
    FlintInteger f, rest;
    for (const EcmLevel& level : kEcmLevels) {
      if (d < level.min_digits) continue;
      for (mp_limb_t done = 0; done < level.curves; done += level.per_call) {
        budget::poll();
        if (fmpz_factor_ecm(raw(f), level.per_call, level.b1, level.b2, rng_.s, n) == 0) continue;
        if (fmpz_is_one(raw(f)) || fmpz_equal(raw(f), n)) continue;
        fmpz_divexact(raw(rest), n, raw(f));
        push(raw(f), mult);
        push(raw(rest), mult);
        return true;
      }
    }
    return false;
  }

  // ECM with ever larger bounds until it splits n (composite, no perfect
  // power, no factor below kTrialBound): the slower way on where the sieve
  // cannot run.
  void ecm_without_bound(const fmpz* n, std::uint64_t mult) {
    FlintInteger f, rest;
    for (mp_limb_t b1 = 2000;; b1 = std::min<mp_limb_t>(2 * b1, mp_limb_t{1} << 32)) {
      for (int i = 0; i < 8; ++i) {
        budget::poll();
        if (fmpz_factor_ecm(raw(f), kCurvesPerCall, b1, 100 * b1, rng_.s, n) == 0) continue;
        if (fmpz_is_one(raw(f)) || fmpz_equal(raw(f), n)) continue;
        fmpz_divexact(raw(rest), n, raw(f));
        push(raw(f), mult);
        push(raw(rest), mult);
        return;
      }
    }
  }

  std::vector<Piece> work_;
  std::vector<PrimeFactor> out_;
  Rand rng_;
};

}  // namespace

std::vector<PrimeFactor> factor_staged(const BigInt& n) {
  flint::install_abort_handler();
  FlintInteger m = flint::integer_from_big_int(n);
  fmpz_abs(raw(m), raw(m));
  Splitter s;
  s.trial(m);
  s.push(raw(m), 1);
  s.run();
  return s.take();
}

namespace {

// From this size on one probable-prime test takes tens of milliseconds: the
// candidates are sieved deeper, in windows, and tested by the polled test in
// place of FLINT's single call.
constexpr ulong kPolledTestBits = 4096;
// Odd candidates per window: a few average prime gaps at that size.
constexpr std::size_t kWindow = 1u << 13;

// The sieve bound for candidates of `bits` bits: one residue per prime costs
// about as much as a probable-prime test when the primes run to it, and the
// tests saved pay for it (a deeper sieve removes a share of the candidates
// that falls like 1/log of the bound).
ulong sieve_bound(ulong bits) {
  const double scale = static_cast<double>(bits) / 4096.0;
  return static_cast<ulong>(std::min(double(1u << 24), double(1u << 20) * scale * scale));
}

// The smallest probable prime (prime, when `proved`) from the odd c on.
void next_prime_sieved(FlintInteger& c, bool proved) {
  const ulong bound = sieve_bound(fmpz_bits(raw(c)));
  std::vector<ulong> primes;
  {
    Primes it;
    it.next();  // 2: the candidates are odd
    for (ulong p = it.next(); p < bound; p = it.next()) {
      if (primes.size() % 65536 == 0) budget::poll();
      primes.push_back(p);
    }
  }
  std::vector<char> composite(kWindow);
  FlintInteger cand;
  while (true) {
    // composite[i] for c + 2i: p divides it when i ≡ -r·(p + 1)/2 (mod p).
    std::fill(composite.begin(), composite.end(), 0);
    for (std::size_t j = 0; j < primes.size(); ++j) {
      if (j % 4096 == 0) budget::poll();
      const ulong p = primes[j];
      const ulong r = fmpz_fdiv_ui(raw(c), p);
      ulong i = n_mulmod2_preinv(r == 0 ? 0 : p - r, (p + 1) / 2, p, n_preinvert_limb(p));
      for (; i < kWindow; i += p) composite[i] = 1;
    }
    for (std::size_t i = 0; i < kWindow; ++i) {
      if (composite[i]) continue;
      budget::poll();
      fmpz_add_ui(raw(cand), raw(c), 2 * static_cast<ulong>(i));
      FlintInteger v;
      fmpz_set(raw(v), raw(cand));
      if (!is_probable_prime_polled(flint::integer_to_big_int(v))) continue;
      if (proved) {
        budget::poll_time(proof_time(digits(raw(cand))));
        if (!fmpz_is_prime(raw(cand))) continue;
      }
      fmpz_swap(raw(c), raw(cand));
      return;
    }
    fmpz_add_ui(raw(c), raw(c), 2 * static_cast<ulong>(kWindow));
  }
}

}  // namespace

BigInt next_prime_staged(const BigInt& n, bool proved) {
  flint::install_abort_handler();
  FlintInteger c = flint::integer_from_big_int(n);
  // Large negative n would otherwise walk up through every odd number to 2.
  if (fmpz_cmp_ui(raw(c), 2) < 0) return BigInt(2);
  if (fmpz_bits(raw(c)) <= kDirectBits) {
    fmpz_nextprime(raw(c), raw(c), proved ? 1 : 0);
    return flint::integer_to_big_int(c);
  }
  // The first odd number above n, and its residues modulo the odd primes
  // below the trial bound, stepped along with it.
  fmpz_add_ui(raw(c), raw(c), fmpz_is_even(raw(c)) ? 1 : 2);
  if (fmpz_bits(raw(c)) >= kPolledTestBits) {
    next_prime_sieved(c, proved);
    return flint::integer_to_big_int(c);
  }
  std::vector<ulong> primes, residues;
  Primes it;
  it.next();
  for (ulong p = it.next(); p < kTrialBound; p = it.next()) {
    primes.push_back(p);
    residues.push_back(fmpz_fdiv_ui(raw(c), p));
  }
  for (std::uint64_t k = 0;; ++k) {
    if (k % kTrialPollEvery == 0) budget::poll();
    const bool sieved =
        std::none_of(residues.begin(), residues.end(), [](ulong r) { return r == 0; });
    if (sieved) {
      budget::poll();
      if (fmpz_is_probabprime(raw(c))) {
        if (!proved) break;
        budget::poll_time(proof_time(digits(raw(c))));
        if (fmpz_is_prime(raw(c))) break;
      }
    }
    fmpz_add_ui(raw(c), raw(c), 2);
    for (std::size_t i = 0; i < primes.size(); ++i) {
      residues[i] += 2;
      if (residues[i] >= primes[i]) residues[i] -= primes[i];
    }
  }
  return flint::integer_to_big_int(c);
}

}  // namespace vortanix::number_theory
