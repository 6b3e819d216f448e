/*
 * Answers integer questions put as decimal text: primality, factoring, Jacobi symbols, modular
 * roots, discrete logarithms, totients and the next prime. An entry point parses its arguments,
 * checks the domain where it has one, reduces values by the modulus and then calls FLINT, GMP or
 * the staged routines. Bad input comes back as an error value, whereas an exhausted budget leaves
 * as a thrown budget::Stop. Operations that need a prime modulus prove it before any arithmetic
 * relies on it. DirichletChi stands on the same functions: make factors the conductor to check it,
 * and eval is a Jacobi symbol.
 */
#include "core/modular/number_theory.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/budget/budget.hpp"
#include "core/flint/integer_ops.hpp"
#include "core/modular/discrete_log.hpp"
#include "core/modular/factor_integer.hpp"
#include "core/modular/modular.hpp"
#include "core/modular/prime_proof.hpp"

namespace vortanix {
namespace {

namespace nte = number_theory_op_error;
using Err = NumberTheoryOpError;

Err invalid_integer() { return Err(nte::InvalidInteger{"invalid decimal integer string"}); }
Err out_of_domain(const char* text) { return Err(nte::OutOfDomain{text}); }

// White_Space code points, which end trimming removes.
bool unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Bytes of the white-space code point that starts `s`, 0 when none does;
// malformed UTF-8 is never white space, so its bytes stay and are refused later.
std::size_t leading_space_len(std::string_view s) {
  // Where char is signed, bytes from 0x80 up would be negative and pass the one-byte test below,
  // hence the cast.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  if (b(0) < 0x80) return unicode_space(b(0)) ? 1 : 0;
  if ((b(0) & 0xE0) == 0xC0 && s.size() >= 2)
    return unicode_space(((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu)) ? 2 : 0;
  if ((b(0) & 0xF0) == 0xE0 && s.size() >= 3)
    return unicode_space(((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu)) ? 3 : 0;
  return 0;
}

std::size_t trailing_space_len(std::string_view s) {
  // Tries each possible length and accepts a tail only when one white-space code point fills it
  // exactly. U+3000 is E3 80 80: the tails 80 and 80 80 start with a continuation byte and give 0,
  // and the tail of three bytes gives 3.
  for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    const std::string_view tail = s.substr(s.size() - len);
    if (leading_space_len(tail) == len) return len;
  }
  return 0;
}

std::string_view trim(std::string_view s) {
  while (std::size_t n = leading_space_len(s)) s.remove_prefix(n);
  while (std::size_t n = trailing_space_len(s)) s.remove_suffix(n);
  return s;
}

// Narrower than unicode_space: parse_decimal skips these between digits, so "1 234" is 1234, while
// a no-break space is removed only at the ends and refused inside.
bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A proof of primality that stops on the budget and on cancellation (a
// budget::Stop): FLINT's one-call proof took a minute at a thousand digits
// with no stop seen. Small numbers still take FLINT's proof directly.
bool proved_prime(const BigInt& p) { return number_theory::is_prime_proved_polled(p); }

// The non-negative residue of x modulo m > 0.
BigInt floor_mod(const BigInt& x, const BigInt& m) {
  BigInt r;
  // Rounds the quotient down, so -3 modulo 10 is 7; a remainder that truncates toward zero would
  // give -3.
  mpz_fdiv_r(r.raw(), x.raw(), m.raw());
  return r;
}

// The positive-modulus checks shared by several operations.
std::expected<void, Err> check_positive(const BigInt& n) {
  if (n.sign() < 0) return std::unexpected(out_of_domain("expected a non-negative integer"));
  if (n.is_zero()) return std::unexpected(out_of_domain("expected a positive integer"));
  return {};
}

}  // namespace

namespace number_theory {

std::expected<BigInt, NtResult> parse_decimal(std::string_view text) {
  const std::string_view s = trim(text);
  std::string digits;
  bool negative = false;
  // Needed beside digits.empty(), which stays true after a sign: without it "+-5" would be read as
  // -5.
  bool signed_already = false;
  for (char c : s) {
    if (ascii_space(c)) continue;
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if ((c == '+' || c == '-') && digits.empty() && !signed_already) {
      signed_already = true;
      negative = c == '-';
    } else if (c == '_' && !digits.empty()) {
      continue;
    } else {
      return std::unexpected(invalid_integer());
    }
  }
  // Catches empty text and a lone sign, which pass the loop without an error.
  if (digits.empty()) return std::unexpected(invalid_integer());
  auto v = BigInt::parse(digits);
  if (!v) return std::unexpected(invalid_integer());
  return negative ? -*v : std::move(*v);
}

std::expected<bool, NtResult> isprime(std::string_view text) {
  auto n = parse_decimal(text);
  if (!n) return std::unexpected(n.error());
  // Zero and negatives lie outside the domain and are errors, while 1 lies inside it and is simply
  // not prime.
  if (n->sign() <= 0) return std::unexpected(out_of_domain("isprime expects a positive integer"));
  if (*n == 1) return false;
  return proved_prime(*n);
}

std::expected<IntegerFactorization, NtResult> factorint(std::string_view text) {
  auto n = parse_decimal(text);
  if (!n) return std::unexpected(n.error());
  if (n->is_zero()) return std::unexpected(out_of_domain("factorint(0) is undefined"));
  IntegerFactorization out;
  out.sign = n->sign() < 0 ? -1 : 1;
  for (PrimeFactor& f : factor_staged(*n))
    out.factors.emplace_back(f.prime.to_string(), f.exponent);
  return out;
}

std::expected<std::int32_t, NtResult> jacobi(std::string_view a_text, std::string_view n_text) {
  auto a = parse_decimal(a_text);
  if (!a) return std::unexpected(a.error());
  auto n = parse_decimal(n_text);
  if (!n) return std::unexpected(n.error());
  // Must come before floor_mod, which divides by n: a zero n has to be refused here.
  if (auto ok = check_positive(*n); !ok) return std::unexpected(ok.error());
  if (*n == 1 || !is_odd(*n))
    return std::unexpected(out_of_domain("Jacobi denominator must be odd and greater than 1"));
  // The symbol depends on a modulo n only; FLINT wants it reduced.
  return static_cast<std::int32_t>(flint::jacobi(floor_mod(*a, *n), *n));
}

std::expected<std::string, NtResult> nthroot_mod(std::string_view a_text, std::uint64_t k,
                                                 std::string_view p_text) {
  if (k == 0) return std::unexpected(Err(nte::InvalidInteger{"root degree must be ≥ 1"}));
  auto p = parse_decimal(p_text);
  if (!p) return std::unexpected(p.error());
  if (auto ok = check_positive(*p); !ok) return std::unexpected(ok.error());
  // The modulus is proved before a is parsed, so with a composite p a malformed a is reported as
  // NeedsPrime.
  if (!proved_prime(*p)) return std::unexpected(Err(nte::NeedsPrime{}));
  auto a = parse_decimal(a_text);
  if (!a) return std::unexpected(a.error());
  // Roots of a and of its residue agree; FLINT wants the residue.
  const BigInt r = floor_mod(*a, *p);
  // Square roots need their own routine: for odd p, p - 1 is even, so 2 has no inverse modulo p -
  // 1 and the method below cannot serve k = 2.
  if (k == 2) {
    auto root = flint::sqrt_mod(r, *p);
    if (!root) return std::unexpected(Err(nte::NoSolution{}));
    return flint::fmpz_to_string(*root);
  }
  // Over F_2 every x is its own k-th power.
  if (*p == 2) return r.to_string();
  // The exponents are inverted modulo p - 1. For p = 2 that order would be 1, mod_inverse would
  // return 0, and r^0 = 1 would be given as the root of 0, which is why that prime returned above.
  const BigInt order = *p - BigInt(1);
  if (BigInt::gcd(BigInt(k), order) != 1) return std::unexpected(Err(nte::RootUnsupported{}));
  auto d = mod_inverse(BigInt(k), order);
  if (!d) return std::unexpected(Err(nte::RootUnsupported{}));
  // With k·d = 1 modulo p - 1, Fermat's little theorem gives (r^d)^k = r, and the root is the only
  // one. For k = 3, p = 11 and r = 2, d is 7 and 2^7 = 128 leaves 7; indeed 7^3 = 343 leaves 2.
  return flint::fmpz_to_string(flint::pow_mod(r, *d, *p));
}

std::expected<std::string, NtResult> discrete_log(std::string_view residue_text,
                                                  std::string_view base_text,
                                                  std::string_view modulus_text) {
  auto p = parse_decimal(modulus_text);
  if (!p) return std::unexpected(p.error());
  if (auto ok = check_positive(*p); !ok) return std::unexpected(ok.error());
  if (*p == 1) return std::unexpected(out_of_domain("modulus must be at least 2"));
  // A prime modulus makes every nonzero residue invertible and the group order p - 1, and the
  // steps below use both.
  if (!proved_prime(*p)) return std::unexpected(Err(nte::NeedsPrime{}));
  auto base = parse_decimal(base_text);
  if (!base) return std::unexpected(base.error());
  auto residue = parse_decimal(residue_text);
  if (!residue) return std::unexpected(residue.error());
  const BigInt g = floor_mod(*base, *p);
  const BigInt h = floor_mod(*residue, *p);
  // A zero base is no group element, so it is settled here; for a zero residue the exponent is 1,
  // as 0^1 = 0.
  if (g.is_zero()) {
    if (h.is_zero()) return std::string("1");
    return std::unexpected(Err(nte::NoSolution{}));
  }
  // A nonzero base is a unit modulo a prime, so none of its powers is 0.
  if (h.is_zero()) return std::unexpected(Err(nte::NoSolution{}));
  // A poll every 1024 baby and giant steps, from the first.
  const std::vector<number_theory::PrimeFactor> group = number_theory::factor_staged(*p - BigInt(1));
  // The base's order divides p - 1, so the factors of p - 1 are enough for the search to work one
  // prime at a time.
  auto e = modular::discrete_log(
      g, h, *p, group,
      {.poll = budget::poll, .baby_every = 1024, .giant_every = 1024, .giant_phase = 0});
  if (!e) return std::unexpected(Err(nte::NoSolution{}));
  return e->to_string();
}

std::expected<std::string, NtResult> totient(std::string_view text) {
  auto n = parse_decimal(text);
  if (!n) return std::unexpected(n.error());
  if (auto ok = check_positive(*n); !ok) return std::unexpected(ok.error());
  // Multiplies (p - 1)·p^(e - 1) over the prime powers of n: 12 = 2^2·3 gives 1·2 from the 2 and 2
  // from the 3, so 4.
  BigInt phi(1);
  for (const PrimeFactor& f : factor_staged(*n)) {
    phi *= f.prime - BigInt(1);
    // p^(e-1) by squaring: a product per unit of e is quadratic for 3^400000.
    for (std::uint64_t e = f.exponent - 1; e != 0;) {
      budget::poll();
      // pow takes a 32-bit exponent, so a larger one is applied in pieces whose powers multiply to
      // p^(e - 1), with a poll before each.
      const auto k = static_cast<std::uint32_t>(std::min<std::uint64_t>(e, UINT32_MAX));
      phi *= f.prime.pow(k);
      e -= k;
    }
  }
  return phi.to_string();
}

// With proved false the answer is only a probable prime. With it true, a candidate that the proof
// rejects becomes the next starting point. No sign check is made here, so zero and negative input
// goes on to the search.
std::expected<std::string, NtResult> nextprime(std::string_view text, bool proved) {
  auto n = parse_decimal(text);
  if (!n) return std::unexpected(n.error());
  // The search finds probable primes; the proof polls, which FLINT's does not.
  BigInt c = next_prime_staged(*n, false);
  while (proved && !is_prime_proved_polled(c)) c = next_prime_staged(c, false);
  return c.to_string();
}

std::optional<BigInt> mod_inverse(const BigInt& a, const BigInt& m) {
  if (m.sign() <= 0) return std::nullopt;
  // Modulo 1 the only residue is 0, which counts as its own inverse, so this case is answered
  // without GMP.
  if (m == 1) return BigInt(0);
  BigInt inv;
  // mpz_invert returns 0 when gcd(a, m) is not 1, and inv must not be used then. For a = -3 and m
  // = 10 the reduced value is 7 and the inverse 3, as -3·3 = -9 leaves 1.
  if (mpz_invert(inv.raw(), floor_mod(a, m).raw(), m.raw()) == 0) return std::nullopt;
  return floor_mod(inv, m);
}

bool is_odd(const BigInt& n) { return mpz_odd_p(n.raw()) != 0; }

BigInt lcm(const BigInt& a, const BigInt& b) { return BigInt::lcm(a, b); }

void lcm_assign(BigInt& acc, const BigInt& b) { acc.lcm_assign(b); }

void lcm_assign_den(BigInt& acc, const BigRat& q) {
  // GMP lets the result share storage with an operand, so acc can be read and written in one call.
  mpz_lcm(acc.raw(), acc.raw(), mpq_denref(q.raw()));
}

}  // namespace number_theory

// Establishes what eval relies on, that q_ is odd, at least 3 and square-free: 15 is accepted,
// while 45 = 3^2·5 is refused for its exponent 2. The check factors the conductor, so a large one
// can end in a budget::Stop.
std::expected<DirichletChi, NumberTheoryOpError> DirichletChi::make(std::string_view text) {
  auto q = number_theory::parse_decimal(text);
  if (!q) return std::unexpected(q.error());
  if (auto ok = check_positive(*q); !ok) return std::unexpected(ok.error());
  if (*q <= 2 || !number_theory::is_odd(*q))
    return std::unexpected(out_of_domain("quadratic Dirichlet conductor must be odd and ≥ 3"));
  auto f = number_theory::factorint(q->to_string());
  if (!f) return std::unexpected(f.error());
  for (const auto& [prime, exponent] : f->factors)
    if (exponent != 1) return std::unexpected(out_of_domain("conductor must be square-free"));
  return DirichletChi(std::move(*q));
}

// The conductor passes every check that jacobi makes on its denominator, so the errors left are
// those of parsing n. The value is 0 when n shares a factor with the conductor, as 6 does with 15.
std::expected<std::int32_t, NumberTheoryOpError> DirichletChi::eval(std::string_view n) const {
  return number_theory::jacobi(n, q_.to_string());
}

}  // namespace vortanix
