// Factorisation over the integers. Binomials c·x^k·(x^n ± 1) split into
// cyclotomic polynomials directly: FLINT's general algorithm knows nothing of
// that structure and is slow on them (x^360 - 1 takes seconds). Even
// polynomials g(x^2) whose g is irreducible, and their images under x -> ax + b,
// get a cheap irreducibility proof modulo one prime in place of FLINT's
// lattice recombination: on inputs with many local factors at every prime
// (Swinnerton-Dyer polynomials) nearly all of its time goes to LLL reduction
// and to checking the reduced bases.
#include <algorithm>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/flint/poly_factor.hpp"
#include "core/poly/uni_poly.hpp"
// FLINT last: its macros must not reach the headers above.
#include <flint/fmpz_poly_factor.h>

#include "core/flint/raw.hpp"

namespace vortanix {

using flint::raw;

namespace {

// The divisors of m in ascending order; nothing when the budget runs out
// during the search.
std::optional<std::vector<std::uint64_t>> divisors(std::uint64_t m) {
  std::vector<std::uint64_t> low, high;
  for (std::uint64_t i = 1; i * i <= m; ++i) {
    if (i % 256 == 0 && !budget::checkpoint()) return std::nullopt;
    if (m % i != 0) continue;
    low.push_back(i);
    if (i != m / i) high.push_back(m / i);
  }
  low.insert(low.end(), high.rbegin(), high.rend());
  return low;
}

struct Binomial {
  slong shift;       // power of x divided out
  std::uint64_t n;   // degree of x^n ± 1
  bool plus;         // x^n + 1
  const fmpz* lead;  // the unit
};

// p = lead·x^shift·(x^n ± 1) with n ≥ 2.
std::optional<Binomial> as_binomial(const FlintPoly& p) {
  const fmpz_poly_struct* r = raw(p);
  slong low = 0;
  while (fmpz_is_zero(r->coeffs + low)) ++low;
  const slong top = r->length - 1;
  if (top - low < 2) return std::nullopt;
  for (slong i = low + 1; i < top; ++i)
    if (!fmpz_is_zero(r->coeffs + i)) return std::nullopt;
  const fmpz* c0 = r->coeffs + low;
  const fmpz* cn = r->coeffs + top;
  if (fmpz_cmpabs(c0, cn) != 0) return std::nullopt;
  return Binomial{low, static_cast<std::uint64_t>(top - low), fmpz_equal(c0, cn) != 0, cn};
}

// Phi_n for small n without FLINT's prime table, whose one-time sieve costs
// more than the whole factorisation of a small binomial on the first call of
// a process: Phi_1 = x - 1 and Phi_{kp}(x) = Phi_k(x^p) / Phi_k(x) for each
// distinct prime p of n, then Phi_n(x) = Phi_rad(n)(x^(n / rad(n))).
constexpr std::uint64_t kSmallCyclotomic = 64;

void small_cyclotomic(fmpz_poly_struct* out, std::uint64_t n) {
  fmpz_poly_zero(out);
  fmpz_poly_set_coeff_si(out, 1, 1);
  fmpz_poly_set_coeff_si(out, 0, -1);
  std::uint64_t rest = n, rad = 1;
  FlintPoly up;
  for (std::uint64_t p = 2; rest > 1; ++p) {
    if (rest % p != 0) continue;
    while (rest % p == 0) rest /= p;
    rad *= p;
    fmpz_poly_inflate(raw(up), out, p);
    fmpz_poly_div(out, raw(up), out);
  }
  if (n / rad > 1) {
    fmpz_poly_inflate(raw(up), out, n / rad);
    fmpz_poly_swap(out, raw(up));
  }
}

std::optional<UniPolyFactorization> factor_binomial(const Binomial& b, ExprId var) {
  // x^n - 1 = Π_{d | n} Φ_d; x^n + 1 = Π Φ_{2^(v+1)·m} over the divisors m of
  // the odd part of n, v the power of 2 in n.
  std::uint64_t m = b.n, scale = 1;
  if (b.plus) {
    while (m % 2 == 0) {
      m /= 2;
      scale *= 2;
    }
    scale *= 2;
  }
  auto ds = divisors(m);
  if (!ds) return std::nullopt;
  UniPolyFactorization out;
  FlintInteger unit;
  fmpz_set(raw(unit), b.lead);
  out.unit = flint::integer_to_big_int(unit);
  if (b.shift > 0) {
    FlintPoly x;
    fmpz_poly_set_coeff_si(raw(x), 1, 1);
    out.factors.emplace_back(UniPoly(std::move(x), var), static_cast<std::uint32_t>(b.shift));
  }
  for (std::uint64_t d : *ds) {
    FlintPoly phi;
    if (d * scale <= kSmallCyclotomic)
      small_cyclotomic(raw(phi), d * scale);
    else
      fmpz_poly_cyclotomic(raw(phi), d * scale);
    out.factors.emplace_back(UniPoly(std::move(phi), var), 1u);
  }
  return out;
}

// Below this degree FLINT factors even polynomials fast enough that the
// search for a proof would cost more than it saves.
constexpr slong kEvenMinDegree = 32;

// f0 = g(x^2) with g primitive, irreducible, deg g = n, g(0) != 0. If f0 is
// reducible then f0 = ±h(x)·h(-x), so g(0)·lc(g) = (-1)^n·(h(0)·lc(h))^2.
bool square_class_rules_out_split(const fmpz_poly_struct* g) {
  FlintInteger s;
  fmpz_mul(raw(s), g->coeffs, g->coeffs + g->length - 1);
  if ((g->length - 1) % 2 != 0) fmpz_neg(raw(s), raw(s));
  return fmpz_sgn(raw(s)) < 0 || !fmpz_is_square(raw(s));
}

// With f0 = ±h(x)·h(-x) and an odd prime p dividing neither lc(g) nor g(0),
// an irreducible factor x^2 - a of f0 mod p is even, so it divides h(x) and
// h(-x) alike and its square divides f0 mod p; that cannot happen when a is a
// simple root of g mod p. The roots a of g mod p that are no squares are
// those of gcd(g, x^((p-1)/2) + 1). True when p gives that proof.
bool prime_rules_out_split(const fmpz_poly_struct* g, ulong p) {
  NmodPoly gp(p);
  fmpz_poly_get_nmod_poly(raw(gp), g);
  if (nmod_poly_degree(raw(gp)) != fmpz_poly_degree(g) || raw(gp)->coeffs[0] == 0) return false;
  NmodPoly inv(p), s(p), e(p);
  nmod_poly_reverse(raw(inv), raw(gp), raw(gp)->length);
  nmod_poly_inv_series(raw(inv), raw(inv), raw(gp)->length);
  nmod_poly_powmod_x_ui_preinv(raw(s), (p - 1) / 2, raw(gp), raw(inv));
  nmod_poly_add_ui(raw(s), raw(s), 1);
  nmod_poly_gcd(raw(e), raw(gp), raw(s));
  if (nmod_poly_degree(raw(e)) < 1) return false;
  // Some of those roots must be simple: gcd(e, g') = 1 makes all of them so.
  nmod_poly_derivative(raw(s), raw(gp));
  nmod_poly_gcd(raw(inv), raw(e), raw(s));
  return nmod_poly_degree(raw(inv)) == 0;
}

// FLINT recombines this many local factors or fewer by subsets, cheaply;
// above it the lattice method runs, which is what the proof saves.
constexpr slong kSubsetCutoff = 10;

// The number of irreducible factors of g modulo the first odd prime that keeps
// g squarefree of full degree (g(x^2) has between that and twice as many
// there); nothing when none of the first few primes does.
std::optional<slong> local_factor_count(const fmpz_poly_struct* g) {
  const slong n = fmpz_poly_degree(g);
  std::vector<slong> degs(static_cast<std::size_t>(n));
  ulong p = 3;
  for (int i = 0; i < 16; ++i, p = n_nextprime(p, 1)) {
    NmodPoly gp(p);
    fmpz_poly_get_nmod_poly(raw(gp), g);
    if (nmod_poly_degree(raw(gp)) != n || raw(gp)->coeffs[0] == 0) continue;
    nmod_poly_make_monic(raw(gp), raw(gp));
    if (!nmod_poly_is_squarefree(raw(gp))) continue;
    NmodPolyFactor fac;
    slong* d = degs.data();
    nmod_poly_factor_distinct_deg(raw(fac), raw(gp), &d);
    slong count = 0;
    for (slong j = 0; j < raw(fac)->num; ++j) count += nmod_poly_degree(raw(fac)->p + j) / degs[j];
    return count;
  }
  return std::nullopt;
}

// Whether g(x^2) is proved irreducible, g as above. Such a prime exists for
// every irreducible g(x^2) and a share of at least 1/(2n) of the primes
// gives it, so at most 16n are tried. The search is skipped when FLINT would
// recombine by subsets anyway, since a miss costs it on top.
bool even_lift_is_irreducible(const FlintPoly& g) {
  const fmpz_poly_struct* r = raw(g);
  if (square_class_rules_out_split(r)) return true;
  const auto count = local_factor_count(r);
  if (count && 2 * *count <= kSubsetCutoff) return false;
  // Proof primes are rarest when g has many local factors (a small Galois
  // group: the g of a Swinnerton-Dyer polynomial has n/2 at every prime, and
  // the share 1/(2n) asks for about 16n tries). With few local factors a
  // split ±h(x)·h(-x) is the likelier case, where no prime can prove
  // anything, so the search stays short before FLINT takes over.
  const slong n = r->length - 1;
  const slong tries = count ? std::min(16 * n, 32 * std::max(*count, kSubsetCutoff)) : 16 * n;
  ulong p = 3;
  for (slong i = 0; i < tries; ++i, p = n_nextprime(p, 1)) {
    if (i % 32 == 31 && !budget::checkpoint()) return false;
    if (prime_rules_out_split(r, p)) return true;
  }
  return false;
}

std::optional<FlintPolyFactors> factor_flint(const FlintPoly& f);

// Between the steps of the factorisation: the budget and cancellation, and
// for a step that nothing interrupts once started, its expected time against
// the wall budget.
void poll_step(std::uint64_t need_ns) {
  if (need_ns == 0) return budget::poll();
  budget::poll_time(BudgetDuration::from_nanos(need_ns));
}

// f = g(x^2) with f(0) != 0 and g irreducible: the factorisation of f, by
// the proof above when one turns up; nothing when f is not of that shape.
std::optional<FlintPolyFactors> factor_even(const FlintPoly& f) {
  const fmpz_poly_struct* r = raw(f);
  if (r->length - 1 < kEvenMinDegree || fmpz_is_zero(r->coeffs)) return std::nullopt;
  for (slong i = 1; i < r->length; i += 2)
    if (!fmpz_is_zero(r->coeffs + i)) return std::nullopt;
  FlintPoly g;
  fmpz_poly_deflate(raw(g), r, 2);
  auto fg = factor_flint(g);
  if (!fg || fg->factors.size() != 1 || fg->factors[0].second != 1) return std::nullopt;
  FlintPoly f0;
  fmpz_poly_inflate(raw(f0), raw(fg->factors[0].first), 2);
  if (!even_lift_is_irreducible(fg->factors[0].first)) {
    // f0 is primitive and squarefree (g is irreducible and g(0) != 0): FLINT's
    // recombination alone, without its deflation pass factoring g again.
    auto rest = factor_squarefree_primitive_stepwise(f0, &poll_step);
    if (!rest) return std::nullopt;
    rest->content = std::move(fg->content);
    return rest;
  }
  FlintPolyFactors out;
  out.content = std::move(fg->content);
  out.factors.emplace_back(std::move(f0), 1u);
  return out;
}

// f(x) = E(a·x + b) with E even forces the mean of the roots, -a_(n-1)/(n·a_n),
// to be -b/a = u/v in lowest terms, and then F(y) = v^n·f((y + u)/v) is even.
// F goes through factor_even and its factors come back through y = v·x - u.
// The change of variable multiplies coefficient sizes by up to
// max(|u|, |v|)^n, so it is tried only when f's own coefficients are about
// that large, as they are for a true image of an even polynomial.
std::optional<FlintPolyFactors> factor_affine_even(const FlintPoly& f) {
  const fmpz_poly_struct* r = raw(f);
  const slong n = r->length - 1;
  // An even F with F(0) != 0 has even degree.
  if (n < kEvenMinDegree || n % 2 != 0 || fmpz_is_zero(r->coeffs + n - 1)) return std::nullopt;
  FlintInteger u, v, d;
  fmpz_mul_si(raw(v), r->coeffs + n, n);
  fmpz_neg(raw(u), r->coeffs + n - 1);
  fmpz_gcd(raw(d), raw(u), raw(v));
  if (fmpz_sgn(raw(v)) < 0) fmpz_neg(raw(d), raw(d));
  fmpz_divexact(raw(u), raw(u), raw(d));
  fmpz_divexact(raw(v), raw(v), raw(d));
  const slong size = static_cast<slong>(std::max(fmpz_bits(raw(u)), fmpz_bits(raw(v))));
  if (size - 1 > FLINT_ABS(fmpz_poly_max_bits(r)) / n) return std::nullopt;
  FlintPoly e;
  fmpz_poly_set(raw(e), r);
  if (!fmpz_is_one(raw(v))) {
    FlintInteger w;
    fmpz_one(raw(w));
    for (slong i = n; i >= 0; --i) {
      fmpz_mul(raw(e)->coeffs + i, raw(e)->coeffs + i, raw(w));
      fmpz_mul(raw(w), raw(w), raw(v));
    }
  }
  fmpz_poly_taylor_shift(raw(e), raw(e), raw(u));
  auto fe = factor_even(e);
  if (!fe) return std::nullopt;
  FlintPoly back;
  fmpz_poly_set_coeff_fmpz(raw(back), 1, raw(v));
  fmpz_neg(raw(u), raw(u));
  fmpz_poly_set_coeff_fmpz(raw(back), 0, raw(u));
  FlintPolyFactors out;
  fmpz_poly_content(raw(out.content), r);
  fmpz_abs(raw(out.content), raw(out.content));
  if (fmpz_sgn(r->coeffs + n) < 0) fmpz_neg(raw(out.content), raw(out.content));
  for (auto& [g, m] : fe->factors) {
    FlintPoly h;
    fmpz_poly_compose(raw(h), raw(g), raw(back));
    fmpz_poly_primitive_part(raw(h), raw(h));
    out.factors.emplace_back(std::move(h), m);
  }
  return out;
}

std::optional<FlintPolyFactors> factor_flint(const FlintPoly& f) {
  if (auto e = factor_even(f)) return e;
  if (auto e = factor_affine_even(f)) return e;
  return factor_stepwise(f, &poll_step);
}

}  // namespace

std::expected<UniPolyFactorization, FlintFactorError> UniPoly::factor_z() const {
  if (is_zero()) return std::unexpected(FlintFactorError(FlintFactorError::Tag::ZeroPolynomial));
  if (auto b = as_binomial(poly))
    if (auto f = factor_binomial(*b, var)) return std::move(*f);
  auto f = factor_flint(poly);
  if (!f) return std::unexpected(FlintFactorError(FlintFactorError::Tag::Internal));
  UniPolyFactorization out;
  out.unit = flint::integer_to_big_int(f->content);
  out.factors.reserve(f->factors.size());
  for (auto& [g, e] : f->factors) out.factors.emplace_back(UniPoly(std::move(g), var), e);
  return out;
}

}  // namespace vortanix
