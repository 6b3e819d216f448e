#include "core/eval/root_sum.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "core/kernel/visit.hpp"
#include "core/modular/number_theory.hpp"
#include "core/poly/dense/qlist.hpp"

namespace vortanix::root_sum {
namespace {

constexpr std::size_t kMaxRootDegree = 24;
// Conversion bounds: intermediate products may cancel to a low degree, but
// nothing larger than these is ever built.
constexpr std::size_t kMaxWorkDegree = 4096;
constexpr std::size_t kMaxCoeffBits = std::size_t{1} << 20;

// Dense rational coefficients, constant term first, trimmed: the dense
// layer's rational lists, whose sums and products these are.
using RatPoly = QList;

std::size_t max_bits(const RatPoly& p) {
  std::size_t bits = 0;
  for (const BigRat& c : p)
    bits = std::max(
        {bits, mpz_sizeinbase(mpq_numref(c.raw()), 2), mpz_sizeinbase(mpq_denref(c.raw()), 2)});
  return bits;
}

// Whether a product of a and b stays within the conversion bounds.
bool within_caps(const RatPoly& a, const RatPoly& b) {
  if (a.empty() || b.empty()) return true;
  if (a.size() + b.size() - 2 > kMaxWorkDegree) return false;
  return max_bits(a) + max_bits(b) <= kMaxCoeffBits;
}

// The layer's product, refused (absent) past the conversion bounds. Nothing
// here polls: the reading is bounded by these caps alone.
std::optional<RatPoly> capped_mul(const RatPoly& a, const RatPoly& b) {
  if (a.empty() || b.empty()) return RatPoly{};
  if (!within_caps(a, b)) return std::nullopt;
  return dense::qlist::mul(a, b);
}

// base^n by the layer's squaring with each product held to the caps of
// capped_mul (the layer's pow polls and admits sizes by its own cap).
std::optional<RatPoly> capped_power(RatPoly base, std::uint64_t n) {
  struct Caps final : dense::qlist::PowRounds {
    bool round(const QList& result, const QList& b, std::uint64_t bits) override {
      if ((bits & 1u) != 0 && !within_caps(result, b)) return false;
      return (bits >> 1) == 0 || within_caps(b, b);
    }
  } caps;
  return dense::qlist::pow_rounds(base, n, caps);
}

// An expression polynomial in one variable with rational coefficients.
class PolyReader {
 public:
  PolyReader(const ExprPool& pool, ExprId var) : pool_(pool), var_(var) {}

  std::optional<RatPoly> read(ExprId id) {
    if (auto it = memo_.find(id); it != memo_.end()) return it->second;
    auto out = read_node(id);
    memo_.emplace(id, out);
    return out;
  }

 private:
  std::optional<RatPoly> read_node(ExprId id) {
    using Read = std::optional<RatPoly>;
    return visit(
        pool_, id,
        [&](const view::Symbol&) -> Read {
          if (id != var_) return std::nullopt;
          return RatPoly{BigRat(), BigRat(BigInt(1))};
        },
        [&](const view::Integer& n) -> Read { return constant(BigRat(n.value)); },
        [&](const view::Rational& q) -> Read { return constant(q.value); },
        [&](const view::Add& a) -> Read { return sum(a.terms); },
        [&](const view::Mul& m) -> Read { return product(m.factors); },
        [&](const view::Pow& p) -> Read { return power_of(p.base, p.exp); },
        // floats, functions, predicates ...: not a rational polynomial
        [](const auto&) -> Read { return std::nullopt; });
  }

  std::optional<RatPoly> sum(std::span<const ExprId> terms) {
    RatPoly out;
    for (ExprId t : terms) {
      auto p = read(t);
      if (!p) return std::nullopt;
      out = dense::qlist::add(out, *p);
    }
    return out;
  }

  std::optional<RatPoly> product(std::span<const ExprId> factors) {
    RatPoly prod{BigRat(BigInt(1))};
    for (ExprId f : factors) {
      auto p = read(f);
      if (!p) return std::nullopt;
      auto next = capped_mul(prod, *p);
      if (!next) return std::nullopt;
      prod = std::move(*next);
    }
    return prod;
  }

  std::optional<RatPoly> power_of(ExprId base_id, ExprId exp_id) {
    // Only a non-negative Integer exponent below 2^32, also on a constant base.
    const BigInt* exp = pool_.integer_view(exp_id);
    if (exp == nullptr || !exp->fits_u32()) return std::nullopt;
    const std::uint64_t e = static_cast<std::uint64_t>(exp->to_i64());
    auto base = read(base_id);
    if (!base) return std::nullopt;
    if (base->size() > 1 && (base->size() - 1) * e > kMaxWorkDegree) return std::nullopt;
    return capped_power(std::move(*base), e);
  }

  static RatPoly constant(BigRat c) {
    RatPoly p;
    if (!c.is_zero()) p.push_back(std::move(c));
    return p;
  }

  const ExprPool& pool_;
  ExprId var_;
  std::unordered_map<ExprId, std::optional<RatPoly>> memo_;
};

// Denominators cleared by their least common multiple; no content is divided out.
std::vector<BigInt> to_integer_coefficients(const RatPoly& p) {
  BigInt lcm(1);
  for (const BigRat& c : p) number_theory::lcm_assign_den(lcm, c);
  std::vector<BigInt> out;
  out.reserve(p.size());
  for (const BigRat& c : p) {
    BigInt v;
    mpz_divexact(v.raw(), lcm.raw(), mpq_denref(c.raw()));
    v *= BigInt(mpq_numref(c.raw()));
    out.push_back(std::move(v));
  }
  return out;
}

Complex cmul(Complex x, Complex y) {
  return {x.real() * y.real() - x.imag() * y.imag(), x.real() * y.imag() + x.imag() * y.real()};
}

// Smith's division, so that |P| large or small does not overflow needlessly.
Complex cdiv(Complex x, Complex y) {
  const double a = x.real(), b = x.imag(), c = y.real(), d = y.imag();
  if (std::fabs(c) >= std::fabs(d)) {
    const double r = d / c, den = c + d * r;
    return {(a + b * r) / den, (b - a * r) / den};
  }
  const double r = c / d, den = c * r + d;
  return {(a * r + b) / den, (b * r - a) / den};
}

double cabs(Complex z) { return std::hypot(z.real(), z.imag()); }
bool finite(Complex z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

// Simultaneous (Durand-Kerner) iteration on the monic factor of degree n
// whose coefficients are m[0..n], m[n] = 1, after scaling its roots to unit size.
std::optional<std::vector<Complex>> factor_roots(const std::vector<double>& m) {
  const std::size_t n = m.size() - 1;
  double W = std::pow(std::fabs(m[0]), 1.0 / static_cast<double>(n));
  if (W == 0.0 || !std::isfinite(W)) W = 1.0;
  std::vector<double> q(n + 1);
  for (std::size_t i = 0; i <= n; ++i) q[i] = m[i] / std::pow(W, static_cast<double>(n - i));

  std::vector<Complex> y(n);
  Complex start{1.0, 0.0};
  for (std::size_t k = 0; k < n; ++k) {
    y[k] = start;
    start = cmul(start, Complex{0.4, 0.9});
  }
  for (int sweep = 0; sweep < 500; ++sweep) {
    double largest = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      Complex P{1.0, 0.0};
      for (std::size_t j = 0; j < n; ++j)
        if (j != k) P = cmul(P, y[k] - y[j]);
      const double p_abs = cabs(P);
      if (p_abs == 0.0 || !std::isfinite(p_abs)) return std::nullopt;
      Complex value{q[n], 0.0};
      for (std::size_t i = n; i-- > 0;) value = cmul(value, y[k]) + Complex{q[i], 0.0};
      const Complex delta = cdiv(value, P);
      y[k] -= delta;
      if (!finite(y[k])) return std::nullopt;
      largest = std::max(largest, cabs(delta) / (cabs(y[k]) + 1.0));
    }
    if (largest < 1e-15) break;
  }
  for (Complex& r : y) r = Complex{W * r.real(), W * r.imag()};
  return y;
}

}  // namespace

// |p(r)| small against the size of the terms that make it up.
bool detail::residual_ok(std::span<const double> a, Complex r) {
  Complex p{0.0, 0.0};
  double bound = 0.0;
  const double r_abs = cabs(r);
  for (std::size_t i = a.size(); i-- > 0;) {
    p = cmul(p, r) + Complex{a[i], 0.0};
    bound = bound * r_abs + std::fabs(a[i]);
  }
  // A residual that overflowed (or became NaN) verifies nothing.
  const double residual = cabs(p);
  return std::isfinite(residual) && residual <= 1e-6 * std::max(bound, 1.0);
}

namespace {

std::optional<std::vector<Complex>> roots_of(const std::vector<double>& a) {
  const std::size_t d = a.size() - 1;
  std::size_t zeros = 0;
  while (zeros < d && a[zeros] == 0.0) ++zeros;
  if (a[d] == 0.0 || !std::isfinite(a[d])) return std::nullopt;
  std::vector<Complex> roots(zeros, Complex{0.0, 0.0});
  const std::size_t n = d - zeros;
  if (n >= 1) {
    std::vector<double> m(n + 1);
    for (std::size_t i = 0; i <= n; ++i) m[i] = a[zeros + i] / a[d];
    auto found = factor_roots(m);
    if (!found) return std::nullopt;
    roots.insert(roots.end(), found->begin(), found->end());
  }
  for (const Complex& r : roots)
    if (!detail::residual_ok(a, r)) return std::nullopt;
  return roots;
}

}  // namespace

std::optional<std::vector<BigRat>> rational_coefficients(const ExprPool& pool, ExprId expr,
                                                         ExprId var) {
  if (pool.depth(expr) > kMaxDepth) return std::nullopt;
  auto p = PolyReader(pool, var).read(expr);
  if (!p) return std::nullopt;
  return std::vector<BigRat>(p->begin(), p->end());
}

std::optional<BigRat> sum_over_roots(const std::vector<BigRat>& p, const std::vector<BigRat>& c) {
  if (p.size() < 2 || p.back().is_zero()) return std::nullopt;
  const std::size_t n = p.size() - 1;
  // Monic coefficients e_k (x^n + a_{n-1} x^{n-1} + …) and power sums
  // s_k = −(k·a_{n−k} + Σ_{i=1}^{k−1} a_{n−i}·s_{k−i}), a_j = 0 for j < 0.
  std::vector<BigRat> a(n);
  for (std::size_t j = 0; j < n; ++j) a[j] = p[j] / p.back();
  auto a_at = [&](std::int64_t j) { return j < 0 ? BigRat() : a[static_cast<std::size_t>(j)]; };
  std::vector<BigRat> s{BigRat(BigInt(static_cast<std::int64_t>(n)))};
  const auto nn = static_cast<std::int64_t>(n);
  for (std::size_t k = 1; k < c.size(); ++k) {
    const auto kk = static_cast<std::int64_t>(k);
    BigRat acc = k <= n ? BigRat(BigInt(kk)) * a_at(nn - kk) : BigRat();
    for (std::int64_t i = 1; i < kk && i <= nn; ++i) acc += a_at(nn - i) * s[static_cast<std::size_t>(kk - i)];
    s.push_back(-acc);
  }
  BigRat total;
  for (std::size_t k = 0; k < c.size(); ++k) total += c[k] * s[k];
  return total;
}

std::optional<PreparedRoots> PreparedRoots::prepare(const ExprPool& pool, ExprId poly, ExprId var) {
  // The reader recurses once per level; a polynomial nested beyond the
  // entry points' limit is not read at all.
  if (pool.depth(poly) > kMaxDepth) return std::nullopt;
  auto p = PolyReader(pool, var).read(poly);
  if (!p || p->size() < 2 || p->size() - 1 > kMaxRootDegree) return std::nullopt;
  std::vector<double> a;
  for (const BigInt& c : to_integer_coefficients(*p)) {
    const double v = c.to_double();
    if (!std::isfinite(v)) return std::nullopt;
    a.push_back(v);
  }
  auto roots = roots_of(a);
  if (!roots) return std::nullopt;
  PreparedRoots out;
  out.roots_ = std::move(*roots);
  return out;
}

std::optional<double> PreparedRoots::eval(const ExprPool& pool, ExprId var, ExprId body,
                                          const ComplexBindings& bindings) const {
  ComplexBindings at_root = bindings;
  Complex sum{0.0, 0.0};
  double size = 0.0;
  for (const Complex& r : roots_) {
    at_root[var] = r;
    const auto v = eval::eval_complex(pool, body, at_root);
    if (!v || !finite(*v)) return std::nullopt;
    sum += *v;
    size += std::fabs(v->real()) + std::fabs(v->imag());
  }
  const double im = std::fabs(sum.imag());
  if (std::isfinite(sum.real()) && !std::isinf(im) && im <= 1e-6 * std::max(size, 1.0))
    return sum.real();
  return std::nullopt;
}

std::optional<double> eval_numeric(const ExprPool& pool, ExprId poly, ExprId var, ExprId body,
                                   const ComplexBindings& bindings) {
  const auto roots = PreparedRoots::prepare(pool, poly, var);
  if (!roots) return std::nullopt;
  return roots->eval(pool, var, body, bindings);
}

}  // namespace vortanix::root_sum
