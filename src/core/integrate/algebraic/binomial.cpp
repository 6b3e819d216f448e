// Binomial differentials c·x^m·(a + b·x^n)^p with rational m, n, p: the
// three integrable cases (p ∈ ℤ, (m+1)/n ∈ ℤ, (m+1)/n + p ∈ ℤ) become
// rational integrals in t by the classical substitutions t = x^(1/N),
// t = (a + b·x^n)^(1/q) and t = (b + a·x^(−n))^(1/q).
#include "core/integrate/algebraic/binomial.hpp"

#include <numeric>

#include "core/integrate/algebraic/genus0.hpp"
#include "core/integrate/algebraic/rootsum.hpp"
#include "core/integrate/algebraic/radicals/substitution/route_outcome.hpp"
#include "core/kernel/walk.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::binomial {

namespace {

// Exponents and root indices beyond these are declined: the rational
// integrand in t would be multiplied out to that size.
constexpr long kMaxIndex = 12;
constexpr long kMaxPower = 64;

std::optional<BigRat> number(ExprId e, const ExprPool& pool) {
  if (const BigInt* i = pool.integer_view(e)) return BigRat(*i);
  if (const BigRat* q = pool.rational_view(e)) return *q;
  return std::nullopt;
}

ExprId num(const BigRat& q, const ExprPool& pool) { return poly_rde::rational_to_expr(q, pool); }

std::optional<long> small(const BigInt& v, long bound) {
  if (!v.fits_i64()) return std::nullopt;
  const std::int64_t k = v.to_i64();
  if (k > bound || k < -bound) return std::nullopt;
  return static_cast<long>(k);
}

struct Factors {
  std::vector<ExprId> consts;
  BigRat m;
  std::optional<ExprId> base;
  BigRat p;
};

// e^mult split into constants, a power of x and powers of one sum.
bool collect(ExprId e, const BigRat& mult, ExprId x, Factors& out, const ExprPool& pool) {
  if (expr::is_free_of(pool, e, x)) {
    out.consts.push_back(mult == BigRat(BigInt(1)) ? e : pool.pow(e, num(mult, pool)));
    return true;
  }
  if (e == x) {
    out.m += mult;
    return true;
  }
  // A fractional power is split over a product, or folded into an inner
  // power, only where the principal branches agree for every real x:
  // √(x²·(x + 1)) is |x|·√(x + 1), not x·√(x + 1).
  const bool fractional = !mult.is_integer();
  if (auto m = pool.as_mul(e)) {
    if (fractional) {
      std::size_t varying = 0;
      for (ExprId o : *m) {
        if (!expr::is_free_of(pool, o, x)) {
          ++varying;
          continue;
        }
        auto v = number(o, pool);
        if (!v || v->sign() <= 0) return false;
      }
      if (varying > 1) return false;
    }
    for (ExprId o : *m)
      if (!collect(o, mult, x, out, pool)) return false;
    return true;
  }
  if (auto p = pool.as_pow(e)) {
    auto k = number(p->second, pool);
    if (fractional) return false;
    return k && collect(p->first, mult * *k, x, out, pool);
  }
  if (auto f = pool.func_view(e); f && f->args.size() == 1) {
    if (fractional) return false;
    const std::string_view name = f->head.name();
    if (name == "sqrt") return collect(f->args[0], mult / BigRat(BigInt(2)), x, out, pool);
    if (name == "cbrt") return collect(f->args[0], mult / BigRat(BigInt(3)), x, out, pool);
    return false;
  }
  if (pool.as_add(e)) {
    if (out.base && *out.base != e) return false;
    out.base = e;
    out.p += mult;
    return true;
  }
  return false;
}

// b·x^n with rational b ≠ 0, n ≠ 0.
std::optional<std::pair<BigRat, BigRat>> monomial(ExprId e, ExprId x, const ExprPool& pool) {
  Factors t;
  if (!collect(e, BigRat(BigInt(1)), x, t, pool) || t.base || t.m.is_zero()) return std::nullopt;
  BigRat b(BigInt(1));
  for (ExprId c : t.consts) {
    auto v = number(c, pool);
    if (!v) return std::nullopt;
    b *= *v;
  }
  if (b.is_zero()) return std::nullopt;
  return std::pair{b, t.m};
}

}  // namespace

std::optional<Binomial> match(ExprId f, ExprId x, const ExprPool& pool) {
  Factors fs;
  if (!collect(f, BigRat(BigInt(1)), x, fs, pool) || !fs.base || fs.p.is_zero())
    return std::nullopt;
  auto sum = pool.as_add(*fs.base);
  if (!sum || sum->size() != 2) return std::nullopt;
  const ExprId t0 = (*sum)[0], t1 = (*sum)[1];
  const bool first_const = expr::is_free_of(pool, t0, x);
  auto a = number(first_const ? t0 : t1, pool);
  auto bn = monomial(first_const ? t1 : t0, x, pool);
  if (!a || a->is_zero() || !bn) return std::nullopt;
  const ExprId c = fs.consts.empty()       ? pool.integer(1)
                   : fs.consts.size() == 1 ? fs.consts[0]
                                           : pool.mul(fs.consts);
  return Binomial{c, fs.m, *a, bn->first, bn->second, fs.p, *fs.base};
}

std::optional<Substitution> rationalize(const Binomial& B, ExprId x, ExprId t,
                                        const ExprPool& pool) {
  const BigRat one(BigInt(1));
  auto den_m = small(B.m.den(), kMaxIndex), den_n = small(B.n.den(), kMaxIndex);
  auto q = small(B.p.den(), kMaxIndex), r = small(B.p.num(), kMaxPower);
  if (!den_m || !den_n || !q || !r) return std::nullopt;
  auto powt = [&](long k) { return pool.pow(t, pool.integer_i64(k)); };
  if (B.p.is_integer()) {
    // t = x^(1/N): c·N·t^(mN + N − 1)·(a + b·t^(nN))^p.
    const long N = std::lcm(*den_m, *den_n);
    if (N == 1 || N > kMaxIndex) return std::nullopt;
    auto mN = small((B.m * BigRat(BigInt(N))).num(), kMaxPower);
    auto nN = small((B.n * BigRat(BigInt(N))).num(), kMaxPower);
    if (!mN || !nN) return std::nullopt;
    const ExprId inner = pool.add({num(B.a, pool), pool.mul({num(B.b, pool), powt(*nN)})});
    const ExprId h = pool.mul(
        {B.c, pool.integer_i64(N), powt(*mN + N - 1), pool.pow(inner, pool.integer_i64(*r))});
    return Substitution{h, pool.pow(x, pool.rational_big(BigInt(1), BigInt(N))), 1};
  }
  // Case 2 in (a, b, n, m); case 3 is case 2 of x^(m+np)·(b + a·x^(−n))^p,
  // which holds for x > 0.
  BigRat a = B.a, b = B.b, n = B.n, m = B.m;
  int which = 2;
  BigRat k = (m + one) / n;
  if (!k.is_integer()) {
    if (!(k + B.p).is_integer()) return std::nullopt;
    which = 3;
    std::swap(a, b);
    m = m + n * B.p;
    n = -n;
    k = (m + one) / n;
  }
  auto k1 = small(k.num(), kMaxPower);
  if (!k1) return std::nullopt;
  // x^n = (t^q − a)/b and x^m·dx = (1/n)·(x^n)^(k−1)·d(x^n), so the
  // integrand is c·(q/(n·b))·t^(r+q−1)·((t^q − a)/b)^(k−1).
  const BigRat qq{BigInt(*q)};
  const ExprId xn = pool.add({pool.mul({num(one / b, pool), powt(*q)}), num(-a / b, pool)});
  const ExprId h = pool.mul(
      {B.c, num(qq / (n * b), pool), powt(*r + *q - 1), pool.pow(xn, pool.integer_i64(*k1 - 1))});
  ExprId T = pool.pow(B.base, pool.rational_big(BigInt(1), BigInt(*q)));
  if (which == 3) {
    // (b + a·x^(−n))^(1/q) = (a + b·x^n)^(1/q)·x^(−n/q), n the original one.
    const BigRat e = -B.n / qq;
    T = pool.mul({T, pool.pow(x, num(e, pool))});
  }
  return Substitution{simplify::simplify(h, pool).value, T, which};
}

AlgebraicRouteOutcome integrate(const integrate::Integrator& in, ExprId f, ExprId x, const ExprPool& pool) {
  const AlgebraicRouteOutcome declined = AlgebraicRouteOutcome::decline();
  auto B = match(f, x, pool);
  if (!B) return declined;
  const ExprId t = pool.symbol("$param_binomial_t$", Domain::Real);
  if (t == x) return declined;
  auto s = rationalize(*B, x, t, pool);
  if (!s) return declined;
  std::expected<Derivation, IntegrateError> G = [&] {
    const parametrize::SubstitutionContext context(in);
    return in.integrate(s->integrand, t, pool);
  }();
  // A budget stop goes on as budget::Stop; a failure is a decline.
  if (!G) return declined;
  auto Ge = rootsum_expand::expand_rootsums(G->value, pool);
  if (!Ge) return declined;
  const ExprId F = simplify::simplify(pool.substitute(*Ge, {{t, s->back}}), pool).value;
  if (!parametrize::verify_candidate(F, f, B->base, x, pool)) return declined;
  return AlgebraicRouteOutcome::answer(Derivation{F, {RewriteStep{{}, "alg_binomial_chebyshev", f, F}}});
}

bool square_root_only(const Binomial& b) { return !b.p.is_integer() && b.p.den() == BigInt(2); }

}  // namespace vortanix::binomial
