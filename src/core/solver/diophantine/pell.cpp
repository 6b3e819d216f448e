// x² − D·y² = N: the fundamental unit and one solution of each equation.
#include <fmt/format.h>

#include <type_traits>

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

// a / b for a >= 0 < b: the partial quotients are mostly 1 or 2 (Gauss–
// Kuzmin), so two comparisons usually spare the division on the scan's
// critical path.
std::int64_t quot(std::int64_t a, std::int64_t b) {
  if (a < b) return 0;
  if (a < 2 * b) return 1;
  if (a < 3 * b) return 2;
  return a / b;
}
BigInt quot(const BigInt& a, const BigInt& b) { return a.tdiv(b); }

// The continued fraction of √D with m, q and the partial quotients in Int:
// h_i² − D·k_i² = (−1)^(i+1)·q_(i+1), so each convergent is tested without
// squaring it. The quotients repeat with the period L, which ends on 2·a0,
// and the values with period 2L at most.
__extension__ using U128 = unsigned __int128;

BigInt from_u128(U128 v) {
  BigInt hi(static_cast<unsigned long long>(v >> 64));
  mpz_mul_2exp(hi.raw(), hi.raw(), 64);
  mpz_add_ui(hi.raw(), hi.raw(), static_cast<unsigned long>(static_cast<std::uint64_t>(v)));
  return hi;
}

// The numerators and denominators of the convergents: h_(i+1) = a·h_i + h_(i−1)
// and the same for k. They stay in 128-bit words while they fit (most of the
// scan for D below 2^61, where a < 2^32) and move to BigInt once for good.
class Convergents {
 public:
  explicit Convergents(std::int64_t a0) : wh_(static_cast<U128>(a0)) {}
  explicit Convergents(const BigInt& a0) : words_(false), h_prev_(1), h_(a0), k_(1) {}

  void step(std::uint64_t a) {
    if (words_) {
      U128 nh, nk;
      if (!__builtin_mul_overflow(wh_, static_cast<U128>(a), &nh) &&
          !__builtin_add_overflow(nh, wh_prev_, &nh) &&
          !__builtin_mul_overflow(wk_, static_cast<U128>(a), &nk) &&
          !__builtin_add_overflow(nk, wk_prev_, &nk)) {
        wh_prev_ = wh_, wh_ = nh, wk_prev_ = wk_, wk_ = nk;
        return;
      }
      to_big();
    }
    big_step([&](BigInt& acc, const BigInt& x) {
      mpz_addmul_ui(acc.raw(), x.raw(), static_cast<unsigned long>(a));
    });
  }
  void step(const BigInt& a) {
    big_step([&](BigInt& acc, const BigInt& x) { mpz_addmul(acc.raw(), x.raw(), a.raw()); });
  }
  std::pair<BigInt, BigInt> value() && {
    if (words_) return {from_u128(wh_), from_u128(wk_)};
    return {std::move(h_), std::move(k_)};
  }

 private:
  void to_big() {
    words_ = false;
    h_prev_ = from_u128(wh_prev_), h_ = from_u128(wh_);
    k_prev_ = from_u128(wk_prev_), k_ = from_u128(wk_);
  }
  // (h_prev, h) := (h, a·h + h_prev) in place, and the same for k.
  template <class AddMul>
  void big_step(AddMul addmul) {
    addmul(h_prev_, h_);
    mpz_swap(h_prev_.raw(), h_.raw());
    addmul(k_prev_, k_);
    mpz_swap(k_prev_.raw(), k_.raw());
  }

  bool words_ = true;
  U128 wh_prev_ = 1, wh_ = 0, wk_prev_ = 0, wk_ = 1;
  // Set when the words overflow (or from the start for BigInt quotients).
  BigInt h_prev_, h_, k_prev_, k_;
};

// The continued fraction of √D with m, q and the partial quotients in Int:
// h_i² − D·k_i² = (−1)^(i+1)·q_(i+1), so each convergent is tested without
// squaring it. The quotients repeat with the period L, which ends on 2·a0,
// and the values with period 2L at most.
template <class Int, class Match>
std::optional<std::pair<BigInt, BigInt>> scan(const Int& d, const Int& a0, Match matches) {
  // q_(i+1) = q_(i−1) + a_i·(m_i − m_(i+1)) replaces the division
  // (D − m_(i+1)²) / q_i; q_(−1) = D starts it.
  Int m = Int(0), q = Int(1), q_prev = d, a = a0;
  Convergents hk(a0);
  std::optional<std::uint64_t> period;
  for (std::uint64_t i = 0;; ++i) {
    if ((i & 63) == 0) budget::poll();
    Int m_next = q * a - m;
    Int q_next = q_prev + a * (m - m_next);
    m = std::move(m_next), q_prev = std::move(q), q = std::move(q_next);
    if (matches(q, i % 2 == 0)) return std::move(hk).value();
    if ((period && i + 1 >= 2 * *period) || i + 1 >= kMaxConvergents) return std::nullopt;
    a = quot(a0 + m, q);
    if (!period && a == a0 + a0) period = i + 1;
    if constexpr (std::is_same_v<Int, std::int64_t>)
      hk.step(static_cast<std::uint64_t>(a));
    else
      hk.step(a);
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
    return scan<std::int64_t>(d.to_i64(), a0.to_i64(), matches);
  }
  const auto matches = [&](const BigInt& q, bool negated) { return (negated ? -q : q) == target; };
  return scan<BigInt>(d, a0, matches);
}

namespace {

// u + v·√D and x + y·√D lie in one class (differ by a unit of norm 1, sign
// included) when their quotient (u + v√D)(x − y√D)/N is in ℤ[√D].
bool same_class(const std::pair<BigInt, BigInt>& a, const std::pair<BigInt, BigInt>& b,
                const BigInt& d, const BigInt& n) {
  const BigInt re = a.first * b.first - d * a.second * b.second;
  const BigInt im = a.second * b.first - a.first * b.second;
  return re.tmod(n).is_zero() && im.tmod(n).is_zero();
}

// One solution of each class of x² − D·y² = N (N ≠ 0, ±1 folded in): every
// class has a member with 0 ≤ y ≤ y1·√(|N| / (2(x1 ± 1))) (Nagell), found
// with x ≥ 0, and with it the member (x, −y) of the conjugate class when that
// class is another. Least y first. The refusal's text past kMaxSearch values of y.
std::expected<std::vector<std::pair<BigInt, BigInt>>, std::string> solution_classes(
    const BigInt& d, const BigInt& n, const std::pair<BigInt, BigInt>& unit) {
  const auto& [x1, y1] = unit;
  const BigInt den = n.sign() > 0 ? BigInt(2) * (x1 + 1) : BigInt(2) * (x1 - 1);
  // y ≤ y1·√(|N|/den) ⇔ y² ≤ y1²·|N| / den.
  BigInt bound_sq = y1 * y1 * n.abs();
  mpz_fdiv_q(bound_sq.raw(), bound_sq.raw(), den.raw());
  const BigInt bound = isqrt(bound_sq);
  if (bound > BigInt(static_cast<unsigned long long>(kMaxSearch)))
    return std::unexpected(fmt::format(
        "the solution classes of x² - {}·y² = {} need a search up to y = {}, beyond the {} "
        "values this solver tries",
        d.to_string(), n.to_string(), bound.to_string(), kMaxSearch));
  std::vector<std::pair<BigInt, BigInt>> out;
  const auto add = [&](std::pair<BigInt, BigInt> s) {
    for (const auto& c : out)
      if (same_class(c, s, d, n)) return;
    out.push_back(std::move(s));
  };
  const std::int64_t last = bound.to_i64();
  for (std::int64_t y = 0; y <= last; ++y) {
    budget::poll();
    const BigInt yy(static_cast<long long>(y));
    const BigInt s = n + d * yy * yy;
    if (!is_perfect_square(s)) continue;
    const BigInt x = isqrt(s);
    add({x, yy});
    add({x, -yy});
  }
  return out;
}

}  // namespace

DiophResult pell_reduce(const ExprPool& pool, BigInt p, BigInt q, BigInt n) {
  // The usual p = 1 needs no division.
  if (p != 1L) {
    const BigInt g = BigInt::gcd(BigInt::gcd(p, q), n.abs());
    p = p.tdiv(g), q = q.tdiv(g), n = n.tdiv(g);
    const BigInt t = BigInt::gcd(p, q);
    if (!n.tmod(t).is_zero()) return dioph_outcome::NoSolution{};
    p = p.tdiv(t), q = q.tdiv(t), n = n.tdiv(t);
  }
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
  auto classes = solution_classes(d, n, *unit);
  if (!classes) return std::unexpected(Err(dioph_error::Unsupported{classes.error()}));
  if (classes->empty()) return std::unexpected(Err(dioph_error::NoIntegerSolution{}));
  // A convergent that meets N is the particular solution, else the first
  // class's (the least y, x ≥ 0).
  auto particular = pell_fundamental(d, n);
  if (!particular) particular = classes->front();
  dioph_outcome::PellGeneralized out{
      z(d), z(n), z(particular->first), z(particular->second), z(unit->first), z(unit->second), {}};
  for (const auto& [x, y] : *classes) out.classes.push_back({z(x), z(y)});
  return out;
}

}  // namespace vortanix::diophantine
