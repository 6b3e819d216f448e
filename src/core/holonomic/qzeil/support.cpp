// Zero and pole conditions of q-Pochhammer factors, the support analysis of a
// summand and its exact finite sums.
#include "core/holonomic/qzeil/support.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <numeric>
#include <utility>

#include "core/budget/budget.hpp"

namespace vortanix {

namespace {

// Turns the q-Pochhammer factors of a summand F(n, k) into linear conditions on (n, k) that say
// where they vanish or have poles, then sums F exactly over the k range that follows.
// factor_zero_class decides whether such conditions exist, zero_conditions and pole_conditions
// build them, and summand_support reads them twice: first to rule out infinite factors, then to
// find where F vanishes for large and for very negative k. support_window evaluates the bounds at
// one n, and sum_term adds up eval_summand_checked over that range. Limits on lengths, powers of q
// and condition counts surface as an absent value or an Unsupported error, distinct from a zero.
constexpr std::size_t kMaxConditions = 64;
// Caps both the length of a symbol and the exponent in qfrac_power; the latter relies on it when
// narrowing to 32 bits.
constexpr std::int64_t kMaxLength = 4096;
constexpr std::int64_t kBound = qterm::kMaxAffine;

BigRat rat(std::int64_t v) { return BigRat{BigInt{static_cast<long>(v)}}; }
RationalTriple triple(std::int64_t n, std::int64_t k, std::int64_t c) {
  return {rat(n), rat(k), rat(c)};
}
RationalTriple scaled(const RationalTriple& t, const BigRat& s) {
  return {t.n * s, t.k * s, t.c * s};
}

std::unexpected<QHolonomicError> unsupported(std::string text) {
  return std::unexpected(QHolonomicError{QHolonomicKind::Unsupported, std::move(text)});
}

// Takes the exponent as text because it may not fit in 64 bits.
std::string q_power_limit(const std::string& e) {
  return fmt::format(
      "the summand needs the power q^{}, past the supported limit |e| <= {} for a dense power of q",
      e, qzeil::kMaxQPower);
}

// F(n + i, k) as a factor of F(n, k): the constants of u and v move by i times
// their n coefficients.
std::optional<QPochhammerFactor> shifted(const QPochhammerFactor& f, std::int64_t i) {
  QPochhammerFactor g = f;
  std::int64_t du, dv;
  if (__builtin_mul_overflow(f.u.n, i, &du) || __builtin_add_overflow(f.u.c, du, &g.u.c) ||
      __builtin_mul_overflow(f.length.n, i, &dv) ||
      __builtin_add_overflow(f.length.c, dv, &g.length.c))
    return std::nullopt;
  // The coefficients are held to kBound even when nothing overflowed, so a shifted factor outside
  // the affine limit counts as a failed shift.
  for (std::int64_t v : {g.u.n, g.u.k, g.u.c, g.length.n, g.length.k, g.length.c})
    if (v > kBound || v < -kBound) return std::nullopt;
  return g;
}

// Adds n_min − n ≤ 0, then eliminates k and n, which leaves conditions on constants alone; a
// positive constant c would need c ≤ 0, a contradiction. True proves that no point exists, even a
// rational one. False proves nothing: it also covers an elimination that grew too large.
bool empty_for_n_at_least(std::vector<RationalTriple> conds, std::int64_t n_min) {
  conds.push_back(triple(-1, 0, n_min));
  auto a = qterm::eliminate(conds, 1);
  if (!a) return false;
  auto b = qterm::eliminate(*a, 0);
  if (!b) return false;
  for (const RationalTriple& t : *b)
    if (t.c.sign() > 0) return true;
  return false;
}

// t_n·n + t_c ≤ 0 for every n ≥ n_min.
bool holds_for_all_n(const RationalTriple& t, std::int64_t n_min) {
  // A line that does not rise and is ≤ 0 at n_min stays ≤ 0 from there on, so one evaluation is
  // enough.
  return t.n.sign() <= 0 && (t.n * rat(n_min) + t.c).sign() <= 0;
}

// The end of the support a factor's zero set gives, scanning upward (k large)
// or downward. Absent when the factor gives no such end; the bound is absent
// when the recorded bounds do not share a slope.
std::optional<std::optional<AffineBound>> scan(const std::vector<RationalTriple>& conds,
                                               std::int64_t n_min, bool upward) {
  // For (q^(-n); q)_k the zero conditions are −n ≤ 0 and n − k + 1 ≤ 0. With n_min = 0 the first
  // holds for all n, and the second has k coefficient −1, so scanning upward records k ≥ n + 1.
  std::vector<AffineBound> recorded;
  for (const RationalTriple& t : conds) {
    const int sk = t.k.sign();
    if (sk == 0) {
      // A condition without k must hold for the whole range of n, otherwise the factor need not
      // vanish at some n however far k goes.
      if (!holds_for_all_n(t, n_min)) return std::nullopt;
      continue;
    }
    // A negative k coefficient gives a lower limit on k, which holds for all large k; a positive
    // one fails there. One condition pointing the wrong way rules out this end, since all
    // conditions must hold together.
    if ((sk < 0) != upward) return std::nullopt;
    if (upward) {
      const BigRat m = -t.k;
      recorded.push_back({t.n / m, t.c / m});
    } else {
      recorded.push_back({-t.n / t.k, -t.c / t.k});
    }
  }
  // All conditions must hold at once, so upward the largest limit counts and downward the
  // smallest. If no condition involves k, the inner value is empty but the outer one is set: the
  // factor vanishes for all k.
  return qterm::common_extreme(recorded, upward);
}

BigInt floor_div(const BigRat& r) {
  BigInt q;
  // Rounds toward minus infinity, unlike C++ integer division: −3/2 gives −2, not −1.
  mpz_fdiv_q(q.raw(), mpq_numref(r.raw()), mpq_denref(r.raw()));
  return q;
}

}  // namespace

RationalTriple to_rationals(const AffineForm& f) { return triple(f.n, f.k, f.c); }
RationalTriple rational_triple_add(const RationalTriple& a, const RationalTriple& b) {
  return {a.n + b.n, a.k + b.k, a.c + b.c};
}
RationalTriple rational_triple_sub(const RationalTriple& a, const RationalTriple& b) {
  return {a.n - b.n, a.k - b.k, a.c - b.c};
}

namespace qterm {

int factor_zero_class(const QPochhammerFactor& f) {
  const std::int64_t a = f.u.n, b = f.u.k, c = f.u.c, d = f.step;
  if (d == 0) return 1;
  // With d dividing both a and b, u mod d does not depend on n or k, so c alone decides. For u =
  // 2n + 1 and d = 2, u is always odd and no index j gives u + d·j = 0.
  if (a % d == 0 && b % d == 0) return c % d == 0 ? 0 : 1;
  const std::uint64_t g = std::gcd(std::gcd(static_cast<std::uint64_t>(std::llabs(b)),
                                            static_cast<std::uint64_t>(std::llabs(a))),
                                   static_cast<std::uint64_t>(std::llabs(d)));
  if (g == 0) return 1;
  const std::uint64_t ac = static_cast<std::uint64_t>(std::llabs(c));
  // a·n + b·k + d·j takes only multiples of g, so a c that g does not divide rules out a solution.
  // For u = 2n + 1, d = 4, g is 2 and the class is 1; for u = n, d = 2, g is 1 and solutions exist
  // only at even n, class 2.
  return ac % g != 0 ? 1 : 2;
}

// Returns w = u/d, an integer at integer n and k because class 0 makes d divide all three
// coefficients. The factor 1 − q^(u + d·j) vanishes exactly at j = −w.
std::optional<RationalTriple> critical_index(const QPochhammerFactor& f) {
  if (factor_zero_class(f) != 0) return std::nullopt;
  const BigRat d = rat(f.step);
  return RationalTriple{rat(f.u.n) / d, rat(f.u.k) / d, rat(f.u.c) / d};
}

CriticalSet zero_conditions(const QPochhammerFactor& f) {
  switch (factor_zero_class(f)) {
    case 0: {
      // With length v, the zero index j = −w must lie in 0..v − 1, which gives w ≤ 0 and 1 − (v +
      // w) ≤ 0. The pair has no solution for v ≤ 0, so negative lengths need no separate case.
      const RationalTriple w = *critical_index(f);
      const RationalTriple v = to_rationals(f.length);
      return {CriticalSet::Conditions{
          {w, rational_triple_sub(triple(0, 0, 1), rational_triple_add(v, w))}}};
    }
    case 1:
      return {CriticalSet::Never{}};
    default:
      return {CriticalSet::Undecided{}};
  }
}

CriticalSet pole_conditions(const QPochhammerFactor& f) {
  switch (factor_zero_class(f)) {
    case 0: {
      // A negative length −m divides by 1 − q^(u − d·i) for i = 1..m, so there is a pole when w
      // lies in 1..−v: 1 − w ≤ 0 and v + w ≤ 0. For (q; q)_k, w = 1 and v = k, so the poles are at
      // k ≤ −1.
      const RationalTriple w = *critical_index(f);
      const RationalTriple v = to_rationals(f.length);
      return {CriticalSet::Conditions{
          {rational_triple_sub(triple(0, 0, 1), w), rational_triple_add(v, w)}}};
    }
    case 1:
      return {CriticalSet::Never{}};
    default:
      return {CriticalSet::Undecided{}};
  }
}

std::optional<std::vector<RationalTriple>> eliminate(const std::vector<RationalTriple>& conds,
                                                     int variable) {
  std::vector<RationalTriple> zero, neg, pos;
  for (const RationalTriple& t : conds) {
    const int s = (variable == 0 ? t.n : t.k).sign();
    (s == 0 ? zero : s < 0 ? neg : pos).push_back(t);
  }
  // Each positive and negative pair yields one new condition, so the size is known and checked
  // before any product is built.
  if (zero.size() + pos.size() * neg.size() > kMaxConditions) return std::nullopt;
  for (const RationalTriple& p : pos) {
    for (const RationalTriple& m : neg) {
      const BigRat& px = variable == 0 ? p.n : p.k;
      const BigRat& mx = variable == 0 ? m.n : m.k;
      // Both multipliers, −mx and px, are positive, so the sum is still a condition ≤ 0, and the
      // eliminated variable cancels: px·(−mx) + mx·px = 0.
      zero.push_back(rational_triple_add(scaled(p, -mx), scaled(m, px)));
    }
  }
  return zero;
}

std::optional<AffineBound> common_extreme(const std::vector<AffineBound>& pairs, bool want_max) {
  if (pairs.empty()) return std::nullopt;
  AffineBound cur = pairs[0];
  for (std::size_t i = 1; i < pairs.size(); ++i) {
    // Lines with different slopes cross, so neither is the extreme for all n: n and 2n − 3 change
    // order at n = 3. The caller sees the same absent result as for an empty list.
    if (pairs[i].slope != pairs[0].slope) return std::nullopt;
    if (want_max ? pairs[i].intercept > cur.intercept : pairs[i].intercept < cur.intercept)
      cur = pairs[i];
  }
  return cur;
}

AffineBound merge_extreme(const std::optional<AffineBound>& acc, const AffineBound& pair,
                          bool want_max) {
  if (!acc) return pair;
  if (pair.slope == acc->slope &&
      (want_max ? pair.intercept > acc->intercept : pair.intercept < acc->intercept))
    return pair;
  // With unequal slopes the earlier bound stays, so the result can depend on the order of the
  // factors.
  return *acc;
}

}  // namespace qterm

namespace qzeil {

namespace {

// R is a polynomial over a monomial in q^n and q^k: finite everywhere.
bool monomial_denominators(const QFrac3& r) {
  if (!QFrac2Poly::single_term(r.den)) return false;
  for (const QFrac2Poly* p : {&r.num, &r.den})
    for (const QFrac2& c : p->coeffs) {
      int nonzero = 0;
      for (const QFrac& e : c.den.coeffs)
        if (!e.is_zero()) ++nonzero;
      if (!c.num.is_zero() && nonzero != 1) return false;
    }
  return true;
}

}  // namespace

SupportAnalysis summand_support(const QHyperTerm& term, std::int64_t i, std::int64_t n_min) {
  SupportAnalysis a;
  a.finite = true;
  // Finiteness is settled before the zeros are used: a vanishing factor makes the whole product
  // zero only if no other part is infinite at the same point.
  if (!monomial_denominators(term.rational)) {
    a.finite = false;
    a.reason =
        "the rational prefactor may be singular at an integer k (its denominator is not a "
        "monomial in q^n, q^k)";
  }
  if (a.finite) {
    for (const QPochhammerFactor& f0 : term.factors) {
      if (f0.power == 0) continue;  // identically 1
      const auto f = shifted(f0, i);
      if (!f) {
        a.finite = false;
        a.reason = "a q-Pochhammer factor overflowed under the n-shift";
        break;
      }
      // A negative power turns zeros into infinities, while a positive power is infinite where the
      // symbol itself has a pole.
      const CriticalSet inf =
          f->power <= 0 ? qterm::zero_conditions(*f) : qterm::pole_conditions(*f);
      if (std::holds_alternative<CriticalSet::Never>(inf.value)) continue;
      // Conditions that cannot be met for n ≥ n_min do no harm. Undecided falls through to the
      // failure below, because a zero on a sub-lattice may still be hit.
      if (const auto* c = std::get_if<CriticalSet::Conditions>(&inf.value))
        if (empty_for_n_at_least(c->list, n_min)) continue;
      a.finite = false;
      a.reason = fmt::format(
          "the factor (q^({}n+{}k+{}); q^{})_({}n+{}k+{})^{} may be infinite at an integer k, so "
          "the summand is not everywhere finite",
          f->u.n, f->u.k, f->u.c, f->step, f->length.n, f->length.k, f->length.c, f->power);
      break;
    }
  }
  for (const QPochhammerFactor& f0 : term.factors) {
    if (f0.power == 0) continue;
    const auto f = shifted(f0, i);
    // A failed shift has already left finite false and a reason set by the loop above, or that
    // loop had stopped earlier with its own reason.
    if (!f) continue;
    // The roles are swapped from the first loop: here a negative power vanishes at the symbol's
    // poles and a positive one at its zeros.
    const CriticalSet zs = f->power <= 0 ? qterm::pole_conditions(*f) : qterm::zero_conditions(*f);
    const auto* c = std::get_if<CriticalSet::Conditions>(&zs.value);
    if (c == nullptr) continue;
    if (auto up = scan(c->list, n_min, true)) {
      // Established means that the summand vanishes far enough out. It is set even if no single
      // affine bound came back, which is why support_window tests the bound separately.
      a.upper_established = true;
      if (*up) {
        AffineBound hi{(*up)->slope, (*up)->intercept - rat(1)};
        a.upper = qterm::merge_extreme(a.upper, hi, false);
      }
    }
    if (auto down = scan(c->list, n_min, false)) {
      a.lower_established = true;
      if (*down) {
        AffineBound lo{(*down)->slope, (*down)->intercept + rat(1)};
        a.lower = qterm::merge_extreme(a.lower, lo, true);
      }
    }
  }
  // A reason from the finiteness check takes precedence over a missing support end.
  if (!a.reason) {
    if (!a.upper_established)
      a.reason =
          "no factor forces the summand to vanish for all large k, so its support in k was not "
          "established";
    else if (!a.lower_established)
      a.reason =
          "no factor forces the summand to vanish for all sufficiently negative k, so its support "
          "in k was not established";
  }
  return a;
}

Result<std::pair<std::int64_t, std::int64_t>> support_window(const QHyperTerm& term,
                                                             std::int64_t n0, std::int64_t n_min) {
  // The bounds are proved for n ≥ n_min, and n0 is not compared with it here, so the caller must
  // keep n0 ≥ n_min.
  const SupportAnalysis a = summand_support(term, 0, n_min);
  if (!a.finite || !a.upper_established || !a.lower_established)
    return unsupported(fmt::format(
        "the summand's support in k was not established, so its sum is not a finite sum this "
        "module can evaluate: {}",
        a.reason.value_or("")));
  if (!a.lower || !a.upper)
    return unsupported("the support window is not a single affine bound on each side");
  const BigRat N = rat(n0);
  const BigRat lo_v = a.lower->slope * N + a.lower->intercept;
  const BigRat hi_v = a.upper->slope * N + a.upper->intercept;
  BigInt lo = floor_div(lo_v);
  // Raises the floor to a ceiling when the lower end is fractional: −1/2 floors to −1 and becomes
  // 0. The upper end keeps its floor.
  if (BigRat{lo} != lo_v) lo = lo + BigInt{1};
  const BigInt hi = floor_div(hi_v);
  if (!lo.fits_i64() || !hi.fits_i64())
    return unsupported(
        fmt::format("the support window at n = {} has an end outside the signed 64-bit range", n0));
  // The difference of two 64-bit ends can overflow 64 bits, hence the wider type. A negative span
  // passes, and sum_term then returns zero because its loop does not run.
  const __int128 span = static_cast<__int128>(hi.to_i64()) - lo.to_i64();
  if (span > kMaxWindowSpan)
    return unsupported(fmt::format("the support window at n = {} spans {} terms (limit {})", n0,
                                   (hi - lo).to_string(), kMaxWindowSpan));
  return std::pair{lo.to_i64(), hi.to_i64()};
}

static Result<QFrac> sum_term_impl(const QHyperTerm& term, std::int64_t n0, std::int64_t n_min) {
  auto w = support_window(term, n0, n_min);
  if (!w) return std::unexpected(w.error());
  const auto [lo, hi] = *w;
  QFrac acc = QFrac::zero();
  for (std::int64_t k = lo; k <= hi; ++k) {
    // Polled once per term so that a long window can still be stopped.
    budget::poll();
    auto v = eval_summand_checked(term, n0, k);
    if (!v) return std::unexpected(v.error());
    // Absent also covers a fractional power of q or a symbol longer than kMaxLength, so this can
    // end the sum even after support_window succeeded.
    if (!*v)
      return unsupported(fmt::format("the summand is not finite at (n, k) = ({}, {})", n0, k));
    acc = QFrac::add(acc, **v);
  }
  return acc;
}

Result<QFrac> sum_term(const QHyperTerm& term, std::int64_t n0, std::int64_t n_min) {
  // eval_summand_checked enters dense_guarded again for each term, so the guard must tolerate
  // nesting.
  return qterm::dense_guarded([&] { return sum_term_impl(term, n0, n_min); });
}

std::optional<QFrac> qfrac_power(const QFrac& base, std::int64_t e) {
  // Tested before the zero base, so a zero base to the power 0 gives 1; with any other exponent it
  // is absent.
  if (e == 0) return QFrac::one();
  if (base.is_zero() || e > kMaxLength || e < -kMaxLength) return std::nullopt;
  if (base == QFrac::one()) return base;
  // The layer's square and multiply (|e| fits 32 bits here).
  return QFrac::pow(base, static_cast<std::int32_t>(e));
}

QFrac one_minus_q_power_frac(std::int64_t e) { return QFrac::sub(QFrac::one(), q_power(e)); }

namespace {

bool dense_ok(std::int64_t e) { return e >= -kMaxQPower && e <= kMaxQPower; }

// Largest degree in y of the coefficients of p, and its degree in z.
std::pair<std::int64_t, std::int64_t> degrees(const QFrac2Poly& p) {
  std::int64_t dy = 0;
  for (const QFrac2& c : p.coeffs)
    dy = std::max<std::int64_t>({dy, c.num.degree(), c.den.degree()});
  // The second number is the coefficient count, one above the highest index: three coefficients
  // reach z^2 but give 3, which makes the caller's limit on powers of q^k slightly stricter.
  return {dy, static_cast<std::int64_t>(p.coeffs.size())};
}

// The symbol (q^U; q^d)_L: a value, 0 for a zero, absent for a pole.
struct SymbolValue {
  enum class Kind { Value, Zero, Pole } kind = Kind::Value;
  QFrac value;
};

Result<std::optional<SymbolValue>> pochhammer_value(std::int64_t U, std::int64_t d,
                                                    std::int64_t L) {
  if (L > kMaxLength || L < -kMaxLength) return std::optional<SymbolValue>{};
  SymbolValue out{SymbolValue::Kind::Value, QFrac::one()};
  const std::int64_t count = L < 0 ? -L : L;
  for (std::int64_t j = 0; j < count; ++j) {
    // A positive length uses exponents U, U + d, ..., and a negative one U − d, U − 2d, .... For U
    // = −2, d = 1, L = 3 they are −2, −1, 0, so the symbol is zero; for U = 1, d = 1, L = −1 the
    // first is 0, a pole.
    const __int128 e = L > 0 ? static_cast<__int128>(U) + static_cast<__int128>(j) * d
                             : static_cast<__int128>(U) - static_cast<__int128>(j + 1) * d;
    if (e == 0) {
      out.kind = L > 0 ? SymbolValue::Kind::Zero : SymbolValue::Kind::Pole;
      return std::optional<SymbolValue>{out};
    }
    if (e > kMaxQPower || e < -kMaxQPower) {
      return std::unexpected(QHolonomicError{
          QHolonomicKind::Unsupported,
          q_power_limit(fmt::format("{}", e)) + " (an exponent of a q-Pochhammer factor)"});
    }
    out.value = QFrac::mul(out.value, one_minus_q_power_frac(static_cast<std::int64_t>(e)));
  }
  // A negative length means the reciprocal. Swapping the two parts keeps them coprime, and the
  // numerator is not zero because exponent 0 has already returned.
  if (L < 0) out.value = QFrac::from_coprime(out.value.den, out.value.num);
  return std::optional<SymbolValue>{out};
}

}  // namespace

static Result<std::optional<QFrac>> eval_summand_impl(const QHyperTerm& term, std::int64_t n0,
                                                      std::int64_t k0) {
  using Out = Result<std::optional<QFrac>>;
  const std::optional<QFrac> none;
  // The powers of q^n and q^k that evaluating the prefactor builds.
  for (const QFrac2Poly* p : {&term.rational.num, &term.rational.den}) {
    // Checked before eval_at so that oversized powers are refused instead of built; the products
    // use 128 bits because n0 and k0 are arbitrary 64-bit values.
    const auto [dy, dz] = degrees(*p);
    const __int128 ey = static_cast<__int128>(dy) * n0, ez = static_cast<__int128>(dz) * k0;
    if (ey > kMaxQPower || ey < -kMaxQPower || ez > kMaxQPower || ez < -kMaxQPower)
      return unsupported(fmt::format(
          "evaluating the rational prefactor at (n, k) = ({}, {}) needs a power of q past the "
          "supported limit |e| <= {}",
          n0, k0, kMaxQPower));
  }
  auto v = QFrac3::eval_at(term.rational, n0, k0);
  if (!v) return Out{none};
  auto kb = qfrac_power(term.k_base, k0);
  auto nb = qfrac_power(term.n_base, n0);
  if (!kb || !nb) return Out{none};
  QFrac acc = QFrac::mul(QFrac::mul(*v, *kb), *nb);
  const auto& x = term.q_exponent.c;
  const BigRat N = rat(n0), K = rat(k0);
  // The coefficients belong to k², nk, n², k, n and 1 in that order. They may be fractions while
  // the value is an integer: k(k − 1)/2 at k = 3 is 9/2 − 3/2 = 3.
  const BigRat e = x[0] * K * K + x[1] * N * K + x[2] * N * N + x[3] * K + x[4] * N + x[5];
  if (!e.is_zero()) {
    // A fractional exponent has no value in Q(q) and gives absent, while an integer too large for
    // 64 bits is an error about the power limit.
    if (!e.is_integer() || !e.num().fits_i64()) {
      if (e.is_integer()) return unsupported(q_power_limit(e.num().to_string()));
      return Out{none};
    }
    if (!dense_ok(e.num().to_i64())) return unsupported(q_power_limit(e.num().to_string()));
    acc = QFrac::mul(acc, q_power(e.num().to_i64()));
  }
  for (const QPochhammerFactor& f : term.factors) {
    std::int64_t U, L, t1, t2;
    if (__builtin_mul_overflow(f.u.n, n0, &t1) || __builtin_mul_overflow(f.u.k, k0, &t2) ||
        __builtin_add_overflow(t1, t2, &U) || __builtin_add_overflow(U, f.u.c, &U))
      return Out{none};
    if (__builtin_mul_overflow(f.length.n, n0, &t1) ||
        __builtin_mul_overflow(f.length.k, k0, &t2) || __builtin_add_overflow(t1, t2, &L) ||
        __builtin_add_overflow(L, f.length.c, &L))
      return Out{none};
    // An empty product or a zeroth power is 1, so it is skipped before its exponents can hit a
    // limit.
    if (L == 0 || f.power == 0) continue;
    auto sym = pochhammer_value(U, f.step, L);
    if (!sym) return std::unexpected(sym.error());
    if (!*sym) return Out{none};
    switch ((*sym)->kind) {
      case SymbolValue::Kind::Pole:
        // A symbol in the denominator turns its pole into a zero: 1/(q; q)_k is 0 at k = −1.
        if (f.power > 0) return Out{none};
        return Out{QFrac::zero()};
      case SymbolValue::Kind::Zero:
        if (f.power > 0) return Out{QFrac::zero()};
        return Out{none};
      case SymbolValue::Kind::Value: {
        auto p = qfrac_power((*sym)->value, f.power);
        if (!p) return Out{none};
        acc = QFrac::mul(acc, *p);
      }
    }
  }
  return Out{std::move(acc)};
}

Result<std::optional<QFrac>> eval_summand_checked(const QHyperTerm& term, std::int64_t n0,
                                                  std::int64_t k0) {
  return qterm::dense_guarded([&] { return eval_summand_impl(term, n0, k0); });
}

// Merges the limit error with the not-finite case; use eval_summand_checked where the two must be
// told apart.
std::optional<QFrac> eval_summand(const QHyperTerm& term, std::int64_t n0, std::int64_t k0) {
  auto v = eval_summand_checked(term, n0, k0);
  if (!v) return std::nullopt;
  return std::move(*v);
}

std::string affine_bound_text(const AffineBound& b) {
  if (b.slope.is_zero()) return b.intercept.to_string();
  std::string np;
  if (b.slope == rat(1))
    np = "n";
  else if (b.slope == rat(-1))
    np = "-n";
  else
    np = fmt::format("{}*n", b.slope.to_string());
  const int s = b.intercept.sign();
  if (s > 0) return fmt::format("{} + {}", np, b.intercept.to_string());
  // The sign is written as the operator and the value negated, so an intercept of −1 reads "n - 1"
  // and not "n + -1".
  if (s < 0) return fmt::format("{} - {}", np, (-b.intercept).to_string());
  return np;
}

}  // namespace qzeil

}  // namespace vortanix
