// Lazy formal power series; see fps.hpp.
#include "core/calculus/fps.hpp"

#include <fmt/format.h>

#include <deque>
#include <optional>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/calculus/series.hpp"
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
          [](const RequiresNonzeroConstant&) -> std::string {
            return "operation requires f(0) != 0";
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
  std::thread::id creator = std::this_thread::get_id();
  Kind kind = Kind::Generic;
};

namespace {

BigRat q(long n) { return BigRat(BigInt(n)); }

}  // namespace

Fps Fps::make(std::function<Coeff(const Fps&, std::uint64_t)> gen, Kind kind) {
  auto node = std::make_shared<Node>();
  node->gen = std::move(gen);
  node->kind = kind;
  return Fps(std::move(node));
}

std::thread::id Fps::creator() const { return node_->creator; }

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
    for (std::uint64_t k = 1; k < d.size() && k <= n; ++k)
      if (!d[k].is_zero()) c -= d[k] * *self.coeff(n - k);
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
  // exp, sin, cos and log1p of g follow from g' alone: O(n²) in place of
  // the O(n³) sum over powers of g.
  switch (node_->kind) {
    case Kind::Exp:
      // h = e^g: n·h_n = Σ_{k=1}^{n} k·g_k·h_{n−k}.
      return make([g](const Fps& self, std::uint64_t n) -> Coeff {
        if (n == 0) return q(1);
        if (auto last = g.coeff(n); !last) return last;
        BigRat s;
        for (std::uint64_t k = 1; k <= n; ++k) {
          const BigRat gk = *g.coeff(k);
          if (!gk.is_zero()) s += BigRat(BigInt(k)) * gk * *self.coeff(n - k);
        }
        return s / BigRat(BigInt(n));
      });
    case Kind::Log1p: {
      auto one_plus = Fps::constant(q(1)).add(g).inverse();
      return g.derivative().mul(*one_plus).integral();
    }
    case Kind::Sin:
      return sin_cos_of(g).first;
    case Kind::Cos:
      return sin_cos_of(g).second;
    case Kind::Generic:
      break;
  }
  // The powers g^k, made as they are first needed.
  auto powers = std::make_shared<std::vector<Fps>>(std::vector<Fps>{Fps::constant(q(1))});
  return make([f = *this, g, powers](const Fps&, std::uint64_t n) -> Coeff {
    BigRat s;
    for (std::uint64_t k = 0; k <= n; ++k) {
      while (powers->size() <= k) powers->push_back(powers->back().mul(g));
      auto fk = f.coeff(k);
      if (!fk) return fk;
      if (fk->is_zero()) continue;
      auto p = (*powers)[k].coeff(n);
      if (!p) return p;
      s += *fk * *p;
    }
    return s;
  });
}

std::pair<Fps, Fps> Fps::sin_cos_of(const Fps& g) {
  // s' = g'·c, c' = −g'·s: n·s_n = Σ k·g_k·c_{n−k}, n·c_n = −Σ k·g_k·s_{n−k}.
  struct Pair {
    std::vector<BigRat> s{BigRat()}, c{q(1)};
    std::optional<FpsError> failed;
  };
  auto state = std::make_shared<Pair>();
  auto fill = [g, state](std::uint64_t n) -> std::optional<FpsError> {
    while (state->s.size() <= n && !state->failed) {
      const std::uint64_t m = state->s.size();
      if (auto last = g.coeff(m); !last) {
        state->failed = last.error();
        break;
      }
      BigRat s, c;
      for (std::uint64_t k = 1; k <= m; ++k) {
        const BigRat gk = *g.coeff(k);
        if (gk.is_zero()) continue;
        const BigRat w = BigRat(BigInt(k)) * gk;
        s += w * state->c[m - k];
        c -= w * state->s[m - k];
      }
      state->s.push_back(s / BigRat(BigInt(m)));
      state->c.push_back(c / BigRat(BigInt(m)));
    }
    if (state->s.size() <= n) return state->failed;
    return std::nullopt;
  };
  Fps sin = make([fill, state](const Fps&, std::uint64_t n) -> Coeff {
    if (auto e = fill(n)) return std::unexpected(*e);
    return state->s[n];
  });
  Fps cos = make([fill, state](const Fps&, std::uint64_t n) -> Coeff {
    if (auto e = fill(n)) return std::unexpected(*e);
    return state->c[n];
  });
  return {std::move(sin), std::move(cos)};
}

std::expected<Fps, FpsError> Fps::revert() const {
  auto f0 = coeff(0);
  if (!f0) return std::unexpected(f0.error());
  if (!f0->is_zero()) return std::unexpected(FpsError{fps_error::RequiresZeroConstant{}});
  auto f1 = coeff(1);
  if (!f1) return std::unexpected(f1.error());
  if (f1->is_zero()) return std::unexpected(FpsError{fps_error::RequiresNonzeroConstant{}});
  // f(g) = x read at xⁿ: f₁·gₙ + Σ_{k≥2} f_k·[xⁿ]gᵏ = 0, where [xⁿ]gᵏ for k ≥ 2
  // needs only g₁ … g_{n−1}; the powers are kept as they grow.
  struct Powers {
    std::vector<std::vector<BigRat>> pw;  // pw[k][m] = [x^m] g^k, k ≥ 1
  };
  auto state = std::make_shared<Powers>();
  const BigRat inv_f1 = q(1) / *f1;
  return make([f = *this, state, inv_f1](const Fps& self, std::uint64_t n) -> Coeff {
    if (n == 0) return BigRat();
    auto& pw = state->pw;
    if (pw.empty()) pw.push_back({});  // index 0 unused
    if (pw.size() < 2) pw.push_back({BigRat()});
    if (auto fn = f.coeff(n); !fn) return fn;
    if (n == 1) {
      pw[1].push_back(inv_f1);
      return inv_f1;
    }
    BigRat s, term;
    // Extend g^k to index n for k = 2..n (g^n starts at xⁿ).
    for (std::uint64_t k = 2; k <= n; ++k) {
      if (pw.size() <= k) pw.push_back(std::vector<BigRat>(k, BigRat()));
      auto& cur = pw[k];
      const auto& prev = pw[k - 1];
      BigRat c;
      // [xⁿ]g^k = Σ_{j=1}^{n−k+1} g_j·[x^(n−j)]g^(k−1)
      for (std::uint64_t j = 1; j + (k - 1) <= n; ++j) {
        const BigRat& gj = pw[1][j];
        if (gj.is_zero()) continue;
        const BigRat& pj = prev[n - j];
        if (pj.is_zero()) continue;
        term = gj;
        term *= pj;
        c += term;
      }
      cur.push_back(std::move(c));
      const BigRat fk = *f.coeff(k);
      if (!fk.is_zero()) {
        term = fk;
        term *= cur[n];
        s += term;
      }
      budget::poll();
    }
    BigRat gn = -s * inv_f1;
    pw[1].push_back(gn);
    (void)self;
    return gn;
  });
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

}  // namespace vortanix
