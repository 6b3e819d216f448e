#pragma once
// zeilberger's internal forms, shared by its zeilberger_*.cpp files only
// (never include elsewhere): the integer forms Z[n], Q(n) and Z[k, n] as
// core/flint's wrappers, the per-order Gosper form, the modular screen's
// images, and the declarations of each step of the search.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/flint/integer.hpp"
#include "core/flint/mpoly2.hpp"
#include "core/flint/poly.hpp"
#include "core/flint/poly_q.hpp"
#include "core/holonomic/telescope/hyperterm.hpp"
#include "core/holonomic/telescope/qfrac2.hpp"
#include "core/holonomic/telescope/zeilberger_modp.hpp"

namespace vortanix::zeilberger::detail {

// A cheap screen before the exact solve: the candidate's system with n set to
// a fixed point, over F_p. A system consistent over Q(n) stays consistent at
// every point where its solution has no pole, so a point where it is not
// rules the candidate out unless that point is one of the finitely many bad
// ones; two unrelated points must both rule it out. Only the candidates that
// pass are solved (and verified) exactly.
inline constexpr std::uint64_t kScreenPrime = fp::kPrime;
inline constexpr std::uint64_t kScreenPoints[] = {1000000007u * 7919u + 13u, 2305843009213693917u};

// Z[n] polynomials, Z[k, n] polynomials (k is x0, n is x1) and Q(n)
// fractions, all FLINT's. The search works on integer forms throughout: every
// step is a FLINT call instead of rational-function arithmetic with a gcd per
// coefficient.
using FP = FlintPoly;
using FQ = FlintPolyQ;
using ZP = FlintMPoly2;

std::int64_t deg_k(const ZP& a);
ZP gcd(const ZP& a, const ZP& b);
// a/b, known to be exact.
ZP exact_div(const ZP& a, const ZP& b);
ZP scalar(const BigInt& v);
// Dense in k: entry i is the coefficient of k^i, a polynomial in n.
std::vector<FP> to_dense(const ZP& a);
ZP from_dense(const std::vector<FP>& d);
ZP from_fp(const FP& p);
// p(k + h), by Horner's rule on the dense form.
ZP shift_k(const ZP& a, std::int64_t h);
// p(n + s), k untouched.
ZP shift_n(const ZP& a, std::int64_t s);
// An integer polynomial and the common denominator of a rational one.
void from_rat(const RatUniPoly& r, FP& num, FlintInteger& den);
RatUniPoly to_rat(const FP& p);
// num/den over Z[n] as the reduced element of Q(n).
QFrac to_qfrac(const FP& num, const FP& den);
// The reduced element U/V of Q(n)(k): coprime, V monic in k.
QFrac2 to_frac2(const ZP& U, const ZP& V);
ZP from_int_coeffs(const RatUniPoly& p, FlintInteger& den);

// Both polynomials of an element of Q(n)(k) over one denominator: a pair in
// Z[k, n] with the same ratio.
std::pair<ZP, ZP> integer_pair(const QFrac2& f);
// F(n + s, k)/F(n, k), or with `in_k` F(n, k + 1)/F(n, k), as a pair in
// Z[k, n] without a common factor. `R` is the integer pair of the term's
// rational part. The same products as hyperterm's quotients, on integer
// forms; anything irregular (a zero term, a shift past the limits, a pole)
// goes to hyperterm's own quotient, which gives its error.
hyperterm::Result<std::pair<ZP, ZP>> integer_quotient(const HyperTerm& t,
                                                      const std::pair<ZP, ZP>& R, bool in_k,
                                                      std::int64_t s);

// The Gosper form of one order, over Z[k, n]: the polynomial equation
// gosper_a·x(k+1) − gosper_b·x(k) = Σ_j a_j·p_polys[j] for x in Q(n)[k].
// Every polynomial is an integer form; those of one side may differ from a
// normalised choice by a factor in Q(n), which the certificate cancels.
struct OrderAnsatz {
  ZP common_den;  // D, a common denominator in k of the shift ratios
  ZP gosper_a, gosper_b, gosper_c;
  std::vector<ZP> p_polys;  // C·D·F(n + i, k)/F(n, k)
};

// The shift ratios and ρ as integer pairs, shared by every order.
struct Ratios {
  std::vector<std::pair<ZP, ZP>> r;
  std::pair<ZP, ZP> rho;
};

std::optional<OrderAnsatz> build_ansatz(const Ratios& q, std::size_t order);

// An order's Gosper form with n set to one screen point, mod p.
struct ScreenImage {
  NmodPoly a{kScreenPrime}, b{kScreenPrime};
  std::vector<NmodPoly> p;
};

// A polynomial in k over Z[n] at n = x, coefficients mod p.
NmodPoly image(const ZP& a, std::uint64_t x);
ScreenImage screen_image(const OrderAnsatz& z, std::uint64_t x);
// Whether the candidate's system is consistent at this image.
bool consistent_at(const ScreenImage& s, std::uint64_t J, std::uint64_t d);

// The solution of M·x = rhs over Q(n) whose free unknowns are 0 (the one
// reduced row echelon form gives), or absent when there is none. M and rhs
// hold Z[n] entries; the elimination stays fraction-free, each row divided
// by its content, and only the back-substitution forms fractions.
std::optional<std::vector<FQ>> solve_integer_system(std::vector<std::vector<FP>> M,
                                                    std::size_t cols);

struct Found {
  std::vector<RatUniPoly> a;
  QFrac2 R;
};

// The candidate (order J, certificate degree d): solved exactly, then
// checked; absent when it has no solution or its identity fails.
std::optional<Found> try_candidate(const OrderAnsatz& z, const Ratios& q, std::uint64_t J,
                                   std::uint64_t d);

}  // namespace vortanix::zeilberger::detail
