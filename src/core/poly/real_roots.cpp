#include "core/poly/real_roots.hpp"

#include <algorithm>
#include <memory>

#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/uni_poly.hpp"
// g++ 12 reports moves of the error variant through std::unexpected as reads of
// uninitialised payloads (a known false positive of its variant inlining).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "core/flint/integer_ops.hpp"
#include "core/flint/poly_ops.hpp"
#include "core/flint/thread.hpp"
#include "core/flint/zpoly_steps.hpp"

namespace vortanix {

namespace real_roots {
namespace {

using flint::poly_sign_at_one;
using flint::poly_sign_at_zero;

using Z = FlintInteger;

BigRat ratio(const Z& n, const Z& d) {
  return BigRat(flint::integer_to_big_int(n), flint::integer_to_big_int(d));
}

int sgn_at(const FlintPoly& p, const BigRat& x) { return flint::poly_sign_at(p, x); }

long sign_changes(const FlintPoly& p) { return static_cast<long>(flint::poly_sign_changes(p)); }

// Divided by the content, signs kept.
void make_primitive(FlintPoly& p) { flint::poly_remove_content_in_place(p); }

// From this degree on a Taylor shift is one FLINT call of some hundredths
// of a second (a tenth and more at degree 3000): it runs where a stop can
// leave it; below, a helper thread would cost more than the shift.
constexpr std::int64_t kHelperShiftDegree = 1500;

FlintPoly shifted(const FlintPoly& p, const Z& u) {
  FlintPoly out;
  if (p.degree() >= kHelperShiftDegree) {
    struct Job {
      FlintPoly p, out;
      Z u;
    };
    auto job = std::make_shared<Job>();
    job->p = p.clone();
    job->u = u;
    flint::run_abandonable([job] { job->out = flint::poly_taylor_shift(job->p, job->u); },
                           &budget::poll);
    out = std::move(job->out);
  } else {
    out = flint::poly_taylor_shift(p, u);
  }
  make_primitive(out);
  return out;
}

FlintPoly reversed(const FlintPoly& p) { return flint::poly_reverse(p); }

struct Box {
  FlintPoly p;
  Z a, b, c, d;  // M(x) = (a·x + b)/(c·x + d)
  bool must_split = false;
};

std::unique_ptr<Box> make_box(FlintPoly p, const Z& a, const Z& b, const Z& c, const Z& d,
                              bool must_split) {
  auto box = std::make_unique<Box>();
  box->p = std::move(p);
  box->a = a;
  box->b = b;
  box->c = c;
  box->d = d;
  box->must_split = must_split;
  return box;
}

// True when p has no root in (0, u): x^(n-1)·p(u/x) shifted by one shows no
// sign change.
bool no_root_below(const FlintPoly& p, const Z& u) {
  const FlintPoly scaled = flint::poly_scale_variable(p, u);
  return sign_changes(shifted(reversed(scaled), Z::from_i64(1))) == 0;
}

// The integer shift u ≥ 1 that jumps a root-free stretch (0, u), or 0.
// The probes double without a fixed ceiling, up to the bound Σ|c_i| on the
// roots, and the search between the last two probes is binary: a shift costs
// a number of evaluations that grows with the digits of the root it walks
// to, not with its size. (With a word-sized ceiling a root at 10^25 took
// 2^21 shifts of 2^62 and ran out of boxes.)
Z shift_for(const FlintPoly& p, long v) {
  const Z zero;
  const int s0 = poly_sign_at_zero(p);
  if (s0 != poly_sign_at_one(p)) return zero;
  const Z two = Z::from_i64(2);
  const Z bound = flint::integer_from_big_int(flint::poly_abs_coeff_sum(p));
  Z u = Z::from_i64(1), k = two;
  bool beyond = false;  // every probe kept the sign
  for (;; k = k * two) {
    const int s = flint::poly_sign_at_integer(p, k);
    if (s == 0 || s != s0) break;
    u = k;
    if ((k - bound).sign() > 0) {  // past every root
      beyond = true;
      break;
    }
  }
  if (!beyond) {
    for (Z gap = k - u; (gap - two).sign() >= 0; gap = k - u) {
      const Z m = u + gap / two;
      const int s = flint::poly_sign_at_integer(p, m);
      if (s != 0 && s == s0)
        u = m;
      else
        k = m;
    }
  }
  // Equal signs at 0 and u leave an even number of roots in (0, u): none
  // when at most one positive root exists, but two or more otherwise, so
  // the stretch is verified whenever Descartes allows two. Verified, the
  // largest probe is a valid shift too: far roots then cost a few shifts
  // instead of one split per unit of distance.
  if (v >= 2) {
    while (!u.is_zero()) {
      if (no_root_below(p, u)) break;
      u = u / two;
    }
  }
  return u;
}

}  // namespace

std::vector<std::pair<BigRat, BigRat>> isolate_positive(const FlintPoly& start, bool& complete,
                                                        std::uint64_t box_limit) {
  std::vector<std::pair<BigRat, BigRat>> found;
  if (start.is_zero()) return found;
  const Z one = Z::from_i64(1), zero;
  // A stack of subdivision boxes, not of pool nodes, with a budget checkpoint per box.
  std::vector<std::unique_ptr<Box>> stack;
  stack.push_back(make_box(start.clone(), one, zero, zero, one, false));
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
    if (poly_sign_at_zero(p) == 0) {
      const BigRat r = ratio(box->b, box->d);
      found.emplace_back(r, r);
      flint::poly_shift_right_in_place(p, 1);
      if (!p.is_zero()) {
        box->must_split = true;
        stack.push_back(std::move(box));
      }
      continue;
    }
    if (poly_sign_at_one(p) == 0) {
      const Z num = box->a + box->b;
      const Z den = box->c + box->d;
      if (!den.is_zero()) {
        const BigRat r = ratio(num, den);
        found.emplace_back(r, r);
      }
      const FlintPoly x_minus_one = FlintPoly::from_coefficients(std::vector<std::int64_t>{-1, 1});
      p = std::move(*FlintPoly::div(p, x_minus_one));
      if (!p.is_zero()) {
        box->must_split = true;
        stack.push_back(std::move(box));
      }
      continue;
    }
    const long v = sign_changes(p);
    if (v == 0) continue;
    if (v == 1 && !box->must_split && !box->c.is_zero()) {
      BigRat lo = ratio(box->b, box->d), hi = ratio(box->a, box->c);
      if (hi < lo) std::swap(lo, hi);
      found.emplace_back(std::move(lo), std::move(hi));
      continue;
    }
    box->must_split = false;
    if (const Z zu = shift_for(p, v); !zu.is_zero()) {
      p = shifted(p, zu);
      flint::addmul(box->b, box->a, zu);
      flint::addmul(box->d, box->c, zu);
      stack.push_back(std::move(box));
      continue;
    }
    const Z ab = box->a + box->b;
    const Z cd = box->c + box->d;
    FlintPoly above = shifted(p, one);
    FlintPoly below = shifted(reversed(p), one);
    if (!above.is_zero())
      stack.push_back(make_box(std::move(above), box->a, ab, box->c, cd, false));
    if (!below.is_zero())
      stack.push_back(make_box(std::move(below), box->b, ab, box->d, cd, false));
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
  FlintPoly q = flint::poly_squarefree_part(f);
  make_primitive(q);
  if (q.leading_coefficient().sign() < 0) q = q.neg();
  const FlintPoly square_free = q.clone();
  if (poly_sign_at_zero(q) == 0) {
    out.intervals.push_back({BigRat(), BigRat()});
    flint::poly_shift_right_in_place(q, 1);
  }
  if (q.degree() >= 1) {
    for (auto& [lo, hi] : isolate_positive(q, out.complete))
      out.intervals.push_back({std::move(lo), std::move(hi)});
    const FlintPoly neg = flint::poly_negate_odd(q);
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
