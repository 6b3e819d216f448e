#include "core/flint/integer_factor.hpp"

#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above. fmpz_factor.h
// does not include the fmpz.h it needs.
#include "core/flint/raw.hpp"
#include <flint/fmpz_factor.h>
#include <flint/qsieve.h>
#include <flint/ulong_extras.h>

namespace vortanix::flint {
namespace {

class Factors {
 public:
  Factors() { fmpz_factor_init(f_); }
  ~Factors() { fmpz_factor_clear(f_); }
  Factors(const Factors&) = delete;
  Factors& operator=(const Factors&) = delete;
  fmpz_factor_struct* get() { return f_; }

  std::vector<FlintPrimePower> take() {
    std::vector<FlintPrimePower> out(static_cast<std::size_t>(f_->num));
    for (slong i = 0; i < f_->num; ++i) {
      fmpz_swap(raw(out[static_cast<std::size_t>(i)].prime), f_->p + i);
      out[static_cast<std::size_t>(i)].exponent = static_cast<std::uint64_t>(f_->exp[i]);
    }
    return out;
  }

 private:
  fmpz_factor_t f_;
};

void check_positive(const FlintInteger& n, const char* what) {
  if (n.sign() <= 0) internal_fault(std::string(what) + ": argument out of range");
}

}  // namespace

std::vector<FlintPrimePower> factor_integer(const FlintInteger& n) {
  check_positive(n, "factor_integer");
  install_abort_handler();
  Factors f;
  fmpz_factor(f.get(), raw(n));
  return f.take();
}

std::vector<FlintPrimePower> quadratic_sieve(const FlintInteger& n) {
  if (fmpz_cmp_ui(raw(n), 2) < 0) internal_fault("quadratic_sieve: argument out of range");
  install_abort_handler();
  Factors f;
  qsieve_factor(f.get(), raw(n));
  return f.take();
}

int perfect_power(FlintInteger& root, const FlintInteger& n) {
  return fmpz_is_perfect_power(raw(root), raw(n));
}

struct FlintRandom::State {
  flint_rand_t s;
};
FlintRandom::FlintRandom() : state_(std::make_unique<State>()) { flint_randinit(state_->s); }
FlintRandom::~FlintRandom() { flint_randclear(state_->s); }

bool ecm_factor(FlintInteger& f, std::uint64_t curves, std::uint64_t b1, std::uint64_t b2,
                FlintRandom& rng, const FlintInteger& n) {
  check_positive(n, "ecm_factor");
  install_abort_handler();
  return fmpz_factor_ecm(raw(f), curves, b1, b2, rng.state().s, raw(n)) != 0;
}

struct WordPrimes::State {
  n_primes_t it;
};
WordPrimes::WordPrimes() : state_(std::make_unique<State>()) { n_primes_init(state_->it); }
WordPrimes::~WordPrimes() { n_primes_clear(state_->it); }
std::uint64_t WordPrimes::next() { return n_primes_next(state_->it); }

}  // namespace vortanix::flint
