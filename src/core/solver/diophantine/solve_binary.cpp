// The shapes of a binary equation and their answers.
#include <fmt/format.h>

#include <algorithm>

#include "core/kernel/visit.hpp"
#include "core/solver/diophantine/diophantine.hpp"
#include "core/poly/groebner/gb_read.hpp"
#include "core/solver/solver_error.hpp"

namespace vortanix::diophantine {

namespace {

using Err = DiophantineSolveError;

std::unexpected<Err> unsupported(std::string text) {
  return std::unexpected(Err(dioph_error::Unsupported{std::move(text)}));
}

ExprId parameter(const ExprPool& pool) { return pool.symbol("_t", Domain::Integer, true); }

// c·t as a pooled product (t itself for c = 1).
ExprId times_t(const ExprPool& pool, const BigInt& c, ExprId t) {
  if (c == 1L) return t;
  return pool.mul({pool.integer_big(c), t});
}

DiophResult linear(const ExprPool& pool, const BigInt& c10, const BigInt& c01, const BigInt& c00) {
  if (c10.is_zero() && c01.is_zero()) {
    if (c00.is_zero()) return unsupported("zero polynomial");
    return dioph_outcome::NoSolution{};
  }
  const BigInt g = BigInt::gcd(c10, c01).abs();
  const BigInt minus_c00 = -c00;
  if (!minus_c00.tmod(g).is_zero()) return dioph_outcome::NoSolution{};
  BigInt r0 = c10, r1 = c01, s0 = 1, s1 = 0, t0 = 0, t1 = 1;
  while (!r1.is_zero()) {
    const BigInt q = r0.tdiv(r1);
    BigInt r2 = r0 - q * r1, s2 = s0 - q * s1, t2 = t0 - q * t1;
    r0 = std::move(r1), r1 = std::move(r2);
    s0 = std::move(s1), s1 = std::move(s2);
    t0 = std::move(t1), t1 = std::move(t2);
  }
  BigInt s = s0, r = t0;
  if (r0 != g) s = -s, r = -r;
  const BigInt k = minus_c00.tdiv(g), p = c10.tdiv(g), q = c01.tdiv(g);
  const ExprId t = parameter(pool);
  const ExprId x = pool.add({pool.integer_big(s * k), pool.mul({pool.integer_big(q), t})});
  const ExprId y =
      pool.add({pool.integer_big(r * k), pool.mul({pool.integer(-1), pool.integer_big(p), t})});
  return dioph_outcome::ParametricLinear{{x, y}, t, {{x, y}}};
}

std::optional<BigInt> exact_root(const BigInt& n) {
  if (!is_perfect_square(n)) return std::nullopt;
  BigInt r;
  mpz_sqrt(r.raw(), n.raw());
  return r;
}

// a·x² + c·y² = 0 with a, c of opposite signs (a and c coprime after the
// gcd): two lines through 0 when |a| and |c| are squares, else 0 alone.
DiophResult homogeneous(const ExprPool& pool, const BigInt& a, const BigInt& c) {
  auto u = exact_root(a.abs()), v = exact_root(c.abs());
  if (!u || !v) {
    const ExprId zero = pool.integer(0);
    return dioph_outcome::Finite{{{zero, zero}}};
  }
  const ExprId t = parameter(pool);
  const Pair first{times_t(pool, *v, t), times_t(pool, *u, t)};
  const Pair second{times_t(pool, *v, t), times_t(pool, -*u, t)};
  return dioph_outcome::ParametricLinear{first, t, {first, second}};
}

// The coefficients of x^i·y^j for i + j <= 2, indexed [i][j].
struct Coeffs {
  BigInt at_[3][3];
  const BigInt& at(unsigned i, unsigned j) const { return at_[i][j]; }
  BigInt& at(unsigned i, unsigned j) { return at_[i][j]; }
  unsigned degree() const {
    unsigned d = 0;
    for (unsigned i = 0; i < 3; ++i)
      for (unsigned j = 0; i + j < 3; ++j)
        if (!at_[i][j].is_zero()) d = std::max(d, i + j);
    return d;
  }
};

// The common shapes (sums of integer multiples of x^i·y^j with i + j <= 2)
// read straight from the pool, without building a general polynomial; false
// for anything else, which the general reader then takes.
class DirectReader {
 public:
  DirectReader(const ExprPool& pool, std::span<const ExprId> vars, Coeffs& c)
      : pool_(pool), x_(vars[0]), y_(vars[1]), c_(c) {}

  bool read(ExprId e) {
    if (e != x_ && e != y_ && pool_.kind(e) == NodeKind::Add) {
      for (ExprId t : *pool_.as_add(e))
        if (!term(t)) return false;
      return true;
    }
    return term(e);
  }

 private:
  struct Mono {
    BigInt coeff{1};
    unsigned i = 0, j = 0;
  };

  // One factor of a term into m; false when it is not of the direct shapes.
  bool factor(ExprId e, Mono& m) const {
    if (e == x_) return ++m.i, true;
    if (e == y_) return ++m.j, true;
    return visit(
        pool_, e,
        [&](const view::Integer& i) {
          m.coeff *= i.value;
          return true;
        },
        [&](const view::Pow& p) {
          const BigInt* k = pool_.integer_view(p.exp);
          if (k == nullptr || k->sign() < 0 || *k > 2L || (p.base != x_ && p.base != y_))
            return false;
          (p.base == x_ ? m.i : m.j) += static_cast<unsigned>(k->to_i64());
          return true;
        },
        [](const auto&) { return false; });
  }

  bool term(ExprId e) {
    Mono m;
    if (e != x_ && e != y_ && pool_.kind(e) == NodeKind::Mul) {
      for (ExprId f : *pool_.as_mul(e))
        if (!factor(f, m) || m.i + m.j > 2) return false;
    } else if (!factor(e, m) || m.i + m.j > 2) {
      return false;
    }
    c_.at(m.i, m.j) += m.coeff;
    return true;
  }

  const ExprPool& pool_;
  ExprId x_, y_;
  Coeffs& c_;
};

// The Pell data with every pair in the order of the caller's variables, each
// solution checked in a·x² + c·y² + f = 0 and the unit in its norm equation;
// a pair that fails is refused, never reported.
DiophResult in_variable_order(const ExprPool& pool, DiophantineOutcome outcome, bool exchanged,
                              const BigInt& a, const BigInt& c, const BigInt& f) {
  const auto value = [&](ExprId id) { return *pool.integer_view(id); };
  const auto order = [&](ExprId& u, ExprId& v) {
    if (exchanged) std::swap(u, v);
  };
  const auto solves = [&](ExprId x, ExprId y) {
    const BigInt vx = value(x), vy = value(y);
    return (a * vx * vx + c * vy * vy + f).is_zero();
  };
  // u² − D·v² = 1 with u the variable of the positive square.
  const auto unit = [&](ExprId d, ExprId x, ExprId y) {
    BigInt u = value(x), v = value(y);
    if (exchanged) std::swap(u, v);
    return (u * u - value(d) * v * v) == 1L;
  };
  const auto refuse = [] {
    return unsupported("a Pell solution failed its check by substitution");
  };
  if (auto* p = std::get_if<dioph_outcome::PellFundamental>(&outcome)) {
    order(p->x0, p->y0);
    if (!solves(p->x0, p->y0) || !unit(p->d, p->x0, p->y0)) return refuse();
  } else if (auto* g = std::get_if<dioph_outcome::PellGeneralized>(&outcome)) {
    order(g->px, g->py);
    order(g->ux, g->uy);
    if (!solves(g->px, g->py) || !unit(g->d, g->ux, g->uy)) return refuse();
    for (Pair& q : g->classes) {
      order(q[0], q[1]);
      if (!solves(q[0], q[1])) return refuse();
    }
  }
  return outcome;
}

DiophResult quadratic(const ExprPool& pool, const Coeffs& c) {
  const auto at = [&](unsigned i, unsigned j) -> const BigInt& { return c.at(i, j); };
  if (!at(1, 1).is_zero() || !at(1, 0).is_zero() || !at(0, 1).is_zero())
    return unsupported("quadratic with linear or xy terms is not implemented");
  const BigInt g = BigInt::gcd(BigInt::gcd(at(2, 0), at(0, 2)), at(0, 0)).abs();
  const auto div = [&](const BigInt& v) { return g == 1L ? v : v.tdiv(g); };
  const BigInt a = div(at(2, 0)), cc = div(at(0, 2)), f = div(at(0, 0));
  if (a.is_zero() || cc.is_zero()) return unsupported("unrecognized binary quadratic shape");
  if (a.sign() == cc.sign()) {
    if (a != cc) return unsupported("x² and y² must have equal coefficients for the ellipse case");
    if (!f.tmod(a).is_zero()) return dioph_outcome::NoSolution{};
    return sum_of_two_squares(pool, (-f).tdiv(a));
  }
  if (f.is_zero()) return homogeneous(pool, a, cc);
  // The reduction reads the square with the positive coefficient as its x.
  const bool exchanged = a.sign() < 0;
  auto r = exchanged ? pell_reduce(pool, cc, a.abs(), -f) : pell_reduce(pool, a, cc.abs(), -f);
  if (!r) return r;
  return in_variable_order(pool, std::move(*r), exchanged, a, cc, f);
}

}  // namespace

DiophResult solve_binary(const ExprPool& pool, ExprId expr, std::span<const ExprId> vars) {
  if (vars.size() != 2) return unsupported("exactly two variables are required");
  Coeffs c;
  if (!DirectReader(pool, vars, c).read(expr)) {
    c = Coeffs{};
    auto poly = groebner::read_gb_poly(expr, vars, 2, pool, groebner::GbRead::Equations);
    if (!poly)
      return std::unexpected(Err(dioph_error::InvalidEquation{
          PolySystemError(poly_system_error::NotPolynomial{
                              groebner::gb_read_text(poly.error(), groebner::GbRead::Equations)})
              .message()}));
    bool cubic = false;
    for (const auto& [e, q] : poly->terms) {
      if (!q.is_integer()) return std::unexpected(Err(dioph_error::NonIntegerCoefficients{}));
      const std::uint64_t i = e.size() > 0 ? e[0] : 0, j = e.size() > 1 ? e[1] : 0;
      if (i + j >= 3)
        cubic = true;
      else
        c.at(static_cast<unsigned>(i), static_cast<unsigned>(j)) = q.num();
    }
    if (cubic) return unsupported("degree > 2 is not supported");
  }
  if (c.degree() <= 1) return linear(pool, c.at(1, 0), c.at(0, 1), c.at(0, 0));
  return quadratic(pool, c);
}

}  // namespace vortanix::diophantine
