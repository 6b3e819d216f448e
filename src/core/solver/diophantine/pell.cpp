// x² − D·y² = N: the fundamental unit and one solution of each equation.
#include <fmt/format.h>

#include "core/budget/budget.hpp"
#include "core/solver/diophantine/diophantine.hpp"

namespace vortanix::diophantine {

namespace {

using Err = DiophantineSolveError;

// Convergents scanned at most (the period of √D can be as long as √D).
constexpr std::uint64_t kMaxConvergents = 500'000;
// Searching beyond this many values of y is refused rather than run.
constexpr std::uint64_t kMaxSearch = 50'000'000;

BigInt isqrt(const BigInt& n) {
  BigInt r;
  mpz_sqrt(r.raw(), n.raw());
  return r;
}

}  // namespace

bool is_perfect_square(const BigInt& n) {
  return n.sign() >= 0 && mpz_perfect_square_p(n.raw()) != 0;
}

namespace {

std::int64_t quot(std::int64_t a, std::int64_t b) { return a / b; }
BigInt quot(const BigInt& a, const BigInt& b) { return a.tdiv(b); }

// The continued fraction of √D with m, q and the partial quotients in Int:
// h_i² − D·k_i² = (−1)^(i+1)·q_(i+1), so each convergent is tested without
// squaring it. The quotients repeat with the period L, which ends on 2·a0,
// and the values with period 2L at most.
template <class Int, class Match, class AddMul>
std::optional<std::pair<BigInt, BigInt>> scan(const Int& d, const Int& a0, Match matches,
                                              AddMul addmul) {
  Int m = Int(0), q = Int(1), a = a0;
  BigInt h_prev = 1, h = 0, k_prev = 0, k = 1;
  addmul(h, a0, h_prev);  // h = a0
  std::optional<std::uint64_t> period;
  for (std::uint64_t i = 0;; ++i) {
    if ((i & 63) == 0) budget::poll();
    m = q * a - m;
    q = quot(d - m * m, q);
    if (matches(q, i % 2 == 0)) return std::make_pair(std::move(h), std::move(k));
    if ((period && i + 1 >= 2 * *period) || i + 1 >= kMaxConvergents) return std::nullopt;
    a = quot(a0 + m, q);
    if (!period && a == a0 + a0) period = i + 1;
    // (h_prev, h) := (h, a·h + h_prev), in place.
    addmul(h_prev, a, h);
    mpz_swap(h_prev.raw(), h.raw());
    addmul(k_prev, a, k);
    mpz_swap(k_prev.raw(), k.raw());
  }
}

}  // namespace

std::optional<std::pair<BigInt, BigInt>> pell_fundamental(const BigInt& d, const BigInt& target) {
  if (d.sign() <= 0 || is_perfect_square(d)) return std::nullopt;
  const BigInt a0 = isqrt(d);
  // m, q and a stay below 2·√D: machine words while D < 2^61.
  if (d.bit_length() <= 61) {
    const bool small = target.fits_i64();
    const std::int64_t t = small ? target.to_i64() : 0;
    // The value is −q for even i, +q for odd i.
    const auto matches = [&](std::int64_t q, bool negated) {
      return small && (negated ? -q : q) == t;
    };
    const auto addmul = [](BigInt& acc, std::int64_t a, const BigInt& x) {
      mpz_addmul_ui(acc.raw(), x.raw(), static_cast<unsigned long>(a));
    };
    return scan<std::int64_t>(d.to_i64(), a0.to_i64(), matches, addmul);
  }
  const auto matches = [&](const BigInt& q, bool negated) { return (negated ? -q : q) == target; };
  const auto addmul = [](BigInt& acc, const BigInt& a, const BigInt& x) {
    mpz_addmul(acc.raw(), x.raw(), a.raw());
  };
  return scan<BigInt>(d, a0, matches, addmul);
}

DiophResult pell_reduce(const ExprPool& pool, BigInt p, BigInt q, BigInt n) {
  const BigInt g = BigInt::gcd(BigInt::gcd(p, q), n.abs());
  p = p.tdiv(g), q = q.tdiv(g), n = n.tdiv(g);
  const BigInt t = BigInt::gcd(p, q);
  if (!n.tmod(t).is_zero()) return dioph_outcome::NoSolution{};
  p = p.tdiv(t), q = q.tdiv(t), n = n.tdiv(t);
  if (p != 1L)
    return std::unexpected(Err(dioph_error::Unsupported{
        "Pell-type equation must reduce to x² - D·y² = N (leading x² coefficient 1 after gcd)"}));
  const BigInt& d = q;
  auto unit = pell_fundamental(d, 1);
  if (!unit)
    return std::unexpected(
        Err(dioph_error::Unsupported{"no fundamental unit (D may be a perfect square)"}));
  const auto z = [&](const BigInt& v) { return pool.integer_big(v); };
  if (n == 1L) return dioph_outcome::PellFundamental{z(d), z(unit->first), z(unit->second)};
  auto particular = pell_fundamental(d, n);
  if (!particular) {
    // Every class of solutions has a member with y below Nagell's bound.
    const auto& [x1, y1] = *unit;
    const BigInt den = n.sign() > 0 ? BigInt(2) * (x1 + 1) : BigInt(2) * (x1 - 1);
    // y ≤ y1·√(|N|/den) ⇔ y² ≤ y1²·|N| / den.
    BigInt bound_sq = y1 * y1 * n.abs();
    mpz_fdiv_q(bound_sq.raw(), bound_sq.raw(), den.raw());
    const BigInt bound = isqrt(bound_sq);
    if (bound > BigInt(static_cast<unsigned long long>(kMaxSearch)))
      return std::unexpected(Err(dioph_error::Unsupported{fmt::format(
          "a particular solution of x² - {}·y² = {} needs a search up to y = {}, beyond the {} "
          "values this solver tries",
          d.to_string(), n.to_string(), bound.to_string(), kMaxSearch)}));
    const std::int64_t last = bound.to_i64();
    for (std::int64_t y = 0; y <= last; ++y) {
      budget::poll();
      const BigInt yy(static_cast<long long>(y));
      const BigInt s = n + d * yy * yy;
      if (is_perfect_square(s)) {
        particular = std::make_pair(isqrt(s), yy);
        break;
      }
    }
  }
  if (!particular) return std::unexpected(Err(dioph_error::NoIntegerSolution{}));
  return dioph_outcome::PellGeneralized{
      z(d), z(n), z(particular->first), z(particular->second), z(unit->first), z(unit->second)};
}

}  // namespace vortanix::diophantine
