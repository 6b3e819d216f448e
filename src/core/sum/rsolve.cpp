// The general recurrence solver: the equation is read into a shift table and
// normalised; the homogeneous part comes from the characteristic roots, the
// particular part from undetermined coefficients, and initial values fix
// the constants.
#include "core/sum/rsolve.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/holonomic/qfield.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/visit.hpp"
#include "core/modular/factor_integer.hpp"
#include "core/poly/dense/echelon.hpp"
#include "core/poly/dense/qlist.hpp"
#include "core/poly/uni_poly.hpp"
#include "core/simplify/simplified.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::rsolve {

namespace {

using Error = RsolveOpError;
template <class T>
using Result = std::expected<T, Error>;

const BigRat kOne{BigInt{1}};

Error malformed(std::string t) { return Error{rsolve_error::Malformed{std::move(t)}}; }
Error unsupported(std::string t) { return Error{rsolve_error::Unsupported{std::move(t)}}; }
Error initial_error(std::string t) { return Error{rsolve_error::InitialValues{std::move(t)}}; }

using simplify::simplified;
ExprId quotient(const ExprPool& pool, ExprId a, ExprId b) {
  return pool.mul({a, pool.pow(b, pool.integer(-1))});
}
ExprId neg(const ExprPool& pool, ExprId e) { return pool.mul({e, pool.integer(-1)}); }
// The value of e at the integer index k, simplified so that callers such as fit_constants can
// recognise a plain number in the result.
ExprId eval_at(const ExprPool& pool, ExprId e, ExprId n, std::int64_t k) {
  return simplified(pool.substitute(e, std::unordered_map<ExprId, ExprId>{{n, pool.integer_i64(k)}}), pool);
}

// An expression that is not a sum counts as a sum of one term, so normalize can loop without a
// special case; factors_of does the same for products.
std::vector<ExprId> terms_of(const ExprPool& pool, ExprId e) {
  if (auto ops = pool.as_add(e)) return {ops->begin(), ops->end()};
  return {e};
}
std::vector<ExprId> factors_of(const ExprPool& pool, ExprId e) {
  if (auto ops = pool.as_mul(e)) return {ops->begin(), ops->end()};
  return {e};
}

std::optional<BigRat> number_of(const ExprPool& pool, ExprId e) {
  if (const BigInt* v = pool.integer_view(e)) return BigRat{*v};
  if (const BigRat* v = pool.rational_view(e)) return *v;
  return std::nullopt;
}

// Reads e0 as slope·n + offset and returns {slope, offset}: n + 2 gives {1, 2}, 3 gives {0, 3}.
// The caller decides which slopes and offsets it accepts. Nothing is returned for other shapes,
// including products of more than two factors.
std::optional<std::pair<BigRat, BigRat>> affine_index(const ExprPool& pool, ExprId e0, ExprId n) {
  const ExprId e = simplified(e0, pool);
  budget::poll();  // a simplifier stopped by the budget returns what it had
  if (e == n) return std::pair{kOne, BigRat{}};
  if (auto q = number_of(pool, e)) return std::pair{BigRat{}, *q};
  if (auto ops = pool.as_add(e)) {
    // Slopes and offsets add up term by term from zero, so one term that is not affine rejects the
    // whole sum.
    std::pair<BigRat, BigRat> acc;
    for (ExprId t : *ops) {
      auto p = t == n ? std::optional{std::pair{kOne, BigRat{}}} : affine_index(pool, t, n);
      if (!p) return std::nullopt;
      acc.first += p->first;
      acc.second += p->second;
    }
    return acc;
  }
  if (auto ops = pool.as_mul(e); ops && ops->size() == 2) {
    const ExprId a = (*ops)[0], b = (*ops)[1];
    if (a == n)
      if (auto q = number_of(pool, b)) return std::pair{*q, BigRat{}};
    if (b == n)
      if (auto q = number_of(pool, a)) return std::pair{*q, BigRat{}};
    return std::nullopt;
  }
  if (auto pw = pool.as_pow(e)) {
    const BigInt* x = pool.integer_view(pw->second);
    if (pw->first == n && x != nullptr && *x == 1L) return std::pair{kOne, BigRat{}};
  }
  return std::nullopt;
}

// Searches at any depth, inside powers and function arguments too, and matches the head name alone
// whatever the number of arguments. normalize uses it to find occurrences that its factor scan
// does not recognise, such as f(n)^2.
bool mentions_sequence(const ExprPool& pool, ExprId e, std::string_view name) {
  auto any = [&](std::span<const ExprId> ops) {
    for (ExprId c : ops)
      if (mentions_sequence(pool, c, name)) return true;
    return false;
  };
  return visit(
      pool, e, [&](const view::Func& f) { return f.head.name() == name || any(f.args); },
      [&](const view::Add& a) { return any(a.terms); },
      [&](const view::Mul& m) { return any(m.factors); },
      [&](const view::Pow& p) {
        return mentions_sequence(pool, p.base, name) || mentions_sequence(pool, p.exp, name);
      },
      [](const auto&) { return false; });
}

// Collects symbols only; the heads of function applications are not added, though their arguments
// are searched.
void symbol_names(const ExprPool& pool, ExprId e, std::set<std::string>& out) {
  if (auto s = pool.symbol_name(e)) {
    out.insert(*s);
    return;
  }
  auto all = [&](std::span<const ExprId> ops) {
    for (ExprId c : ops) symbol_names(pool, c, out);
  };
  visit(
      pool, e, [&](const view::Add& a) { all(a.terms); },
      [&](const view::Mul& m) { all(m.factors); },
      [&](const view::Pow& p) {
        symbol_names(pool, p.base, out);
        symbol_names(pool, p.exp, out);
      },
      [&](const view::Func& f) { all(f.args); }, [](const auto&) {});
}

// C0, C1, … with the names of the equation's own symbols skipped, so a
// user's C0 never merges with a free constant.
class ConstantNamer {
 public:
  ConstantNamer(const ExprPool& pool, ExprId equation) : pool_(pool) {
    symbol_names(pool, equation, taken_);
  }
  // Has to be called before next(), because a name already handed out is not taken back. solve
  // passes the initial values here: they may hold symbols that the equation does not.
  void avoid(ExprId e) { symbol_names(pool_, e, taken_); }
  ExprId next() {
    // index_ moves on even when a name is skipped, so no name is issued twice and the loop ends
    // once it passes the finite taken set. With C0 taken, the first result is C1.
    for (;;) {
      std::string name = fmt::format("C{}", index_++);
      if (taken_.count(name) == 0) return pool_.symbol(name, Domain::Real);
    }
  }

 private:
  const ExprPool& pool_;
  std::set<std::string> taken_;
  std::uint64_t index_ = 0;
};

// The polynomial in n with exact rational coefficients; the converter's text
// when e is not one.
std::expected<RatUniPoly, std::string> rat_poly(const ExprPool& pool, ExprId e, ExprId n);

// Builds the polynomial bottom up with exact arithmetic. The empty error string only signals
// failure; rat_poly replaces it with a readable message.
std::expected<RatUniPoly, std::string> rat_poly_walk(const ExprPool& pool, ExprId e, ExprId n) {
  if (e == n) return RatUniPoly::x();
  if (auto q = number_of(pool, e)) return RatUniPoly::constant(*q);
  if (auto ops = pool.as_add(e)) {
    RatUniPoly acc;
    for (ExprId t : *ops) {
      auto p = rat_poly_walk(pool, t, n);
      if (!p) return p;
      acc = RatUniPoly::add(acc, *p);
    }
    return acc;
  }
  if (auto ops = pool.as_mul(e)) {
    RatUniPoly acc = RatUniPoly::one();
    for (ExprId t : *ops) {
      auto p = rat_poly_walk(pool, t, n);
      if (!p) return p;
      acc = RatUniPoly::mul(acc, *p);
    }
    return acc;
  }
  if (auto pw = pool.as_pow(e)) {
    const auto x = pool.as_u32(pw->second);
    // The power is expanded by repeated multiplication, so the exponent bound also limits the
    // number of rounds. Exponent 0 runs no round and leaves the constant 1.
    if (x && *x <= 4096) {
      auto b = rat_poly_walk(pool, pw->first, n);
      if (!b) return b;
      RatUniPoly acc = RatUniPoly::one();
      for (std::uint32_t i = 0; i < *x; ++i) acc = RatUniPoly::mul(acc, *b);
      return acc;
    }
  }
  return std::unexpected(std::string{});
}

std::expected<RatUniPoly, std::string> rat_poly(const ExprPool& pool, ExprId e, ExprId n) {
  auto p = rat_poly_walk(pool, e, n);
  if (p) return RatUniPoly::trim(std::move(*p));
  // The converter runs only after the walk has failed, and only for its message: even when it
  // succeeds, the answer is still an error.
  auto conv = UniPoly::from_symbolic_rational(e, n, pool);
  return std::unexpected(conv ? std::string("not a polynomial in the recurrence variable")
                              : conv.error().message());
}

// Recurrence coefficients come highest shift first, while RatUniPoly stores the constant term
// first. {1, -3, 2} becomes 2 - 3x + x², the characteristic polynomial of f(n) - 3f(n-1) +
// 2f(n-2).
RatUniPoly reversed_poly(const std::vector<BigRat>& high_first) {
  RatUniPoly p;
  p.coeffs.assign(high_first.rbegin(), high_first.rend());
  return RatUniPoly::trim(std::move(p));
}

// Two square roots of a positive rational, or nothing when it is not a square.
std::optional<BigRat> exact_sqrt(const BigRat& v) {
  // Numerator and denominator must both be perfect squares: 9/4 gives 3/2, while 2/9 gives
  // nothing. Only the non-negative root is returned, and the caller applies both signs.
  BigInt a = v.num(), b = v.den();
  if (a.sign() < 0 || mpz_perfect_square_p(a.raw()) == 0 || mpz_perfect_square_p(b.raw()) == 0)
    return std::nullopt;
  mpz_sqrt(a.raw(), a.raw());
  mpz_sqrt(b.raw(), b.raw());
  return BigRat{a, b};
}

struct Basis {
  ExprId b1, b2;
};

// Two independent solutions of a[0]·f(n) + a[1]·f(n-1) + a[2]·f(n-2) = 0. homogeneous and
// fit_constants both call this, and the order b1, b2 must stay the same for both, since it decides
// which constant belongs to which function.
Result<Basis> quadratic_basis(const ExprPool& pool, const std::vector<BigRat>& a, ExprId n) {
  const BigRat p = a[1] / a[0];
  const BigRat q = a[2] / a[0];
  const BigRat disc = p * p - BigRat{BigInt{4}} * q;
  if (disc.sign() < 0) return std::unexpected(unsupported("complex roots"));
  if (disc.sign() > 0) {
    const BigInt u = disc.num(), v = disc.den();
    // √(u/v) is written as √(u·v)/v, so the radicand is an integer. For a = {1, -1, -1}, disc is 5
    // and the roots are (1 ± √5)/2.
    const ExprId s =
        quotient(pool, pool.func("sqrt", {pool.integer_big(u * v)}), pool.integer_big(v));
    const ExprId half = pool.rational(1, 2);
    const ExprId mp = pool.number(-p);
    const ExprId r1 = simplified(pool.mul({half, simplified(pool.add({mp, s}), pool)}), pool);
    const ExprId r2 = simplified(pool.mul({half, simplified(pool.add({mp, neg(pool, s)}), pool)}), pool);
    return Basis{simplified(pool.pow(r1, n), pool), simplified(pool.pow(r2, n), pool)};
  }
  const BigRat r = -p / BigRat{BigInt{2}};
  if (r.is_zero())
    return std::unexpected(unsupported("degenerate characteristic (double root at 0)"));
  const ExprId b1 = simplified(pool.pow(pool.number(r), n), pool);
  // A double root r gives r^n and n·r^n. With a = {1, -4, 4}, p = -4 and disc = 0, so r = 2 and
  // the basis is 2^n, n·2^n.
  return Basis{b1, simplified(pool.mul({n, b1}), pool)};
}

ExprId constant_times(const ExprPool& pool, ExprId c, ExprId b) {
  // The root 1 gives a basis function that simplifies to 1; its term is then the bare constant
  // instead of a product.
  const BigInt* v = pool.integer_view(b);
  if (v != nullptr && *v == 1L) return c;
  return simplified(pool.mul({c, b}), pool);
}

struct Homogeneous {
  ExprId expr;
  // In the order the names were issued. solve pairs entry i with value i from fit_constants, so
  // the two orders have to agree.
  std::vector<ExprId> constants;
};

// Rational roots with multiplicities, then what is left of degree ≤ 2.
Result<std::vector<std::pair<BigRat, std::uint32_t>>> characteristic_roots(RatUniPoly p) {
  std::vector<std::pair<BigRat, std::uint32_t>> roots;
  for (int pass = 0; pass < 64 && p.degree() >= 1; ++pass) {
    const IntPoly ip = qfield::to_int_poly(p);
    std::vector<BigRat> cand;
    // A zero constant term means 0 is a root, so it is the single candidate. It needs its own
    // branch because the divisor lists below yield only nonzero candidates.
    if (ip.coeffs[0].is_zero()) {
      cand.emplace_back();
    } else {
      const auto dq = positive_divisors(ip.lc());
      const auto dp = positive_divisors(ip.coeffs[0]);
      // By the rational root theorem a root in lowest terms is ±pd/qd, with pd dividing the
      // constant term and qd the leading coefficient. Different pairs can give the same fraction
      // (1/1 and 2/2), hence the sort and unique.
      for (const BigInt& qd : dq)
        for (const BigInt& pd : dp) {
          cand.emplace_back(pd, qd);
          cand.emplace_back(-pd, qd);
        }
      std::sort(cand.begin(), cand.end());
      cand.erase(std::unique(cand.begin(), cand.end()), cand.end());
    }
    std::optional<BigRat> root;
    for (std::size_t i = 0; i < cand.size(); ++i) {
      // A poll on every 256th candidate: coefficients with many divisors can make this list long.
      if ((i & 255u) == 255u) budget::poll();
      if (qfield::eval(p, cand[i]).is_zero()) {
        root = cand[i];
        break;
      }
    }
    if (!root) break;
    const RatUniPoly lin{{-*root, kOne}};
    std::uint32_t m = 0;
    // Division by x - root is exact while the root still evaluates to zero, so the quotient alone
    // is kept and m counts the multiplicity.
    while (p.degree() >= 1 && qfield::eval(p, *root).is_zero()) {
      p = RatUniPoly::divrem(p, lin).first;
      ++m;
    }
    roots.emplace_back(*root, m);
  }
  // Length 1 means that every root was found and only a constant is left.
  const std::size_t len = p.coeffs.size();
  if (len == 2) {
    roots.emplace_back(-p.coeffs[0] / p.coeffs[1], 1);
  } else if (len == 3) {
    const BigRat &c0 = p.coeffs[0], &c1 = p.coeffs[1], &c2 = p.coeffs[2];
    const BigRat disc = c1 * c1 - BigRat{BigInt{4}} * c2 * c0;
    const BigRat two_c2 = BigRat{BigInt{2}} * c2;
    if (disc.is_zero()) {
      roots.emplace_back(-c1 / two_c2, 2);
    } else if (disc.sign() < 0) {
      return std::unexpected(unsupported("complex characteristic roots"));
    } else if (auto s = exact_sqrt(disc)) {
      roots.emplace_back((-c1 + *s) / two_c2, 1);
      roots.emplace_back((-c1 - *s) / two_c2, 1);
    } else {
      // The result holds rational roots only, so a quadratic with irrational roots such as x² - 2
      // cannot be represented and is refused. For plain order 2, quadratic_basis handles that case
      // with radicals.
      return std::unexpected(
          unsupported("order-3+ with irreducible quadratic characteristic tail"));
    }
  } else if (len >= 4) {
    return std::unexpected(unsupported(fmt::format("characteristic leftover degree {}", len - 1)));
  }
  return roots;
}

// Needs coefficients scaled so that a[0] = 1, as normalize leaves them; the order-1 branch reads
// its root straight from -a[1].
Result<Homogeneous> homogeneous(const ExprPool& pool, const NormalizedRecurrence& rec,
                                ConstantNamer& names) {
  const ExprId n = rec.variable;
  const auto& a = rec.coeffs;
  if (rec.order() == 1) {
    const BigRat r = -a[1];
    const ExprId c0 = names.next();
    if (r == kOne) return Homogeneous{c0, {c0}};
    return Homogeneous{simplified(pool.mul({c0, pool.pow(pool.number(r), n)}), pool), {c0}};
  }
  if (rec.order() == 2) {
    auto basis = quadratic_basis(pool, a, n);
    if (!basis) return std::unexpected(std::move(basis.error()));
    const ExprId c0 = names.next(), c1 = names.next();
    return Homogeneous{simplified(pool.add({constant_times(pool, c0, basis->b1),
                                            constant_times(pool, c1, basis->b2)}), pool),
                       {c0, c1}};
  }
  auto roots = characteristic_roots(reversed_poly(a));
  if (!roots) return std::unexpected(std::move(roots.error()));
  Homogeneous h{pool.integer(0), {}};
  std::vector<ExprId> terms;
  // A root r of multiplicity m contributes r^n, n·r^n, …, n^(m-1)·r^n, each with its own constant.
  // Roots 1 (twice) and 2 give C0 + C1·n + C2·2^n.
  for (const auto& [r, m] : *roots)
    for (std::uint32_t j = 0; j < m; ++j) {
      const ExprId c = names.next();
      h.constants.push_back(c);
      const ExprId rn = pool.pow(pool.number(r), n);
      const ExprId basis =
          j == 0 ? simplified(rn, pool) : simplified(pool.mul({pool.pow(n, pool.integer_i64(j)), rn}), pool);
      terms.push_back(simplified(pool.mul({c, basis}), pool));
    }
  if (terms.size() == 1) h.expr = terms[0];
  if (terms.size() > 1) h.expr = simplified(pool.add(std::move(terms)), pool);
  return h;
}

// (n - s)^k by the layer's squaring, one poll per round.
RatUniPoly shifted_power(std::uint64_t k, std::int64_t s) {
  struct RoundPolls final : dense::qlist::PowRounds {
    bool round(const QList&, const QList&, std::uint64_t) override {
      budget::poll();
      return true;
    }
  } polls;
  const QList lin{BigRat{BigInt{static_cast<long>(-s)}}, kOne};
  return RatUniPoly{*dense::qlist::pow_rounds(lin, k, polls)};
}

// Appends b as the last column of m and eliminates over the rationals. A system without exactly
// one solution gives nothing, which ansatz passes on as a failed attempt.
std::optional<std::vector<BigRat>> solve_rational_system(std::vector<std::vector<BigRat>> m,
                                                         std::vector<BigRat> b) {
  for (std::size_t i = 0; i < b.size(); ++i) m[i].push_back(std::move(b[i]));
  return dense::solve_unique(dense::QField{}, std::move(m), dense::EliminationPolls::kNone);
}

// L(n^k) = Σ a[i]·(n - i)^k, the left side of the recurrence applied to a power of n. With a = {1,
// -1} and k = 2 it is n² - (n-1)² = 2n - 1.
RatUniPoly apply_operator(const std::vector<BigRat>& a, std::uint64_t k) {
  RatUniPoly acc;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!a[i].is_zero())
      acc = RatUniPoly::add(
          acc, RatUniPoly::scale(shifted_power(k, static_cast<std::int64_t>(i)), a[i]));
  return acc;
}

// Σ x_j·n^(low + j) solving L(p) = rhs with u unknowns, or nothing when
// singular.
std::optional<RatUniPoly> ansatz(const NormalizedRecurrence& rec, std::uint64_t low,
                                 std::uint64_t u) {
  std::vector<std::vector<BigRat>> m(u, std::vector<BigRat>(u));
  for (std::uint64_t j = 0; j < u; ++j) {
    // Column j holds the coefficients of L(n^(low+j)) and row i compares those of n^i. For f(n) -
    // f(n-1) = n with low = 1 and u = 2, the columns come from 1 and 2n - 1, so x0 - x1 = 0 and
    // 2·x1 = 1, giving n/2 + n²/2.
    const RatUniPoly col = apply_operator(rec.coeffs, low + j);
    for (std::uint64_t i = 0; i < u; ++i)
      m[i][j] = qfield::coeff(col, static_cast<std::int64_t>(i));
  }
  std::vector<BigRat> b(u);
  for (std::uint64_t i = 0; i < u; ++i) b[i] = qfield::coeff(rec.rhs, static_cast<std::int64_t>(i));
  auto x = solve_rational_system(std::move(m), std::move(b));
  if (!x) return std::nullopt;
  RatUniPoly p;
  // The powers below low were not unknowns; their zero coefficients put the first solved value at
  // n^low.
  p.coeffs.assign(low, BigRat{});
  p.coeffs.insert(p.coeffs.end(), x->begin(), x->end());
  // The truncated system ignores the rows above u − 1: the check keeps only
  // true solutions.
  RatUniPoly lhs;
  for (std::size_t j = 0; j < p.coeffs.size(); ++j)
    if (!p.coeffs[j].is_zero())
      lhs = RatUniPoly::add(lhs, RatUniPoly::scale(apply_operator(rec.coeffs, j), p.coeffs[j]));
  if (!RatUniPoly::sub(lhs, rec.rhs).is_zero()) return std::nullopt;
  return RatUniPoly::trim(std::move(p));
}

// Expects a nonzero right-hand side, which solve checks before calling, since e is its degree.
// Polynomials of growing degree are tried, and the first that ansatz verifies is returned.
Result<RatUniPoly> particular(const NormalizedRecurrence& rec) {
  const auto e = static_cast<std::uint64_t>(rec.rhs.degree());
  if (rec.order() == 1) {
    // With the root 1 a constant solves the homogeneous equation, so L(1) = 0 and its column would
    // make the system singular. Starting at n^1 removes that column; the degree d rises by one
    // because L then lowers degrees by one.
    const std::uint64_t rho = -rec.coeffs[1] == kOne ? 1 : 0;
    for (std::uint64_t k = 0; k < 24; ++k) {
      const std::uint64_t d = e + k + rho;
      // The cap applies before the first attempt as well: with e = 40 and root 1, d starts at 41
      // and the equation is refused untried.
      if (d > 40) break;
      if (auto p = ansatz(rec, rho, std::max(d, rho) - rho + 1)) return std::move(*p);
    }
    return std::unexpected(unsupported("particular solution (order 1) failed"));
  }
  if (rec.order() == 2) {
    // The first attempt has degree e + 4 but at most 42. A right side of higher degree than 42
    // could not be matched under that cap, since L never raises the degree.
    if (e <= 42)
      for (std::uint64_t k = 0; k < 24; ++k) {
        const std::uint64_t d = std::min<std::uint64_t>(e + 4 + k, 42);
        if (auto p = ansatz(rec, 0, d + 1)) return std::move(*p);
      }
    return std::unexpected(unsupported("particular solution (order 2) failed"));
  }
  return std::unexpected(unsupported("non-homogeneous order > 2 is not implemented"));
}

ExprId poly_expr(const ExprPool& pool, const RatUniPoly& p, ExprId n) {
  std::vector<ExprId> terms;
  for (std::size_t m = 0; m < p.coeffs.size(); ++m) {
    if (p.coeffs[m].is_zero()) continue;
    const ExprId c = pool.number(p.coeffs[m]);
    if (m == 0)
      terms.push_back(c);
    else if (m == 1)
      terms.push_back(pool.mul({c, n}));
    else
      terms.push_back(pool.mul({c, pool.pow(n, pool.integer_i64(static_cast<std::int64_t>(m)))}));
  }
  // Covers the zero polynomial, which solve passes when the right-hand side is zero and no
  // particular part is needed.
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

std::string index_list(const std::map<std::int64_t, ExprId>& initials) {
  std::string out;
  for (const auto& [i, v] : initials) out += (out.empty() ? "" : ", ") + std::to_string(i);
  return out;
}

// Returns values for the free constants in the order homogeneous issued them. The particular part
// is subtracted from each initial value first, so what remains is a linear system in the
// homogeneous solutions alone. The number of values must equal the order.
Result<std::vector<ExprId>> fit_constants(const ExprPool& pool, const NormalizedRecurrence& rec,
                                          ExprId part,
                                          const std::map<std::int64_t, ExprId>& initials) {
  const ExprId n = rec.variable;
  const std::uint64_t d = rec.order();
  if (initials.size() != d)
    return std::unexpected(initial_error(
        fmt::format("need {} initial values for order {}, got {}", d, d, initials.size())));
  const auto undetermined = [&] {
    return initial_error(
        fmt::format("the values at n = {} do not determine the free constants of this recurrence",
                    index_list(initials)));
  };
  if (d == 1) {
    const auto& [k0, y0] = *initials.begin();
    const BigRat r = -rec.coeffs[1] / rec.coeffs[0];
    if (r.is_zero()) return std::unexpected(undetermined());
    const ExprId p0 = eval_at(pool, part, n, k0);
    // C = (y0 - part(k0))/r^k0. For f(n) = 2f(n-1) with f(3) = 24 this is 24/8 = 3. The division
    // is why r = 0 was turned away above.
    return std::vector<ExprId>{
        quotient(pool, simplified(pool.add({y0, neg(pool, p0)}), pool),
                 simplified(pool.pow(pool.number(r), pool.integer_i64(k0)), pool))};
  }
  if (d == 2) {
    auto basis = quadratic_basis(pool, rec.coeffs, n);
    if (!basis) return std::unexpected(std::move(basis.error()));
    const auto& [k0, y0] = *initials.begin();
    const auto& [k1, y1] = *std::next(initials.begin());
    // A root 0, or roots ±r with an even gap between the indices, make the
    // 2×2 system singular.
    const BigRat p = rec.coeffs[1] / rec.coeffs[0];
    // q is the product of the roots and -p their sum. For f(n) = 4f(n-2) the roots are ±2; at n =
    // 0 and n = 2 the rows are (1, 1) and (4, 4), which leave one constant free.
    const BigRat q = rec.coeffs[2] / rec.coeffs[0];
    if (q.is_zero() || (p.is_zero() && (k1 - k0) % 2 == 0)) return std::unexpected(undetermined());
    const auto e = [&](ExprId x, std::int64_t k) { return eval_at(pool, x, n, k); };
    const ExprId d0 = simplified(pool.add({y0, neg(pool, e(part, k0))}), pool);
    const ExprId d1 = simplified(pool.add({y1, neg(pool, e(part, k1))}), pool);
    const ExprId a0 = e(basis->b1, k0), b0 = e(basis->b2, k0);
    const ExprId a1 = e(basis->b1, k1), b1 = e(basis->b2, k1);
    const ExprId m1 = pool.integer(-1);
    // Cramer's rule for a0·C0 + b0·C1 = d0 and a1·C0 + b1·C1 = d1. The check below notices a zero
    // determinant only if it simplified to the integer 0, so the singular cases with radical roots
    // rely on the test of p and q above.
    const ExprId det = simplified(pool.add({pool.mul({a0, b1}), pool.mul({a1, b0, m1})}), pool);
    if (const BigInt* v = pool.integer_view(det); v != nullptr && v->is_zero())
      return std::unexpected(undetermined());
    return std::vector<ExprId>{
        quotient(pool, simplified(pool.add({pool.mul({d0, b1}), pool.mul({d1, b0, m1})}), pool), det),
        quotient(pool, simplified(pool.add({pool.mul({a0, d1}), pool.mul({a1, d0, m1})}), pool), det)};
  }
  return std::unexpected(initial_error("initial values for order > 2 not implemented"));
}

}  // namespace

// Substituted back at a few indices with the free constants set to sample
// values, the closed form must satisfy the recurrence; a form the sampler
// cannot evaluate is let through, one it evaluates wrongly is not.
bool satisfies_numerically(const ExprPool& pool, const NormalizedRecurrence& rec, ExprId g,
                           const std::vector<ExprId>& constants) {
  jit::sampler::Bindings b;
  // Sample values 1/2, 1/3, …: nonzero and distinct, so no homogeneous term drops out of the check
  // and an error in one is unlikely to hide behind another.
  for (std::size_t i = 0; i < constants.size(); ++i)
    b[constants[i]] = 1.0 / static_cast<double>(i + 2);
  const auto value = [&](double x) {
    b[rec.variable] = x;
    return jit::sampler::eval_at(g, b, pool);
  };
  const std::int64_t d = static_cast<std::int64_t>(rec.order());
  // Four consecutive right-hand indices are tested. The closed form is evaluated at m - i, which
  // is never below 2, so small indices such as 0 stay out of the check.
  for (std::int64_t m = d + 2; m <= d + 5; ++m) {
    double lhs = 0, scale = 1;
    for (std::int64_t i = 0; i <= d; ++i) {
      const auto v = value(static_cast<double>(m - i));
      if (!v || !std::isfinite(*v)) return true;
      const double t = rec.coeffs[static_cast<std::size_t>(i)].to_double() * *v;
      lhs += t;
      scale += std::fabs(t);
    }
    const double rhs = qfield::eval(rec.rhs, BigRat{BigInt{static_cast<long>(m)}}).to_double();
    if (!std::isfinite(rhs)) return true;
    // The tolerance grows with the size of the terms, because large terms that cancel leave
    // rounding errors of their own scale. The starting value scale = 1 keeps it positive when all
    // terms are near zero.
    if (std::fabs(lhs - rhs) > 1e-8 * (scale + std::fabs(rhs))) return false;
  }
  return true;
}

std::vector<BigInt> positive_divisors(const BigInt& m) {
  std::vector<BigInt> divs{BigInt{1}};
  const BigInt a = m.abs();
  // 0, 1 and -1 all give the list {1}. characteristic_roots never asks for the divisors of 0,
  // since it treats a zero constant term apart.
  if (a <= 1L) return divs;
  // In stages that poll the budget: one FLINT call could run for minutes on
  // a large coefficient.
  for (const number_theory::PrimeFactor& f : number_theory::factor_staged(a)) {
    std::vector<BigInt> next;
    // Each divisor so far is extended by every power of the new prime from 0 to its exponent. For
    // 12 = 2²·3, {1} becomes {1, 2, 4}, then {1, 3, 2, 6, 4, 12}, and the sort puts them in order.
    for (const BigInt& d : divs) {
      BigInt pe = d;
      for (std::uint64_t e = 0; e <= f.exponent; ++e) {
        next.push_back(pe);
        pe *= f.prime;
      }
      budget::poll_size(next.size());
    }
    divs = std::move(next);
  }
  std::sort(divs.begin(), divs.end());
  divs.erase(std::unique(divs.begin(), divs.end()), divs.end());
  return divs;
}

// GCC 12 reports free-nonheap-object on the destruction of a vector of ids
// inlined here when this file is compiled on its own (outside a unity batch):
// a false positive of its allocation tracking.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#endif
// Reads the equation as an expression equal to 0 and brings it to f(n) + c1·f(n-1) + … = rhs(n).
// For f(n+1) - 2f(n) - n the table is {0: -2, 1: 1} and top is 1; the coefficients become {1, -2}
// and the right side n, shifted by one, becomes n - 1.
std::expected<NormalizedRecurrence, RsolveOpError> normalize(const ExprPool& pool, ExprId equation,
                                                             ExprId n, std::string_view seq_name) {
  std::map<std::int64_t, BigRat> table;
  std::vector<ExprId> rhs_terms;
  const ExprId written = simplified(equation, pool);
  budget::poll();
  for (ExprId term : terms_of(pool, written)) {
    BigRat c = kOne;
    std::optional<std::int64_t> shift;
    std::vector<ExprId> others;
    for (ExprId f : factors_of(pool, term)) {
      if (auto q = number_of(pool, f)) {
        c *= *q;
        continue;
      }
      auto fv = pool.func_view(f);
      if (!fv || fv->head.name() != seq_name) {
        others.push_back(f);
        continue;
      }
      if (fv->args.size() != 1)
        return std::unexpected(
            malformed("sequence applications must have exactly one index argument"));
      // A second sequence factor in the same term, as in f(n)·f(n-1), makes the equation
      // nonlinear.
      if (shift) return std::unexpected(Error{rsolve_error::Nonlinear{}});
      auto idx = affine_index(pool, fv->args[0], n);
      if (!idx)
        return std::unexpected(
            malformed("sequence index must be an affine integer shift of the recurrence variable"));
      if (idx->first != kOne)
        return std::unexpected(
            malformed("recurrence variable must appear with coefficient 1 in each index"));
      if (!idx->second.is_integer())
        return std::unexpected(malformed("index shift must be an integer"));
      // The size is tested on the big integer before the conversion, so to_i64 cannot overflow and
      // the later subtraction of shifts stays far inside 64 bits.
      const BigInt s = idx->second.num();
      if (!s.fits_i64() || s.abs() > BigInt{static_cast<long>(kMaxOrder) * 1024})
        return std::unexpected(
            unsupported(fmt::format("index shift {} is too large", s.to_string())));
      shift = s.to_i64();
    }
    if (shift) {
      // Only rational numbers are accepted as coefficients: a factor such as n or a symbol beside
      // f(…) is refused.
      if (!others.empty()) return std::unexpected(Error{rsolve_error::Nonlinear{}});
      // Terms with equal shift are summed. A sum of zero stays in the table, so it still counts
      // when the highest and lowest shifts are taken.
      table[*shift] += c;
      continue;
    }
    if (others.empty()) {
      rhs_terms.push_back(pool.number(c));
    } else if (others.size() == 1 && c == kOne) {
      rhs_terms.push_back(others[0]);
    } else {
      // The numeric factor was taken out into c, so it has to go back into the product or the term
      // would lose its coefficient or sign.
      if (!(c == kOne)) others.insert(others.begin(), pool.number(c));
      rhs_terms.push_back(simplified(pool.mul(std::move(others)), pool));
    }
  }
  if (table.empty()) return std::unexpected(malformed("no sequence term in equation"));
  const std::int64_t top = table.rbegin()->first;
  const std::uint64_t order =
      static_cast<std::uint64_t>(top) - static_cast<std::uint64_t>(table.begin()->first);
  if (order > kMaxOrder)
    return std::unexpected(
        unsupported(fmt::format("recurrence order {} exceeds the limit {}", order, kMaxOrder)));
  NormalizedRecurrence rec;
  rec.variable = n;
  rec.top_shift = top;
  rec.coeffs.assign(order + 1, BigRat{});
  // Index i holds the coefficient of f(n - i), and shifts that do not occur stay 0: f(n) - f(n-2)
  // gives {1, 0, -1}.
  for (const auto& [k, v] : table) rec.coeffs[static_cast<std::size_t>(top - k)] = v;
  if (rec.coeffs[0].is_zero())
    return std::unexpected(malformed("leading coefficient of f(n) vanishes after normalization"));
  ExprId rhs = pool.integer(0);
  // The collected terms stood on the same side as the sequence, so moving them across changes
  // their sign.
  if (!rhs_terms.empty())
    rhs = simplified(pool.mul({simplified(pool.add(std::move(rhs_terms)), pool), pool.integer(-1)}), pool);
  if (top != 0) {
    // Making f(n) the highest term means replacing n by n - top throughout; the coefficients are
    // constants, so only the right side changes.
    const ExprId shifted = simplified(pool.add({n, pool.integer_i64(-top)}), pool);
    rhs = simplified(pool.substitute(rhs, std::unordered_map<ExprId, ExprId>{{n, shifted}}), pool);
  }
  // Catches what the factor scan passed through as ordinary terms, for example f(n)^2 or f inside
  // another function.
  if (mentions_sequence(pool, rhs, seq_name))
    return std::unexpected(malformed("right-hand side still references the sequence"));
  auto r = rat_poly(pool, rhs, n);
  if (!r) return std::unexpected(Error{rsolve_error::NonPolynomialRhs{r.error()}});
  // A copy, not a reference: the first round of the loop sets coeffs[0] to 1, and the other
  // coefficients and the right side still need the old value.
  const BigRat a0 = rec.coeffs[0];
  for (BigRat& c : rec.coeffs) c /= a0;
  rec.rhs = RatUniPoly::scale(*r, kOne / a0);
  return rec;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Without initial values the result keeps the free constants C0, C1, …; with them, each constant
// is replaced by its fitted value. An error from any stage is returned unchanged, and the number
// of initial values is checked only in the fitting step.
std::expected<ExprId, RsolveOpError> solve(
    const ExprPool& pool, ExprId equation, ExprId n, std::string_view seq_name,
    const std::optional<std::map<std::int64_t, ExprId>>& initials) {
  auto rec = normalize(pool, equation, n, seq_name);
  if (!rec) return std::unexpected(std::move(rec.error()));
  RatUniPoly p;
  if (!rec->rhs.is_zero()) {
    auto pp = particular(*rec);
    if (!pp) return std::unexpected(std::move(pp.error()));
    p = std::move(*pp);
  }
  ConstantNamer names(pool, equation);
  // Must come before homogeneous picks its names: an initial value containing a symbol C0 would
  // otherwise share it with a free constant, and the final substitution could confuse the two.
  if (initials)
    for (const auto& [k, v] : *initials) names.avoid(v);
  auto h = homogeneous(pool, *rec, names);
  if (!h) return std::unexpected(std::move(h.error()));
  const ExprId part = poly_expr(pool, p, n);
  const ExprId general = simplified(pool.add({h->expr, part}), pool);
  // The general form is tested before the constants are replaced, while they can still be bound to
  // sample numbers; initial values may contain symbols with no numeric value.
  if (!satisfies_numerically(pool, *rec, general, h->constants))
    return std::unexpected(
        unsupported("the closed form found does not satisfy the recurrence when substituted back"));
  if (!initials) return general;
  auto cs = fit_constants(pool, *rec, part, *initials);
  if (!cs) return std::unexpected(std::move(cs.error()));
  std::unordered_map<ExprId, ExprId> map;
  // Both lists have one entry per order in the cases fit_constants accepts, so index i names the
  // same constant in each.
  for (std::size_t i = 0; i < cs->size(); ++i) map.emplace(h->constants[i], (*cs)[i]);
  return simplified(pool.substitute(general, map), pool);
}

}  // namespace vortanix::rsolve
