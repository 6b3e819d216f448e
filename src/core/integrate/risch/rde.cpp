// The Risch differential equation y' + f·y = g with f, g in Q(x) or K(x)
// and y sought in the same field (Bronstein, Symbolic Integration I, ch. 6).
// From ch. 6: y = z/h with h a bound on y's denominator (the normal part,
// §6.1, from the repeated factors of g's denominator; over Q also the
// special part through the integer residues of f at its simple poles), and
// a bound on deg z (§6.3, by the degrees of f's numerator and denominator;
// RatFn::rde_bound for polynomial f over Q). What follows is not ch. 6's SPDE
// and cancellation cases: z is one dense ansatz of that many unknowns, the
// equation cleared of denominators is a linear system in them, and a
// solution is kept only after the exact substitution check. An inconsistent
// system is a proof that no y exists within the bound; where the bound is
// not proved complete the caller says so. The polynomial equation
// y' + k·a·y = b of the exponential case is back-substitution from the top
// coefficient. The steps that are the same over Q and over K are written
// once over the field policies (QRing, KRing below).
#include "core/integrate/risch/rde.hpp"

#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/integrate/exact/outcome.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/dense/linear_solve_impl.hpp"
#include "core/poly/dense/squarefree.hpp"

namespace vortanix {

IntegrateError rde_refusal(RdeError e) {
  return integrate_error::NotImplemented{std::string(rde_error_text(e))};
}
// Not implemented rather than non-elementary: passed on as it stands, the
// solver's verdict would claim more than it proves.
IntegrateError rde_no_solution() {
  return integrate_error::NotImplemented{
      "the differential equation has no solution in the field searched"};
}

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

namespace {

// The RDE's two coefficient fields, as the dense layer's field policies
// (dense::QField for Q, NumberField for a number field K) with the list
// operations their callers use: QList's for Q[x], KPoly's for K[x]. The
// solvers below that run the same steps over either are written once over
// these; where Q and K differ (the degree bound, how a failed check is
// classified, the linear solver and its polls) each keeps its own code.
struct QRing {
  using Field = dense::QField;
  using Elem = BigRat;
  using Poly = QList;
  Field f{};
  static const std::vector<Elem>& list(const Poly& p) { return p; }
  static Poly make(std::vector<Elem> c) { return c; }
  static Poly trim(Poly p) { return poly_rde::trim(std::move(p)); }
  static std::int64_t degree(const Poly& p) { return poly_rde::degree(p); }
  static Elem coeff(const Poly& p, std::int64_t i) { return dense::qlist::coeff(p, i); }
  static Elem reduce(const Elem& a) { return a; }
  static std::optional<Elem> inverse(const Elem& a) { return Field::inv(a); }
  static Poly antiderivative(const Poly& p) { return dense::antiderivative(p); }
  static Poly derivative(const Poly& p) { return dense::derivative(p); }
  static Poly add(const Poly& a, const Poly& b) { return poly_rde::add(a, b); }
  static Poly mul(const Poly& a, const Poly& b) { return poly_rde::mul(a, b); }
  static Poly scale(const Poly& p, const Elem& c) { return dense::scale(p, c); }
  static bool equal(const Poly& a, const Poly& b) { return dense::qlist::equal(a, b); }
};

struct KRing {
  using Field = NumberField;
  using Elem = QList;
  using Poly = KPoly;
  const Field& f;
  static const std::vector<Elem>& list(const Poly& p) { return p.coeffs; }
  static Poly make(std::vector<Elem> c) { return KPoly{std::move(c)}; }
  static Poly trim(Poly p) { return KPoly::normalize(std::move(p)); }
  static std::int64_t degree(const Poly& p) { return KPoly::degree(p); }
  static Elem coeff(const Poly& p, std::int64_t i) { return KPoly::coeff(p, i); }
  Elem reduce(const Elem& a) const { return f.reduce(a); }
  std::optional<Elem> inverse(const Elem& a) const { return f.inverse(a); }
  Poly antiderivative(const Poly& p) const { return KPoly::antiderivative(f, p); }
  Poly derivative(const Poly& p) const { return KPoly::derivative(f, p); }
  Poly add(const Poly& a, const Poly& b) const { return KPoly::add(f, a, b); }
  Poly mul(const Poly& a, const Poly& b) const { return KPoly::mul(f, a, b); }
  Poly scale(const Poly& p, const Elem& c) const { return KPoly::scale(f, p, c); }
  static bool equal(const Poly& a, const Poly& b) { return KPoly::eq(a, b); }
};

// The dense ansatz of y = z/h in y' + f·y = g, cleared of denominators to
// M·z' − L·z + Q·z = J: one row per power of x up to the largest degree,
// one unknown per coefficient of z below `unknowns`.
template <class R>
struct Ansatz {
  std::vector<std::vector<typename R::Elem>> rows;
  std::vector<typename R::Elem> rhs;
};
template <class R>
Ansatz<R> ansatz_rows(const R& ring, const typename R::Poly& M, const typename R::Poly& L,
                      const typename R::Poly& Q, const typename R::Poly& J,
                      std::size_t unknowns) {
  const auto& f = ring.f;
  const std::int64_t N = static_cast<std::int64_t>(unknowns) - 1;
  const std::int64_t last = std::max(
      N + std::max({R::degree(Q), R::degree(M), R::degree(L)}), R::degree(J));
  const std::size_t nrows = static_cast<std::size_t>(std::max<std::int64_t>(last, 0)) + 1;
  Ansatz<R> out{std::vector<std::vector<typename R::Elem>>(
                    nrows, std::vector<typename R::Elem>(unknowns)),
                std::vector<typename R::Elem>(nrows)};
  for (std::size_t i = 0; i < nrows; ++i) {
    const auto ii = static_cast<std::int64_t>(i);
    for (std::size_t j = 0; j < unknowns; ++j) {
      const auto jj = static_cast<std::int64_t>(j);
      out.rows[i][j] = f.add(f.sub(f.mul(f.from_int(jj), R::coeff(M, ii - jj + 1)),
                                   ring.reduce(R::coeff(L, ii - jj))),
                             ring.reduce(R::coeff(Q, ii - jj)));
    }
    out.rhs[i] = ring.reduce(R::coeff(J, ii));
  }
  return out;
}

// The polynomial y with y' + k·a·y = b: deg y = deg b − deg a, the
// coefficients by back-substitution from the top, the result checked by
// substitution. No such y is a proof (the verdict); a leading coefficient
// without an inverse leaves the equation undecided.
template <class R>
integrate::Outcome<typename R::Poly> poly_rde_over(const R& ring, std::int64_t k,
                                                   const typename R::Poly& a_in,
                                                   const typename R::Poly& b_in,
                                                   const char* zero_k_fault) {
  using Poly = typename R::Poly;
  using O = integrate::Outcome<Poly>;
  const auto& f = ring.f;
  const Poly a = R::trim(a_in), b = R::trim(b_in);
  if (R::list(b).empty()) return O::answer(Poly{});
  if (R::list(a).empty()) return O::answer(ring.antiderivative(b));
  if (k == 0) internal_fault(zero_k_fault);
  const std::int64_t da = R::degree(a), db = R::degree(b), N = db - da;
  if (N < 0) return O::verdict(rde_no_solution());
  const typename R::Elem kk = f.from_int(k);
  auto cinv = ring.inverse(f.mul(kk, R::list(a).back()));
  if (!cinv) return O::decline(integrate_error::NotImplemented{"a field element had no inverse"});
  const auto& ac = R::list(a);
  std::vector<typename R::Elem> y(static_cast<std::size_t>(N) + 1);
  for (std::int64_t i = N; i >= 0; --i) {
    typename R::Elem r = ring.reduce(R::coeff(b, i + da));
    if (i + da + 1 <= N)
      r = f.sub(r, f.mul(f.from_int(i + da + 1), y[static_cast<std::size_t>(i + da + 1)]));
    for (std::int64_t j = 0; j < da; ++j)
      if (i + da - j <= N)
        r = f.sub(r, f.mul(f.mul(kk, ac[static_cast<std::size_t>(j)]),
                           y[static_cast<std::size_t>(i + da - j)]));
    y[static_cast<std::size_t>(i)] = f.mul(r, *cinv);
  }
  Poly yp = R::trim(R::make(std::move(y)));
  const Poly lhs = ring.add(ring.derivative(yp), ring.scale(ring.mul(a, yp), kk));
  if (!R::equal(lhs, b)) return O::verdict(rde_no_solution());
  return O::answer(std::move(yp));
}

}  // namespace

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
  if (trim(gden).empty()) return RdeOutcome::decline(rde_refusal(RdeError::MalformedInput));
  auto g = reduce(gnum, gden);
  if (!g) return RdeOutcome::decline(rde_refusal(RdeError::MalformedInput));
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
  if (N >= kAnsatzCap) return RdeOutcome::decline(rde_refusal(RdeError::AnsatzSizeCap));
  const std::size_t ncols = static_cast<std::size_t>(N) + 1;
  Ansatz<QRing> system = ansatz_rows(QRing{}, P1, E1dh, P1p, R, ncols);
  auto sol = solve_linear(std::move(system.rows), std::move(system.rhs), ncols);
  if (!sol) return RdeOutcome::verdict(rde_no_solution());
  const QList z = trim(*sol);
  const QList lhs = mul(E, poly_rde::add(sub(mul(deriv(z), h), mul(z, dh)), mul(mul(p, z), h)));
  if (!equal(lhs, mul(B, mul(h, h))))
    return RdeOutcome::decline(rde_refusal(RdeError::SubstitutionCheck));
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
  if (fd.empty()) return RdeOutcome::decline(rde_refusal(RdeError::MalformedInput));
  QList fn = trim(fnum);
  if (fn.empty()) return solve_polynomial({}, gnum, gden);
  if (degree(fd) == 0) return solve_polynomial(scaled(fn, BigRat(BigInt(1)) / fd[0]), gnum, gden);
  const QList c0 = gcd(fn, fd);
  const QList A0 = quo(fn, c0), D0 = trim(quo(fd, c0));
  if (D0.empty()) return RdeOutcome::decline(rde_refusal(RdeError::MalformedInput));
  if (degree(D0) == 0) return solve_polynomial(scaled(A0, BigRat(BigInt(1)) / D0[0]), gnum, gden);
  const BigRat ld = BigRat(BigInt(1)) / D0.back();
  const QList A = scaled(A0, ld), D = scaled(D0, ld);
  if (trim(gnum).empty()) return RdeOutcome::answer(Solution{{}, poly_rde::one()});
  if (trim(gden).empty()) return RdeOutcome::decline(rde_refusal(RdeError::MalformedInput));
  auto g = reduce(gnum, gden);
  if (!g) return RdeOutcome::decline(rde_refusal(RdeError::MalformedInput));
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
      return RdeOutcome::decline(rde_refusal(RdeError::ResidueSearchCap));
    for (std::int64_t k = 1; k <= fl.to_i64(); ++k) {
      const QList Ck = gcd(S, sub(A, scaled(U, from_i64(k))));
      if (degree(Ck) >= 1) {
        auto pk = pow(Ck, static_cast<std::uint32_t>(k));
        if (!pk) return RdeOutcome::decline(rde_refusal(RdeError::AnsatzSizeCap));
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
        return RdeOutcome::decline(rde_refusal(RdeError::AnsatzSizeCap));
      b = std::max(b, -v.to_i64());
    }
  }
  const std::int64_t N = degree(h) + std::max<std::int64_t>(b, 0);
  if (N > kAnsatzCap - 1) return RdeOutcome::decline(rde_refusal(RdeError::AnsatzSizeCap));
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
  if (!sol) return RdeOutcome::verdict(rde_no_solution());
  const QList z = trim(*sol);
  if (!equal(poly_rde::add(mul(P1, deriv(z)), mul(P0, z)), T))
    return RdeOutcome::decline(rde_refusal(RdeError::SubstitutionCheck));
  return RdeOutcome::answer(lowest_terms(z, h));
}

std::optional<RatFn> solve_ratfn(const RatFn& f, const RatFn& g) {
  auto r = solve(f.num, f.den, g.num, g.den);
  if (!r.answered()) return std::nullopt;
  return RatFn::make(r.value().num, r.value().den);
}

// ------------------------------------------------------------ over K

namespace {

// Why an equation over K was not decided: not implemented, with the text.
IntegrateError undecided(const char* why) { return integrate_error::NotImplemented{why}; }
IntegrateError no_inverse() { return undecided("a field element had no inverse"); }

// A K[x] operation's value, its "no" undecided (its stop is thrown past).
template <class T>
std::expected<T, IntegrateError> need(std::optional<T> r) {
  if (!r) return std::unexpected(no_inverse());
  return std::move(*r);
}
std::expected<KPoly, IntegrateError> need_monic(const NumberField& k, const KPoly& p) {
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

// A decline of whichever outcome the function returns.
struct KDeclined {
  IntegrateError why;
  template <class T>
  operator integrate::Outcome<T>() && {  // NOLINT(google-explicit-constructor)
    return integrate::Outcome<T>::decline(std::move(why));
  }
};
KDeclined k_declined(IntegrateError why) { return KDeclined{std::move(why)}; }

}  // namespace

integrate::Outcome<std::vector<QList>> solve_linear_over_k(const NumberField& k,
                                                           std::vector<std::vector<QList>> rows,
                                                           std::vector<QList> rhs, std::size_t n) {
  using O = integrate::Outcome<std::vector<QList>>;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].resize(n);
    rows[i].push_back(std::move(rhs[i]));
  }
  // A pivot without an inverse (the modulus is not irreducible) leaves the
  // system undecided.
  const auto e = dense::row_echelon(k, std::move(rows), dense::Elimination{n});
  if (e.no_inverse) return k_declined(no_inverse());
  auto out = dense::free_zero_solution(k, e, n);
  if (!out) return O::verdict(rde_no_solution());
  return O::answer(std::move(*out));
}

integrate::Outcome<KSolution> solve_over_number_field(const NumberField& k, const KPoly& a_in,
                                                       const KPoly& r_in, const KPoly& s_in) {
  using O = integrate::Outcome<KSolution>;
  const KPoly a = KPoly::normalize(a_in), r = KPoly::normalize(r_in), s = KPoly::normalize(s_in);
  if (r.coeffs.empty()) return O::answer(KSolution{{}, KPoly{{k.from_int(1)}}});
  if (s.coeffs.empty()) return O::verdict(rde_no_solution());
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
  if (n > kKAnsatzCap) return k_declined(undecided("the ansatz over K exceeds the size cap"));
  Ansatz<KRing> system = ansatz_rows(KRing{k}, M, L, Q, J, n);
  auto sol = solve_linear_over_k(k, std::move(system.rows), std::move(system.rhs), n);
  if (sol.declined()) return k_declined(std::move(*sol.reason()));
  if (sol.decided()) return O::verdict(rde_no_solution());
  const KPoly Y = KPoly::normalize(KPoly{std::move(sol.value())});
  const KPoly lhs = KPoly::mul(
      k,
      KPoly::add(k, KPoly::sub(k, KPoly::mul(k, KPoly::derivative(k, Y), h), KPoly::mul(k, Y, dh)),
                 KPoly::mul(k, KPoly::mul(k, a, Y), h)),
      D);
  if (!KPoly::eq(lhs, KPoly::mul(k, N, KPoly::mul(k, h, h)))) return O::verdict(rde_no_solution());
  if (Y.coeffs.empty()) return O::answer(KSolution{{}, KPoly{{k.from_int(1)}}});
  VX_TRY(g, need(KPoly::gcd(k, Y, h)));
  VX_TRY(yn, need(KPoly::exquo(k, Y, g)));
  VX_TRY(hn, need(KPoly::exquo(k, h, g)));
  VX_TRY(hm, need_monic(k, hn));
  return O::answer(KSolution{std::move(yn), std::move(hm)});
}

integrate::Outcome<TopCoefficient> over_k_helper(const NumberField& k, const KPoly& A_in,
                                                  const KPoly& B_in, const KPoly& C_in,
                                                  const KPoly& E_in, std::int64_t d) {
  using Kind = TopCoefficient::Kind;
  using O = integrate::Outcome<TopCoefficient>;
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
  if (n > kKAnsatzCap) return k_declined(undecided("the ansatz over K exceeds the size cap"));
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
  auto y = poly_rde_over(QRing{}, k, a_in, b_in, "solve_poly_rde called with k=0: caller bug");
  if (!y.answered()) return std::nullopt;
  return std::move(*y);
}

integrate::Outcome<KPoly> solve_poly_rde_k(const NumberField& field, std::int64_t k,
                                           const KPoly& a_in, const KPoly& b_in) {
  return poly_rde_over(KRing{field}, k, a_in, b_in, "solve_poly_rde_k called with k=0: caller bug");
}

}  // namespace vortanix
