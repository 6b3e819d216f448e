#include "core/modular/factor_integer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/flint/integer_factor.hpp"
#include "core/flint/integer_ops.hpp"
#include "core/flint/thread.hpp"
#include "core/kernel/fault.hpp"
#include "core/modular/probable_prime.hpp"
#include "core/modular/word.hpp"

namespace vortanix::number_theory {
namespace {

// Primes below this divide out by trial, one residue each.
constexpr std::uint64_t kTrialBound = 1u << 16;
constexpr std::uint64_t kTrialPollEvery = 1024;
// Up to this many bits FLINT's own factorisation finishes in well under a
// tenth of a second, so it runs as one stage.
constexpr std::uint64_t kDirectBits = 128;
// From kPolledPrimeTestBits on, numbers are tested by the polled test, which
// gives FLINT's answer on odd numbers without prime factors below
// kTrialBound; the next prime's candidates are also sieved deeper, in windows.
constexpr std::uint64_t kWordBits = 64;
// ECM curves per call: each call sets up its prime tables afresh.
constexpr std::uint64_t kCurvesPerCall = 4;
// ECM calls from this first-stage bound on run where a stop can leave them.
constexpr std::uint64_t kHelperEcmB1 = 10000;

struct EcmLevel {
  std::size_t min_digits;  // of the cofactor
  std::uint64_t b1, b2, curves;
  std::uint64_t per_call;  // curves per call: the budget is polled between calls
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

std::size_t digits(const FlintInteger& n) {
  return static_cast<std::size_t>(static_cast<double>(flint::bits(n)) * 0.30103) + 1;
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

// The primes below kTrialBound, ascending, made once.
const std::vector<std::uint64_t>& trial_primes() {
  static const std::vector<std::uint64_t> table = [] {
    std::vector<std::uint64_t> out;
    flint::WordPrimes it;
    for (std::uint64_t p = it.next(); p < kTrialBound; p = it.next()) out.push_back(p);
    return out;
  }();
  return table;
}

struct Piece {
  FlintInteger n;
  std::uint64_t mult;
};

class Splitter {
 public:
  void add_prime(const FlintInteger& p, std::uint64_t e) {
    out_.push_back({flint::integer_to_big_int(p), e});
  }
  void push(const FlintInteger& n, std::uint64_t mult) {
    if (flint::is_one(n)) return;
    work_.push_back(Piece{n, mult});
  }

  // Divides the primes below kTrialBound out of n ≠ 0, through GMP: one
  // library call per prime.
  void trial(BigInt& n) {
    const std::vector<std::uint64_t>& primes = trial_primes();
    for (std::size_t k = 0; k < primes.size() && n != 1; ++k) {
      if ((k + 1) % kTrialPollEvery == 0) budget::poll();
      if (mpz_fdiv_ui(n.raw(), primes[k]) != 0) continue;
      // The whole power at once: one division per unit of the exponent is
      // quadratic in the size of n for 3^400000.
      BigInt q(primes[k]);
      const auto e = static_cast<std::uint64_t>(mpz_remove(n.raw(), n.raw(), q.raw()));
      out_.push_back({std::move(q), e});
    }
  }

  void run() {
    while (!work_.empty()) {
      Piece w = std::move(work_.back());
      work_.pop_back();
      budget::poll();
      split(w.n, w.mult);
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
  void split(const FlintInteger& n, std::uint64_t mult) {
    if (flint::bits(n) <= kDirectBits && direct(n, mult)) return;
    // n is odd and has no prime factor below kTrialBound: a cofactor of the
    // number trial division left.
    const bool probable = flint::bits(n) >= kPolledPrimeTestBits
                              ? is_probable_prime_polled(flint::integer_to_big_int(n))
                              : flint::is_probable_prime(n);
    if (probable) {
      budget::poll_time(proof_time(digits(n)));
      if (flint::prime_proof(n) != flint::PrimeProof::composite) return add_prime(n, mult);
    }
    FlintInteger root;
    if (const int e = flint::perfect_power(root, n); e > 1)
      return push(root, mult * static_cast<std::uint64_t>(e));
    if (ecm(n, mult)) return;
    budget::poll_time(sieve_time(digits(n)));
    std::vector<flint::FlintPrimePower> fac;
    {
      const SieveLock one_sieve;
      if (!sieve_file_writable()) return ecm_without_bound(n, mult);
      fac = flint::quadratic_sieve(n);
    }
    // The sieve's factors need not be prime or distinct; they go round again.
    if (fac.size() == 1 && fac[0].exponent == 1 && fac[0].prime == n)
      internal_fault("factorint: the quadratic sieve found no factor");
    for (const flint::FlintPrimePower& f : fac) push(f.prime, mult * f.exponent);
  }

  // False, having done nothing, when n passes one word and the sieve that
  // fmpz_factor may run cannot keep its file.
  bool direct(const FlintInteger& n, std::uint64_t mult) {
    std::vector<flint::FlintPrimePower> fac;
    {
      const SieveLock one_sieve;
      if (flint::bits(n) > kWordBits && !sieve_file_writable()) return false;
      fac = flint::factor_integer(n);
    }
    for (const flint::FlintPrimePower& f : fac) add_prime(f.prime, mult * f.exponent);
    return true;
  }

  // Pushes the two cofactors when f splits n properly.
  bool split_by(const FlintInteger& f, const FlintInteger& n, std::uint64_t mult) {
    if (flint::is_one(f) || f == n) return false;
    FlintInteger rest;
    flint::divexact(rest, n, f);
    push(f, mult);
    push(rest, mult);
    return true;
  }

  bool ecm(const FlintInteger& n, std::uint64_t mult) {
    const std::size_t d = digits(n);
    FlintInteger f;
    for (const EcmLevel& level : kEcmLevels) {
      if (d < level.min_digits) continue;
      for (std::uint64_t done = 0; done < level.curves; done += level.per_call) {
        budget::poll();
        if (!ecm_call(f, level.per_call, level.b1, level.b2, n)) continue;
        if (split_by(f, n, mult)) return true;
      }
    }
    return false;
  }

  // ECM with ever larger bounds until it splits n (composite, no perfect
  // power, no factor below kTrialBound): the slower way on where the sieve
  // cannot run.
  void ecm_without_bound(const FlintInteger& n, std::uint64_t mult) {
    FlintInteger f;
    for (std::uint64_t b1 = 2000;; b1 = std::min<std::uint64_t>(2 * b1, std::uint64_t{1} << 32)) {
      for (int i = 0; i < 8; ++i) {
        budget::poll();
        if (!ecm_call(f, kCurvesPerCall, b1, 100 * b1, n)) continue;
        if (split_by(f, n, mult)) return;
      }
    }
  }

  // One call of FLINT's ECM. Calls of the larger stage bounds take tenths of
  // a second on a hundred digits, so they run on a helper thread that a stop
  // leaves at once; the helper owns copies of n and its factor, and shares
  // the random state, which the caller no longer touches after a stop.
  bool ecm_call(FlintInteger& f, std::uint64_t curves, std::uint64_t b1, std::uint64_t b2,
                const FlintInteger& n) {
    if (b1 < kHelperEcmB1) return flint::ecm_factor(f, curves, b1, b2, *rng_, n);
    struct Job {
      FlintInteger n, f;
      bool found = false;
    };
    auto job = std::make_shared<Job>();
    job->n = n;
    auto rng = rng_;
    flint::run_abandonable(
        [job, rng, curves, b1, b2] { job->found = flint::ecm_factor(job->f, curves, b1, b2, *rng, job->n); },
        &budget::poll);
    if (job->found) f = job->f;
    return job->found;
  }

  std::vector<Piece> work_;
  std::vector<PrimeFactor> out_;
  std::shared_ptr<flint::FlintRandom> rng_ = std::make_shared<flint::FlintRandom>();
};

}  // namespace

std::vector<PrimeFactor> factor_staged(const BigInt& n) {
  flint::install_abort_handler();
  BigInt m = n.abs();
  Splitter s;
  s.trial(m);
  s.push(flint::integer_from_big_int(m), 1);
  s.run();
  return s.take();
}

namespace {

// Odd candidates per window: a few average prime gaps at that size.
constexpr std::size_t kWindow = 1u << 13;

// The sieve bound for candidates of `bits` bits: one residue per prime costs
// about as much as a probable-prime test when the primes run to it, and the
// tests saved pay for it (a deeper sieve removes a share of the candidates
// that falls like 1/log of the bound).
std::uint64_t sieve_bound(std::uint64_t bits) {
  const double scale = static_cast<double>(bits) / 4096.0;
  return static_cast<std::uint64_t>(std::min(double(1u << 24), double(1u << 20) * scale * scale));
}

// The smallest probable prime (prime, when `proved`) from the odd c on.
void next_prime_sieved(FlintInteger& c, bool proved) {
  const std::uint64_t bound = sieve_bound(flint::bits(c));
  std::vector<std::uint64_t> primes;
  {
    flint::WordPrimes it;
    it.next();  // 2: the candidates are odd
    for (std::uint64_t p = it.next(); p < bound; p = it.next()) {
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
      const std::uint64_t p = primes[j];
      const std::uint64_t r = flint::mod_word(c, p);
      std::uint64_t i = modular::mul_mod(r == 0 ? 0 : p - r, (p + 1) / 2, p);
      for (; i < kWindow; i += p) composite[i] = 1;
    }
    for (std::size_t i = 0; i < kWindow; ++i) {
      if (composite[i]) continue;
      budget::poll();
      cand = c;
      flint::add_word(cand, 2 * static_cast<std::uint64_t>(i));
      if (!is_probable_prime_polled(flint::integer_to_big_int(cand))) continue;
      if (proved) {
        budget::poll_time(proof_time(digits(cand)));
        if (flint::prime_proof(cand) == flint::PrimeProof::composite) continue;
      }
      std::swap(c, cand);
      return;
    }
    flint::add_word(c, 2 * static_cast<std::uint64_t>(kWindow));
  }
}

}  // namespace

BigInt next_prime_staged(const BigInt& n, bool proved) {
  flint::install_abort_handler();
  // Large negative n would otherwise walk up through every odd number to 2.
  if (n < 2) return BigInt(2);
  FlintInteger c = flint::integer_from_big_int(n);
  if (flint::bits(c) <= kDirectBits) {
    flint::next_prime(c, proved);
    return flint::integer_to_big_int(c);
  }
  // The first odd number above n, and its residues modulo the odd primes
  // below the trial bound, stepped along with it.
  flint::add_word(c, flint::is_even(c) ? 1 : 2);
  if (flint::bits(c) >= kPolledPrimeTestBits) {
    next_prime_sieved(c, proved);
    return flint::integer_to_big_int(c);
  }
  const std::vector<std::uint64_t> primes(trial_primes().begin() + 1, trial_primes().end());
  std::vector<std::uint64_t> residues;
  residues.reserve(primes.size());
  for (const std::uint64_t p : primes) residues.push_back(flint::mod_word(c, p));
  for (std::uint64_t k = 0;; ++k) {
    if (k % kTrialPollEvery == 0) budget::poll();
    const bool sieved =
        std::none_of(residues.begin(), residues.end(), [](std::uint64_t r) { return r == 0; });
    if (sieved) {
      budget::poll();
      if (flint::is_probable_prime(c)) {
        if (!proved) break;
        budget::poll_time(proof_time(digits(c)));
        if (flint::prime_proof(c) != flint::PrimeProof::composite) break;
      }
    }
    flint::add_word(c, 2);
    for (std::size_t i = 0; i < primes.size(); ++i) {
      residues[i] += 2;
      if (residues[i] >= primes[i]) residues[i] -= primes[i];
    }
  }
  return flint::integer_to_big_int(c);
}

}  // namespace vortanix::number_theory
