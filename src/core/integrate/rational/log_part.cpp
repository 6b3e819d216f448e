// The logarithmic part of ∫A/D for D monic and squarefree over Q,
// gcd(A, D) = 1: first the Rothstein–Trager resultant of the whole
// denominator when all its roots are rational (one log per residue, factors
// with a shared residue combined by a gcd), else factor by factor, a factor
// of degree three or more by a resultant of its own whose irrational roots
// become RootSum nodes over Q(α) with the log argument a gcd there.
//
// The resultant res_x(A − z·D′, D) is, up to a constant, the characteristic
// polynomial of w = A·D′⁻¹ in Q[x]/(D): both have the roots A(β)/D′(β) over
// the roots β of D, with the same multiplicities. The characteristic
// polynomial comes from FLINT's integer matrices, which is far cheaper than a
// bivariate resultant.
#include <gmp.h>

#include <optional>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/flint/integer.hpp"
#include "core/flint/mat.hpp"
#include "core/flint/nmod_poly.hpp"
#include "core/flint/poly.hpp"
#include "core/flint/qmat.hpp"
#include "core/flint/word.hpp"
#include "core/integrate/algebraic/rootsum.hpp"
#include "core/integrate/engine.hpp"
#include "core/integrate/exact/kpoly.hpp"
#include "core/integrate/rational/rational_ops.hpp"
#include "core/modular/number_theory.hpp"
#include "core/poly/uni_poly.hpp"

namespace vortanix::rational_integrate {

using Poly = RatUniPoly;

ExprId poly_expr(const Poly& p, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    if (p.coeffs[i].is_zero()) continue;
    const ExprId c = pool.number(p.coeffs[i]);
    if (i == 0) {
      terms.push_back(c);
      continue;
    }
    const ExprId xi = i == 1 ? x : pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(i)));
    terms.push_back(p.coeffs[i] == BigRat(BigInt(1)) ? xi : pool.mul({c, xi}));
  }
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

Poly solve_mod(const Poly& a, const Poly& b, const Poly& c) {
  auto [s0, t0, g] = Poly::xgcd(a, b);
  (void)t0;
  if (g.degree() != 0) internal_fault("rational integration: operands are not coprime");
  return Poly::divrem(Poly::mul(c, Poly::scale(s0, BigRat(BigInt(1)) / g.lc())), b).second;
}

namespace {

BigInt lcm_of_denominators(const Poly& p) {
  BigInt l(1);
  for (const BigRat& c : p.coeffs) number_theory::lcm_assign_den(l, c);
  return l;
}

std::optional<BigRat> rational_sqrt(const BigRat& q);

// The monic irreducible factors of p over Q (content dropped), once each.
// Degrees 1 and 2 are split here: the common small denominators and residue
// polynomials then never reach FLINT's factoriser (and its per-thread
// set-up).
std::optional<std::vector<Poly>> factor_monic(const Poly& p, ExprId v) {
  if (p.degree() == 1 || p.degree() == 2) {
    const Poly m = Poly::scale(p, BigRat(BigInt(1)) / p.lc());
    if (m.degree() == 1) return std::vector<Poly>{m};
    const BigRat& b = m.coeffs[1];
    auto r = rational_sqrt(b * b - BigRat(BigInt(4)) * m.coeffs[0]);
    if (!r) return std::vector<Poly>{m};
    const BigRat half(BigInt(1), BigInt(2));
    std::vector<Poly> out{Poly{{(b - *r) * half, BigRat(BigInt(1))}}};
    if (!r->is_zero()) out.push_back(Poly{{(b + *r) * half, BigRat(BigInt(1))}});
    return out;
  }
  const BigInt den = lcm_of_denominators(p);
  std::vector<BigInt> ints;
  for (const BigRat& c : p.coeffs) ints.push_back((c * BigRat(den)).num());
  auto fac = UniPoly(FlintPoly::from_integers(ints), v).factor_z();
  if (!fac) return std::nullopt;
  std::vector<Poly> out;
  for (const auto& [factor, mult] : fac->factors) {
    (void)mult;
    Poly q;
    for (const BigInt& c : factor.coefficients()) q.coeffs.emplace_back(c);
    q = Poly::trim(std::move(q));
    if (q.degree() <= 0) continue;
    out.push_back(Poly::scale(q, BigRat(BigInt(1)) / q.lc()));
  }
  return out;
}

// A polynomial in z whose roots are a(β)/b(β) over the roots β of m (m monic
// and squarefree, b invertible modulo m), with their multiplicities; the
// factorisation that follows drops them.
constexpr std::size_t kBerkowitzMax = 12;
// The largest denominator whose residues the whole-denominator route takes.
constexpr std::int64_t kWholeDenominatorMax = 64;

Poly residue_polynomial(const Poly& a, const Poly& b, const Poly& m) {
  const std::size_t n = static_cast<std::size_t>(m.degree());
  budget::poll_size(static_cast<std::uint64_t>(n) * n);
  const Poly w = solve_mod(b, m, a);
  // Column j: x^j·w mod m, by one multiplication by x per column.
  std::vector<Poly> cols;
  cols.reserve(n);
  Poly c = w;
  for (std::size_t j = 0; j < n; ++j) {
    budget::poll();
    cols.push_back(c);
    Poly shifted;
    shifted.coeffs.assign(1, BigRat());
    shifted.coeffs.insert(shifted.coeffs.end(), c.coeffs.begin(), c.coeffs.end());
    c = Poly::divrem(Poly::trim(std::move(shifted)), m).second;
  }
  // M = A/d with A integral: det(z − M) = Σ a_k·d^(k−n)·z^k for det(y − A) = Σ a_k·y^k.
  BigInt d(1);
  for (const Poly& col : cols) {
    number_theory::lcm_assign(d, lcm_of_denominators(col));
  }
  FlintMat mat(n, n);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < cols[j].coeffs.size(); ++i) {
      const BigRat& q = cols[j].coeffs[i];
      if (q.is_zero()) continue;
      mat.set_entry_big(i, j, q.num() * d.tdiv(q.den()));
    }
  // Small matrices: the division-free method stays in word-sized entries,
  // where the multimodular one builds its products of primes as bignums.
  const FlintPoly cp = mat.charpoly(n <= kBerkowitzMax);
  const std::vector<BigInt> ak = cp.coefficients();
  Poly r;
  BigInt scale(1);  // d^k, from k = 0 up: det(z − M)·d^n, integral
  for (std::size_t k = 0; k <= n; ++k) {
    r.coeffs.emplace_back(k < ak.size() ? ak[k] * scale : BigInt());
    scale *= d;
  }
  return Poly::trim(std::move(r));
}

// False proves that p (degree three or more) has an irreducible factor of
// degree two or more over Q. A product of linear factors over Q stays one
// modulo a prime that divides neither its leading coefficient nor a
// denominator, and then its squarefree part there divides z^q − z; a few
// primes of different residue classes catch the common quadratic factors.
// Word-sized arithmetic only: no factorisation, no bignum pool.
bool may_split_over_q(const Poly& p) {
  // Small primes keep z^q short to reach.
  static constexpr std::uint64_t kPrimes[] = {101, 103, 107, 109, 113, 127};
  const std::int64_t n = p.degree();
  for (const std::uint64_t q : kPrimes) {
    // Squarefree parts in characteristic q need q above the degree.
    if (static_cast<std::uint64_t>(n) >= q) return true;
    budget::poll();
    NmodPoly a(q);
    if (!a.set_reduced(p.coeffs) || a.degree() != n) continue;
    NmodPoly da(q), g(q), s(q), xq(q);
    NmodPoly::derivative(da, a);
    NmodPoly::gcd(g, a, da);
    NmodPoly::div(s, a, g);
    bool splits = true;
    if (s.degree() >= 2) {
      // x^q mod s, then x^q − x ≡ 0 mod s.
      NmodPoly::powmod_x(xq, q, s);
      g.zero();
      g.set_coeff(1, 1);
      splits = xq == g;
    }
    if (!splits) return false;
  }
  return true;
}

// True proves that the residues a(β)/b(β) over the roots β of m (monic,
// squarefree, b invertible modulo m) are not all rational. Modulo a prime q
// at which m stays squarefree and b invertible, w = a·b⁻¹ takes the values
// of the reduced residues at the roots of m; they all lie in F_q exactly
// when w^q ≡ w in F_q[x]/(m). One modular power per prime, in place of the
// residue polynomial over Q, whose cost grows past any budget with deg m.
bool residues_proved_irrational(const Poly& a, const Poly& b, const Poly& m) {
  const std::int64_t n = m.degree();
  if (n < 2) return false;
  std::uint64_t q = std::uint64_t{1} << 40;
  int tried = 0;
  bool proved = false;
  for (int attempt = 0; attempt < 8 && tried < 3 && !proved; ++attempt) {
    budget::poll();
    q = flint::word_next_prime(q);
    NmodPoly A(q), B(q), M(q), dM(q), g(q), w(q), wq(q);
    if (A.set_reduced(a.coeffs) && B.set_reduced(b.coeffs) && M.set_reduced(m.coeffs) &&
        M.degree() == n) {
      NmodPoly::derivative(dM, M);
      NmodPoly::gcd(g, M, dM);
      NmodPoly::rem(A, A, M);
      NmodPoly::rem(B, B, M);
      if (g.degree() == 0 && !B.is_zero() && NmodPoly::invmod(w, B, M)) {
        ++tried;
        NmodPoly::mulmod(w, w, A, M);
        NmodPoly::powmod(wq, w, q, M);
        proved = !(wq == w);
      }
    }
  }
  return proved;
}

// For a squarefree quadratic d = d₂x² + d₁x + d₀ and deg a < 2: whether the
// residues of a/d are rational. They are when d has rational roots; for an
// irreducible d they are conjugates, rational exactly when a/d′ is one
// constant c modulo d, that is a = c·d′ = c·(2d₂x + d₁).
bool quadratic_residues_rational(const Poly& a, const Poly& d) {
  const BigRat &d0 = d.coeffs[0], &d1 = d.coeffs[1], &d2 = d.coeffs[2];
  if (rational_sqrt(d1 * d1 - BigRat(BigInt(4)) * d2 * d0)) return true;
  const BigRat a0 = coefficient_or_zero(a.coeffs, 0), a1 = coefficient_or_zero(a.coeffs, 1);
  return !a1.is_zero() && BigRat(BigInt(2)) * d2 * a0 == a1 * d1;
}

ExprId log_term(const BigRat& c, const Poly& g, ExprId x, const ExprPool& pool) {
  return scale_by_coefficient(c, pool.func("log", {poly_expr(g, x, pool)}), pool);
}

std::optional<BigRat> rational_sqrt(const BigRat& q) {
  if (q.sign() < 0) return std::nullopt;
  BigInt n = q.num(), d = q.den();
  if (mpz_perfect_square_p(n.raw()) == 0 || mpz_perfect_square_p(d.raw()) == 0) return std::nullopt;
  mpz_sqrt(n.raw(), n.raw());
  mpz_sqrt(d.raw(), d.raw());
  return BigRat(n, d);
}

ExprId sqrt_of(const BigRat& q, const ExprPool& pool) {
  if (auto r = rational_sqrt(q)) return pool.number(*r);
  return pool.func("sqrt", {pool.number(q)});
}

// ∫(p·x + q)/(x² + b·x + c): a log and an arctangent or a pair of logs.
void quadratic_terms(const Poly& num, const Poly& f, ExprId x, const ExprPool& pool,
                     std::vector<ExprId>& out) {
  const BigRat& b = f.coeffs[1];
  const BigRat& c = f.coeffs[0];
  const BigRat p = coefficient_or_zero(num.coeffs, 1);
  const BigRat q = coefficient_or_zero(num.coeffs, 0);
  const BigRat two(BigInt(2));
  if (!p.is_zero()) out.push_back(log_term(p / two, f, x, pool));
  const BigRat k = two * q - p * b;
  if (k.is_zero()) return;
  const BigRat disc = b * b - BigRat(BigInt(4)) * c;
  const ExprId w = pool.add({pool.mul({pool.integer(2), x}), pool.number(b)});
  if (disc.sign() < 0) {
    const ExprId s_inv = pool.pow(sqrt_of(-disc, pool), pool.integer(-1));
    out.push_back(
        pool.mul({pool.mul({pool.number(k), s_inv}), pool.func("atan", {pool.mul({w, s_inv})})}));
    return;
  }
  const ExprId s = sqrt_of(disc, pool);
  const ExprId minus = pool.func("log", {pool.add({w, pool.mul({pool.integer(-1), s})})});
  const ExprId plus = pool.func("log", {pool.add({w, s})});
  out.push_back(pool.mul({pool.mul({pool.number(k / two), pool.pow(s, pool.integer(-1))}),
                          pool.add({minus, pool.mul({pool.integer(-1), plus})})}));
}

// G = gcd(N − t·F′, F) in Q(α)[x], α a root of the irreducible q, as an
// expression in x with coefficients in t; nothing when the gcd fails.
std::optional<ExprId> gcd_over_number_field(const Poly& n, const Poly& df, const Poly& f,
                                            const Poly& q, ExprId x, ExprId t,
                                            const ExprPool& pool) {
  const NumberField k(q.coeffs);
  KPoly h, fk;
  const std::size_t len = std::max(n.coeffs.size(), df.coeffs.size());
  for (std::size_t i = 0; i < len; ++i) {
    // N_i − t·F′_i as an element of Q[t]/(q).
    QList e{coefficient_or_zero(n.coeffs, i), -coefficient_or_zero(df.coeffs, i)};
    h.coeffs.push_back(k.reduce(poly_rde::trim(std::move(e))));
  }
  for (const BigRat& c : f.coeffs) fk.coeffs.push_back(k.from_rational(c));
  auto g = KPoly::gcd(k, KPoly::normalize(std::move(h)), KPoly::normalize(std::move(fk)));
  if (!g || KPoly::degree(*g) <= 0) return std::nullopt;
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < g->coeffs.size(); ++i) {
    const QList& gi = g->coeffs[i];
    if (NumberField::is_zero(gi)) continue;
    const ExprId ci = poly_expr(Poly{gi}, t, pool);
    if (i == 0) {
      terms.push_back(ci);
      continue;
    }
    const ExprId xi = i == 1 ? x : pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(i)));
    const bool one = gi.size() == 1 && gi[0] == BigRat(BigInt(1));
    terms.push_back(one ? xi : pool.mul({ci, xi}));
  }
  if (terms.empty()) return std::nullopt;
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

// When the residues are a full set of conjugates (deg q = deg F), w = N/F′
// mod F is a primitive element of Q[x]/(F) and the gcd is x − β(t) with
// x = β(w) there: one linear solve in place of Euclid over Q(t).
std::optional<ExprId> linear_gcd(const Poly& n, const Poly& df, const Poly& f, ExprId x, ExprId t,
                                 const ExprPool& pool) {
  const std::size_t deg = static_cast<std::size_t>(f.degree());
  const Poly w = solve_mod(df, f, n);
  FlintQMat m(deg, deg), rhs(deg, 1), sol(deg, 1);
  Poly power = Poly::one();
  for (std::size_t j = 0; j < deg; ++j) {
    budget::poll();
    for (std::size_t i = 0; i < power.coeffs.size(); ++i) m.set_entry(i, j, power.coeffs[i]);
    power = Poly::divrem(Poly::mul(power, w), f).second;
  }
  rhs.set_entry(1, 0, BigRat(BigInt(1)));
  if (!FlintQMat::solve(sol, m, rhs)) return std::nullopt;
  Poly beta;
  for (std::size_t j = 0; j < deg; ++j) beta.coeffs.push_back(sol.entry(j, 0));
  beta = Poly::trim(std::move(beta));
  if (beta.is_zero()) return x;
  return pool.add({x, poly_expr(Poly::scale(beta, BigRat(BigInt(-1))), t, pool)});
}

// ∫N/F for one monic irreducible F of degree ≥ 3, deg N < deg F.
bool higher_factor_terms(const Poly& n, const Poly& f, ExprId x, const ExprPool& pool,
                         RootSumPolicy policy, std::vector<ExprId>& out) {
  const Poly df = derivative(f);
  const ExprId t = pool.symbol("$root$", Domain::Complex);
  auto residues = factor_monic(residue_polynomial(n, df, f), t);
  if (!residues) return false;
  for (const Poly& q : *residues) {
    budget::poll();
    if (q.degree() == 1) {
      const BigRat alpha = -q.coeffs[0];
      const Poly g = Poly::gcd(Poly::sub(n, Poly::scale(df, alpha)), f);
      if (g.degree() >= 1) out.push_back(log_term(alpha, g, x, pool));
      continue;
    }
    if (policy == RootSumPolicy::Forbid) return false;
    if (policy == RootSumPolicy::ExpandableOnly && !rootsum_expand::from_rationals(q.coeffs, pool))
      return false;
    std::optional<ExprId> g;
    if (q.degree() == f.degree()) g = linear_gcd(n, df, f, x, t, pool);
    if (!g) g = gcd_over_number_field(n, df, f, q, x, t, pool);
    if (!g) return false;
    out.push_back(pool.root_sum(poly_expr(q, t, pool), t, pool.mul({t, pool.func("log", {*g})})));
  }
  return true;
}

}  // namespace

std::optional<std::vector<ExprId>> rothstein_trager(const Poly& a, const Poly& d, ExprId x,
                                                    const ExprPool& pool) {
  const Poly dd = derivative(d);
  const ExprId z = pool.symbol("$rt_param$", Domain::Complex);
  if (d.degree() == 2 && a.degree() < 2 && !quadratic_residues_rational(a, d)) return std::nullopt;
  // Past this degree the residue polynomial over Q (its characteristic
  // polynomial is one FLINT call that nothing interrupts) costs more than
  // factoring d, and the factor-by-factor route gives the same logarithms.
  if (d.degree() > kWholeDenominatorMax) return std::nullopt;
  if (d.degree() >= 3 && residues_proved_irrational(a, dd, d)) return std::nullopt;
  const Poly residues = residue_polynomial(a, dd, d);
  // Only rational residues are taken here: a proof of an irrational one
  // spares the factorisation (the factor-by-factor route follows).
  if (residues.degree() >= 3 && !may_split_over_q(residues)) return std::nullopt;
  auto roots = factor_monic(residues, z);
  if (!roots || roots->empty()) return std::nullopt;
  for (const Poly& r : *roots)
    if (r.degree() != 1) return std::nullopt;
  std::vector<ExprId> terms;
  std::int64_t degrees = 0;
  for (const Poly& r : *roots) {
    budget::poll();
    const BigRat c = -r.coeffs[0];
    const Poly g = Poly::gcd(Poly::sub(a, Poly::scale(dd, c)), d);
    if (g.degree() < 1) continue;
    terms.push_back(log_term(c, g, x, pool));
    degrees += g.degree();
  }
  if (degrees != d.degree()) return std::nullopt;
  return terms;
}

std::optional<std::vector<ExprId>> log_part_by_factors(const Poly& a, const Poly& d, ExprId x,
                                                       const ExprPool& pool, RootSumPolicy policy) {
  auto factors = factor_monic(d, x);
  if (!factors || factors->empty()) return std::nullopt;
  std::vector<ExprId> terms;
  for (const Poly& f : *factors) {
    budget::poll();
    // The numerator over f of the partial fractions of a/d.
    const Poly n = solve_mod(Poly::exquo(d, f), f, a);
    if (n.is_zero()) continue;
    if (f.degree() == 1) {
      terms.push_back(log_term(n.coeffs[0], f, x, pool));
    } else if (f.degree() == 2) {
      quadratic_terms(n, f, x, pool, terms);
    } else if (!higher_factor_terms(n, f, x, pool, policy, terms)) {
      return std::nullopt;
    }
  }
  return terms;
}

}  // namespace vortanix::rational_integrate
