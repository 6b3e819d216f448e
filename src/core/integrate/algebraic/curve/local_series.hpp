#pragma once
// Truncated Laurent series in the local parameter t of a branch of a curve
// (x − c = t^e, y a Puiseux series in t): of y, of polynomials and rational
// functions of x, and of whole function-field elements, with sum,
// truncated product and truncated inverse. One instance over Q for a
// rational point, one over K = Q[x]/(p) for a root θ of p.
//
// Products skip pairs at or beyond the truncation order N; an element's
// series is exact below N: coefficients with poles are expanded further so
// that the powers of y they multiply lose nothing below N.
#include <cstdint>
#include <map>
#include <optional>

#include "core/integrate/algebraic/curve/alg_field.hpp"
#include "core/integrate/exact/number_field.hpp"
#include "core/poly/puiseux/puiseux.hpp"

namespace vortanix::vanhoeij {

// Exponent to nonzero coefficient, ascending; empty is zero.
using LocalSeries = std::map<std::int64_t, BigRat>;
using NfLocalSeries = std::map<std::int64_t, QList>;

// A branch term whose key r·e lies below this fails the branch: no curve
// the callers can hold has a pole of that order.
inline constexpr std::int64_t kMinBranchKey = -(std::int64_t{1} << 40);
// No truncation: every key is below it.
inline constexpr std::int64_t kNoTruncation = INT64_MAX;

// y along the branch: each term under key r·e (a later equal key replaces
// an earlier one). Terms at or above `cut` are dropped (any key past 64
// bits included); nothing when a key lies below kMinBranchKey.
std::optional<LocalSeries> branch_series(const puiseux::RatPuiseuxExpansion& branch,
                                         std::int64_t cut = kNoTruncation);
LocalSeries series_add(const LocalSeries& a, const LocalSeries& b);
LocalSeries series_mul(const LocalSeries& a, const LocalSeries& b, std::int64_t n);
// Nothing for the zero series.
std::optional<LocalSeries> series_inverse(const LocalSeries& s, std::int64_t n);
// p(c + t^e) below n.
LocalSeries poly_series_at(const QList& p, const BigRat& c, std::uint64_t e, std::int64_t n);
// w = Σ aᵢ(x)·yⁱ along the branch with series ys of y, exact below n as far
// as ys is.
LocalSeries element_series(const AlgElem& w, const BigRat& c, std::uint64_t e, std::int64_t n,
                           const LocalSeries& ys);
// sa·ys^i below n, sa given exactly below n − min(0, i·val(ys)): the product
// that element_series forms for each coefficient.
LocalSeries times_power(const LocalSeries& sa, const LocalSeries& ys, std::uint64_t i,
                        std::int64_t n);

// ---- over K; coefficients are reduced elements, zero ones are removed
std::optional<NfLocalSeries> nf_branch_series(const NumberField& k,
                                              const puiseux::PuiseuxExpansion& branch,
                                              std::int64_t cut = kNoTruncation);
NfLocalSeries nf_series_add(const NumberField& k, const NfLocalSeries& a, const NfLocalSeries& b);
NfLocalSeries nf_series_mul(const NumberField& k, const NfLocalSeries& a, const NfLocalSeries& b,
                            std::int64_t n);
// Nothing for zero and for a leading coefficient without an inverse.
std::optional<NfLocalSeries> nf_series_inverse(const NumberField& k, const NfLocalSeries& s,
                                               std::int64_t n);
NfLocalSeries nf_poly_series_at(const NumberField& k, const QList& p, const QList& theta,
                                std::uint64_t e, std::int64_t n);
NfLocalSeries nf_element_series(const NumberField& k, const AlgElem& w, const QList& theta,
                                std::uint64_t e, std::int64_t n, const NfLocalSeries& ys);
// Coordinate m of the coefficient of t^r; 0 where there is none.
BigRat nf_series_component(const NfLocalSeries& s, std::int64_t r, std::uint64_t m);

}  // namespace vortanix::vanhoeij
