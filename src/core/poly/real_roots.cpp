#include "core/poly/real_roots.hpp"

#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/uni_poly.hpp"
// g++ 12 reports moves of the error variant through std::unexpected as reads of
// uninitialised payloads (a known false positive of its variant inlining).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"

namespace vortanix {

using flint::raw;

namespace real_roots {
namespace {

// Thin RAII over one fmpz for the hot loops, which stay inside FLINT.
struct Z {
  fmpz_t v;
  Z() { fmpz_init(v); }
  explicit Z(slong x) { fmpz_init_set_si(v, x); }
  Z(const Z&) = delete;
  Z& operator=(const Z&) = delete;
  ~Z() { fmpz_clear(v); }
};

BigInt to_big(const fmpz_t x) {
  FlintInteger f;
  fmpz_set(raw(f), x);
  return flint::integer_to_big_int(f);
}

BigRat ratio(const fmpz_t n, const fmpz_t d) { return BigRat(to_big(n), to_big(d)); }

int sgn_at_zero(const FlintPoly& p) { return fmpz_sgn(raw(p)->coeffs); }

int sgn_at_one(const FlintPoly& p) {
  Z s;
  _fmpz_vec_sum(s.v, raw(p)->coeffs, raw(p)->length);
  return fmpz_sgn(s.v);
}

int sgn_at_integer(const FlintPoly& p, std::uint64_t k) {
  Z x, r;
  fmpz_set_ui(x.v, k);
  fmpz_poly_evaluate_fmpz(r.v, raw(p), x.v);
  return fmpz_sgn(r.v);
}

// Sign of p(num/den), den > 0, from den^(n-1)·p(num/den) in integers.
int sgn_at(const FlintPoly& p, const BigRat& x) {
  const FlintInteger num = flint::integer_from_big_int(x.num());
  const FlintInteger den = flint::integer_from_big_int(x.den());
  const fmpz_poly_struct* q = raw(p);
  Z acc, w(1), t;
  for (slong i = q->length - 1; i >= 0; --i) {
    fmpz_mul(acc.v, acc.v, raw(num));
    fmpz_mul(t.v, q->coeffs + i, w.v);
    fmpz_add(acc.v, acc.v, t.v);
    fmpz_mul(w.v, w.v, raw(den));
  }
  return fmpz_sgn(acc.v);
}

long sign_changes(const FlintPoly& p) {
  long v = 0;
  int last = 0;
  const fmpz_poly_struct* q = raw(p);
  for (slong i = 0; i < q->length; ++i) {
    const int s = fmpz_sgn(q->coeffs + i);
    if (s == 0) continue;
    if (last != 0 && s != last) ++v;
    last = s;
  }
  return v;
}

// Divided by the content, signs kept.
void make_primitive(FlintPoly& p) {
  if (p.is_zero()) return;
  Z c;
  fmpz_poly_content(c.v, raw(p));
  if (!fmpz_is_one(c.v)) fmpz_poly_scalar_divexact_fmpz(raw(p), raw(p), c.v);
}

FlintPoly shifted(const FlintPoly& p, const fmpz_t u) {
  FlintPoly out;
  fmpz_poly_taylor_shift(raw(out), raw(p), u);
  make_primitive(out);
  return out;
}

FlintPoly reversed(const FlintPoly& p) {
  FlintPoly out;
  fmpz_poly_reverse(raw(out), raw(p), p.length());
  return out;
}

struct Box {
  FlintPoly p;
  Z a, b, c, d;  // M(x) = (a·x + b)/(c·x + d)
  bool must_split = false;
};

std::unique_ptr<Box> make_box(FlintPoly p, const fmpz_t a, const fmpz_t b, const fmpz_t c,
                              const fmpz_t d, bool must_split) {
  auto box = std::make_unique<Box>();
  box->p = std::move(p);
  fmpz_set(box->a.v, a);
  fmpz_set(box->b.v, b);
  fmpz_set(box->c.v, c);
  fmpz_set(box->d.v, d);
  box->must_split = must_split;
  return box;
}

// True when p has no root in (0, u): x^(n-1)·p(u/x) shifted by one shows no
// sign change.
bool no_root_below(const FlintPoly& p, const fmpz_t u) {
  FlintPoly scaled;
  fmpz_poly_set(raw(scaled), raw(p));
  Z power(1);
  const fmpz_poly_struct* q = raw(p);
  for (slong i = 0; i < q->length; ++i) {
    fmpz_mul(raw(scaled)->coeffs + i, q->coeffs + i, power.v);
    fmpz_mul(power.v, power.v, u);
  }
  const Z one(1);
  return sign_changes(shifted(reversed(scaled), one.v)) == 0;
}

// The integer shift u ≥ 1 that jumps a root-free stretch (0, u), or 0.
std::uint64_t shift_for(const FlintPoly& p, long v) {
  const int s0 = sgn_at_zero(p);
  if (s0 != sgn_at_one(p)) return 0;
  std::uint64_t u = 1, k = 2;
  bool beyond = false;  // every probe kept the sign
  for (;; k *= 2) {
    const int s = sgn_at_integer(p, k);
    if (s == 0 || s != s0) break;
    u = k;
    if (k > 500'000) {
      beyond = true;
      break;
    }
  }
  while (!beyond && k - u >= 2) {
    const std::uint64_t m = u + (k - u) / 2;
    const int s = sgn_at_integer(p, m);
    if (s != 0 && s == s0)
      u = m;
    else
      k = m;
  }
  // Equal signs at 0 and u leave an even number of roots in (0, u): none
  // when at most one positive root exists, but two or more otherwise, so
  // the stretch is verified whenever Descartes allows two. Verified, the
  // largest probe is a valid shift too: far roots then cost a few shifts
  // instead of one split per unit of distance.
  if (v >= 2) {
    Z zu;
    while (u > 0) {
      fmpz_set_ui(zu.v, u);
      if (no_root_below(p, zu.v)) break;
      u /= 2;
    }
  }
  return u;
}

}  // namespace

std::vector<std::pair<BigRat, BigRat>> isolate_positive(const FlintPoly& start, bool& complete,
                                                        std::uint64_t box_limit) {
  std::vector<std::pair<BigRat, BigRat>> found;
  if (start.is_zero()) return found;
  const Z one(1), zero(0);
  std::vector<std::unique_ptr<Box>> stack;
  stack.push_back(make_box(start.clone(), one.v, zero.v, zero.v, one.v, false));
  std::uint64_t taken = 0;
  while (!stack.empty()) {
    if (taken >= box_limit || !budget::checkpoint()) {
      complete = false;
      break;
    }
    std::unique_ptr<Box> box = std::move(stack.back());
    stack.pop_back();
    ++taken;
    FlintPoly& p = box->p;
    if (p.is_zero()) continue;
    if (sgn_at_zero(p) == 0) {
      const BigRat r = ratio(box->b.v, box->d.v);
      found.emplace_back(r, r);
      fmpz_poly_shift_right(raw(p), raw(p), 1);
      if (!p.is_zero()) {
        box->must_split = true;
        stack.push_back(std::move(box));
      }
      continue;
    }
    if (sgn_at_one(p) == 0) {
      Z num, den;
      fmpz_add(num.v, box->a.v, box->b.v);
      fmpz_add(den.v, box->c.v, box->d.v);
      if (!fmpz_is_zero(den.v)) {
        const BigRat r = ratio(num.v, den.v);
        found.emplace_back(r, r);
      }
      FlintPoly q;
      FlintPoly x_minus_one = FlintPoly::from_coefficients(std::vector<std::int64_t>{-1, 1});
      fmpz_poly_div(raw(q), raw(p), raw(x_minus_one));
      p = std::move(q);
      if (!p.is_zero()) {
        box->must_split = true;
        stack.push_back(std::move(box));
      }
      continue;
    }
    const long v = sign_changes(p);
    if (v == 0) continue;
    if (v == 1 && !box->must_split && !fmpz_is_zero(box->c.v)) {
      BigRat lo = ratio(box->b.v, box->d.v), hi = ratio(box->a.v, box->c.v);
      if (hi < lo) std::swap(lo, hi);
      found.emplace_back(std::move(lo), std::move(hi));
      continue;
    }
    box->must_split = false;
    if (const std::uint64_t u = shift_for(p, v); u > 0) {
      Z zu, t;
      fmpz_set_ui(zu.v, u);
      p = shifted(p, zu.v);
      fmpz_mul(t.v, box->a.v, zu.v);
      fmpz_add(box->b.v, box->b.v, t.v);
      fmpz_mul(t.v, box->c.v, zu.v);
      fmpz_add(box->d.v, box->d.v, t.v);
      stack.push_back(std::move(box));
      continue;
    }
    Z ab, cd;
    fmpz_add(ab.v, box->a.v, box->b.v);
    fmpz_add(cd.v, box->c.v, box->d.v);
    FlintPoly above = shifted(p, one.v);
    FlintPoly below = shifted(reversed(p), one.v);
    if (!above.is_zero())
      stack.push_back(make_box(std::move(above), box->a.v, ab.v, box->c.v, cd.v, false));
    if (!below.is_zero())
      stack.push_back(make_box(std::move(below), box->b.v, ab.v, box->d.v, cd.v, false));
  }
  return found;
}

namespace {

// Intervals around a rational root k/L of q become exact points.
void exact_root_pass(const FlintPoly& q, std::vector<RootInterval>& roots) {
  const BigInt l = flint::integer_to_big_int(q.leading_coefficient()).abs();
  if (l.bit_length() > 128) return;
  const BigRat step(BigInt(1), l);
  const BigRat half(BigInt(1), BigInt(2));
  for (RootInterval& iv : roots) {
    if (iv.lo == iv.hi) continue;
    const int slo = sgn_at(q, iv.lo), shi = sgn_at(q, iv.hi);
    if (slo == 0 || shi == 0 || slo == shi) continue;
    BigRat lo = iv.lo, hi = iv.hi;
    bool exact = false;
    for (int round = 0; round < 512 && !(hi - lo < step); ++round) {
      BigRat m = (lo + hi) * half;
      const int sm = sgn_at(q, m);
      if (sm == 0) {
        iv = RootInterval{m, m};
        exact = true;
        break;
      }
      (sm == slo ? lo : hi) = std::move(m);
    }
    if (exact || !(hi - lo < step)) continue;
    // At most two candidates k/L remain in [lo, hi].
    const BigRat first = lo * BigRat(l), last = hi * BigRat(l);
    BigInt k = first.num().tdiv(first.den());
    if (BigRat(k) < first) k += BigInt(1);
    for (; BigRat(k) <= last; k += BigInt(1)) {
      const BigRat r(k, l);
      if (sgn_at(q, r) == 0) {
        iv = RootInterval{r, r};
        break;
      }
    }
  }
}

// An open isolating interval may end on another root; as a closed interval
// it would then hold two. Such an end is moved inward by bisection, with the
// sign just beside a (simple) root end taken from the derivative.
void clear_root_ends(const FlintPoly& q, std::vector<RootInterval>& roots) {
  const FlintPoly dq = q.derivative();
  for (RootInterval& iv : roots) {
    if (iv.lo == iv.hi) continue;
    int v_lo = sgn_at(q, iv.lo);
    int v_hi = sgn_at(q, iv.hi);
    int s_lo = v_lo != 0 ? v_lo : sgn_at(dq, iv.lo);
    int s_hi = v_hi != 0 ? v_hi : -sgn_at(dq, iv.hi);
    while (v_lo == 0 || v_hi == 0) {
      BigRat m = (iv.lo + iv.hi) * BigRat(BigInt(1), BigInt(2));
      const int v = sgn_at(q, m);
      if (v == 0) {
        iv = RootInterval{m, m};
        break;
      }
      if (v != s_lo) {
        iv.hi = std::move(m);
        v_hi = s_hi = v;
      } else {
        iv.lo = std::move(m);
        v_lo = s_lo = v;
      }
    }
  }
}

}  // namespace

std::expected<RealRoots, RealRootOpError> isolate(const FlintPoly& poly) {
  if (poly.is_zero()) return std::unexpected(RealRootOpError(real_root_op_error::ZeroPolynomial{}));
  RealRoots out;
  if (poly.degree() == 0) return out;
  FlintPoly f = poly.leading_coefficient().sign() < 0 ? poly.neg() : poly.clone();
  // Square-free part, primitive with a positive leading coefficient.
  const FlintPoly g = FlintPoly::gcd(f, f.derivative());
  FlintPoly q = g.degree() >= 1 ? std::move(*FlintPoly::div(f, g)) : std::move(f);
  make_primitive(q);
  if (q.leading_coefficient().sign() < 0) q = q.neg();
  const FlintPoly square_free = q.clone();
  if (sgn_at_zero(q) == 0) {
    out.intervals.push_back({BigRat(), BigRat()});
    fmpz_poly_shift_right(raw(q), raw(q), 1);
  }
  if (q.degree() >= 1) {
    for (auto& [lo, hi] : isolate_positive(q, out.complete))
      out.intervals.push_back({std::move(lo), std::move(hi)});
    FlintPoly neg = q.clone();
    for (slong i = 1; i < neg.length(); i += 2)
      fmpz_neg(raw(neg)->coeffs + i, raw(neg)->coeffs + i);
    for (auto& [lo, hi] : isolate_positive(neg, out.complete)) out.intervals.push_back({-hi, -lo});
    exact_root_pass(q, out.intervals);
  }
  clear_root_ends(square_free, out.intervals);
  std::stable_sort(out.intervals.begin(), out.intervals.end(),
                   [](const RootInterval& a, const RootInterval& b) { return a.lo < b.lo; });
  return out;
}

std::expected<RealRoots, RealRootOpError> isolate_expr(ExprId expr, ExprId var,
                                                       const ExprPool& pool) {
  auto p = UniPoly::from_symbolic_rational(expr, var, pool);
  if (p) return isolate(p->poly);
  std::expected<RealRoots, RealRootOpError> out(
      std::unexpect, real_root_op_error::NotPolynomial{std::move(p.error())});
  return out;
}

}  // namespace real_roots

namespace {
std::pair<std::string, std::string> exact(const BigRat& r) {
  return {r.num().to_string(), r.den().to_string()};
}
}  // namespace

std::pair<std::string, std::string> RootInterval::lo_exact() const { return exact(lo); }
std::pair<std::string, std::string> RootInterval::hi_exact() const { return exact(hi); }

}  // namespace vortanix
