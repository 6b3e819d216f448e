#include "core/integrate/risch/rde.hpp"

#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/integrate/exact/outcome.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/dense/linear_solve_impl.hpp"
#include "core/poly/dense/squarefree.hpp"

namespace vortanix {

std::string_view rde_error_text(RdeError e) {
  switch (e) {
    case RdeError::MalformedInput:
      return "malformed input (zero denominator)";
    case RdeError::ResidueSearchCap:
      return "the integer-residue search needed for the denominator bound exceeds the internal "
             "cap";
    case RdeError::AnsatzSizeCap:
      return "the RDE ansatz exceeds the internal size cap";
    case RdeError::SubstitutionCheck:
      return "the candidate solution failed the exact substitution check";
    case RdeError::NoCompleteBound:
      return "no provably complete denominator/degree bound is available for this coupled "
             "equation over an algebraic extension";
    case RdeError::IrreducibilityUnproved:
      return "the minimal polynomial of the algebraic generator was not proved irreducible over "
             "ℚ(x)";
  }
  return "";
}

namespace rational_rde {

namespace {

using poly_rde::degree;
using poly_rde::mul;
using poly_rde::trim;

QList deriv(const QList& p) { return dense::derivative(trim(p)); }
QList scaled(const QList& p, const BigRat& c) { return dense::scale(trim(p), c); }
BigRat lc(const QList& p) { return trim(p).back(); }
BigRat from_i64(std::int64_t v) { return BigRat(BigInt(static_cast<long>(v))); }

// (numerator, monic denominator) divided by their gcd; nothing for a zero
// denominator.
std::optional<std::pair<QList, QList>> reduce(const QList& num, const QList& den) {
  QList n = trim(num), d = trim(den);
  if (d.empty()) return std::nullopt;
  const QList c = gcd(n, d);
  n = quo(n, c);
  d = trim(quo(d, c));
  if (d.empty()) return std::nullopt;
  const BigRat l = BigRat(BigInt(1)) / d.back();
  return std::pair{scaled(n, l), scaled(d, l)};
}

Solution lowest_terms(const QList& z, const QList& h) {
  if (trim(z).empty()) return Solution{{}, poly_rde::one()};
  const QList c = gcd(z, h);
  return Solution{trim(quo(z, c)), monic(quo(h, c))};
}

}  // namespace

std::optional<QList> solve_linear(std::vector<QList> rows, QList rhs, std::size_t unknowns) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].resize(unknowns);
    rows[i].push_back(std::move(rhs[i]));
  }
  return dense::solve_augmented(dense::QField{}, std::move(rows), unknowns,
                                dense::EliminationPolls::kNone);
}

RdeOutcome solve_polynomial(const QList& p_in, const QList& gnum, const QList& gden) {
  if (trim(gnum).empty()) return RdeOutcome::answer(Solution{{}, poly_rde::one()});
  if (trim(gden).empty()) return RdeOutcome::decline(RdeError::MalformedInput);
  auto g = reduce(gnum, gden);
  if (!g) return RdeOutcome::decline(RdeError::MalformedInput);
  const QList p = trim(p_in);
  const auto& [B, E] = *g;
  const auto [h, E1] = dense::squarefree_split(E);
  const QList dh = deriv(h);
  const QList P1 = trim(mul(E1, h));
  const QList P1p = trim(mul(P1, p));
  const QList E1dh = trim(mul(E1, dh));
  const QList R = trim(mul(B, h));
  // Q(x)'s degree bound, with y = z/h and h = gcd(E, E') as above.
  const std::int64_t N = *RatFn::rde_bound(RatFn{p, poly_rde::one()}, RatFn{B, E});
  if (N >= kAnsatzCap) return RdeOutcome::decline(RdeError::AnsatzSizeCap);
  const std::int64_t K = std::max(N + std::max({degree(P1p), degree(P1), degree(E1dh)}), degree(R));
  const std::size_t nrows = static_cast<std::size_t>(std::max<std::int64_t>(K, 0)) + 1;
  const std::size_t ncols = static_cast<std::size_t>(N) + 1;
  std::vector<QList> rows(nrows, QList(ncols));
  QList rhs(nrows);
  for (std::size_t i = 0; i < nrows; ++i) {
    const auto ii = static_cast<std::int64_t>(i);
    for (std::size_t j = 0; j < ncols; ++j) {
      const auto jj = static_cast<std::int64_t>(j);
      rows[i][j] =
          from_i64(jj) * coeff(P1, ii - jj + 1) - coeff(E1dh, ii - jj) + coeff(P1p, ii - jj);
    }
    rhs[i] = coeff(R, ii);
  }
  auto sol = solve_linear(std::move(rows), std::move(rhs), ncols);
  if (!sol) return RdeOutcome::verdict(NoSolution{});
  const QList z = trim(*sol);
  const QList lhs = mul(E, poly_rde::add(sub(mul(deriv(z), h), mul(z, dh)), mul(mul(p, z), h)));
  if (!equal(lhs, mul(B, mul(h, h)))) return RdeOutcome::decline(RdeError::SubstitutionCheck);
  return RdeOutcome::answer(lowest_terms(z, h));
}

namespace {

// The smaller of the largest column and row sums of |M|, M the matrix of
// multiplication by rho modulo S (its eigenvalues are the residues).
BigRat residue_bound(const QList& rho, const QList& S) {
  const std::int64_t n = degree(S);
  std::vector<QList> m;
  QList cur = divrem(rho, S).second;
  for (std::int64_t i = 0; i < n; ++i) {
    QList row(static_cast<std::size_t>(n));
    for (std::int64_t j = 0; j < n; ++j) row[static_cast<std::size_t>(j)] = coeff(cur, j);
    m.push_back(std::move(row));
    cur = divrem(mul(cur, QList{BigRat(), BigRat(BigInt(1))}), S).second;
  }
  auto absq = [](const BigRat& q) { return q.sign() < 0 ? -q : q; };
  BigRat best_row, best_col;
  for (std::int64_t i = 0; i < n; ++i) {
    BigRat rs, cs;
    for (std::int64_t j = 0; j < n; ++j) {
      rs += absq(m[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]);
      cs += absq(m[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)]);
    }
    if (rs > best_row) best_row = rs;
    if (cs > best_col) best_col = cs;
  }
  return best_row < best_col ? best_row : best_col;
}

// s with s·u ≡ 1 mod S (u and S coprime).
QList inverse_mod_q(const QList& u, const QList& S) {
  auto x = dense::qlist::xgcd(u, S);
  if (x.g.empty()) internal_fault("rational_rde: simple part and cofactor are coprime");
  return std::move(x.s);
}

}  // namespace

RdeOutcome solve(const QList& fnum, const QList& fden, const QList& gnum, const QList& gden) {
  QList fd = trim(fden);
  if (fd.empty()) return RdeOutcome::decline(RdeError::MalformedInput);
  QList fn = trim(fnum);
  if (fn.empty()) return solve_polynomial({}, gnum, gden);
  if (degree(fd) == 0) return solve_polynomial(scaled(fn, BigRat(BigInt(1)) / fd[0]), gnum, gden);
  const QList c0 = gcd(fn, fd);
  const QList A0 = quo(fn, c0), D0 = trim(quo(fd, c0));
  if (D0.empty()) return RdeOutcome::decline(RdeError::MalformedInput);
  if (degree(D0) == 0) return solve_polynomial(scaled(A0, BigRat(BigInt(1)) / D0[0]), gnum, gden);
  const BigRat ld = BigRat(BigInt(1)) / D0.back();
  const QList A = scaled(A0, ld), D = scaled(D0, ld);
  if (trim(gnum).empty()) return RdeOutcome::answer(Solution{{}, poly_rde::one()});
  if (trim(gden).empty()) return RdeOutcome::decline(RdeError::MalformedInput);
  auto g = reduce(gnum, gden);
  if (!g) return RdeOutcome::decline(RdeError::MalformedInput);
  const auto& [B, E] = *g;
  const QList G1 = dense::repeated_part(E);
  const auto [Dg, Ds] = dense::squarefree_split(D);
  const QList S = trim(quo(Ds, gcd(Ds, Dg)));
  QList q = poly_rde::one();
  if (!S.empty() && degree(S) >= 1) {
    const QList R = quo(D, S);
    const QList U = trim(mul(deriv(S), R));
    const QList s = inverse_mod_q(U, S);
    const QList rho = divrem(mul(A, s), S).second;
    const BigRat bound = residue_bound(rho, S);
    // floor, at least 1
    BigInt fl = bound.num().tdiv(bound.den());
    if (fl < BigInt(1)) fl = BigInt(1);
    if (!fl.fits_i64() || fl.to_i64() > kResidueSearchCap)
      return RdeOutcome::decline(RdeError::ResidueSearchCap);
    for (std::int64_t k = 1; k <= fl.to_i64(); ++k) {
      const QList Ck = gcd(S, sub(A, scaled(U, from_i64(k))));
      if (degree(Ck) >= 1) {
        auto pk = pow(Ck, static_cast<std::uint32_t>(k));
        if (!pk) return RdeOutcome::decline(RdeError::AnsatzSizeCap);
        q = mul(q, *pk);
      }
    }
    q = monic(q);
  }
  const QList h = monic(mul(G1, q));
  const QList dh = deriv(h);
  std::int64_t b = degree(B) - degree(E) + 1;
  if (!A.empty() && degree(A) >= degree(D)) b = degree(B) + degree(D) - degree(E) - degree(A);
  if (!A.empty() && degree(D) == degree(A) + 1) {
    const BigRat l = lc(A);
    if (l.is_integer()) {
      const BigInt v = l.num();
      if (!v.fits_i64() || v.to_i64() == INT64_MIN)
        return RdeOutcome::decline(RdeError::AnsatzSizeCap);
      b = std::max(b, -v.to_i64());
    }
  }
  const std::int64_t N = degree(h) + std::max<std::int64_t>(b, 0);
  if (N > kAnsatzCap - 1) return RdeOutcome::decline(RdeError::AnsatzSizeCap);
  const QList P1 = trim(mul(mul(D, E), h));
  const QList P0 = sub(mul(mul(A, E), h), mul(mul(D, E), dh));
  const QList T = trim(mul(mul(B, D), mul(h, h)));
  const std::int64_t last =
      std::max({N + std::max(degree(P1) - 1, degree(P0)), degree(T), std::int64_t{0}});
  const std::size_t nrows = static_cast<std::size_t>(last) + 1;
  const std::size_t ncols = static_cast<std::size_t>(N) + 1;
  std::vector<QList> rows(nrows, QList(ncols));
  QList rhs(nrows);
  for (std::size_t i = 0; i < nrows; ++i) {
    const auto ii = static_cast<std::int64_t>(i);
    for (std::size_t j = 0; j < ncols; ++j) {
      const auto jj = static_cast<std::int64_t>(j);
      rows[i][j] = from_i64(jj) * coeff(P1, ii - jj + 1) + coeff(P0, ii - jj);
    }
    rhs[i] = coeff(T, ii);
  }
  auto sol = solve_linear(std::move(rows), std::move(rhs), ncols);
  if (!sol) return RdeOutcome::verdict(NoSolution{});
  const QList z = trim(*sol);
  if (!equal(poly_rde::add(mul(P1, deriv(z)), mul(P0, z)), T))
    return RdeOutcome::decline(RdeError::SubstitutionCheck);
  return RdeOutcome::answer(lowest_terms(z, h));
}

std::optional<RatFn> solve_ratfn(const RatFn& f, const RatFn& g) {
  auto r = solve(f.num, f.den, g.num, g.den);
  if (!r.answered()) return std::nullopt;
  return RatFn::make(r.value().num, r.value().den);
}

// ------------------------------------------------------------ over K

namespace {

Undecided no_inverse() { return Undecided{"a field element had no inverse"}; }

// A K[x] operation's value, its "no" undecided (its stop is thrown past).
template <class T>
std::expected<T, Undecided> need(std::optional<T> r) {
  if (!r) return std::unexpected(no_inverse());
  return std::move(*r);
}
std::expected<KPoly, Undecided> need_monic(const NumberField& k, const KPoly& p) {
  auto m = KPoly::monic(k, p);
  if (!m) return std::unexpected(no_inverse());
  return std::move(*m);
}
KPoly kscale_int(const NumberField& k, const KPoly& p, std::int64_t c) {
  return KPoly::scale(k, p, k.from_int(c));
}
const QList& kc(const KPoly& p, std::int64_t i) {
  static const QList zero;
  if (i < 0 || i >= static_cast<std::int64_t>(p.coeffs.size())) return zero;
  return p.coeffs[static_cast<std::size_t>(i)];
}
std::int64_t kdeg(const KPoly& p) { return KPoly::degree(p); }

// A decline of whichever KOutcome the function returns.
struct KDeclined {
  Undecided why;
  template <class T>
  operator KOutcome<T>() && {  // NOLINT(google-explicit-constructor)
    return KOutcome<T>::decline(std::move(why));
  }
};
KDeclined k_declined(Undecided why) { return KDeclined{std::move(why)}; }
NoSolution k_no_solution() { return NoSolution{}; }

}  // namespace

KOutcome<std::vector<QList>> solve_linear_over_k(const NumberField& k,
                                                 std::vector<std::vector<QList>> rows,
                                                 std::vector<QList> rhs, std::size_t n) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].resize(n);
    rows[i].push_back(std::move(rhs[i]));
  }
  // A pivot without an inverse (the modulus is not irreducible) leaves the
  // system undecided.
  const auto e = dense::row_echelon(k, std::move(rows), dense::Elimination{n});
  if (e.no_inverse) return k_declined(no_inverse());
  auto out = dense::free_zero_solution(k, e, n);
  if (!out) return KOutcome<std::vector<QList>>::verdict(k_no_solution());
  return KOutcome<std::vector<QList>>::answer(std::move(*out));
}

KOutcome<KSolution> solve_over_number_field(const NumberField& k, const KPoly& a_in,
                                            const KPoly& r_in, const KPoly& s_in) {
  using O = KOutcome<KSolution>;
  const KPoly a = KPoly::normalize(a_in), r = KPoly::normalize(r_in), s = KPoly::normalize(s_in);
  if (r.coeffs.empty()) return O::answer(KSolution{{}, KPoly{{k.from_int(1)}}});
  if (s.coeffs.empty()) return O::verdict(k_no_solution());
  VX_TRY(G, need(KPoly::gcd(k, r, s)));
  VX_TRY(N0, need(KPoly::exquo(k, r, G)));
  VX_TRY(D0, need(KPoly::exquo(k, s, G)));
  auto lam = k.inverse(D0.coeffs.back());
  if (!lam) return k_declined(no_inverse());
  const KPoly D = KPoly::scale(k, D0, *lam), N = KPoly::scale(k, N0, *lam);
  VX_TRY(split, need(KPoly::squarefree_split(k, D)));
  const auto& [h, D1] = split;
  const KPoly dh = KPoly::derivative(k, h);
  const KPoly M = KPoly::mul(k, D1, h), L = KPoly::mul(k, D1, dh), Q = KPoly::mul(k, M, a),
              J = KPoly::mul(k, N, h);
  const std::int64_t e = std::max({kdeg(N) - kdeg(D), kdeg(a), std::int64_t{0}});
  const std::int64_t u = std::max<std::int64_t>(kdeg(h), 0);
  const std::size_t n = static_cast<std::size_t>(e + u + 3);
  if (n > kKAnsatzCap) return k_declined(Undecided{"the ansatz over K exceeds the size cap"});
  const std::int64_t R = std::max(std::max({kdeg(Q), kdeg(M), kdeg(L)}) + e + u + 2, kdeg(J)) + 1;
  std::vector<std::vector<QList>> rows(static_cast<std::size_t>(R), std::vector<QList>(n));
  std::vector<QList> rhs(static_cast<std::size_t>(R));
  for (std::int64_t i = 0; i < R; ++i) {
    for (std::int64_t j = 0; j < static_cast<std::int64_t>(n); ++j)
      rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
          k.add(k.sub(k.mul(k.from_int(j), kc(M, i - j + 1)), k.reduce(kc(L, i - j))),
                k.reduce(kc(Q, i - j)));
    rhs[static_cast<std::size_t>(i)] = k.reduce(kc(J, i));
  }
  auto sol = solve_linear_over_k(k, std::move(rows), std::move(rhs), n);
  if (sol.declined()) return k_declined(std::move(*sol.reason()));
  if (sol.decided()) return O::verdict(k_no_solution());
  const KPoly Y = KPoly::normalize(KPoly{std::move(sol.value())});
  const KPoly lhs = KPoly::mul(
      k,
      KPoly::add(k, KPoly::sub(k, KPoly::mul(k, KPoly::derivative(k, Y), h), KPoly::mul(k, Y, dh)),
                 KPoly::mul(k, KPoly::mul(k, a, Y), h)),
      D);
  if (!KPoly::eq(lhs, KPoly::mul(k, N, KPoly::mul(k, h, h)))) return O::verdict(k_no_solution());
  if (Y.coeffs.empty()) return O::answer(KSolution{{}, KPoly{{k.from_int(1)}}});
  VX_TRY(g, need(KPoly::gcd(k, Y, h)));
  VX_TRY(yn, need(KPoly::exquo(k, Y, g)));
  VX_TRY(hn, need(KPoly::exquo(k, h, g)));
  VX_TRY(hm, need_monic(k, hn));
  return O::answer(KSolution{std::move(yn), std::move(hm)});
}

KOutcome<TopCoefficient> over_k_helper(const NumberField& k, const KPoly& A_in, const KPoly& B_in,
                                       const KPoly& C_in, const KPoly& E_in, std::int64_t d) {
  using Kind = TopCoefficient::Kind;
  using O = KOutcome<TopCoefficient>;
  const KPoly A = KPoly::normalize(A_in), B = KPoly::normalize(B_in);
  if (B.coeffs.empty()) return O::answer(TopCoefficient{Kind::NoSolution, {}});
  if (A.coeffs.empty()) return O::answer(TopCoefficient{Kind::Solved, {}});
  const KPoly C = KPoly::normalize(C_in), E = KPoly::normalize(E_in);
  if (d == -1 || d == INT64_MAX) return O::answer(TopCoefficient{Kind::NotApplicable, {}});
  const KPoly C1 = kscale_int(k, C, d + 1);
  if (C1.coeffs.empty() || E.coeffs.empty())
    return O::answer(TopCoefficient{Kind::NotApplicable, {}});
  VX_TRY(G1, need(KPoly::gcd(k, B, E)));
  VX_TRY(B1, need(KPoly::exquo(k, B, G1)));
  VX_TRY(E1, need(KPoly::exquo(k, E, G1)));
  const KPoly L0 = KPoly::mul(k, B, E1);
  auto lam = k.inverse(L0.coeffs.back());
  if (!lam) return k_declined(no_inverse());
  const KPoly D = KPoly::scale(k, L0, *lam), F = KPoly::scale(k, KPoly::mul(k, A, E1), *lam),
              G = KPoly::scale(k, KPoly::mul(k, C1, B1), *lam);
  VX_TRY(split, need(KPoly::squarefree_split(k, D)));
  const auto& [h, D1] = split;
  const KPoly dh = KPoly::derivative(k, h);
  const KPoly M = KPoly::mul(k, D1, h), L = KPoly::mul(k, D1, dh), P = KPoly::mul(k, F, h),
              Q = KPoly::mul(k, G, h);
  const std::int64_t e = std::max<std::int64_t>(kdeg(F) - kdeg(D), 0);
  const std::int64_t u = std::max<std::int64_t>(kdeg(h), 0);
  const std::int64_t N = e + u + 2;
  const std::size_t n = static_cast<std::size_t>(N + 2);
  if (n > kKAnsatzCap) return k_declined(Undecided{"the ansatz over K exceeds the size cap"});
  const std::int64_t R = std::max({std::max(kdeg(M), kdeg(L)) + e + u + 2, kdeg(P), kdeg(Q)}) + 1;
  std::vector<std::vector<QList>> rows(static_cast<std::size_t>(R), std::vector<QList>(n));
  std::vector<QList> rhs(static_cast<std::size_t>(R));
  for (std::int64_t i = 0; i < R; ++i) {
    auto& row = rows[static_cast<std::size_t>(i)];
    for (std::int64_t j = 0; j <= N; ++j)
      row[static_cast<std::size_t>(j)] =
          k.sub(k.mul(k.from_int(j), kc(M, i - j + 1)), k.reduce(kc(L, i - j)));
    row[static_cast<std::size_t>(N + 1)] = k.reduce(kc(Q, i));
    rhs[static_cast<std::size_t>(i)] = k.reduce(kc(P, i));
  }
  auto solved = solve_linear_over_k(k, std::move(rows), std::move(rhs), n);
  if (solved.declined()) return k_declined(std::move(*solved.reason()));
  if (solved.decided()) return O::answer(TopCoefficient{Kind::NoSolution, {}});
  std::vector<QList>& sol = solved.value();
  QList c = sol[static_cast<std::size_t>(N + 1)];
  sol.resize(static_cast<std::size_t>(N + 1));
  const KPoly Y = KPoly::normalize(KPoly{std::move(sol)});
  const KPoly lhs = KPoly::mul(
      k, KPoly::sub(k, KPoly::mul(k, KPoly::derivative(k, Y), h), KPoly::mul(k, Y, dh)), D);
  const KPoly rhs_check =
      KPoly::mul(k, KPoly::sub(k, F, KPoly::scale(k, G, c)), KPoly::mul(k, h, h));
  if (!KPoly::eq(lhs, rhs_check)) return O::answer(TopCoefficient{Kind::NoSolution, {}});
  return O::answer(TopCoefficient{Kind::Solved, std::move(c)});
}

}  // namespace rational_rde

// ------------------------------------------------------------ polynomial RDE

std::optional<QList> solve_poly_rde(std::int64_t k, const QList& a_in, const QList& b_in) {
  const QList a = poly_rde::trim(a_in), b = poly_rde::trim(b_in);
  if (b.empty()) return QList{};
  if (a.empty()) return dense::antiderivative(b);
  if (k == 0) internal_fault("solve_poly_rde called with k=0: caller bug");
  const std::int64_t da = poly_rde::degree(a), db = poly_rde::degree(b), N = db - da;
  if (N < 0) return std::nullopt;
  const BigRat kk(BigInt(static_cast<long>(k)));
  const BigRat c = kk * a.back();
  QList y(static_cast<std::size_t>(N) + 1);
  for (std::int64_t i = N; i >= 0; --i) {
    BigRat r = rational_rde::coeff(b, i + da);
    if (i + da + 1 <= N)
      r -= BigRat(BigInt(static_cast<long>(i + da + 1))) * y[static_cast<std::size_t>(i + da + 1)];
    for (std::int64_t j = 0; j < da; ++j)
      if (i + da - j <= N)
        r -= kk * a[static_cast<std::size_t>(j)] * y[static_cast<std::size_t>(i + da - j)];
    y[static_cast<std::size_t>(i)] = r / c;
  }
  y = poly_rde::trim(std::move(y));
  const QList lhs = poly_rde::add(dense::derivative(y), dense::scale(poly_rde::mul(a, y), kk));
  if (!rational_rde::equal(lhs, b)) return std::nullopt;
  return y;
}

rational_rde::KOutcome<KPoly> solve_poly_rde_k(const NumberField& field, std::int64_t k,
                                               const KPoly& a_in, const KPoly& b_in) {
  using rational_rde::Undecided;
  using O = rational_rde::KOutcome<KPoly>;
  const KPoly a = KPoly::normalize(a_in), b = KPoly::normalize(b_in);
  if (b.coeffs.empty()) return O::answer(KPoly{});
  if (a.coeffs.empty()) return O::answer(KPoly::antiderivative(field, b));
  if (k == 0) internal_fault("solve_poly_rde_k called with k=0: caller bug");
  const std::int64_t da = KPoly::degree(a), db = KPoly::degree(b), N = db - da;
  if (N < 0) return O::verdict(rational_rde::NoSolution{});
  const QList kk = field.from_int(k);
  auto cinv = field.inverse(field.mul(kk, a.coeffs.back()));
  if (!cinv) return O::decline(Undecided{"a field element had no inverse"});
  std::vector<QList> y(static_cast<std::size_t>(N) + 1);
  for (std::int64_t i = N; i >= 0; --i) {
    QList r = field.reduce(KPoly::coeff(b, i + da));
    if (i + da + 1 <= N)
      r = field.sub(r,
                    field.mul(field.from_int(i + da + 1), y[static_cast<std::size_t>(i + da + 1)]));
    for (std::int64_t j = 0; j < da; ++j)
      if (i + da - j <= N)
        r = field.sub(r, field.mul(field.mul(kk, a.coeffs[static_cast<std::size_t>(j)]),
                                   y[static_cast<std::size_t>(i + da - j)]));
    y[static_cast<std::size_t>(i)] = field.mul(r, *cinv);
  }
  KPoly yp = KPoly::normalize(KPoly{std::move(y)});
  const KPoly lhs = KPoly::add(field, KPoly::derivative(field, yp),
                               KPoly::scale(field, KPoly::mul(field, a, yp), kk));
  if (!KPoly::eq(lhs, b)) return O::verdict(rational_rde::NoSolution{});
  return O::answer(std::move(yp));
}

}  // namespace vortanix
