/*
 * Solves linear ODEs with constant coefficients, and second-order ones of Euler–Cauchy type or
 * with a first solution that can be guessed. linear_form splits the equation into coefficients,
 * lowest order first, and a forcing term. solve finds the characteristic roots in doubles,
 * basis_of turns them into functions, exact where the rational polynomial confirms a root, and a
 * nonzero forcing adds a particular solution. When coefficients depend on x, solve_second_order
 * tries euler_basis and then reduction of order, both ending in finish_with_basis. Solutions are
 * returned only after verify::verify_candidate accepts them.
 */
#include <cmath>

#include "core/budget/budget.hpp"
#include "core/eval/eval_const.hpp"
#include "core/kernel/walk.hpp"
#include "core/ode/dsolve/dsolve.hpp"

namespace vortanix::constant_coeff {

namespace {

using dsolve::simplified;

double near(double z) { return std::round(z); }  // halves away from zero

// y must stay first: the position here becomes the coefficient's index in linear_form, so a[0]
// belongs to y and a[2] to the second derivative.
std::vector<ExprId> dependents(const DsolveInput& in) {
  std::vector<ExprId> out{in.y};
  out.insert(out.end(), in.derivs.begin(), in.derivs.end());
  return out;
}

bool mentions_any(ExprId e, std::span<const ExprId> syms, const ExprPool& pool) {
  for (ExprId s : syms)
    if (e == s || walk::occurs_in(pool, e, s)) return true;
  return false;
}

bool depends_on_x(std::span<const ExprId> coefficients, ExprId x, const ExprPool& pool) {
  for (ExprId c : coefficients)
    if (c == x || walk::occurs_in(pool, c, x)) return true;
  return false;
}

void add_real(std::vector<CharRoot>& roots, double r) {
  for (CharRoot& c : roots)
    if (!c.complex && std::fabs(c.re - r) < 1e-7) {
      ++c.multiplicity;
      return;
    }
  roots.push_back(CharRoot{false, r, 0.0, 1});
}

// One entry stands for the conjugate pair re ± i·im, so the multiplicity counts pairs. The
// comparison relies on im being nonnegative, which push_quadratic_roots ensures.
void add_complex(std::vector<CharRoot>& roots, double re, double im) {
  for (CharRoot& c : roots)
    if (c.complex && std::fabs(c.re - re) < 1e-7 && std::fabs(c.im - im) < 1e-7) {
      ++c.multiplicity;
      return;
    }
  roots.push_back(CharRoot{true, re, im, 1});
}

// Coefficients are stored lowest order first, so the back is the leading one. At least keep
// entries survive, however small they are.
void trim(std::vector<double>& p, std::size_t keep) {
  while (p.size() > keep && std::fabs(p.back()) < 1e-12) p.pop_back();
}

double horner(const std::vector<double>& p, double r) {
  double acc = 0.0;
  for (std::size_t k = p.size(); k-- > 0;) acc = acc * r + p[k];
  return acc;
}

// Synthetic division by t − r, for a nonempty p. The remainder p(r) is dropped, so r must already
// have been tested as a root. With p = {6, −5, 1} and r = 2 the result is {−3, 1}, that is t − 3.
std::vector<double> deflate(const std::vector<double>& p, double r) {
  const std::size_t m = p.size();
  std::vector<double> out(m - 1);
  double acc = 0.0;
  for (std::size_t k = m - 1; k >= 1; --k) {
    acc += p[k];
    out[k - 1] = acc;
    acc *= r;
  }
  return out;
}

// Whether re + i·im is a root of the exact polynomial c₀ + c₁t + …
bool exact_root(std::span<const BigRat> c, const BigRat& re, const BigRat& im) {
  BigRat ar(0), ai(0);
  for (std::size_t k = c.size(); k-- > 0;) {
    // Horner's step in complex arithmetic. Both new parts need the old ar and ai, so neither may
    // be overwritten before the other is computed.
    BigRat nr = ar * re - ai * im + c[k];
    BigRat ni = ar * im + ai * re;
    ar = std::move(nr);
    ai = std::move(ni);
  }
  return ar.is_zero() && ai.is_zero();
}

// Whether t² + b·t + d divides the exact polynomial c₀ + c₁t + … exactly.
bool quadratic_divides(std::span<const BigRat> c, const BigRat& b, const BigRat& d) {
  if (c.size() < 3) return false;
  std::vector<BigRat> r(c.begin(), c.end());
  // Long division from the top that never stores the quotient; what is left in r[0] and r[1] is
  // the remainder. For t³ + t and t² + 1, k = 3 clears r[1], k = 2 has q = 0, and both entries end
  // at zero.
  for (std::size_t k = r.size(); k-- > 2;) {
    const BigRat q = r[k];
    r[k - 1] = r[k - 1] - q * b;
    r[k - 2] = r[k - 2] - q * d;
  }
  return r[0].is_zero() && r[1].is_zero();
}

// A root found in doubles, exactly: the fraction it rounds when the exact
// characteristic polynomial vanishes there (re, im), or u + σ·√s (real) or
// u ± i·√s (complex) with u and s rational when the quadratic factor with
// those roots divides the exact polynomial (re = u, surd = s, sign = σ).
struct ExactParts {
  std::optional<BigRat> re, im, surd;
  int sign = 0;
};
ExactParts exact_parts(const CharRoot& r, const std::vector<CharRoot>& all,
                       const std::optional<std::vector<BigRat>>& exact) {
  // Without an exact polynomial nothing can be confirmed, and the empty result sends basis_of back
  // to the doubles.
  if (!exact) return {};
  auto re = rational_near(r.re);
  auto im = r.complex ? rational_near(r.im) : std::optional<BigRat>(BigRat(0));
  // rational_near only proposes a value; the exact evaluation decides. A real root enters with
  // imaginary part 0, so the same test serves both kinds.
  if (re && im && exact_root(*exact, *re, *im)) return {std::move(re), std::move(im), {}, 0};
  const BigRat two(BigInt(2));
  if (r.complex) {
    // u ± i·√s: the factor t² − 2u·t + (u² + s)
    auto u = rational_near(r.re);
    auto sq = rational_near(r.im * r.im);
    // For t² + 2t + 3 the root is −1 + i·√2, so u = −1 and s = 2, and the factor tested is t² + 2t
    // + (1 + 2).
    if (u && sq && sq->sign() > 0 && quadratic_divides(*exact, -two * *u, *u * *u + *sq))
      return {std::move(u), {}, std::move(sq), 1};
    return {};
  }
  // u ± √s from this real root and another: the factor t² − 2u·t + (u² − s)
  for (const CharRoot& o : all) {
    // The root itself is skipped by address, so r must be an element of all and not a copy.
    if (o.complex || &o == &r) continue;
    auto u = rational_near((r.re + o.re) / 2);
    const double h = (r.re - o.re) / 2;
    auto sq = rational_near(h * h);
    // For t² − 2t − 1 the roots 1 ± √2 have midpoint 1 and squared half-distance 2, which rebuilds
    // t² − 2t + (1 − 2). The larger of the two roots takes the plus sign.
    if (u && sq && sq->sign() > 0 && quadratic_divides(*exact, -two * *u, *u * *u - *sq))
      return {std::move(u), {}, std::move(sq), r.re > o.re ? 1 : -1};
  }
  return {};
}

// √s for a positive rational s, as c·√m with c rational and m a squarefree
// integer where s's numerator times denominator fits a word (√(3/4) = ½·√3);
// otherwise s^(1/2).
ExprId sqrt_of(const BigRat& s, const ExprPool& pool) {
  // Uses √(n/d) = √(n·d)/d, which leaves one integer under the root. For 8/3 the product is 24 =
  // 2²·6, so m = 6, k = 2 and the result is (2/3)·√6.
  const BigInt nd = s.num() * s.den();
  if (!nd.fits_i64()) return pool.pow(pool.number(s), pool.rational(1, 2));
  std::int64_t m = nd.to_i64(), k = 1;
  // Each division moves a square out of m and its root into k, so k²·m stays equal to the product.
  // The cap on i bounds the work for large m.
  for (std::int64_t i = 2; i <= 100000 && i * i <= m; ++i)
    while (m % (i * i) == 0) {
      m /= i * i;
      k *= i;
    }
  const BigRat c = BigRat(BigInt(k)) / BigRat(s.den());
  if (m == 1) return pool.number(c);
  const ExprId root = pool.pow(pool.integer_i64(m), pool.rational(1, 2));
  return c == BigRat(BigInt(1)) ? root : pool.mul({pool.number(c), root});
}

// u + σ·√s.
ExprId surd_value(const ExactParts& q, const ExprPool& pool) {
  // Needs both re and surd set, as exact_parts leaves them for a real surd root; a root found as a
  // plain fraction has no surd to read.
  const ExprId root = sqrt_of(*q.surd, pool);
  const ExprId signed_root = q.sign < 0 ? pool.mul({pool.integer(-1), root}) : root;
  return q.re->is_zero() ? signed_root : pool.add({pool.number(*q.re), signed_root});
}

// The exact counterpart of exp_term. Rate zero gives a plain 1, so a double root at 0 yields the
// basis 1, x.
ExprId exp_of_rate(const BigRat& rate, ExprId x, const ExprPool& pool) {
  if (rate.is_zero()) return pool.integer(1);
  return simplified(pool.func("exp", {simplified(pool.mul({pool.number(rate), x}), pool)}), pool);
}

// A real root of multiplicity m gives m functions and a complex pair gives 2m, each step
// multiplying by a further power of x. (t − 2)² gives exp(2x) and x·exp(2x), while t² + 2t + 5
// gives exp(−x)·cos(2x) and exp(−x)·sin(2x).
std::vector<ExprId> basis_of(const std::vector<CharRoot>& roots, ExprId x, const ExprPool& pool,
                             const std::optional<std::vector<BigRat>>& exact) {
  std::vector<ExprId> out;
  for (const CharRoot& r : roots) {
    const ExactParts q = exact_parts(r, roots, exact);
    for (std::uint32_t k = 0; k < r.multiplicity; ++k) {
      auto times_xk = [&](ExprId f) {
        return k == 0 ? f : simplified(pool.mul({pool.pow(x, pool.integer_i64(k)), f}), pool);
      };
      // A real surd root has to be handled before e is built: here q.re is only the rational part
      // u, and using it as the whole rate would lose ±√s.
      if (!r.complex && q.surd) {
        out.push_back(times_xk(simplified(
            pool.func("exp", {simplified(pool.mul({surd_value(q, pool), x}), pool)}), pool)));
        continue;
      }
      const ExprId e = q.re ? exp_of_rate(*q.re, x, pool) : exp_term(r.re, x, pool);
      if (!r.complex) {
        out.push_back(times_xk(e));
        continue;
      }
      // For a complex root q.re is the whole real part even when a surd is present, so e is
      // already right and only the frequency has three possible sources.
      const ExprId frequency = q.surd ? sqrt_of(*q.surd, pool)
                               : q.im ? pool.number(*q.im)
                                      : number_from_f64(r.im, pool);
      const ExprId w = simplified(pool.mul({frequency, x}), pool);
      out.push_back(times_xk(simplified(pool.mul({e, pool.func("cos", {w})}), pool)));
      out.push_back(times_xk(simplified(pool.mul({e, pool.func("sin", {w})}), pool)));
    }
  }
  return out;
}

// Pairs constants[i] with basis[i] and takes its length from the basis, so there must be at least
// as many constants as basis functions.
ExprId combine(std::span<const ExprId> constants, std::span<const ExprId> basis,
               const ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < basis.size(); ++i)
    terms.push_back(pool.mul({constants[i], basis[i]}));
  return simplified(pool.add(std::move(terms)), pool);
}

// The basis of x²-type equations, or nothing when the coefficients are not
// c₂x²y″ + c₁xy′ + c₀y with numbers c.
std::optional<std::vector<ExprId>> euler_basis(std::span<const ExprId> a, ExprId x,
                                               const ExprPool& pool) {
  // Dividing a[k] by x^k must leave a number for the equation to qualify. The coefficients −3, x,
  // 2x² become −3, 1, 2; a common factor such as an extra x is not taken out, and then the basis
  // is refused.
  const ExprId cs[] = {simplified(a[0], pool),
                       simplified(pool.mul({a[1], pool.pow(x, pool.integer(-1))}), pool),
                       simplified(pool.mul({a[2], pool.pow(x, pool.integer(-2))}), pool)};
  double c[3];
  for (int i = 0; i < 3; ++i) {
    if (cs[i] == x || walk::occurs_in(pool, cs[i], x)) return std::nullopt;
    auto v = eval_const::number_to_f64(pool, cs[i]);
    if (!v) return std::nullopt;
    c[i] = *v;
  }
  if (c[2] == 0.0) return std::nullopt;
  // Monic, for the same reason as the characteristic polynomial.
  c[0] /= c[2];
  c[1] /= c[2];
  c[2] = 1.0;
  // Putting y = x^r into the monic equation gives r² + (c₁ − 1)r + c₀ = 0. From −3, 1, 2 the monic
  // values are −1.5, 0.5, 1, so b = −0.5, d = 6.25 and the exponents are 1.5 and −1.
  const double b = c[1] - c[2], d = b * b - 4 * c[2] * c[0];
  const ExprId log_x = pool.func("log", {x});
  if (d > 1e-10) {
    const double r1 = (std::sqrt(d) - b) / (2 * c[2]), r2 = (-b - std::sqrt(d)) / (2 * c[2]);
    return std::vector<ExprId>{simplified(pool.pow(x, number_from_f64(r1, pool)), pool),
                               simplified(pool.pow(x, number_from_f64(r2, pool)), pool)};
  }
  if (std::fabs(d) <= 1e-10) {
    // With a double exponent the second independent solution is the first times log x, the
    // counterpart of x·exp(rx) for constant coefficients.
    const ExprId y1 = power_term(x, -b / (2 * c[2]), pool);
    return std::vector<ExprId>{y1, simplified(pool.mul({y1, log_x}), pool)};
  }
  // x^(α ± iβ) equals x^α·exp(±iβ·log x), whose real and imaginary parts are the cosine and sine
  // below.
  const double alpha = -b / (2 * c[2]), beta = std::sqrt(-d) / (2 * c[2]);
  const ExprId p = power_term(x, alpha, pool), w = scaled_term(beta, log_x, pool);
  return std::vector<ExprId>{simplified(pool.mul({p, pool.func("cos", {w})}), pool),
                             simplified(pool.mul({p, pool.func("sin", {w})}), pool)};
}

constexpr const char* kNeither =
    "second-order equation is neither constant-coefficient nor Euler–Cauchy, and no first "
    "solution was found for reduction of order";

}  // namespace

ExprId number_from_f64(double v, const ExprPool& pool) {
  // Must come first: an infinity equals its own rounding and would reach the dereferenced
  // from_double result in the integer branch.
  if (!std::isfinite(v)) return pool.float_(v, 53);
  if (v == near(v)) return pool.integer_big(BigRat::from_double(v)->num());
  // The smallest denominator that fits wins, so 0.3333333333333333 becomes 1/3 at q = 3. Values
  // just off an integer are caught too: 2.0000000001 passes at q = 2 as 4/2. A value that fits no
  // denominator stays a float.
  for (int q = 2; q <= 12; ++q) {
    const double qv = q * v;
    if (std::fabs(qv - near(qv)) < 1e-9) {
      BigRat r(BigRat::from_double(near(qv))->num(), BigInt(q));
      return pool.number(r);
    }
  }
  return pool.float_(v, 53);
}

ExprId exp_term(double rate, ExprId x, const ExprPool& pool) {
  if (rate == 0.0) return pool.integer(1);
  return simplified(
      pool.func("exp", {simplified(pool.mul({number_from_f64(rate, pool), x}), pool)}), pool);
}

ExprId power_term(ExprId x, double exponent, const ExprPool& pool) {
  return simplified(pool.pow(x, number_from_f64(exponent, pool)), pool);
}

ExprId scaled_term(double factor, ExprId e, const ExprPool& pool) {
  return simplified(pool.mul({number_from_f64(factor, pool), e}), pool);
}

// Divides by t² + p·t + q. The quotient comes back lowest order first, but for three or more
// coefficients the remainder is {coefficient of t, constant}. Dividing {4, 0, 0, 0, 1}, that is t⁴
// + 4, by t² + 2t + 2 gives {2, −2, 1} and remainder {0, 0}.
std::pair<std::vector<double>, std::vector<double>> divide_by_quadratic(std::vector<double> poly,
                                                                        double p, double q) {
  const std::size_t m = poly.size();
  if (m <= 2) return {{0.0}, poly};
  std::vector<double> s(poly.rbegin(), poly.rend());
  for (std::size_t i = 1; i <= m - 2; ++i) {
    s[i] -= s[i - 1] * p;
    s[i + 1] -= s[i - 1] * q;
  }
  std::vector<double> quotient(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(m - 2));
  std::reverse(quotient.begin(), quotient.end());
  return {quotient, {s[m - 2], s[m - 1]}};
}

// Requires a ≠ 0. The discriminant tolerance is absolute, so a near-double root is taken as
// exactly double.
void push_quadratic_roots(std::vector<CharRoot>& roots, double a, double b, double c) {
  const double disc = b * b - 4 * a * c;
  if (std::fabs(disc) < 1e-10) {
    // Adding the same value twice lets add_real merge the two into one root of multiplicity 2.
    add_real(roots, -b / (2 * a));
    add_real(roots, -b / (2 * a));
  } else if (disc > 0) {
    add_real(roots, (std::sqrt(disc) - b) / (2 * a));
    add_real(roots, (-b - std::sqrt(disc)) / (2 * a));
  } else {
    // The absolute value keeps the imaginary part positive when a is negative, so equal pairs can
    // be recognized by add_complex.
    add_complex(roots, -b / (2 * a), std::fabs(std::sqrt(-disc) / (2 * a)));
  }
}

// Takes coefficients lowest order first and splits off one factor per turn until a linear or
// quadratic polynomial is left for the closed formulas. A repeated root is found again on a later
// turn and merged. A constant polynomial gives an empty list, not an error.
std::expected<std::vector<CharRoot>, std::string> characteristic_roots(std::vector<double> p) {
  std::vector<CharRoot> roots;
  trim(p, 2);
  if (p.size() < 2 || (p.size() == 2 && std::fabs(p[1]) < 1e-12)) return roots;
  for (;;) {
    budget::poll();
    const std::size_t m = p.size();
    if (m == 2) {
      add_real(roots, -p[0] / p[1]);
      return roots;
    }
    if (m == 3) {
      push_quadratic_roots(roots, p[2], p[1], p[0]);
      return roots;
    }
    bool found = false;
    // Only fractions num/den on this grid are tried, but larger roots can still come out of the
    // final quadratic. For (t − 1)(t − 20)(t − 30) the grid finds 1 and the formula then gives 20
    // and 30.
    for (int num = -12; num <= 12 && !found; ++num) {
      for (int den = 1; den <= 6 && !found; ++den) {
        const double r = static_cast<double>(num) / den;
        if (std::fabs(horner(p, r)) >= 1e-7) continue;
        add_real(roots, r);
        // The polynomial changes here, so found ends both loops and the search restarts on the
        // smaller one.
        p = deflate(p, r);
        found = true;
      }
    }
    if (!found) {
      // Without a grid root, factors t² + a·t + b with small integer coefficients are tried. For
      // t⁴ + 4 the pair a = −2, b = 2 divides first, leaving t² + 2t + 2 for the next turn.
      for (int a = -12; a <= 12 && !found; ++a) {
        for (int b = -12; b <= 12 && !found; ++b) {
          auto [quot, rem] = divide_by_quadratic(p, a, b);
          if (std::fabs(rem[0]) >= 1e-6 || std::fabs(rem[1]) >= 1e-6) continue;
          push_quadratic_roots(roots, 1.0, a, b);
          p = std::move(quot);
          found = true;
        }
      }
      // Roots collected so far are discarded: a partial list would give a basis too short for the
      // general solution.
      if (!found)
        return std::unexpected("characteristic polynomial has an irreducible factor of degree ≥ 3");
    }
    // Stop once the deflated polynomial is a constant. A zero coefficient of
    // t in a longer polynomial (t² + 1 after taking out t) still has roots.
    trim(p, 2);
    if (p.size() < 2 || (p.size() == 2 && std::fabs(p[1]) < 1e-12)) return roots;
  }
}

// The coefficient of each unknown is the equation's partial derivative by it, and whatever remains
// after subtracting those terms moves to the right-hand side. For y″ + 3y − sin(x) = 0 the
// coefficients are 3, 0, 1 and the forcing is sin(x).
std::expected<LinearForm, DsolveError> linear_form(const DsolveInput& in, const ExprPool& pool) {
  const std::vector<ExprId> deps = dependents(in);
  LinearForm f;
  for (ExprId u : deps) {
    auto a = dsolve::diff_or_message(in.equation, u, pool);
    if (!a) return std::unexpected(a.error());
    // A coefficient that still contains y or one of its derivatives means a product or power of
    // unknowns, as in y·y′, where the derivative by y′ is y.
    if (mentions_any(*a, deps, pool))
      return std::unexpected(
          dsolve::unsupported("equation is not linear in y and its derivatives"));
    f.coefficients.push_back(simplified(*a, pool));
  }
  ExprId rest = in.equation;
  for (std::size_t k = 0; k < deps.size(); ++k)
    rest = dsolve::simplified_difference(
        rest, simplified(pool.mul({f.coefficients[k], deps[k]}), pool), pool);
  // The forcing must be free of the unknowns, so a remainder in which they did not cancel is
  // refused, even if only simplification fell short.
  if (mentions_any(rest, deps, pool))
    return std::unexpected(dsolve::unsupported("equation is not affine in derivatives"));
  f.forcing = simplified(pool.mul({pool.integer(-1), rest}), pool);
  return f;
}

std::expected<Solutions, DsolveError> solve_higher_order(const DsolveInput& in,
                                                         ConstantNamer& namer,
                                                         const ExprPool& pool) {
  auto f = linear_form(in, pool);
  if (!f) return std::unexpected(f.error());
  // solve reads each coefficient as a plain number, so dependence on x is reported here with its
  // own message.
  if (depends_on_x(f->coefficients, in.x, pool))
    return std::unexpected(
        dsolve::unsupported("higher-order non-constant-coefficient equations are not supported"));
  return solve(in, f->coefficients, f->forcing, namer, pool);
}

std::expected<Solutions, DsolveError> solve(const DsolveInput& in,
                                            std::span<const ExprId> coefficients, ExprId forcing,
                                            ConstantNamer& namer, const ExprPool& pool) {
  // Expects coefficients lowest order first. A symbolic parameter has no numeric value and is
  // refused, even though it is constant in x.
  std::vector<double> c;
  for (ExprId e : coefficients) {
    auto v = eval_const::number_to_f64(pool, e);
    if (!v) return std::unexpected(dsolve::unsupported("non-numeric constant coefficient"));
    c.push_back(*v);
  }
  while (c.size() > 1 && c.back() == 0.0) c.pop_back();
  // Monic first: the root search's tolerances are absolute, and an equation
  // multiplied through by 10⁻⁸ must have the roots it has unscaled.
  if (c.size() > 1) {
    const double lead = c.back();
    for (double& v : c) v /= lead;
  }
  auto roots = characteristic_roots(c);
  if (!roots) return std::unexpected(dsolve::unsupported(roots.error()));
  // The characteristic polynomial exactly, when the coefficients are
  // rational: a root found in doubles is then built as the fraction it is.
  std::optional<std::vector<BigRat>> exact(std::in_place);
  // These stay unscaled, unlike c: a constant factor changes neither the roots nor divisibility.
  // One coefficient that is not rational drops the whole exact polynomial, since a partial one
  // could confirm nothing.
  for (ExprId e : coefficients) {
    auto q = walk::to_exact_rational(pool, simplified(e, pool));
    if (!q) {
      exact.reset();
      break;
    }
    exact->push_back(std::move(*q));
  }
  const std::vector<ExprId> basis = basis_of(*roots, in.x, pool, exact);
  std::vector<ExprId> constants;
  for (std::size_t i = 0; i < basis.size(); ++i)
    constants.push_back(dsolve::fresh_constant(namer, pool));
  const ExprId yh = combine(constants, basis, pool);
  ExprId candidate = yh;
  if (!dsolve::is_zero(forcing, pool)) {
    // An error ends the solve, while an empty optional only means that the ansatz found nothing
    // and variation of parameters may be tried.
    auto yp = particular_by_ansatz(coefficients, forcing, basis, in.x, pool);
    if (!yp) return std::unexpected(yp.error());
    std::optional<ExprId> particular = *yp;
    const std::size_t n = in.order();
    // Variation of parameters needs n independent solutions. The size test also rules out an
    // equation whose leading coefficient was zero and was dropped above, so the quotient does not
    // divide by zero.
    if (!particular && basis.size() == n) {
      auto v = variation::solve(
          basis, n, dsolve::simplified_quotient(forcing, coefficients[n], pool), in.x, pool);
      if (!v) return std::unexpected(v.error());
      particular = *v;
    }
    if (!particular)
      return std::unexpected(dsolve::unsupported(
          "could not find a particular solution (RHS not handled / integral did not close)"));
    candidate = simplified(pool.add({yh, *particular}), pool);
  }
  // Roots come from tolerant searches and may have been rounded to fractions, so the finished
  // candidate is checked against the original equation.
  if (auto ok = verify::verify_candidate(in, candidate, constants, pool); !ok)
    return std::unexpected(ok.error());
  return Solutions{OdeSolution{constants, "constant_coefficient", candidate}};
}

// Has three outcomes: an error, a verified solution, or an empty optional that tells
// solve_second_order to try its next method. The basis must hold at least two functions.
MethodOutcome finish_with_basis(const DsolveInput& in, std::span<const ExprId> basis,
                                ExprId leading, ExprId forcing, std::string_view method,
                                ConstantNamer& namer, const ExprPool& pool) {
  // Both constants are drawn before any step can give up, so a failed attempt has already used two
  // from the namer.
  const ExprId c1 = dsolve::fresh_constant(namer, pool);
  const ExprId c2 = dsolve::fresh_constant(namer, pool);
  const ExprId cs[] = {c1, c2};
  ExprId candidate = combine(cs, basis.first(2), pool);
  if (!dsolve::is_zero(forcing, pool)) {
    auto yp =
        variation::solve(basis, 2, dsolve::simplified_quotient(forcing, leading, pool), in.x, pool);
    if (!yp) return std::unexpected(yp.error());
    if (!*yp) return std::optional<Solutions>();
    candidate = simplified(pool.add({candidate, **yp}), pool);
  }
  // Unlike in solve, a failed check is not an error here, because another method may still
  // succeed.
  if (!verify::verify_candidate(in, candidate, cs, pool)) return std::optional<Solutions>();
  return std::optional<Solutions>(Solutions{OdeSolution{{c1, c2}, method, candidate}});
}

std::expected<Solutions, DsolveError> solve_second_order(const DsolveInput& in,
                                                         ConstantNamer& namer,
                                                         const ExprPool& pool) {
  auto f = linear_form(in, pool);
  if (!f) return std::unexpected(f.error());
  const auto& a = f->coefficients;
  // Constant coefficients are decided entirely by solve; its failure is returned and the methods
  // below are not tried.
  if (!depends_on_x(a, in.x, pool)) return solve(in, a, f->forcing, namer, pool);
  if (auto basis = euler_basis(a, in.x, pool)) {
    auto r = finish_with_basis(in, *basis, a[2], f->forcing, "euler_cauchy", namer, pool);
    if (!r) return std::unexpected(r.error());
    if (*r) return std::move(**r);
  }
  // Guards the quotients below, which bring the equation to y″ + p·y′ + q·y form.
  if (!dsolve::is_zero(a[2], pool)) {
    const ExprId p =
        variation::last_candidate_form(dsolve::simplified_quotient(a[1], a[2], pool), pool);
    const ExprId q =
        variation::last_candidate_form(dsolve::simplified_quotient(a[0], a[2], pool), pool);
    auto y1 = reduction::guess_first_solution(p, q, in.x, pool);
    if (!y1) return std::unexpected(y1.error());
    if (*y1) {
      // Only p is passed on: once y1 solves the homogeneous equation, q drops out of the equation
      // for the second solution.
      auto y2 = reduction::second_solution(**y1, p, in.x, pool);
      if (!y2) return std::unexpected(y2.error());
      if (*y2) {
        const ExprId basis[] = {**y1, **y2};
        auto r = finish_with_basis(in, basis, a[2], f->forcing, "reduction_of_order", namer, pool);
        if (!r) return std::unexpected(r.error());
        if (*r) return std::move(**r);
      }
    }
  }
  // Reached when each method tried came back empty or unverified; their errors have already been
  // returned above.
  return std::unexpected(dsolve::unsupported(kNeither));
}

}  // namespace vortanix::constant_coeff
