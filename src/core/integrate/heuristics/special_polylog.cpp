// Also ∫ P(x)·e^w dx for a quadratic w, reduced to ∫e^w dx.
// ∫ log(a + b·xⁿ)/x dx. With z = −b·xⁿ/a, z′/z = n/x and
// Li₂′(z) = −log(1 − z)/z, so (−Li₂(z)/n)′ = log(1 + b·xⁿ/a)/x; the
// difference log(a + b·xⁿ) − log(a) − log(1 + b·xⁿ/a) is locally constant.
#include "core/integrate/heuristics/special_polylog.hpp"

#include <vector>

#include "core/integrate/exact/poly_rde.hpp"
#include "core/integrate/heuristics/late_routes.hpp"
#include "core/kernel/walk.hpp"
#include "core/simplify/simplified.hpp"

namespace vortanix::special {

namespace {

using simplify::simplified;

// Matches an integrand against two special-function shapes, builds a candidate antiderivative and
// returns it only when the engine's check against the integrand as given does not come back
// Unverified. The logarithm route splits a product into constants, a log and x⁻¹, reads the log's
// argument through binomial and monomial, and writes a dilogarithm. The Gaussian route collects
// polynomial factors beside a single exponential, divides out what an elementary term can absorb
// and hands the remaining constant times e^w to integrate_special. A shape that does not fit
// yields nullopt.
bool is_integer(ExprId e, const ExprPool& pool, long v) {
  const BigInt* z = pool.integer_view(e);
  return z != nullptr && *z == v;
}

// A number node that is not zero.
bool nonzero_number(ExprId e, const ExprPool& pool) {
  if (const BigInt* z = pool.integer_view(e)) return !z->is_zero();
  if (const BigRat* q = pool.rational_view(e)) return !q->is_zero();
  return false;
}

// (b, n) with t = b·xⁿ, b free of x, n a nonzero rational number.
std::optional<std::pair<ExprId, ExprId>> monomial(ExprId t, ExprId x, const ExprPool& pool) {
  auto m = monomial_of(t, x, pool);
  // A zero exponent is refused because integrate_log_over_x divides the dilogarithm by n.
  if (!m || !nonzero_number(m->second, pool)) return std::nullopt;
  return m;
}

// (a, b, n) with u = a + b·xⁿ, a nonzero.
struct Binomial {
  ExprId a, b, n;
};
std::optional<Binomial> binomial(ExprId u, ExprId x, const ExprPool& pool) {
  auto terms = pool.as_add(u);
  if (!terms) return std::nullopt;
  std::vector<ExprId> free;
  std::optional<std::pair<ExprId, ExprId>> mono;
  for (ExprId t : *terms) {
    if (engine::free_of(t, x, pool)) {
      free.push_back(t);
      continue;
    }
    // A second term that depends on x ends the match, so 1 + x + x² is declined while 1 + c + x²
    // gives a = 1 + c.
    if (mono) return std::nullopt;
    mono = monomial(t, x, pool);
    if (!mono) return std::nullopt;
  }
  if (!mono || free.empty()) return std::nullopt;
  const ExprId a = simplified(free.size() == 1 ? free[0] : pool.add(free), pool);
  // Constant terms may cancel once simplified, and a is inverted when z is built, so an integer
  // zero is turned away here.
  if (is_integer(a, pool, 0)) return std::nullopt;
  return Binomial{a, mono->first, mono->second};
}

}  // namespace

std::optional<std::pair<ExprId, engine::Verification>> integrate_log_over_x(ExprId g, ExprId f,
                                                                            ExprId x,
                                                                            const ExprPool& pool) {
  auto m = pool.as_mul(g);
  if (!m) return std::nullopt;
  std::vector<ExprId> free, dependent;
  for (ExprId e : *m) (engine::free_of(e, x, pool) ? free : dependent).push_back(e);
  if (dependent.size() != 2) return std::nullopt;
  // The factors of a product come in no assumed order, so each of the two is tried as the
  // logarithm with the other as x⁻¹.
  for (int order = 0; order < 2; ++order) {
    auto lg = pool.func_view(dependent[order]);
    auto p = pool.as_pow(dependent[1 - order]);
    if (!lg || lg->head.name() != "log" || lg->args.size() != 1 || !p || p->first != x ||
        !walk::is_minus_one(pool, p->second))
      continue;
    auto B = binomial(lg->args[0], x, pool);
    if (!B) continue;
    const ExprId minus_one = pool.integer(-1);
    const ExprId z =
        simplified(pool.mul({minus_one, B->b, pool.pow(B->a, minus_one), pool.pow(x, B->n)}), pool);
    const ExprId li2 = pool.mul({minus_one, pool.pow(B->n, minus_one), pool.func("dilog", {z})});
    const ExprId body =
        pool.add({pool.mul({pool.func("log", {B->a}), pool.func("log", {x})}), li2});
    // The constants and the body share one list; the body is popped again after a failed check so
    // that a further pass starts from the constants alone.
    free.push_back(body);
    const ExprId v = simplified(pool.mul(free), pool);
    const auto ver = engine::verify_antiderivative_binding_pi(v, f, x, pool);
    if (ver != engine::Verification::Unverified) return std::pair{v, ver};
    free.pop_back();
  }
  return std::nullopt;
}

std::optional<std::pair<ExprId, engine::Verification>> integrate_polynomial_gaussian(
    const integrate::Integrator& in, ExprId g, ExprId f, ExprId x, const ExprPool& pool) {
  if (!late_routes::last_resort_open(in)) return std::nullopt;
  std::vector<ExprId> free, poly;
  std::optional<ExprId> w;
  for (ExprId e : pool.mul_factors(g)) {
    if (engine::free_of(e, x, pool)) {
      free.push_back(e);
      continue;
    }
    if (auto fn = pool.func_view(e); fn && fn->head.name() == "exp" && fn->args.size() == 1) {
      // Two exponential factors are not merged into one exponent; the product is declined.
      if (w) return std::nullopt;
      w = fn->args[0];
      continue;
    }
    poly.push_back(e);
  }
  if (!w || poly.empty()) return std::nullopt;
  auto W = poly_rde::from_expr(*w, x, pool);
  if (!W) return std::nullopt;
  std::optional<QList> P = poly_rde::one();
  for (ExprId e : poly) {
    std::int64_t k = 1;
    // Integer powers from 1 to 32 are expanded by repeated multiplication; with any other exponent
    // the whole power goes to from_expr, which may refuse it.
    if (auto p = pool.as_pow(e)) {
      const auto z = pool.small_integer(p->second);
      if (z && *z >= 1 && *z <= 32) {
        k = *z;
        e = p->first;
      }
    }
    auto q = poly_rde::from_expr(e, x, pool);
    if (!q) return std::nullopt;
    for (std::int64_t i = 0; i < k; ++i) P = poly_rde::mul(*P, *q);
  }
  *W = poly_rde::trim(*W);
  *P = poly_rde::trim(*P);
  // After trimming, w must have degree exactly two, which keeps the divisor 2A nonzero. P needs
  // degree 1 to 63: a constant P leaves nothing to reduce.
  if (W->size() != 3 || P->size() < 2 || P->size() > 64) return std::nullopt;
  // Top down: the x^k coefficient of Y′ + (2A·x + B)·Y fixes Y's x^(k−1) one.
  const BigRat two_a = BigRat(BigInt(2)) * (*W)[2], b = (*W)[1];
  // For P = x² and w = −x², 2A is −2 and B is 0. Step k = 2 gives Y[1] = −1/2 and raises r[0] to
  // 1/2; step k = 1 gives Y[0] = 0. The result is −x/2·e^w + 1/2·∫e^w dx.
  QList r = *P, Y(P->size() - 1);
  for (std::size_t k = P->size() - 1; k >= 1; --k) {
    const BigRat y = r[k] / two_a;
    Y[k - 1] = y;
    r[k] = BigRat();
    r[k - 1] = r[k - 1] - b * y;
    if (k >= 2) r[k - 2] = r[k - 2] - BigRat(BigInt(static_cast<long>(k - 1))) * y;
  }
  const ExprId e = pool.func("exp", {*w});
  std::vector<ExprId> terms{pool.mul({poly_rde::to_expr(Y, x, pool), e})};
  // What is left in r[0] is the constant K. When it is zero, as for 2x·e^(x²), the answer is
  // elementary and integrate_special is not called.
  if (!r[0].is_zero()) {
    auto G = integrate_special(e, x, pool);
    if (!G) return std::nullopt;
    terms.push_back(pool.mul({poly_rde::rational_to_expr(r[0], pool), G->first}));
  }
  free.push_back(pool.add(std::move(terms)));
  const ExprId v = simplified(pool.mul(std::move(free)), pool);
  const auto ver = engine::verify_antiderivative_binding_pi(v, f, x, pool);
  if (ver == engine::Verification::Unverified) return std::nullopt;
  return std::pair{v, ver};
}

}  // namespace vortanix::special
