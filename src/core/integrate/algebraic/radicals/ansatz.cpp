// One exact attempt at y' + f·y = g over K with a fixed denominator and
// degree bound: a linear system over Q for the numerators' coefficients,
// Gauss–Jordan, and the candidate substituted back.
#include "core/budget/budget.hpp"
#include "core/integrate/algebraic/radicals/sqrt_rde.hpp"
#include "core/integrate/algebraic/radicals/alg_rde.hpp"
#include "core/integrate/algebraic/radicals/tower_rde.hpp"

namespace vortanix::alg_rde {

namespace {
RatFn coeff(const AlgElem& a, std::size_t j) { return j < a.size() ? a[j] : RatFn::from_int(0); }
// v·Q for Q a multiple of v's denominator; most entries have Q itself.
QList cleared_numerator(const RatFn& v, const QList& Q) {
  if (v.den == Q) return v.num;
  return poly_rde::mul(v.num, rational_rde::quo(Q, v.den));
}
}  // namespace

QList poly_lcm(const QList& a, const QList& b) {
  // A constant side has gcd 1 with the other (the usual start from 1).
  if (poly_rde::degree(a) == 0) return dense::scale(b, a.front());
  if (poly_rde::degree(b) == 0) return dense::scale(a, b.front());
  // Equal sides (the usual case: one denominator throughout) need no gcd.
  if (rational_rde::equal(a, b)) {
    const QList t = poly_rde::trim(a);
    return dense::scale(t, t.back());
  }
  return rational_rde::quo(poly_rde::mul(a, b), rational_rde::gcd(a, b));
}

AnsatzBasis::AnsatzBasis(const AlgField& field, const AlgElem& f, QList D)
    : field_(field),
      f_(f),
      D_(std::move(D)),
      n_(static_cast<std::size_t>(field.degree_in_y())),
      basis_(n_),
      image_(n_) {}

Ansatz AnsatzBasis::solve(const AlgElem& g, std::uint64_t N) {
  const std::size_t cols = n_ * (N + 1);
  budget::poll_size(cols);
  for (std::size_t i = 0; i < n_; ++i) {
    for (std::size_t k = basis_[i].size(); k <= N; ++k) {
      budget::poll();
      AlgElem b(i + 1, RatFn::from_int(0));
      b[i] = RatFn::make(dense::monomial(k), D_);
      b = field_.reduce(b);
      image_[i].push_back(field_.add(field_.derivative(b), field_.mul(f_, b)));
      basis_[i].push_back(std::move(b));
    }
  }
  std::vector<QList> rows;
  QList rhs;
  for (std::size_t j = 0; j < n_; ++j) {
    std::vector<RatFn> r;
    r.reserve(cols);
    for (std::size_t i = 0; i < n_; ++i)
      for (std::size_t k = 0; k <= N; ++k) r.push_back(coeff(image_[i][k], j));
    const RatFn h = coeff(g, j);
    QList Q = poly_rde::one();
    for (const RatFn& v : r) Q = poly_lcm(Q, v.den);
    Q = poly_lcm(Q, h.den);
    std::vector<QList> p;
    p.reserve(cols);
    std::size_t E = 0;
    for (const RatFn& v : r) {
      p.push_back(cleared_numerator(v, Q));
      E = std::max(E, p.back().size());
    }
    const QList pg = cleared_numerator(h, Q);
    E = std::max(E, pg.size());
    for (std::size_t e = 0; e < E; ++e) {
      QList row(cols);
      for (std::size_t u = 0; u < cols; ++u)
        if (e < p[u].size()) row[u] = p[u][e];
      rows.push_back(std::move(row));
      rhs.push_back(e < pg.size() ? pg[e] : BigRat());
    }
  }
  auto c = tower_field::solve_linear(std::move(rows), std::move(rhs), cols);
  if (!c) return {Ansatz::Status::NoSolution, {}};
  // Σ c_u·basis_u: each basis element is reduced, so its multiples by a
  // rational number are too, and the sum needs no reduction either.
  AlgElem y = field_.from_int(0);
  for (std::size_t i = 0, u = 0; i < n_; ++i)
    for (std::size_t k = 0; k <= N; ++k, ++u)
      if (!(*c)[u].is_zero()) {
        const RatFn cu = RatFn::from_poly(QList{(*c)[u]});
        AlgElem term;
        term.reserve(basis_[i][k].size());
        for (const RatFn& b : basis_[i][k]) term.push_back(RatFn::mul(cu, b));
        y = field_.add(y, term);
      }
  const AlgElem lhs = field_.add(field_.derivative(y), field_.mul(f_, y));
  if (!AlgField::elem_eq(lhs, field_.reduce(g))) return {Ansatz::Status::CheckFailed, {}};
  return {Ansatz::Status::Solved, std::move(y)};
}

Ansatz solve_ansatz(const AlgField& field, const AlgElem& f, const AlgElem& g, const QList& D,
                    std::uint64_t N) {
  return AnsatzBasis(field, f, D).solve(g, N);
}

}  // namespace vortanix::alg_rde
