#include "core/modular/modular.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include "core/budget/budget.hpp"
#include "core/flint/integer_ops.hpp"
#include "core/kernel/fault.hpp"

namespace vortanix {
namespace modular {

namespace me = modular_op_error;

std::uint64_t reduce_coefficient(const BigInt& c, std::uint64_t p) {
  if (p == 0) internal_fault("division by zero");
  return mpz_fdiv_ui(c.raw(), p);
}

std::optional<std::uint64_t> reduce_rational(const BigRat& q, std::uint64_t p) {
  if (p == 0) internal_fault("remainder by zero");
  // mpz_fdiv_ui: the remainder in 0 … p − 1 whatever the sign.
  const std::uint64_t num = mpz_fdiv_ui(mpq_numref(q.raw()), p);
  // Most coefficients are integers: no inverse for them.
  if (mpz_cmp_ui(mpq_denref(q.raw()), 1) == 0) return num;
  const std::uint64_t den = mpz_fdiv_ui(mpq_denref(q.raw()), p);
  if (den == 0) return std::nullopt;
  return mul_mod(num, inv_mod(den, p), p);
}

std::expected<MultiPolyFp, ModularOpError> reduce_mod_p(const MultiPoly& poly, std::uint64_t p) {
  if (!is_prime_u64(p)) return std::unexpected(ModularOpError(me::InvalidModulus{p}));
  MultiPolyFp out(poly.vars, p);
  for (const auto& [exps, c] : poly.terms()) {
    const std::uint64_t r = reduce_coefficient(c, p);
    if (r != 0) out.terms.emplace_hint(out.terms.end(), exps, r);
  }
  return out;
}

// For g | f over Z: |g_α| <= ∏_i C(deg_i g, α_i)·M(g) (Mahler), M(g) <= M(f)
// since the cofactor has measure at least 1, and M(f) <= |f|_2.
// In one variable of degree d this gives 2^d·max|c|: a factor of degree d is
// f over an integer, and for k < d, C(k, k/2)·sqrt(d + 1) <= 2^d. In several
// variables only the sum of the partial degrees is proved to serve, so the
// exponent is that sum, with |f|_1 >= |f|_2.
BigInt mignotte_bound(const MultiPoly& poly) {
  if (poly.is_zero()) return BigInt(1);
  std::vector<std::uint64_t> degrees;
  BigInt norm, top;
  for (const auto& [exps, c] : poly.terms()) {
    if (degrees.size() < exps.size()) degrees.resize(exps.size());
    for (std::size_t i = 0; i < exps.size(); ++i)
      degrees[i] = std::max<std::uint64_t>(degrees[i], exps[i]);
    const BigInt a = c.abs();
    mpz_add(norm.raw(), norm.raw(), a.raw());
    if (a > top) top = a;
  }
  const auto occurring =
      std::count_if(degrees.begin(), degrees.end(), [](std::uint64_t e) { return e > 0; });
  std::uint64_t d = 0;
  for (std::uint64_t e : degrees) d += e;  // each below 2^32
  const BigInt& scale = occurring <= 1 ? top : norm;
  // The bound has d bits more than the scale: past the size cap it is
  // refused as the budget refuses any result of that size.
  if (d > support::kMaxBits)
    budget::stop(BudgetError(BudgetError::StepLimit{support::kMaxBits, d}));
  BigInt out;
  mpz_mul_2exp(out.raw(), scale.raw(), static_cast<mp_bitcnt_t>(d));
  return out;
}

namespace {

// ⌊√⌊v/2⌋⌋.
BigInt sqrt_half(const BigInt& v) {
  BigInt out;
  mpz_fdiv_q_2exp(out.raw(), v.raw(), 1);
  mpz_sqrt(out.raw(), out.raw());
  return out;
}

}  // namespace

ReconstructionRule balanced_rule(const BigInt& m) {
  BigInt b = sqrt_half(m);
  return {b, b, ReconstructionRule::Check::unit_denominator};
}

ReconstructionRule unique_rule(const BigInt& m) {
  BigInt b = sqrt_half(m - BigInt(1));
  return {b, b, ReconstructionRule::Check::lowest_terms, true};
}

ReconstructionRule lowest_terms_rule(const BigInt& m) {
  if (mpz_odd_p(m.raw())) return unique_rule(m);
  BigInt b = sqrt_half(m);
  return {b, b, ReconstructionRule::Check::lowest_terms};
}

bool reconstruct_rational_word(BigRat& out, std::uint64_t a, std::uint64_t m) {
  if (m == 0 || a >= m || (m >> 62) != 0)
    internal_fault("reconstruct_rational_word: residue or modulus out of range");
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

bool reconstruct_rational(BigRat& out, const BigInt& a, const BigInt& m,
                          const ReconstructionRule& rule) {
  if (m.sign() <= 0 || a.sign() < 0 || a >= m)
    internal_fault("reconstruct_rational: residue or modulus out of range");
  if (a.is_zero()) {
    mpq_set_ui(out.raw(), 0, 1);
    return true;
  }
  if (rule.unique && mpz_sizeinbase(m.raw(), 2) > 62) return flint::reconstruct_unique(out, a, m);
  // Remainders r and cofactors s of a: r ≡ s·a (mod m) along the way.
  BigInt r0 = m, r1 = a, s0(0), s1(1), q;
  while (r1 > rule.num) {
    mpz_fdiv_q(q.raw(), r0.raw(), r1.raw());
    mpz_submul(r0.raw(), q.raw(), r1.raw());
    std::swap(r0, r1);
    mpz_submul(s0.raw(), q.raw(), s1.raw());
    std::swap(s0, s1);
  }
  if (s1.is_zero() || mpz_cmpabs(s1.raw(), rule.den.raw()) > 0) return false;
  const BigInt& other = rule.check == ReconstructionRule::Check::unit_denominator ? m : r1;
  mpz_gcd(q.raw(), s1.raw(), other.raw());
  if (mpz_cmp_ui(q.raw(), 1) != 0) return false;
  if (s1.sign() < 0) {
    mpz_neg(s1.raw(), s1.raw());
    mpz_neg(r1.raw(), r1.raw());
  }
  mpz_swap(mpq_numref(out.raw()), r1.raw());
  mpz_swap(mpq_denref(out.raw()), s1.raw());
  return true;
}

std::optional<std::pair<BigInt, BigInt>> rational_reconstruction(const BigInt& n, const BigInt& m) {
  if (m < 2) return std::nullopt;
  BigInt a;
  mpz_fdiv_r(a.raw(), n.raw(), m.raw());
  BigRat q;
  if (!reconstruct_rational(q, a, m, balanced_rule(m))) return std::nullopt;
  return std::make_pair(q.num(), q.den());
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> residue_inverse(std::uint64_t value,
                                                                       std::uint64_t m) {
  if (m == 0) internal_fault("division by zero");
  if (value == 0) return std::nullopt;
  if (m == 1) return std::make_pair(std::uint64_t{0}, std::uint64_t{1});
  // The cofactor, with no check that the last remainder is 1.
  return std::make_pair(bezout_mod(value, m).cofactor, m);
}

std::uint64_t crt_inverse(const BigInt& m, std::uint64_t p) {
  return inv_mod(reduce_coefficient(m, p), p);
}

void crt_combine(BigInt& x, BigInt& m, const BigInt& r, const BigInt& q) {
  BigInt inv, t;
  mpz_fdiv_r(t.raw(), m.raw(), q.raw());
  if (mpz_invert(inv.raw(), t.raw(), q.raw()) == 0 && q != 1)
    internal_fault("crt_combine: moduli not coprime");
  // x + m·((r − x)·m⁻¹ mod q).
  mpz_sub(t.raw(), r.raw(), x.raw());
  mpz_mul(t.raw(), t.raw(), inv.raw());
  mpz_fdiv_r(t.raw(), t.raw(), q.raw());
  mpz_addmul(x.raw(), m.raw(), t.raw());
  mpz_mul(m.raw(), m.raw(), q.raw());
}

namespace {

std::expected<void, ModularOpError> check_images(std::span<const Image> images) {
  const auto incompatible = std::unexpected(ModularOpError(me::Incompatible{}));
  std::set<std::uint64_t> seen;
  for (const Image& im : images) {
    if (!MultiPoly::same_vars(im.poly->vars, images.front().poly->vars)) return incompatible;
    // A prime that is not the image's modulus, not prime, or repeated would
    // lift to a silently wrong polynomial.
    if (im.poly->modulus != im.prime || !is_prime_u64(im.prime)) return incompatible;
    if (!seen.insert(im.prime).second) return incompatible;
  }
  return {};
}

}  // namespace

std::expected<MultiPoly, ModularOpError> lift_crt(std::span<const Image> images) {
  if (images.empty()) return std::unexpected(ModularOpError(me::NoImages{}));
  if (auto ok = check_images(images); !ok) return std::unexpected(ok.error());
  // The lift is a MultiPoly, whose vectors never end in 0: images keep their
  // producer's vectors, so (1, 0) and (1) meet here as one monomial.
  std::vector<MultiPolyFp::Terms> trimmed;
  std::set<Exponents> keys;
  for (const Image& im : images) {
    MultiPolyFp::Terms& t = trimmed.emplace_back();
    for (const auto& [exps, c] : im.poly->terms) {
      Exponents e = exps;
      while (!e.empty() && e.back() == 0) e.pop_back();
      std::uint64_t& slot = t[e];
      slot = add_mod(slot, c % im.prime, im.prime);
      keys.insert(std::move(e));
    }
  }
  BigInt modulus(1);
  for (const Image& im : images) modulus *= BigInt(im.prime);
  BigInt half;
  mpz_fdiv_q_2exp(half.raw(), modulus.raw(), 1);

  // The product of the primes before each image and its inverse modulo the
  // image's prime, the same for every coefficient.
  std::vector<BigInt> before;
  std::vector<std::uint64_t> inverse;
  BigInt m(1);
  for (const Image& im : images) {
    inverse.push_back(crt_inverse(m, im.prime));
    before.push_back(m);
    m *= BigInt(im.prime);
  }

  MultiPoly out(images.front().poly->vars, {});
  TermMap& out_terms = out.mutable_terms();
  for (const auto& e : keys) {
    BigInt x;
    for (std::size_t i = 0; i < images.size(); ++i) {
      const auto it = trimmed[i].find(e);
      const std::uint64_t r = it == trimmed[i].end() ? 0 : it->second;
      crt_step(x, before[i], r, images[i].prime, inverse[i]);
    }
    if (x > half) x -= modulus;
    if (!x.is_zero()) out_terms.emplace_hint(out_terms.end(), e, std::move(x));
  }
  return out;
}

}  // namespace modular

std::uint64_t select_lucky_prime(const BigInt& d, std::span<const std::uint64_t> used) {
  for (std::uint64_t q = 2; q <= 1'000'000; ++q) {
    if (!modular::is_prime_u64(q)) continue;
    if (std::find(used.begin(), used.end(), q) != used.end()) continue;
    if (d.is_zero() || mpz_fdiv_ui(d.raw(), q) != 0) return q;
  }
  internal_fault("select_lucky_prime: no suitable prime found below 1_000_000");
}

}  // namespace vortanix
