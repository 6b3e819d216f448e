// The resultant of two multivariate integer polynomials in one of their
// variables by evaluation and interpolation modulo word-size primes. FLINT's
// multivariate resultant is one call that nothing interrupts, and on dense
// bivariate inputs of degree 20 or so it runs for many seconds; here each
// image is one univariate resultant modulo a prime at one point, the budget
// is polled before every image, and the number of images is known before
// the first: (primes for the coefficient bound) × Π (degree bound + 1).
//
// Correctness: with P, Q of degrees m, n in x, res_x(P, Q) is the Sylvester
// determinant of formal degrees m, n, which commutes with reduction modulo p
// and with substituting values for the other variables. A point or a prime
// is used only when both leading coefficients in x stay nonzero there, so
// each image is that determinant. The degree of the resultant in y_j is at
// most n·deg_j P + m·deg_j Q, and the sum of the absolute values of its
// coefficients at most |P|_1^n · |Q|_1^m (each Sylvester row sums to |P|_1 or
// |Q|_1), so the images determine it exactly.
#include "core/poly/resultant_modular.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/flint/integer.hpp"
#include "core/flint/integer_ops.hpp"
#include "core/flint/nmod_poly.hpp"
#include "core/flint/nmod_steps.hpp"
#include "core/flint/word.hpp"

namespace vortanix::resultant {

namespace {

using flint::WordModulus;

// One term modulo p: its degree in x, its exponents in the other variables
// still free (the last one is substituted first), its coefficient.
struct Term {
  std::uint32_t dx;
  std::vector<std::uint32_t> ey;
  std::uint64_t c;
};

using Terms = std::vector<Term>;

// The largest point grid the route takes: above it the dense images would
// cost more than FLINT's sparse algorithm.
constexpr std::uint64_t kMaxPoints = std::uint64_t{1} << 22;
// Images × (m + n)^2 below which FLINT's one call takes a few milliseconds.
constexpr std::uint64_t kSmallWork = std::uint64_t{1} << 17;

struct Problem {
  WordModulus mod{2};
  std::uint32_t m, n;                 // degrees in x
  std::vector<std::uint64_t> bound;   // degree bound of the result per other variable
  std::vector<std::uint64_t> stride;  // dense index strides, stride[0] = 1
};

bool has_lead(const Terms& t, std::uint32_t d) {
  return std::ranges::any_of(t, [d](const Term& u) { return u.dx == d && u.c != 0; });
}

// t with its last free variable set to a, like terms merged, zeros dropped.
Terms substitute(const Terms& t, std::uint64_t a, const WordModulus& mod,
                 std::vector<std::uint64_t>& powers) {
  std::map<std::pair<std::uint32_t, std::vector<std::uint32_t>>, std::uint64_t> merged;
  for (const Term& u : t) {
    const std::uint32_t e = u.ey.back();
    while (powers.size() <= e) powers.push_back(powers.empty() ? 1 : mod.mul(powers.back(), a));
    std::vector<std::uint32_t> rest(u.ey.begin(), u.ey.end() - 1);
    std::uint64_t& slot = merged[{u.dx, std::move(rest)}];
    slot = mod.add(slot, mod.mul(u.c, powers[e]));
  }
  Terms out;
  out.reserve(merged.size());
  for (auto& [key, c] : merged)
    if (c != 0) out.push_back(Term{key.first, key.second, c});
  return out;
}

// P's terms in x and its one free variable, for the images at each point.
std::vector<flint::WordTerm> word_terms(const Terms& t) {
  std::vector<flint::WordTerm> out;
  out.reserve(t.size());
  for (const Term& u : t) out.push_back({u.dx, u.ey[0], u.c});
  return out;
}

// The dense image of the resultant modulo pr.mod over the first `free` ≥ 1
// other variables, written to out[0, stride[free]).
void image(const Terms& P, const Terms& Q, std::size_t free, const Problem& pr,
           std::uint64_t* out) {
  const std::size_t v = free - 1;
  const std::uint64_t points = pr.bound[v] + 1;
  const std::uint64_t width = pr.stride[v];
  std::vector<std::uint64_t> xs, values(points * width);
  xs.reserve(points);
  // A point is bad when a leading coefficient vanishes there; each has at
  // most its degree in this variable of such roots, so the loops end.
  if (v == 0) {
    // Owned: a budget stop unwinds through here.
    // The univariate images of P and Q at y = a; a point where a leading
    // coefficient vanishes is skipped.
    NmodPoly a_x(pr.mod.n()), b_x(pr.mod.n());
    const std::vector<flint::WordTerm> p_terms = word_terms(P), q_terms = word_terms(Q);
    std::vector<std::uint64_t> pw;
    for (std::uint64_t a = 0; xs.size() < points; ++a) {
      if (!flint::nmod_image_at(a_x, p_terms, pr.m, a, pw)) continue;
      if (!flint::nmod_image_at(b_x, q_terms, pr.n, a, pw)) continue;
      budget::poll();
      values[xs.size()] = flint::nmod_resultant(a_x, b_x);
      xs.push_back(a);
    }
  }
  for (std::uint64_t a = 0; xs.size() < points; ++a) {
    std::vector<std::uint64_t> pw;
    Terms Pa = substitute(P, a, pr.mod, pw);
    if (!has_lead(Pa, pr.m)) continue;
    pw.clear();
    Terms Qa = substitute(Q, a, pr.mod, pw);
    if (!has_lead(Qa, pr.n)) continue;
    image(Pa, Qa, v, pr, values.data() + xs.size() * width);
    xs.push_back(a);
  }
  NmodPoly f(pr.mod.n());
  std::vector<std::uint64_t> ys(points);
  for (std::uint64_t i = 0; i < width; ++i) {
    if (i % 64 == 0) budget::poll();
    for (std::uint64_t t = 0; t < points; ++t) ys[t] = values[t * width + i];
    flint::nmod_interpolate(f, xs, ys);
    for (std::uint64_t e = 0; e < points; ++e)
      out[i + e * width] = f.get_coeff(static_cast<std::int64_t>(e));
  }
}

std::uint64_t l1_bits(const TermMap& t) {
  BigInt s(0);
  for (const auto& [e, c] : t) s += c.sign() < 0 ? -c : c;
  return s.bit_length();
}

}  // namespace

std::optional<TermMap> modular_resultant(const TermMap& p, const TermMap& q, std::size_t nvars,
                                         std::size_t k) {
  if (nvars < 2 || p.empty() || q.empty()) return std::nullopt;
  const auto at = [](const ExpVec& e, std::size_t i) -> std::uint32_t {
    return i < e.size() ? e[i] : 0;
  };
  Problem pr;
  pr.m = pr.n = 0;
  std::vector<std::uint64_t> dp(nvars, 0), dq(nvars, 0);
  std::uint64_t tp = 0, tq = 0;  // total degrees
  const auto degrees = [&](const TermMap& t, std::vector<std::uint64_t>& d, std::uint64_t& total) {
    for (const auto& [e, c] : t) {
      std::uint64_t sum = 0;
      for (std::size_t i = 0; i < nvars; ++i) {
        d[i] = std::max<std::uint64_t>(d[i], at(e, i));
        sum += at(e, i);
      }
      total = std::max(total, sum);
    }
  };
  degrees(p, dp, tp);
  degrees(q, dq, tq);
  pr.m = static_cast<std::uint32_t>(dp[k]);
  pr.n = static_cast<std::uint32_t>(dq[k]);
  if (pr.m == 0 || pr.n == 0) return std::nullopt;
  // With more variables the grid of degree bounds is far larger than a
  // sparse result (or one of bounded total degree), and FLINT's sparse
  // algorithm is then the faster one; three-variable inputs that fill at
  // least half their box of degrees come here. With four or more even a
  // full box is faster by FLINT's (twice at degree 3).
  if (nvars > 3) return std::nullopt;
  if (nvars > 2) {
    const auto fills_box = [&](const TermMap& t, const std::vector<std::uint64_t>& d) {
      double box = 1;
      for (std::uint64_t e : d) box *= static_cast<double>(e + 1);
      return 2.0 * static_cast<double>(t.size()) >= box;
    };
    if (!fills_box(p, dp) || !fills_box(q, dq)) return std::nullopt;
  }
  std::vector<std::size_t> others;
  for (std::size_t i = 0; i < nvars; ++i)
    if (i != k) others.push_back(i);
  std::uint64_t cells = 1;
  pr.stride.push_back(1);
  for (std::size_t i : others) {
    // The Sylvester bound, and the one of the forms homogenised to total
    // degrees tp, tq: Res_x is then homogeneous of degree n·tp + m·tq - m·n.
    const std::uint64_t m = pr.m, n = pr.n;
    const std::uint64_t b = std::min(n * dp[i] + m * dq[i], n * tp + m * tq - m * n);
    pr.bound.push_back(b);
    if (b + 1 > kMaxPoints / cells) return std::nullopt;
    cells *= b + 1;
    pr.stride.push_back(cells);
  }
  // |coefficient| ≤ |P|_1^n·|Q|_1^m < 2^need; the primes' product must pass 2^(need + 1).
  const std::uint64_t need = std::uint64_t{pr.n} * l1_bits(p) + std::uint64_t{pr.m} * l1_bits(q);
  // Small problems are FLINT's: its call is then shorter than a poll
  // interval, and faster than the images.
  const std::uint64_t primes = need / 62 + 2;
  if (cells * primes * (std::uint64_t{pr.m} + pr.n) * (pr.m + pr.n) < kSmallWork) return std::nullopt;

  // Each coefficient in [0, M), M the product of the primes used so far.
  std::vector<BigInt> acc(cells);
  BigInt M(1);
  std::vector<std::uint64_t> img(cells);
  std::uint64_t prime = std::uint64_t{1} << 62;
  while (M.bit_length() <= need + 1) {
    budget::poll();
    prime = flint::word_next_prime(prime);
    pr.mod = WordModulus(prime);
    const auto reduce = [&](const TermMap& t) {
      Terms out;
      out.reserve(t.size());
      for (const auto& [e, c] : t) {
        Term u{at(e, k), {}, mpz_fdiv_ui(c.raw(), prime)};
        for (std::size_t i : others) u.ey.push_back(at(e, i));
        if (u.c != 0) out.push_back(std::move(u));
      }
      return out;
    };
    const Terms P = reduce(p), Q = reduce(q);
    if (!has_lead(P, pr.m) || !has_lead(Q, pr.n)) continue;
    image(P, Q, others.size(), pr, img.data());
    // The prime is new, so it does not divide M: Fermat's inverse.
    const std::uint64_t m_inv = flint::word_pow_mod(mpz_fdiv_ui(M.raw(), prime), prime - 2, prime);
    for (std::uint64_t i = 0; i < cells; ++i) {
      if (i % 1024 == 0) budget::poll();
      flint::crt_step(acc[i], M, img[i], prime, m_inv);
    }
    M *= BigInt(static_cast<unsigned long>(prime));
  }

  // The symmetric residues, in (−M/2, M/2] (M is odd).
  BigInt half;
  mpz_fdiv_q_2exp(half.raw(), M.raw(), 1);
  TermMap out;
  for (std::uint64_t i = 0; i < cells; ++i) {
    if (acc[i].is_zero()) continue;
    if (acc[i] > half) acc[i] -= M;
    ExpVec e(nvars, 0);
    std::uint64_t rest = i;
    for (std::size_t j = others.size(); j-- > 0;) {
      e[others[j]] = static_cast<std::uint32_t>(rest / pr.stride[j]);
      rest %= pr.stride[j];
    }
    out.emplace(std::move(e), std::move(acc[i]));
  }
  return out;
}

}  // namespace vortanix::resultant
