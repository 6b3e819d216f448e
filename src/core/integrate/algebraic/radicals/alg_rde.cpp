// The Risch differential equation over an algebraic function field: the
// cheap search, and the complete solver with proved bounds.
#include "core/integrate/algebraic/radicals/alg_rde.hpp"

#include <algorithm>
#include <numeric>

#include "core/budget/budget.hpp"
#include "core/integrate/algebraic/radicals/sqrt_rde.hpp"
#include "core/poly/dense/squarefree.hpp"

namespace vortanix::alg_rde {

namespace {

// Limits between which solve clamps its heuristic degree: an estimate of 3 is raised to 6, one of
// 100 is cut to 48.
constexpr std::uint64_t kCheapMin = 6, kCheapMax = 48;

// An element may hold fewer coefficients than the field degree; the absent ones count as zero.
RatFn coeff(const AlgElem& a, std::size_t j) { return j < a.size() ? a[j] : RatFn::from_int(0); }

// Growth order at infinity: x²/(x+1) gives 1. Callers skip zero entries first, since zero has no
// such order.
std::int64_t delta(const RatFn& r) { return poly_rde::degree(r.num) - poly_rde::degree(r.den); }

// The y^i' for i < n.
std::vector<AlgElem> power_derivatives(const AlgField& field, std::size_t n) {
  std::vector<AlgElem> out;
  AlgElem yi = field.from_int(1);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(field.derivative(yi));
    yi = field.mul(yi, field.reduce(AlgField::generator()));
  }
  return out;
}

// Multiplies r by x^e. A negative e moves the power into the denominator, so the monomial exponent
// stays nonnegative.
RatFn times_monomial(const RatFn& r, std::int64_t e) {
  if (e >= 0) return RatFn::make(poly_rde::mul(r.num, dense::monomial(e)), r.den);
  return RatFn::make(r.num, poly_rde::mul(r.den, dense::monomial(-e)));
}

// N stays empty as long as no shear yields a bound; error then tells why the last failing one did
// not.
struct DegreeBound {
  std::optional<std::int64_t> N;
  RdeError error = RdeError::NoCompleteBound;
};

// The bound at infinity from the sheared systems b_j = x^(k·j)·a_j.
DegreeBound shearing_bound(const Matrix& M, const std::vector<RatFn>& G) {
  // The system is a' + M·a = G. As k·j is never negative, deg a_j ≤ deg b_j, so a bound on b also
  // holds for a, and the smallest over the shears may be taken.
  const std::size_t n = M.size();
  DegreeBound out;
  for (std::int64_t k = 0; k <= 4; ++k) {
    Matrix Mk(n, std::vector<RatFn>(n));
    std::vector<RatFn> Gk(n);
    for (std::size_t j = 0; j < n; ++j) {
      const std::int64_t wj = k * static_cast<std::int64_t>(j);
      for (std::size_t i = 0; i < n; ++i)
        Mk[j][i] = times_monomial(M[j][i], wj - k * static_cast<std::int64_t>(i));
      // Differentiating x^(wj)·a_j adds wj/x times b_j, which moves to the left side as −wj/x on
      // the diagonal.
      Mk[j][j] = RatFn::sub(Mk[j][j], RatFn::make(QList{BigRat(BigInt(wj))}, dense::monomial(1)));
      Gk[j] = times_monomial(G[j], wj);
    }
    std::optional<std::int64_t> dG;
    for (const RatFn& g : Gk)
      if (!g.is_zero()) dG = std::max(dG.value_or(delta(g)), delta(g));
    // With a zero right side y = 0 is already a solution, so the bound stays 0.
    std::int64_t Nk = 0;
    if (dG) {
      std::optional<std::int64_t> dM;
      for (const auto& row : Mk)
        for (const RatFn& e : row)
          if (!e.is_zero()) dM = std::max(dM.value_or(delta(e)), delta(e));
      // Here M·b has lower degree than the leading term of b', so a nonconstant b has degree at
      // most dG + 1.
      if (!dM || *dM < -1) {
        Nk = std::max<std::int64_t>(*dG + 1, 0);
      } else {
        std::vector<QList> lam(n, QList(n));
        for (std::size_t j = 0; j < n; ++j)
          for (std::size_t i = 0; i < n; ++i)
            if (!Mk[j][i].is_zero() && delta(Mk[j][i]) == *dM)
              lam[j][i] = Mk[j][i].num.back() / Mk[j][i].den.back();
        if (*dM >= 0) {
          // An invertible leading matrix keeps the top term of M·b from cancelling, and b' is of
          // lower degree; hence deg b + dM = dG. A singular one gives nothing for this shear, but
          // the next may still succeed.
          if (determinant(lam).is_zero()) {
            out.error = RdeError::NoCompleteBound;
            continue;
          }
          Nk = *dG - *dM;
        } else {
          BigRat rmax, cmax;
          for (std::size_t j = 0; j < n; ++j) {
            BigRat rs, cs;
            for (std::size_t i = 0; i < n; ++i) {
              rs += lam[j][i].sign() < 0 ? -lam[j][i] : lam[j][i];
              cs += lam[i][j].sign() < 0 ? -lam[i][j] : lam[i][j];
            }
            rmax = std::max(rmax, rs);
            cmax = std::max(cmax, cs);
          }
          // For dM = −1 a degree m above dG + 1 needs −m as an eigenvalue of lam. No eigenvalue
          // exceeds the largest absolute row or column sum, so m runs only up to the smaller of
          // the two. With n = 1 and M = −3/x, R is 3 and m = 3 is found, matching the homogeneous
          // solution x³.
          const BigRat rho = std::min(rmax, cmax);
          if (rho >= BigRat(BigInt(kResidueCap + 1))) {
            out.error = RdeError::ResidueSearchCap;
            continue;
          }
          const std::int64_t R = rho.num().tdiv(rho.den()).to_i64();
          Nk = std::max<std::int64_t>(*dG + 1, 0);
          for (std::int64_t m = 1; m <= R; ++m) {
            budget::poll();
            auto shifted = lam;
            for (std::size_t j = 0; j < n; ++j) shifted[j][j] += BigRat(BigInt(m));
            if (determinant(std::move(shifted)).is_zero()) Nk = std::max(Nk, m);
          }
        }
      }
    }
    out.N = out.N ? std::min(*out.N, Nk) : Nk;
  }
  return out;
}

// The pole order at the totally ramified place at infinity of y^n = c,
// gcd(n, deg c) = 1: a bound where the shearing gave none or a weaker one.
std::optional<std::int64_t> radical_place_bound(const AlgField& field, const AlgElem& f,
                                                const AlgElem& g) {
  const auto& q = field.q();
  const std::size_t n = q.size() - 1;
  if (n < 2 || !(q.back() == RatFn::from_int(1))) return std::nullopt;
  for (std::size_t i = 1; i < n; ++i)
    if (!q[i].is_zero()) return std::nullopt;
  if (poly_rde::degree(q[0].den) != 0) return std::nullopt;
  const std::int64_t d = poly_rde::degree(q[0].num);
  if (d < 1 || std::gcd(static_cast<std::int64_t>(n), d) != 1) return std::nullopt;
  const auto nn = static_cast<std::int64_t>(n);
  // Pole order at that place, where x counts n and y counts d. Because gcd(n, d) = 1, the terms of
  // different i have different orders, so they cannot cancel and the maximum is exact. For y² = x³
  // + 1, x·y has order 2 + 3 = 5.
  auto W = [&](const AlgElem& h) -> std::optional<std::int64_t> {
    std::optional<std::int64_t> w;
    for (std::size_t i = 0; i < h.size() && i < n; ++i)
      if (!h[i].is_zero()) {
        const std::int64_t v = nn * delta(h[i]) + d * static_cast<std::int64_t>(i);
        w = std::max(w.value_or(v), v);
      }
    return w;
  };
  const auto wg = W(g);
  if (!wg) return std::nullopt;
  const auto wf = W(f);
  std::int64_t b;
  // Differentiation lowers a nonzero pole order by at least n. If f·y is smaller still, y' must
  // account for g; if f·y dominates, the orders of f and y add up to that of g. At exactly −n the
  // two may cancel, so no bound is given.
  if (!wf || *wf < -nn) {
    b = std::max<std::int64_t>(*wg + nn, 0);
  } else if (*wf > -nn) {
    b = *wg - *wf;
  } else {
    return std::nullopt;
  }
  // ⌊b / n⌋ toward minus infinity.
  return b >= 0 ? b / nn : -((-b + nn - 1) / nn);
}

}  // namespace

namespace {
// Two more than the largest degree in any numerator or denominator seen, and at least 2. This is a
// guess for the search, not a proved bound.
std::uint64_t degree_bound_from(const AlgElem& f, const AlgElem& g,
                                const std::vector<AlgElem>& derivatives) {
  std::int64_t F = -1;
  auto see = [&](const AlgElem& a) {
    for (const RatFn& r : a) F = std::max({F, poly_rde::degree(r.num), poly_rde::degree(r.den)});
  };
  see(f);
  see(g);
  for (const AlgElem& d : derivatives) see(d);
  return static_cast<std::uint64_t>(std::max<std::int64_t>(F, 0)) + 2;
}
}  // namespace

std::uint64_t heuristic_degree_bound(const AlgField& field, const AlgElem& f, const AlgElem& g) {
  return degree_bound_from(f, g,
                           power_derivatives(field, static_cast<std::size_t>(field.degree_in_y())));
}

// Turns the equation y' + f·y = g into a linear system over the powers of the generator, bounds
// the denominator and degree of y, then solves one ansatz of that size. Only this path can return
// the verdict that no solution exists; a missing bound or an exceeded cap is a refusal instead.
AlgRdeOutcome solve_complete(const AlgField& field, const AlgElem& f, const AlgElem& g,
                             bool minpoly_unproved) {
  if (minpoly_unproved) return std::unexpected(rde_refusal(RdeError::IrreducibilityUnproved));
  const auto n = static_cast<std::size_t>(field.degree_in_y());
  if (n > kMaxCompleteDegree) return std::unexpected(rde_refusal(RdeError::NoCompleteBound));
  Matrix M(n, std::vector<RatFn>(n, RatFn::from_int(0)));
  AlgElem yi = field.from_int(1);
  // Column i holds the coefficients of (y^i)' + f·y^i, so M acts on the unknown coefficients of
  // the solution.
  for (std::size_t i = 0; i < n; ++i) {
    const AlgElem e = field.add(field.derivative(yi), field.mul(f, yi));
    for (std::size_t j = 0; j < n; ++j) M[j][i] = coeff(e, j);
    yi = field.mul(yi, field.reduce(AlgField::generator()));
  }
  std::vector<RatFn> G(n);
  for (std::size_t j = 0; j < n; ++j) G[j] = coeff(g, j);
  auto D = denominator_bound(M, G);
  if (!D) return std::unexpected(rde_refusal(D.error()));
  DegreeBound bound = shearing_bound(M, G);
  // Both bounds are valid on their own, so the smaller one is used. This one can also rescue a
  // case where each shear failed.
  if (auto nr = radical_place_bound(field, f, g)) bound.N = bound.N ? std::min(*bound.N, *nr) : *nr;
  if (!bound.N) return std::unexpected(rde_refusal(bound.error));
  // The solution is sought as p/D, so the numerator degree may reach deg D + N. A negative sum is
  // raised to 0.
  const std::int64_t T =
      std::max<std::int64_t>(std::max<std::int64_t>(poly_rde::degree(*D), 0) + *bound.N, 0);
  // The ansatz has (T + 1)·n unknowns. T is compared first, which keeps the product from being
  // formed with a huge factor.
  if (static_cast<std::uint64_t>(T) >= kAnsatzCap ||
      (static_cast<std::uint64_t>(T) + 1) * n >= kAnsatzCap + 1)
    return std::unexpected(rde_refusal(RdeError::AnsatzSizeCap));
  const Ansatz a = solve_ansatz(field, f, g, *D, static_cast<std::uint64_t>(T));
  switch (a.status) {
    case Ansatz::Status::Solved:
      return a.y;
    case Ansatz::Status::NoSolution:
      return AlgRdeOutcome::verdict(rde_no_solution());
    case Ansatz::Status::CheckFailed:
      break;
  }
  return std::unexpected(rde_refusal(RdeError::SubstitutionCheck));
}

// Tries small denominators and degrees first and returns the first solution found. Running out of
// candidates proves nothing, so the decision then passes to solve_complete.
AlgRdeOutcome solve(const AlgField& field, const AlgElem& f, const AlgElem& g, bool minpoly_unproved) {
  const std::int64_t n = field.degree_in_y();
  if (n <= 0) return std::unexpected(rde_refusal(RdeError::MalformedInput));
  // The y^i' serve both the degree bound and the denominator: formed once.
  const std::vector<AlgElem> derivatives = power_derivatives(field, static_cast<std::size_t>(n));
  const std::uint64_t B = std::clamp(degree_bound_from(f, g, derivatives), kCheapMin, kCheapMax);
  QList D0 = poly_rde::one();
  for (const AlgElem& d : derivatives)
    for (const RatFn& r : d) D0 = poly_lcm(D0, r.den);
  for (const RatFn& r : f) D0 = poly_lcm(D0, r.den);
  for (const RatFn& r : g) D0 = poly_lcm(D0, r.den);
  // Candidates are 1, D0, D0² and D0³, with D0 the common denominator of the data. When D0 is 1
  // the powers repeat and a single candidate remains.
  std::vector<QList> candidates{poly_rde::one()};
  QList power = poly_rde::one();
  for (int e = 1; e <= 3; ++e) {
    power = poly_rde::mul(power, D0);
    if (!rational_rde::equal(power, candidates.back())) candidates.push_back(power);
  }
  for (const QList& d : candidates) {
    // One basis serves all degrees N for this denominator; N rises from 0, so low-degree solutions
    // are met first.
    AnsatzBasis basis(field, f, d);
    for (std::uint64_t N = 0; N <= B; ++N) {
      Ansatz a = basis.solve(g, N);
      if (a.status == Ansatz::Status::Solved) return std::move(a.y);
    }
  }
  return solve_complete(field, f, g, minpoly_unproved);
}

AlgRdeOutcome solve_ratfn(const AlgField& field, const RatFn& f, const AlgElem& g,
                    bool minpoly_unproved) {
  return solve(field, field.embed(f), g, minpoly_unproved);
}

// Asks whether y^n = c still lacks an irreducibility proof. A nonconstant squarefree c settles it,
// and so does a degree coprime to n: y² = x²(x+1) passes with gcd(2, 3) = 1, while y² = x² stays
// unproved. True does not mean reducible.
bool irreducibility_unproved(std::int64_t n, const QList& c_in) {
  const QList c = poly_rde::trim(c_in);
  if (c.empty()) return true;
  if (poly_rde::degree(c) == 0 || n <= 1) return true;
  if (dense::is_squarefree(c)) return false;
  return std::gcd(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(poly_rde::degree(c))) !=
         1;
}

}  // namespace vortanix::alg_rde

namespace vortanix::diff_field {

// Pads with zeros up to n entries and ignores coefficients beyond that.
AlgElem alg_element_from_coeffs(std::size_t n, const AlgField& field,
                                const std::vector<RatFn>& coefficients) {
  AlgElem a(n, RatFn::from_int(0));
  for (std::size_t i = 0; i < n && i < coefficients.size(); ++i) a[i] = coefficients[i];
  return field.reduce(a);
}

std::optional<std::vector<RatFn>> solve_radical_rde(std::int64_t n, const RatFn& c,
                                                    const std::vector<RatFn>& f,
                                                    const std::vector<RatFn>& g) {
  if (n <= 1 || poly_rde::degree(c.den) != 0) return std::nullopt;
  auto field = AlgField::radical(static_cast<std::uint64_t>(n), c.num);
  if (!field) return std::nullopt;
  const auto nn = static_cast<std::size_t>(n);
  const AlgElem F = alg_element_from_coeffs(nn, *field, f);
  const AlgElem G = alg_element_from_coeffs(nn, *field, g);
  // Passing true makes solve end in a refusal once its quick search fails, so an empty result here
  // is no proof that the equation is unsolvable.
  auto r = alg_rde::solve(*field, F, G, true);
  if (!r) return std::nullopt;
  std::vector<RatFn> out(nn, RatFn::from_int(0));
  for (std::size_t i = 0; i < nn && i < r->size(); ++i) out[i] = (*r)[i];
  return out;
}

}  // namespace vortanix::diff_field
