/*
 * Expands elements of an algebraic function field as truncated Laurent series in t at a place,
 * where x = c + t^e. A series is a map from exponent to nonzero coefficient, and n is an exclusive
 * upper bound on exponents. branch_series turns a Puiseux branch into the series of y;
 * element_series then expands each coefficient of the element, multiplies it by the matching power
 * of y and sums. The templates run over Q through QOps or over a number field through KOps, and
 * the functions at the end bind the two.
 */
#include "core/integrate/algebraic/curve/local_series.hpp"

#include <algorithm>

#include "core/budget/budget.hpp"

namespace vortanix::vanhoeij {

namespace {

// The two coefficient fields behind one set of series algorithms.
struct QOps {
  using E = BigRat;
  static bool is_zero(const E& a) { return a.is_zero(); }
  static E zero() { return BigRat(); }
  static E one() { return BigRat(BigInt(1)); }
  static E add(const E& a, const E& b) { return a + b; }
  static E mul(const E& a, const E& b) { return a * b; }
  static E neg(const E& a) { return -a; }
  static std::optional<E> inv(const E& a) {
    if (a.is_zero()) return std::nullopt;
    return one() / a;
  }
  static E from_rat(const BigRat& q) { return q; }
};
struct KOps {
  using E = QList;
  // Held by reference, so the field must outlive the KOps object.
  const NumberField& k;
  static bool is_zero(const E& a) { return NumberField::is_zero(a); }
  static E zero() { return {}; }
  E one() const { return k.from_int(1); }
  E add(const E& a, const E& b) const { return k.add(a, b); }
  E mul(const E& a, const E& b) const { return k.mul(a, b); }
  E neg(const E& a) const { return k.negate(a); }
  std::optional<E> inv(const E& a) const {
    if (is_zero(a)) return std::nullopt;
    return k.inverse(a);
  }
  E from_rat(const BigRat& q) const { return k.from_rational(q); }
};
template <class F>
using Series = std::map<std::int64_t, typename F::E>;

// a + b, saturated above (such a key is past every truncation order);
// below the 64-bit range no series can be held, so that is a size stop.
std::int64_t add_keys(std::int64_t a, std::int64_t b) {
  // The 128-bit sum cannot wrap, so the range checks below see the true value.
  const __int128 s = static_cast<__int128>(a) + b;
  if (s > INT64_MAX) return INT64_MAX;
  if (s < INT64_MIN) budget::poll_size(UINT64_MAX);
  return static_cast<std::int64_t>(s);
}
std::int64_t mul_keys(std::int64_t a, std::uint64_t b) {
  const __int128 s = static_cast<__int128>(a) * static_cast<__int128>(b);
  if (s > INT64_MAX) return INT64_MAX;
  if (s < INT64_MIN) budget::poll_size(UINT64_MAX);
  return static_cast<std::int64_t>(s);
}
// The lowest exponent, valid only while no zero coefficients are stored. The zero series also
// yields 0, so callers that must tell it apart test for empty.
std::int64_t valuation(const auto& s) { return s.empty() ? 0 : s.begin()->first; }

// Adds v at key and may leave a zero behind after cancellation, so drop_zeros must follow before
// the series is used.
template <class F>
void accumulate(const F& f, Series<F>& s, std::int64_t key, const typename F::E& v) {
  auto [it, fresh] = s.try_emplace(key, F::zero());
  it->second = f.add(it->second, v);
}
template <class F>
void drop_zeros(Series<F>& s) {
  std::erase_if(s, [](const auto& kv) { return F::is_zero(kv.second); });
}

template <class F>
Series<F> add_impl(const F& f, const Series<F>& a, const Series<F>& b) {
  Series<F> r = a;
  for (const auto& [k, v] : b) accumulate(f, r, k, v);
  drop_zeros<F>(r);
  return r;
}

// The product of the stored terms, cut at n. It cannot tell whether a factor was itself truncated:
// terms missing from b at exponent q upward affect the result from q + val(a) on, so callers
// choose the precision of the factors.
template <class F>
Series<F> mul_impl(const F& f, const Series<F>& a, const Series<F>& b, std::int64_t n) {
  Series<F> r;
  for (const auto& [i, ai] : a) {
    budget::poll();
    for (const auto& [j, bj] : b) {
      const std::int64_t k = add_keys(i, j);
      if (k >= n) break;  // keys ascend
      accumulate(f, r, k, f.mul(ai, bj));
    }
  }
  drop_zeros<F>(r);
  return r;
}

// Writes s = a·t^v·(1 + …), inverts the bracket and multiplies by t^(−v)/a. For s = 2t − 2t² and n
// = 2: v = 1, the bracket is 1 − t, w is all ones, and the result is 1/2 at the exponents −1, 0
// and 1. Absent for the zero series.
template <class F>
std::optional<Series<F>> inverse_impl(const F& f, const Series<F>& s, std::int64_t n) {
  if (s.empty()) return std::nullopt;
  const std::int64_t v = s.begin()->first;
  auto inv = f.inv(s.begin()->second);
  if (!inv) return std::nullopt;
  // The result's exponents are m − v, so those below n need m < n + v; the minimum of 1 keeps the
  // arrays valid when nothing is wanted.
  const std::int64_t l = std::max<std::int64_t>(1, add_keys(n, v));
  // The size is checked before the dense arrays are allocated, since a large n would otherwise
  // exhaust memory.
  budget::poll_size(static_cast<std::uint64_t>(l) + 1);
  const auto len = static_cast<std::size_t>(l) + 1;
  std::vector<typename F::E> u(len, F::zero()), w(len, F::zero());
  for (const auto& [r, a] : s) {
    const std::int64_t d = r - v;
    if (d > l) break;
    u[static_cast<std::size_t>(d)] = f.mul(a, *inv);
  }
  w[0] = f.one();
  // The coefficient of t^m in u·w must vanish for m ≥ 1, and u[0] = 1, so w[m] follows from the
  // earlier w.
  for (std::size_t m = 1; m < len; ++m) {
    budget::poll();
    typename F::E acc = F::zero();
    for (std::size_t i = 1; i <= m; ++i)
      if (!F::is_zero(u[i]) && !F::is_zero(w[m - i])) acc = f.add(acc, f.mul(u[i], w[m - i]));
    w[m] = f.neg(acc);
  }
  Series<F> out;
  for (std::size_t m = 0; m < len; ++m) {
    const std::int64_t key = static_cast<std::int64_t>(m) - v;
    if (key < n && !F::is_zero(w[m])) out.emplace(key, f.mul(w[m], *inv));
  }
  return out;
}

// p(c + t^e) below n: the Taylor coefficients of p at c by repeated
// synthetic division, as many as the truncation keeps.
template <class F>
Series<F> poly_at_impl(const F& f, const QList& p_in, const typename F::E& c, std::uint64_t e,
                       std::int64_t n) {
  const QList p = poly_rde::trim(p_in);
  Series<F> out;
  // A polynomial in c + t^e has no negative exponents, so nothing lies below an n of 0 or less.
  if (p.empty() || n <= 0) return out;
  std::vector<typename F::E> rest;
  rest.reserve(p.size());
  for (const BigRat& a : p) rest.push_back(f.from_rat(a));
  // For p = x² + 1, c = 1, e = 2 the passes yield 2, 2, 1 at the keys 0, 2, 4, that is 2 + 2t² +
  // t⁴. Without truncation the loop ends because rest loses one coefficient per pass.
  for (std::uint64_t i = 0; !rest.empty(); ++i) {
    const std::int64_t key = mul_keys(static_cast<std::int64_t>(i), e);
    if (key >= n) break;
    budget::poll();
    // rest(c) is the next coefficient; rest becomes (rest − rest(c))/(x − c).
    typename F::E acc = F::zero();
    std::vector<typename F::E> quo(rest.size() - 1, F::zero());
    // Horner's rule from the leading coefficient: the partial sums are the quotient's
    // coefficients, and the last one is the remainder rest(c).
    for (std::size_t j = rest.size(); j-- > 0;) {
      acc = f.add(f.mul(acc, c), rest[j]);
      if (j > 0) quo[j - 1] = acc;
    }
    if (!F::is_zero(acc)) out.emplace(key, std::move(acc));
    rest = std::move(quo);
  }
  return out;
}

// sa·ys^i below n. The series ys must be known far enough: terms missing from exponent q upward
// spoil the result from q + (i−1)·val(ys) + val(sa) on.
template <class F>
Series<F> times_power_impl(const F& f, const Series<F>& sa, const Series<F>& ys, std::uint64_t i,
                           std::int64_t n) {
  // Handled apart because i − 1 below would wrap, and because y^0 is 1 even when ys is the zero
  // series.
  if (i == 0) {
    Series<F> r = sa;
    std::erase_if(r, [n](const auto& kv) { return kv.first >= n; });
    return r;
  }
  if (sa.empty() || ys.empty()) return {};
  // Each product by ys lowers the key of a term by at most −val(ys), and the
  // final product by −val(sa): carry that much more precision.
  const std::int64_t lift = std::max<std::int64_t>(0, -valuation(ys));
  // With n = 2, val(sa) = −2, val(ys) = −1 and i = 3 this is 2 + 2 + 1·2 = 6. Positive valuations
  // do not lower it, which costs some work but no accuracy.
  const std::int64_t work =
      add_keys(add_keys(n, std::max<std::int64_t>(0, -valuation(sa))), mul_keys(lift, i - 1));
  Series<F> yi{{0, f.one()}};
  for (std::uint64_t j = 0; j < i; ++j) yi = mul_impl(f, yi, ys, work);
  return mul_impl(f, sa, yi, n);
}

// The series of num/den at the point, exact below n.
template <class F>
Series<F> ratfn_at_impl(const F& f, const RatFn& a, const typename F::E& c, std::uint64_t e,
                        std::int64_t n) {
  // Both polynomials are expanded in full, because their valuations must be known before the
  // inverse can be cut: a denominator truncated below its first term would look like zero.
  const std::int64_t full = kNoTruncation;
  const Series<F> ds = poly_at_impl(f, a.den, c, e, full);
  const Series<F> ns = poly_at_impl(f, a.num, c, e, full);
  // The factor ns shifts exponents by val(ns), so 1/den is needed below n − val(ns). If num starts
  // at t², terms of the inverse below n − 2 are enough; a pole of the quotient comes out as
  // negative exponents.
  auto di = inverse_impl(f, ds, add_keys(n, -valuation(ns)));
  if (!di) return {};
  return mul_impl(f, ns, *di, n);
}

// Substitutes x = c + t^e and y = ys into Σ w[i]·y^i, one power at a time, keeping exponents below
// n.
template <class F>
Series<F> element_impl(const F& f, const AlgElem& w, const typename F::E& c, std::uint64_t e,
                       std::int64_t n, const Series<F>& ys) {
  Series<F> acc;
  const std::int64_t vy = valuation(ys);
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (w[i].is_zero()) continue;
    // With y = 0 only the constant term i = 0 contributes.
    if (i > 0 && ys.empty()) continue;
    // y^i may have a pole: expand the coefficient that much further.
    const std::int64_t lift = std::max<std::int64_t>(0, -mul_keys(vy, i));
    const Series<F> sa = ratfn_at_impl(f, w[i], c, e, add_keys(n, lift));
    acc = add_impl(f, acc, times_power_impl(f, sa, ys, i, n));
  }
  return acc;
}

// r·e as a key: nothing below kMinBranchKey, absent (dropped) at or past cut.
std::optional<std::optional<std::int64_t>> branch_key(const BigRat& exp, std::uint64_t e,
                                                      std::int64_t cut) {
  // The numerator alone is the key, which requires e to clear the denominator of exp: 3/2 with e =
  // 2 gives 3. With cut = 3 that term is dropped, with cut = 4 it is kept.
  const BigInt key = (exp * BigRat(BigInt(e))).num();
  if (key < BigInt(kMinBranchKey)) return std::nullopt;
  if (!key.fits_i64() || key.to_i64() >= cut) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{key.to_i64()};
}

}  // namespace

// The outer optional of branch_key abandons the whole series, while the inner one skips a single
// term. A repeated key keeps the last coefficient.
std::optional<LocalSeries> branch_series(const puiseux::RatPuiseuxExpansion& branch,
                                         std::int64_t cut) {
  LocalSeries s;
  for (const puiseux::RatTerm& t : branch.terms) {
    auto key = branch_key(t.exp, branch.ramification, cut);
    if (!key) return std::nullopt;
    if (*key) s.insert_or_assign(**key, t.coeff);
  }
  return s;
}

LocalSeries series_add(const LocalSeries& a, const LocalSeries& b) {
  return add_impl(QOps{}, a, b);
}
LocalSeries series_mul(const LocalSeries& a, const LocalSeries& b, std::int64_t n) {
  return mul_impl(QOps{}, a, b, n);
}
std::optional<LocalSeries> series_inverse(const LocalSeries& s, std::int64_t n) {
  return inverse_impl(QOps{}, s, n);
}
LocalSeries poly_series_at(const QList& p, const BigRat& c, std::uint64_t e, std::int64_t n) {
  return poly_at_impl(QOps{}, p, c, e, n);
}
LocalSeries element_series(const AlgElem& w, const BigRat& c, std::uint64_t e, std::int64_t n,
                           const LocalSeries& ys) {
  return element_impl(QOps{}, w, c, e, n, ys);
}
LocalSeries times_power(const LocalSeries& sa, const LocalSeries& ys, std::uint64_t i,
                        std::int64_t n) {
  return times_power_impl(QOps{}, sa, ys, i, n);
}

std::optional<NfLocalSeries> nf_branch_series(const NumberField& k,
                                              const puiseux::PuiseuxExpansion& branch,
                                              std::int64_t cut) {
  const KOps f{k};
  NfLocalSeries s;
  for (const puiseux::FieldTerm& t : branch.terms) {
    auto key = branch_key(t.exp, branch.ramification, cut);
    if (!key) return std::nullopt;
    // Coefficients are brought to reduced form first and equal keys are summed; either can produce
    // a zero, so drop_zeros follows before anyone reads the valuation.
    if (*key) accumulate(f, s, **key, k.reduce(t.coeff));
  }
  drop_zeros<KOps>(s);
  return s;
}
NfLocalSeries nf_series_add(const NumberField& k, const NfLocalSeries& a, const NfLocalSeries& b) {
  return add_impl(KOps{k}, a, b);
}
NfLocalSeries nf_series_mul(const NumberField& k, const NfLocalSeries& a, const NfLocalSeries& b,
                            std::int64_t n) {
  return mul_impl(KOps{k}, a, b, n);
}
std::optional<NfLocalSeries> nf_series_inverse(const NumberField& k, const NfLocalSeries& s,
                                               std::int64_t n) {
  return inverse_impl(KOps{k}, s, n);
}
NfLocalSeries nf_poly_series_at(const NumberField& k, const QList& p, const QList& theta,
                                std::uint64_t e, std::int64_t n) {
  // The centre is reduced once here, so the repeated multiplications by it start from a reduced
  // element.
  return poly_at_impl(KOps{k}, p, k.reduce(theta), e, n);
}
NfLocalSeries nf_element_series(const NumberField& k, const AlgElem& w, const QList& theta,
                                std::uint64_t e, std::int64_t n, const NfLocalSeries& ys) {
  return element_impl(KOps{k}, w, k.reduce(theta), e, n, ys);
}
// Coordinate m of the coefficient of t^r. An element's list may be shorter than the field degree,
// so a position past its end reads as 0, as does an exponent that is not stored.
BigRat nf_series_component(const NfLocalSeries& s, std::int64_t r, std::uint64_t m) {
  auto it = s.find(r);
  if (it == s.end() || m >= it->second.size()) return BigRat();
  return it->second[static_cast<std::size_t>(m)];
}

}  // namespace vortanix::vanhoeij
