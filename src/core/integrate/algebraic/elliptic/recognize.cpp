// Closed-form recognition of doubles, stage by stage from the simplest form.
#include "core/integrate/algebraic/elliptic/recognize.hpp"

#include <array>
#include <cmath>
#include <vector>

#include "core/kernel/post_order.hpp"
#include "core/kernel/walk.hpp"

namespace vortanix::elliptic_output {
namespace {

// Turns a double into an exact expression by trying shapes of growing complexity and keeping the
// first that reproduces the value numerically. recognize_closed_form runs the stages; those with
// one radical divide it out and pass the magnitude to approximate, while the two-term stages
// search small coefficients and round for the last one. recognize_constant and recognize_float
// wrap it and differ in what they return when every stage fails. kTol is scaled by the size of the
// tested value plus one, so it acts as an absolute bound near zero and a relative one for large
// values. The last part is separate and searches an expression for reserved symbols.
constexpr double kTol = 1e-11;

// Ascending, which by_two_roots relies on to stop early. Other radicands add nothing: sqrt(12) is
// 2 sqrt(3) and is found under n = 3.
std::vector<std::int64_t> squarefree_list() {
  std::vector<std::int64_t> s;
  for (std::int64_t n = 2; n <= 50; ++n)
    if (is_squarefree(n)) s.push_back(n);
  return s;
}

// The non-squares 2..50 without a fourth-power factor (only 16 can occur).
std::vector<std::int64_t> fourth_root_bases() {
  std::vector<std::int64_t> out;
  for (std::int64_t c = 2; c <= 50; ++c) {
    const auto r = static_cast<std::int64_t>(std::llround(std::sqrt(static_cast<double>(c))));
    // Fourth roots of squares are square roots, such as 9^(1/4) = sqrt(3), which by_square_root
    // has already tried.
    if (r * r == c) continue;
    bool fourth = false;
    for (std::int64_t k = 2; k * k * k * k <= c; ++k)
      if (c % (k * k * k * k) == 0) fourth = true;
    if (!fourth) out.push_back(c);
  }
  return out;
}

ExprId sqrt_of(std::int64_t n, const ExprPool& pool) {
  return pool.func("sqrt", {pool.integer_i64(n)});
}

// approximate is given magnitudes, so the sign of the original quotient is put back here.
ExprId signed_times(double sign_of, const Fraction& f, ExprId e, const ExprPool& pool) {
  return rational_times(sign_of < 0 ? -f.p : f.p, f.q, e, pool);
}

std::optional<ExprId> by_rational(double x, const ExprPool& pool) {
  if (!std::isfinite(x) || x == 0.0) return std::nullopt;
  auto f = approximate(std::fabs(x), 4096);
  if (!f) return std::nullopt;
  return rational_node(x < 0 ? -f->p : f->p, f->q, pool);
}

std::optional<ExprId> by_square_root(double x, std::span<const std::int64_t> s,
                                     const ExprPool& pool) {
  // If x = f sqrt(n) with f rational, x / sqrt(n) is f itself, so a single rational test per n
  // suffices.
  for (std::int64_t n : s) {
    const double g = x / std::sqrt(static_cast<double>(n));
    if (!std::isfinite(std::fabs(g))) continue;
    if (auto f = approximate(std::fabs(g), 256)) return signed_times(g, *f, sqrt_of(n, pool), pool);
  }
  return std::nullopt;
}

std::optional<ExprId> by_fourth_root(double x, const ExprPool& pool) {
  for (std::int64_t c : fourth_root_bases()) {
    const double r = std::pow(static_cast<double>(c), 0.25);
    const ExprId base = pool.integer_i64(c);
    if (auto f = approximate(std::fabs(x / r), 64))
      return signed_times(x / r, *f, pool.pow(base, pool.rational(1, 4)), pool);
    // Catches negative powers that the first test can miss: 5^(-1/4) equals 125^(1/4) / 5, and 125
    // is beyond the list of bases.
    if (auto f = approximate(std::fabs(r * x), 64))
      return signed_times(r * x, *f, pool.pow(base, pool.rational(-1, 4)), pool);
  }
  return std::nullopt;
}

// Looks for x = (t + o sqrt(m)) / l by fixing l, m and o and rounding for t. For (1 + sqrt(5)) / 2
// the match is l = 2, m = 5, o = 1, where v is 1 up to rounding.
std::optional<ExprId> by_rational_plus_root(double x, std::span<const std::int64_t> s,
                                            const ExprPool& pool) {
  for (std::int64_t l = 1; l <= 24; ++l) {
    const double lx = static_cast<double>(l) * x;
    for (std::int64_t m : s) {
      const double root = std::sqrt(static_cast<double>(m));
      for (std::int64_t o = -32; o <= 32; ++o) {
        if (o == 0) continue;
        const double v = lx - static_cast<double>(o) * root;
        const double t = std::round(v);
        // The bound on t keeps the cast to an integer in range; NaN or infinite input fails these
        // comparisons and falls through to no result.
        if (std::fabs(t) <= 1e9 && std::fabs(v - t) <= (std::fabs(lx) + 1) * kTol)
          return pool.add({rational_node(static_cast<std::int64_t>(t), l, pool),
                           rational_times(o, l, sqrt_of(m, pool), pool)});
      }
    }
  }
  return std::nullopt;
}

// Looks for x = (k sqrt(s[i]) + e sqrt(s[j])) / d with s[i] < s[j], solving for k by rounding. For
// sqrt(2) + sqrt(3), d = 1 and e = 1 leave w = sqrt(2) / sqrt(2), so k = 1.
std::optional<ExprId> by_two_roots(double x, std::span<const std::int64_t> s,
                                   const ExprPool& pool) {
  for (std::int64_t d = 1; d <= 16; ++d) {
    const double dx = static_cast<double>(d) * x;
    for (std::size_t i = 0; i < s.size() && s[i] < 31; ++i) {
      const double ri = std::sqrt(static_cast<double>(s[i]));
      for (std::size_t j = i + 1; j < s.size() && s[j] <= 30; ++j) {
        const double ru = std::sqrt(static_cast<double>(s[j]));
        for (std::int64_t e = -24; e <= 24; ++e) {
          if (e == 0) continue;
          const double w = (dx - static_cast<double>(e) * ru) / ri;
          const double k = std::round(w);
          // k = 0 would leave a single root, which is not this shape.
          if (k != 0 && std::fabs(k) <= 1e9 && std::fabs(w - k) <= (std::fabs(dx) + 1) * kTol)
            return pool.add(
                {rational_times(static_cast<std::int64_t>(k), d, sqrt_of(s[i], pool), pool),
                 rational_times(e, d, sqrt_of(s[j], pool), pool)});
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// Divides out each prime once it is known not to occur squared, so n shrinks and the loop ends
// sooner. For 18, i = 2 leaves 9, then i = 3 finds 9 % 9 == 0 and returns false. 1 counts as not
// squarefree here, which keeps sqrt(1) out of the radicand list.
bool is_squarefree(std::int64_t n) {
  if (n < 2) return false;
  if (n <= 3) return true;
  for (std::int64_t i = 2; n >= i * i;) {
    if (n % (i * i) == 0) return false;
    if (n % i == 0)
      n /= i;
    else
      ++i;
  }
  return true;
}

std::optional<Fraction> approximate(double v, std::int64_t max_den) {
  double h = v;
  std::int64_t p1 = 1, p2 = 0, q1 = 0, q2 = 1;
  for (int k = 0; k < 48; ++k) {
    const double a = std::floor(h);
    // Must precede the cast, since converting an infinite or oversized double to an integer is
    // undefined.
    if (!std::isfinite(a) || std::fabs(a) > 1e15) return std::nullopt;
    const auto ai = static_cast<std::int64_t>(a);
    std::int64_t p, q;
    if (__builtin_mul_overflow(ai, p1, &p) || __builtin_add_overflow(p, p2, &p) ||
        __builtin_mul_overflow(ai, q1, &q) || __builtin_add_overflow(q, q2, &q))
      return std::nullopt;
    // Denominators of later convergents do not shrink, so once q passes max_den no further step
    // can succeed.
    if (q < 1 || q > max_den) return std::nullopt;
    if (std::fabs(static_cast<double>(p) / static_cast<double>(q) - v) <= (v + 1) * kTol)
      return Fraction{p, q};
    // A remainder this small means the expansion has ended, and inverting it would only amplify
    // rounding noise.
    if (std::fabs(h - a) < 1e-15) return std::nullopt;
    h = 1.0 / (h - a);
    p2 = p1, p1 = p, q2 = q1, q1 = q;
  }
  return std::nullopt;
}

ExprId rational_node(std::int64_t p, std::int64_t q, const ExprPool& pool) {
  return pool.number(BigRat::from_i64_pair(p, q));
}

// Coefficients 1 and -1 are special-cased so that no rational factor such as 1/1 is built into the
// product.
ExprId rational_times(std::int64_t p, std::int64_t q, ExprId e, const ExprPool& pool) {
  if (p == 1 && q == 1) return e;
  if (p == -1 && q == 1) return pool.mul({pool.integer(-1), e});
  return pool.mul({rational_node(p, q, pool), e});
}

std::optional<ExprId> recognize_closed_form(double x, const ExprPool& pool) {
  // A residue of rounding where the exact value is 0; the caller's check of
  // the candidate decides, as for every other guess here.
  if (std::fabs(x) < 1e-12) return pool.integer(0);
  // The magnitude test comes first, so the cast is always in range; larger integers can still be
  // matched by by_rational.
  if (std::fabs(x) <= 2147483647.0 && x == std::trunc(x))
    return pool.integer_i64(static_cast<std::int64_t>(x));
  if (auto r = by_rational(x, pool)) return *r;
  // Built only after the integer and rational stages fail, then shared by the three square-root
  // stages.
  const std::vector<std::int64_t> s = squarefree_list();
  if (auto r = by_square_root(x, s, pool)) return *r;
  if (auto r = by_fourth_root(x, pool)) return *r;
  if (auto r = by_rational_plus_root(x, s, pool)) return *r;
  if (auto r = by_two_roots(x, s, pool)) return *r;
  return std::nullopt;
}

// Falls back to a 53-bit float, the full precision of a double, and counts it. `seen` may be null,
// and a recognised closed form is not counted.
ExprId recognize_constant(double x, const ExprPool& pool, InexactCount* seen) {
  if (auto r = recognize_closed_form(x, pool)) return *r;
  if (seen != nullptr) ++seen->n;
  return pool.float_(x, 53);
}

// Like recognize_constant, but the fallback is the exact rational value of the double, so no float
// node is made. It is still counted as inexact, because no closed form was found for it.
ExprId recognize_float(double x, const ExprPool& pool, InexactCount* seen) {
  if (auto r = recognize_closed_form(x, pool)) return *r;
  if (seen != nullptr) ++seen->n;
  auto exact = BigRat::from_double(x);
  // No rational could be made from x; the result is 0, and the count has already been raised.
  if (!exact) return pool.integer(0);
  return pool.rational_of(std::move(*exact));
}

}  // namespace vortanix::elliptic_output

namespace vortanix::algebraic {
namespace {

// Matches by name prefix, so any suffix qualifies; a node that is not a symbol gives an empty view
// and false.
bool is_placeholder(ExprId e, const ExprPool& pool) {
  auto s = pool.symbol_view(e);
  return s && s->name.size() > 5 &&
         (s->name.starts_with("$euler") || s->name.starts_with("$param"));
}

}  // namespace

bool mentions_placeholder(ExprId e, const ExprPool& pool, std::unordered_set<ExprId>& visited) {
  // Children in order, so the first hit ends the search as the recursive
  // definition would.
  return walk::pre_order_until(e, visited, [&](ExprId n, std::vector<ExprId>& next) {
    // Tested before the children are appended, so nothing below a matching node is queued.
    if (is_placeholder(n, pool)) return true;
    expr::append_all_children(pool, n, next);
    return false;
  });
}

}  // namespace vortanix::algebraic
