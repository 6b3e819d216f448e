// Lazy formal power series; see fps.hpp.
#include "core/calculus/fps.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/calculus/series.hpp"
#include "core/flint/qpoly.hpp"
#include "core/flint/thread.hpp"
#include "core/kernel/fault.hpp"
#include "support/overload.hpp"

namespace vortanix {

std::string FpsError::message() const {
  using namespace fps_error;
  return std::visit(
      support::Overload{
          [](const DenominatorVanishes&) -> std::string {
            return "rational-function denominator vanishes at x = 0";
          },
          [](const NotAnalytic&) -> std::string { return "expression is not analytic at x = 0"; },
          [](const NonRationalCoefficient&) -> std::string {
            return "series coefficient is not a rational number";
          },
          [](const RequiresZeroConstant&) -> std::string { return "operation requires f(0) = 0"; },
          [](const RequiresUnitConstant&) -> std::string { return "operation requires f(0) = 1"; },
          [](const RequiresNonzeroConstant& r) -> std::string {
            return r.linear ? "operation requires f'(0) != 0 (the coefficient of x)"
                            : "operation requires f(0) != 0";
          },
          [](const SeriesFailed& s) { return "series expansion failed: " + s.text; },
          [](const PastOrder& p) {
            return fmt::format(
                "coefficient {} is at or past the order {} this series was taken to from an "
                "expression; pass a larger order",
                p.index, p.order);
          },
      },
      v);
}

struct Fps::Node {
  std::function<Coeff(const Fps& self, std::uint64_t n)> gen;
  std::deque<BigRat> memo;         // append-only: earlier entries never move
  std::optional<FpsError> failed;  // sticky once a coefficient failed
  bool computing = false;          // a coefficient of this series is being made
  std::uint64_t words = 0;         // limbs held by the memo's numerators and denominators
  std::thread::id creator = std::this_thread::get_id();
  Kind kind = Kind::Generic;
};

namespace {

BigRat q(long n) { return BigRat(BigInt(n)); }

// The sums of one coefficient run over all earlier indices, so a single
// coefficient of a high index is long work of its own: its loops poll every
// so many terms.
constexpr std::uint64_t kPollEvery = 256;
void poll_at(std::uint64_t i) {
  if (i % kPollEvery == kPollEvery - 1) budget::poll();
}

}  // namespace

Fps Fps::make(std::function<Coeff(const Fps&, std::uint64_t)> gen, Kind kind) {
  auto node = std::make_shared<Node>();
  node->gen = std::move(gen);
  node->kind = kind;
  return Fps(std::move(node));
}

std::thread::id Fps::creator() const { return node_->creator; }

std::uint64_t Fps::computed() const { return node_->memo.size(); }

Fps::Coeff Fps::coeff(std::uint64_t n) const {
  Node& node = *node_;
  if (node.creator != std::this_thread::get_id())
    internal_fault("Fps is unsendable: a series was used on a thread other than its creator's");
  if (n < node.memo.size()) return node.memo[n];
  if (node.failed) return std::unexpected(*node.failed);
  // Only an earlier coefficient may be asked for while one is being made.
  if (node.computing) internal_fault("Fps generator asked for a coefficient not yet made");
  node.computing = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{node.computing};
  while (node.memo.size() <= n) {
    budget::poll();
    Coeff c = node.gen(*this, node.memo.size());
    if (!c) {
      node.failed = c.error();
      return c;
    }
    // Coefficients can grow with their index (those of 1/(2 − x) have n
    // bits): a memo past the budget's size cap is refused, not left to
    // exhaust memory.
    node.words += mpz_size(mpq_numref(c->raw())) + mpz_size(mpq_denref(c->raw()));
    if (node.words > budget::kDefaultSizeCap) budget::poll_size(node.words);
    node.memo.push_back(std::move(*c));
  }
  return node.memo[n];
}

std::expected<std::vector<BigRat>, FpsError> Fps::coeffs(std::uint64_t n) const {
  std::vector<BigRat> out;
  if (n > 0) {
    auto last = coeff(n - 1);
    if (!last) return std::unexpected(last.error());
  }
  for (std::uint64_t i = 0; i < n; ++i) out.push_back(*coeff(i));
  return out;
}

std::expected<ExprId, FpsError> Fps::to_expr(const ExprPool& pool, ExprId var,
                                             std::uint32_t order) const {
  auto cs = coeffs(order);
  if (!cs) return std::unexpected(cs.error());
  std::vector<ExprId> terms;
  for (std::uint32_t k = 0; k < order; ++k) {
    const BigRat& c = (*cs)[k];
    if (c.is_zero()) continue;
    const ExprId power = k == 0   ? pool.integer(1)
                         : k == 1 ? var
                                  : pool.pow(var, pool.integer_big(BigInt(k)));
    terms.push_back(pool.mul({pool.number(c), power}));
  }
  terms.push_back(pool.big_o(pool.pow(var, pool.integer_big(BigInt(order)))));
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

namespace {

// c₀ … c_{len−1} of a FLINT series, zeros past its length. Each is put in
// lowest terms (a gcd with the common denominator): polled.
std::vector<BigRat> from_flint(const FlintQPoly& in, std::uint64_t len) {
  std::vector<BigRat> out(len);
  for (std::uint64_t k = 0; k < len; ++k) {
    if (k % 16 == 0) budget::poll();
    out[k] = in.coeff(static_cast<std::int64_t>(k));
  }
  return out;
}

// A generator that makes its coefficients in blocks, by one whole-series FLINT
// operation on truncations of the operands. Coefficient n of the result needs
// only coefficients 0 … n of each operand; a block asks for more (doubling, so
// all blocks together cost about twice the last), and shrinks to what the
// operands have when one of them stops earlier.
//
// One FLINT call cannot be interrupted, and its cost grows nearly as the
// cube of the length (the coefficients grow with their index). Coefficients
// are asked for in index order, so blocks double; each block's time is
// predicted from the block before and refused up front with the budget's
// error when it would pass the wall-clock limit. The time measured is the
// thread's CPU time: a block slowed down by a busy machine must not make the
// next one look longer than it is.
using BlockOp =
    std::function<void(FlintQPoly& out, const std::vector<FlintQPoly*>& in, std::int64_t len)>;

// Measured over Q: 2.1 to 3.1 for the series of exp, sin, compositions and
// reversion, rising with the length; the bound errs towards refusing.
constexpr double kCostExponent = 3.0;

std::uint64_t thread_cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

struct Blocks {
  std::vector<BigRat> cache;
  std::uint64_t last_len = 0;  // the length and thread CPU time of the last FLINT call
  std::uint64_t last_ns = 0;

  BudgetDuration predicted(std::uint64_t len) const {
    if (last_len == 0) return {};
    const double ratio = static_cast<double>(len) / static_cast<double>(last_len);
    const double ns = static_cast<double>(last_ns) * std::pow(ratio, kCostExponent);
    constexpr double kCap = 1e18;  // 30 years: no budget is that long
    return BudgetDuration::from_nanos(static_cast<std::uint64_t>(std::min(ns, kCap)));
  }
};

// A FLINT call predicted to take longer than this runs on a helper thread
// while the caller polls, so that a stop (a cancel, which no prediction can
// refuse) is seen within milliseconds. On a stop the helper is left to end on
// its own and drop its result. Shorter calls stay inline: a thread costs tens
// of microseconds.
constexpr std::uint64_t kHelperNs = 20'000'000;

// op(out, held, len) on a helper thread; the helper's CPU time into cpu_ns.
// A stop throws budget::Stop; an error of the operation is rethrown here.
void run_on_helper(const BlockOp& op, std::vector<FlintQPoly> held, std::int64_t len,
                   FlintQPoly& out, std::uint64_t& cpu_ns) {
  struct Result {
    FlintQPoly out;
    std::uint64_t cpu_ns = 0;
  };
  auto result = std::make_shared<Result>();
  auto in = std::make_shared<std::vector<FlintQPoly>>(std::move(held));
  flint::run_abandonable(
      [result, in, op, len] {
        const std::uint64_t start = thread_cpu_ns();
        std::vector<FlintQPoly*> ptrs;
        for (FlintQPoly& h : *in) ptrs.push_back(&h);
        op(result->out, ptrs, len);
        in->clear();
        result->cpu_ns = thread_cpu_ns() - start;
      },
      [] { budget::poll(); });
  out = std::move(result->out);
  cpu_ns = result->cpu_ns;
}

std::function<Fps::Coeff(const Fps&, std::uint64_t)> blockwise(std::vector<Fps> ops, BlockOp op) {
  auto state = std::make_shared<Blocks>();
  return
      [ops = std::move(ops), op = std::move(op), state](const Fps&, std::uint64_t n) -> Fps::Coeff {
        std::vector<BigRat>& cache = state->cache;
        if (n < cache.size()) return cache[n];
        std::uint64_t len = std::max<std::uint64_t>({n + 1, 2 * cache.size(), 16});
        for (const Fps& a : ops) {
          if (a.coeff(len - 1)) continue;
          // The largest length the operand has, at least n + 1 or the error.
          if (auto need = a.coeff(n); !need) return std::unexpected(need.error());
          std::uint64_t lo = n + 1, hi = len - 1;  // coeff(lo − 1) exists, coeff(hi) fails
          while (lo < hi) {
            const std::uint64_t mid = lo + (hi - lo) / 2;
            if (a.coeff(mid))
              lo = mid + 1;
            else
              hi = mid;
          }
          len = lo;
        }
        // The block's time, conversions included: reading back the canonical
        // coefficients costs more than the series operation.
        const std::uint64_t start = thread_cpu_ns();
        std::vector<FlintQPoly> held;
        held.reserve(ops.size());
        for (const Fps& a : ops) {
          std::vector<BigRat> cs;
          cs.reserve(len);
          for (std::uint64_t k = 0; k < len; ++k) {
            if (k % 64 == 0) budget::poll();
            cs.push_back(*a.coeff(k));
          }
          held.push_back(FlintQPoly::from_rationals_common_denominator(cs));
        }
        const BudgetDuration predicted = state->predicted(len);
        budget::poll_time(predicted);
        FlintQPoly out;
        std::uint64_t helper_ns = 0;
        if (predicted > BudgetDuration::from_nanos(kHelperNs)) {
          run_on_helper(op, std::move(held), static_cast<std::int64_t>(len), out, helper_ns);
        } else {
          std::vector<FlintQPoly*> in;
          for (FlintQPoly& h : held) in.push_back(&h);
          op(out, in, static_cast<std::int64_t>(len));
        }
        std::vector<BigRat> fresh = from_flint(out, len);
        cache = std::move(fresh);
        state->last_ns = thread_cpu_ns() - start + helper_ns;
        state->last_len = len;
        return cache[n];
      };
}

}  // namespace

// --- constructors ----------------------------------------------------------

Fps Fps::zero() {
  return make([](const Fps&, std::uint64_t) -> Coeff { return BigRat(); });
}
Fps Fps::x() {
  return make([](const Fps&, std::uint64_t n) -> Coeff { return q(n == 1 ? 1 : 0); });
}
Fps Fps::constant(BigRat c) {
  return make(
      [c = std::move(c)](const Fps&, std::uint64_t n) -> Coeff { return n == 0 ? c : BigRat(); });
}
Fps Fps::from_poly(std::vector<BigRat> coeffs) {
  return make([cs = std::move(coeffs)](const Fps&, std::uint64_t n) -> Coeff {
    return n < cs.size() ? cs[n] : BigRat();
  });
}

std::expected<Fps, FpsError> Fps::from_rational(std::vector<BigRat> num, std::vector<BigRat> den) {
  if (den.empty() || den[0].is_zero())
    return std::unexpected(FpsError{fps_error::DenominatorVanishes{}});
  return make([p = std::move(num), d = std::move(den)](const Fps& self, std::uint64_t n) -> Coeff {
    BigRat c = n < p.size() ? p[n] : BigRat();
    for (std::uint64_t k = 1; k < d.size() && k <= n; ++k) {
      poll_at(k);
      if (!d[k].is_zero()) c -= d[k] * *self.coeff(n - k);
    }
    return c / d[0];
  });
}

std::expected<Fps, FpsError> Fps::from_expr(const ExprPool& pool, ExprId expr, ExprId var,
                                            std::uint32_t order) {
  std::vector<BigRat> cs;
  if (order > 0) {
    auto s = series::expand(pool, expr, var, pool.integer(0), order);
    if (!s) {
      // A budget stop is the caller's, not a property of the series.
      if (const BudgetError* b = s.error().budget()) budget::stop(*b);
      return std::unexpected(FpsError{fps_error::SeriesFailed{s.error().message()}});
    }
    if (s->leading < 0) return std::unexpected(FpsError{fps_error::NotAnalytic{}});
    cs.assign(order, BigRat());
    for (std::size_t k = 0; k < s->coefficients.size(); ++k) {
      const std::uint64_t at = static_cast<std::uint64_t>(s->leading) + k;
      if (at >= order) break;
      auto c = pool.as_rational(s->coefficients[k]);
      if (!c) return std::unexpected(FpsError{fps_error::NonRationalCoefficient{}});
      cs[at] = *c;
    }
  }
  return make([cs = std::move(cs), order](const Fps&, std::uint64_t n) -> Coeff {
    if (n >= order) return std::unexpected(FpsError{fps_error::PastOrder{n, order}});
    return cs[n];
  });
}

Fps Fps::exp() {
  return make(
      [](const Fps& self, std::uint64_t n) -> Coeff {
        if (n == 0) return q(1);
        return *self.coeff(n - 1) / BigRat(BigInt(n));
      },
      Kind::Exp);
}
Fps Fps::sin() {
  return make(
      [](const Fps& self, std::uint64_t n) -> Coeff {
        if (n % 2 == 0) return BigRat();
        if (n == 1) return q(1);
        return -*self.coeff(n - 2) / BigRat(BigInt(n) * BigInt(n - 1));
      },
      Kind::Sin);
}
Fps Fps::cos() {
  return make(
      [](const Fps& self, std::uint64_t n) -> Coeff {
        if (n % 2 == 1) return BigRat();
        if (n == 0) return q(1);
        return -*self.coeff(n - 2) / BigRat(BigInt(n) * BigInt(n - 1));
      },
      Kind::Cos);
}
Fps Fps::log1p() {
  return make(
      [](const Fps&, std::uint64_t n) -> Coeff {
        if (n == 0) return BigRat();
        return BigRat(BigInt(n % 2 == 1 ? 1 : -1), BigInt(n));
      },
      Kind::Log1p);
}
Fps Fps::atan() {
  return make([](const Fps&, std::uint64_t n) -> Coeff {
    if (n % 2 == 0) return BigRat();
    return BigRat(BigInt((n / 2) % 2 == 0 ? 1 : -1), BigInt(n));
  });
}
Fps Fps::binomial(BigRat alpha) {
  return make([a = std::move(alpha)](const Fps& self, std::uint64_t n) -> Coeff {
    if (n == 0) return q(1);
    return *self.coeff(n - 1) * (a - BigRat(BigInt(n - 1))) / BigRat(BigInt(n));
  });
}

// --- arithmetic --------------------------------------------------------------

Fps Fps::add(const Fps& o) const {
  return make([a = *this, b = o](const Fps&, std::uint64_t n) -> Coeff {
    auto x = a.coeff(n);
    if (!x) return x;
    auto y = b.coeff(n);
    if (!y) return y;
    return *x + *y;
  });
}
Fps Fps::sub(const Fps& o) const { return add(o.scale(q(-1))); }
Fps Fps::scale(BigRat c) const {
  return make([a = *this, c = std::move(c)](const Fps&, std::uint64_t n) -> Coeff {
    auto x = a.coeff(n);
    if (!x) return x;
    return *x * c;
  });
}

namespace {

// Σ_{k=lo}^{n} a_k·b_{n−k}, or the first failure.
Fps::Coeff convolve(const Fps& a, const Fps& b, std::uint64_t n, std::uint64_t lo = 0) {
  // The highest index of each first: it makes (and checks) all lower ones.
  if (auto x = a.coeff(n); !x) return x;
  if (auto y = b.coeff(n - lo); !y) return y;
  BigRat s;
  for (std::uint64_t k = lo; k <= n; ++k) {
    poll_at(k);
    const BigRat x = *a.coeff(k);
    if (x.is_zero()) continue;
    const BigRat y = *b.coeff(n - k);
    if (!y.is_zero()) s += x * y;
  }
  return s;
}

}  // namespace

Fps Fps::mul(const Fps& o) const {
  return make([a = *this, b = o](const Fps&, std::uint64_t n) { return convolve(a, b, n); });
}

std::expected<Fps, FpsError> Fps::inverse() const {
  auto a0 = coeff(0);
  if (!a0) return std::unexpected(a0.error());
  if (a0->is_zero()) return std::unexpected(FpsError{fps_error::RequiresNonzeroConstant{}});
  return make([a = *this, inv = BigRat(q(1) / *a0)](const Fps& self, std::uint64_t n) -> Coeff {
    if (n == 0) return inv;
    auto s = convolve(a, self, n, 1);
    if (!s) return s;
    return -*s * inv;
  });
}

std::expected<Fps, FpsError> Fps::div(const Fps& o) const {
  auto inv = o.inverse();
  if (!inv) return std::unexpected(inv.error());
  return mul(*inv);
}

std::expected<Fps, FpsError> Fps::compose(const Fps& g) const {
  auto g0 = g.coeff(0);
  if (!g0) return std::unexpected(g0.error());
  if (!g0->is_zero()) return std::unexpected(FpsError{fps_error::RequiresZeroConstant{}});
  // exp, sin, cos and log1p of g by Newton iteration on g alone; any other
  // outer series by fast (Brent–Kung) composition of the truncations.
  switch (node_->kind) {
    case Kind::Exp:
      return make(blockwise({g}, [](FlintQPoly& out, const std::vector<FlintQPoly*>& in, std::int64_t len) {
        FlintQPoly::exp_series(out, *in[0], len);
      }));
    case Kind::Log1p:
      return make(blockwise({g}, [](FlintQPoly& out, const std::vector<FlintQPoly*>& in, std::int64_t len) {
        const BigRat one[] = {BigRat(BigInt(1))};
        FlintQPoly::add(*in[0], *in[0], FlintQPoly::from_rationals(one));
        FlintQPoly::log_series(out, *in[0], len);
      }));
    case Kind::Sin:
      return make(blockwise({g}, [](FlintQPoly& out, const std::vector<FlintQPoly*>& in, std::int64_t len) {
        FlintQPoly::sin_series(out, *in[0], len);
      }));
    case Kind::Cos:
      return make(blockwise({g}, [](FlintQPoly& out, const std::vector<FlintQPoly*>& in, std::int64_t len) {
        FlintQPoly::cos_series(out, *in[0], len);
      }));
    case Kind::Generic:
      break;
  }
  return make(blockwise({*this, g}, [](FlintQPoly& out, const std::vector<FlintQPoly*>& in, std::int64_t len) {
    FlintQPoly::compose_series(out, *in[0], *in[1], len);
  }));
}

std::expected<Fps, FpsError> Fps::revert() const {
  auto f0 = coeff(0);
  if (!f0) return std::unexpected(f0.error());
  if (!f0->is_zero()) return std::unexpected(FpsError{fps_error::RequiresZeroConstant{}});
  auto f1 = coeff(1);
  if (!f1) return std::unexpected(f1.error());
  if (f1->is_zero()) return std::unexpected(FpsError{fps_error::RequiresNonzeroConstant{true}});
  // The checks above are what FLINT's reversion needs of every truncation of
  // length two or more; a block of length one is the constant 0.
  return make(blockwise({*this}, [](FlintQPoly& out, const std::vector<FlintQPoly*>& in, std::int64_t len) {
    if (len < 2) return out.zero();
    FlintQPoly::revert_series(out, *in[0], len);
  }));
}

Fps Fps::derivative() const {
  return make([a = *this](const Fps&, std::uint64_t n) -> Coeff {
    auto c = a.coeff(n + 1);
    if (!c) return c;
    return *c * BigRat(BigInt(n + 1));
  });
}
Fps Fps::integral() const {
  return make([a = *this](const Fps&, std::uint64_t n) -> Coeff {
    if (n == 0) return BigRat();
    auto c = a.coeff(n - 1);
    if (!c) return c;
    return *c / BigRat(BigInt(n));
  });
}

Fps Fps::mul_x_pow(std::uint64_t k) const {
  return make([a = *this, k](const Fps&, std::uint64_t n) -> Coeff {
    if (n < k) return BigRat();
    return a.coeff(n - k);
  });
}

namespace {

// c_n times a weight in e = n + r, as a polynomial series.
template <typename Weight>
Fps weighted(std::vector<BigRat> c, BigRat r, Weight w) {
  std::vector<BigRat> out;
  out.reserve(c.size());
  for (std::size_t n = 0; n < c.size(); ++n) {
    const BigRat e = BigRat(BigInt(static_cast<std::int64_t>(n))) + r;
    out.push_back(c[n].is_zero() ? BigRat() : w(e) * c[n]);
  }
  return Fps::from_poly(std::move(out));
}

}  // namespace

Fps Fps::theta_weighted(std::vector<BigRat> c, BigRat r) {
  return weighted(std::move(c), std::move(r), [](const BigRat& e) { return e; });
}
Fps Fps::theta2_weighted(std::vector<BigRat> c, BigRat r) {
  return weighted(std::move(c), std::move(r), [](const BigRat& e) { return e * (e - q(1)); });
}
Fps Fps::theta2_dr_weighted(std::vector<BigRat> c, BigRat r) {
  return weighted(std::move(c), std::move(r), [](const BigRat& e) { return q(2) * e - q(1); });
}

namespace {

// The constant term of f, checked against `want`; the coefficient's own
// failure comes first.
std::expected<void, FpsError> constant_is(const Fps& f, long want, FpsError otherwise) {
  auto f0 = f.coeff(0);
  if (!f0) return std::unexpected(f0.error());
  if (*f0 != q(want)) return std::unexpected(std::move(otherwise));
  return {};
}

}  // namespace

std::expected<Fps, FpsError> Fps::exp(const Fps& f) {
  if (auto ok = constant_is(f, 0, FpsError{fps_error::RequiresZeroConstant{}}); !ok)
    return std::unexpected(ok.error());
  // E′ = f′·E: n·E_n = Σ_{i=1}^{n} i·f_i·E_{n−i}.
  return make([f](const Fps& self, std::uint64_t n) -> Coeff {
    if (n == 0) return q(1);
    if (auto top = f.coeff(n); !top) return top;
    BigRat s;
    for (std::uint64_t i = 1; i <= n; ++i) {
      poll_at(i);
      const BigRat fi = *f.coeff(i);
      if (!fi.is_zero()) s += BigRat(BigInt(i)) * fi * *self.coeff(n - i);
    }
    return s / BigRat(BigInt(n));
  });
}

std::expected<Fps, FpsError> Fps::log(const Fps& f) {
  if (auto ok = constant_is(f, 1, FpsError{fps_error::RequiresUnitConstant{}}); !ok)
    return std::unexpected(ok.error());
  // f·L′ = f′ with f_0 = 1: n·L_n = n·f_n − Σ_{e=1}^{n−1} e·L_e·f_{n−e}.
  return make([f](const Fps& self, std::uint64_t n) -> Coeff {
    if (n == 0) return BigRat();
    auto fn = f.coeff(n);
    if (!fn) return fn;
    const BigRat nn{BigInt(n)};
    BigRat s = nn * *fn;
    for (std::uint64_t e = 1; e < n; ++e) {
      poll_at(e);
      const BigRat fe = *f.coeff(n - e);
      if (!fe.is_zero()) s -= BigRat(BigInt(e)) * *self.coeff(e) * fe;
    }
    return s / nn;
  });
}

std::expected<Fps, FpsError> Fps::pow1p(const Fps& f, BigRat alpha) {
  if (auto ok = constant_is(f, 0, FpsError{fps_error::RequiresZeroConstant{}}); !ok)
    return std::unexpected(ok.error());
  // P = h^α with h = 1 + f, by h·P′ = α·h′·P (Miller's recurrence):
  // n·P_n = Σ_{i=1}^{n} (α·i − (n − i))·h_i·P_{n−i}.
  return make([f, a = std::move(alpha)](const Fps& self, std::uint64_t n) -> Coeff {
    if (n == 0) return q(1);
    if (auto top = f.coeff(n); !top) return top;
    BigRat s;
    for (std::uint64_t i = 1; i <= n; ++i) {
      poll_at(i);
      const BigRat hi = *f.coeff(i);
      if (hi.is_zero()) continue;
      const BigRat w = a * BigRat(BigInt(i)) - BigRat(BigInt(n - i));
      if (!w.is_zero()) s += w * hi * *self.coeff(n - i);
    }
    return s / BigRat(BigInt(n));
  });
}

std::expected<Fps, FpsError> Fps::nth_root(const Fps& f, std::uint32_t k) {
  if (k == 0) return std::unexpected(FpsError{fps_error::RequiresUnitConstant{}});
  if (auto ok = constant_is(f, 1, FpsError{fps_error::RequiresUnitConstant{}}); !ok)
    return std::unexpected(ok.error());
  return pow1p(f.sub(constant(q(1))), BigRat(BigInt(1), BigInt(static_cast<std::int64_t>(k))));
}

}  // namespace vortanix
