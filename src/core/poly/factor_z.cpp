// Factorisation over the integers. Binomials c·x^k·(x^n ± 1) split into
// cyclotomic polynomials directly: FLINT's general algorithm knows nothing of
// that structure and is slow on them (x^360 - 1 takes seconds). Even
// polynomials g(x^2) whose g is irreducible, and their images under x -> ax + b,
// get a cheap irreducibility proof modulo one prime in place of FLINT's
// lattice recombination: on inputs with many local factors at every prime
// (Swinnerton-Dyer polynomials) nearly all of its time goes to LLL reduction
// and to checking the reduced bases. Everything else runs FLINT's algorithm
// in steps polled for the budget and cancellation (core/flint/poly_factor),
// which keeps FLINT's factors and their order.
#include <algorithm>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/flint/poly_factor.hpp"
#include "core/flint/poly_ops.hpp"
#include "core/flint/word.hpp"
#include "core/poly/uni_poly.hpp"

namespace vortanix {

using namespace flint;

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
  std::int64_t shift;  // power of x divided out
  std::uint64_t n;     // degree of x^n ± 1
  bool plus;           // x^n + 1
  FlintInteger lead;   // the unit
};

// p = lead·x^shift·(x^n ± 1) with n ≥ 2.
std::optional<Binomial> as_binomial(const FlintPoly& p) {
  std::int64_t low = 0;
  while (p.coeff(low).is_zero()) ++low;
  const std::int64_t top = p.degree();
  if (top - low < 2) return std::nullopt;
  for (std::int64_t i = low + 1; i < top; ++i)
    if (!p.coeff(i).is_zero()) return std::nullopt;
  const FlintInteger c0 = p.coeff(low);
  FlintInteger cn = p.coeff(top);
  if (integer_cmpabs(c0, cn) != 0) return std::nullopt;
  return Binomial{low, static_cast<std::uint64_t>(top - low), c0 == cn, std::move(cn)};
}

// Phi_n for small n without FLINT's prime table, whose one-time sieve costs
// more than the whole factorisation of a small binomial on the first call of
// a process: Phi_1 = x - 1 and Phi_{kp}(x) = Phi_k(x^p) / Phi_k(x) for each
// distinct prime p of n, then Phi_n(x) = Phi_rad(n)(x^(n / rad(n))).
constexpr std::uint64_t kSmallCyclotomic = 64;

FlintPoly small_cyclotomic(std::uint64_t n) {
  const std::int64_t x_minus_1[] = {-1, 1};
  FlintPoly out = FlintPoly::from_coefficients(x_minus_1);
  std::uint64_t rest = n, rad = 1;
  for (std::uint64_t p = 2; rest > 1; ++p) {
    if (rest % p != 0) continue;
    while (rest % p == 0) rest /= p;
    rad *= p;
    out = *FlintPoly::div(poly_inflate(out, p), out);
  }
  if (n / rad > 1) out = poly_inflate(out, n / rad);
  return out;
}

FlintPoly monomial_x() {
  const std::int64_t x[] = {0, 1};
  return FlintPoly::from_coefficients(x);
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
  out.unit = integer_to_big_int(b.lead);
  if (b.shift > 0) out.factors.emplace_back(UniPoly(monomial_x(), var), static_cast<std::uint32_t>(b.shift));
  for (std::uint64_t d : *ds) {
    FlintPoly phi =
        d * scale <= kSmallCyclotomic ? small_cyclotomic(d * scale) : FlintPoly::cyclotomic(d * scale);
    out.factors.emplace_back(UniPoly(std::move(phi), var), 1u);
  }
  return out;
}

// Below this degree FLINT factors even polynomials fast enough that the
// search for a proof would cost more than it saves.
constexpr std::int64_t kEvenMinDegree = 32;

// f0 = g(x^2) with g primitive, irreducible, deg g = n, g(0) != 0. If f0 is
// reducible then f0 = ±h(x)·h(-x), so g(0)·lc(g) = (-1)^n·(h(0)·lc(h))^2.
bool square_class_rules_out_split(const FlintPoly& g) {
  FlintInteger s = g.coeff(0) * g.leading_coefficient();
  if (g.degree() % 2 != 0) s = -s;
  return s.sign() < 0 || !integer_is_square(s);
}

// With f0 = ±h(x)·h(-x) and an odd prime p dividing neither lc(g) nor g(0),
// an irreducible factor x^2 - a of f0 mod p is even, so it divides h(x) and
// h(-x) alike and its square divides f0 mod p; that cannot happen when a is a
// simple root of g mod p. The roots a of g mod p that are no squares are
// those of gcd(g, x^((p-1)/2) + 1). True when p gives that proof.
bool prime_rules_out_split(const FlintPoly& g, std::uint64_t p) {
  const NmodPoly gp = nmod_reduce(g, p);
  if (gp.degree() != g.degree() || gp.get_coeff(0) == 0) return false;
  NmodPoly s(p), e(p), d(p);
  NmodPoly::powmod_x(s, (p - 1) / 2, gp);
  s.set_coeff(0, flint::add_mod(s.get_coeff(0), 1, p));
  NmodPoly::gcd(e, gp, s);
  if (e.degree() < 1) return false;
  // Some of those roots must be simple: gcd(e, g') = 1 makes all of them so.
  NmodPoly::derivative(s, gp);
  NmodPoly::gcd(d, e, s);
  return d.degree() == 0;
}

// FLINT recombines this many local factors or fewer by subsets, cheaply;
// above it the lattice method runs, which is what the proof saves.
constexpr std::int64_t kSubsetCutoff = 10;

// The number of irreducible factors of g modulo the first odd prime that keeps
// g squarefree of full degree (g(x^2) has between that and twice as many
// there); nothing when none of the first few primes does.
std::optional<std::int64_t> local_factor_count(const FlintPoly& g) {
  const std::int64_t n = g.degree();
  std::uint64_t p = 3;
  for (int i = 0; i < 16; ++i, p = word_next_prime(p)) {
    NmodPoly gp = nmod_reduce(g, p);
    if (gp.degree() != n || gp.get_coeff(0) == 0) continue;
    NmodPoly::make_monic(gp, gp);
    NmodPoly d(p), e(p);
    NmodPoly::derivative(d, gp);
    NmodPoly::gcd(e, gp, d);
    if (!e.is_one()) continue;
    return nmod_factor_count(gp);
  }
  return std::nullopt;
}

// Whether g(x^2) is proved irreducible, g as above. Such a prime exists for
// every irreducible g(x^2) and a share of at least 1/(2n) of the primes
// gives it, so at most 16n are tried. The search is skipped when FLINT would
// recombine by subsets anyway, since a miss costs it on top.
bool even_lift_is_irreducible(const FlintPoly& g) {
  if (square_class_rules_out_split(g)) return true;
  const auto count = local_factor_count(g);
  if (count && 2 * *count <= kSubsetCutoff) return false;
  // Proof primes are rarest when g has many local factors (a small Galois
  // group: the g of a Swinnerton-Dyer polynomial has n/2 at every prime, and
  // the share 1/(2n) asks for about 16n tries). With few local factors a
  // split ±h(x)·h(-x) is the likelier case, where no prime can prove
  // anything, so the search stays short before FLINT takes over.
  const std::int64_t n = g.degree();
  const std::int64_t tries =
      count ? std::min(16 * n, 32 * std::max(*count, kSubsetCutoff)) : 16 * n;
  std::uint64_t p = 3;
  for (std::int64_t i = 0; i < tries; ++i, p = word_next_prime(p)) {
    if (i % 32 == 31 && !budget::checkpoint()) return false;
    if (prime_rules_out_split(g, p)) return true;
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
  if (f.degree() < kEvenMinDegree || f.coeff(0).is_zero()) return std::nullopt;
  for (std::int64_t i = 1; i < f.length(); i += 2)
    if (!f.coeff(i).is_zero()) return std::nullopt;
  auto fg = factor_flint(poly_deflate(f, 2));
  if (!fg || fg->factors.size() != 1 || fg->factors[0].second != 1) return std::nullopt;
  FlintPoly f0 = poly_inflate(fg->factors[0].first, 2);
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
  const std::int64_t n = f.degree();
  // An even F with F(0) != 0 has even degree.
  if (n < kEvenMinDegree || n % 2 != 0 || f.coeff(n - 1).is_zero()) return std::nullopt;
  FlintInteger v = f.coeff(n) * FlintInteger::from_i64(n);
  FlintInteger u = -f.coeff(n - 1);
  FlintInteger d = FlintInteger::gcd(u, v);
  if (v.sign() < 0) d = -d;
  u = u / d;
  v = v / d;
  const std::uint64_t size = std::max(integer_bits(u), integer_bits(v));
  if (size - 1 > poly_max_bits(f) / static_cast<std::uint64_t>(n)) return std::nullopt;
  FlintPoly e = f.clone();
  if (!(v == FlintInteger::from_i64(1))) {
    FlintInteger w = FlintInteger::from_i64(1);
    for (std::int64_t i = n; i >= 0; --i) {
      e.set_coeff(i, e.coeff(i) * w);
      w = w * v;
    }
  }
  auto fe = factor_even(poly_taylor_shift(e, u));
  if (!fe) return std::nullopt;
  FlintPoly back;
  back.set_coeff(1, v);
  back.set_coeff(0, -u);
  FlintPolyFactors out;
  out.content = poly_content(f);
  if (f.leading_coefficient().sign() < 0) out.content = -out.content;
  for (auto& [g, m] : fe->factors)
    out.factors.emplace_back(poly_primitive_part(poly_compose(g, back)), m);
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
  out.unit = integer_to_big_int(f->content);
  out.factors.reserve(f->factors.size());
  for (auto& [g, e] : f->factors) out.factors.emplace_back(UniPoly(std::move(g), var), e);
  return out;
}

}  // namespace vortanix
