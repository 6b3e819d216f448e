/*
 * Answers questions about the polynomial shape of an expression and supplies small helpers on
 * coefficient lists. The degree is read from the structure of the expression without expanding it,
 * while the coefficient functions go through UniPoly and return none when the conversion fails.
 * Coefficient lists start with the constant term, but linear_coeffs and quadratic_coeffs return
 * the highest coefficient first.
 */
#include "core/integrate/algebraic/radicals/radicand_shape.hpp"

#include "core/budget/budget.hpp"
#include "core/kernel/walk.hpp"
#include "core/poly/uni_poly.hpp"

namespace vortanix {

namespace {
// Deeper nesting than this is not read as a polynomial (sums and products
// of a canonical pool are flat, so only contrived input gets here).
constexpr int kMaxDepth = 256;

// Adds degrees over a product and takes the maximum over a sum, so x²·(x + 1) has degree 2 + 1 =
// 3. Cancellation is not noticed: x·(x + 1) − x² is read as degree 2 although its value is x.
expr::PolyDegree degree_in(ExprId e, ExprId var, const ExprPool& pool, int depth) {
  using expr::PolyDegree;
  constexpr PolyDegree kNo{false, 0};
  if (e == var) return {true, 1};
  // Coming before the depth test, this accepts a part free of var at whatever depth it lies, with
  // degree 0.
  if (expr::is_free_of_plain(pool, e, var)) return {true, 0};
  if (depth > kMaxDepth) return kNo;
  if (auto pw = pool.as_pow(e)) {
    if (pw->first != var) return kNo;  // a base free of var was taken above
    const BigInt* n = pool.integer_view(pw->second);
    // Negative, fractional and symbolic exponents are not polynomial, and a degree has to fit in
    // 32 bits.
    if (!n || !n->fits_u32()) return kNo;
    return {true, static_cast<std::uint32_t>(n->to_i64())};
  }
  const NodeKind k = pool.kind(e);
  if (k != NodeKind::Add && k != NodeKind::Mul) return kNo;
  const bool is_mul = k == NodeKind::Mul;
  std::uint64_t total = 0;
  const auto ops = is_mul ? pool.as_mul(e) : pool.as_add(e);
  for (ExprId t : *ops) {
    budget::poll();
    const PolyDegree d = degree_in(t, var, pool, depth + 1);
    if (!d.is_polynomial) return kNo;
    total = is_mul ? total + d.degree : std::max<std::uint64_t>(total, d.degree);
    // Both summands fit in 32 bits, so the 64-bit total cannot wrap before this test sees it.
    if (total > UINT32_MAX) return kNo;
  }
  return {true, static_cast<std::uint32_t>(total)};
}

std::optional<std::vector<BigInt>> coeffs_at_least(ExprId e, ExprId var, const ExprPool& pool,
                                                   std::size_t n) {
  auto c = algebraic::expr_to_integer_coeffs(e, var, pool);
  if (!c || c->size() < n || c->at(n - 1).is_zero()) return std::nullopt;
  return c;
}
}  // namespace

// Looks at number nodes only; an expression that merely simplifies to zero gives false.
bool expr::is_zero_number(ExprId e, const ExprPool& pool) {
  if (const BigInt* v = pool.integer_view(e)) return v->is_zero();
  if (const BigRat* r = pool.rational_view(e)) return r->is_zero();
  return false;
}

expr::PolyDegree expr::polynomial_degree_in(ExprId e, ExprId var, const ExprPool& pool) {
  return degree_in(e, var, pool, 0);
}

std::optional<std::vector<BigInt>> algebraic::expr_to_integer_coeffs(ExprId e, ExprId var,
                                                                     const ExprPool& pool) {
  auto p = UniPoly::from_symbolic(e, var, pool);
  if (!p) return std::nullopt;
  return p->coefficients();
}

// For 3·var + 5 the list is [5, 3] and the result (3, 5).
std::optional<std::pair<ExprId, ExprId>> algebraic::linear_coeffs(ExprId e, ExprId var,
                                                                  const ExprPool& pool) {
  auto c = coeffs_at_least(e, var, pool, 2);
  if (!c) return std::nullopt;
  const ExprId a = pool.integer_big((*c)[1]);
  return std::pair{a, pool.integer_big((*c)[0])};
}

// For 2·var² − var + 4 the list is [4, −1, 2] and the result (2, −1, 4).
std::optional<std::tuple<ExprId, ExprId, ExprId>> algebraic::quadratic_coeffs(
    ExprId e, ExprId var, const ExprPool& pool) {
  auto c = coeffs_at_least(e, var, pool, 3);
  if (!c) return std::nullopt;
  const ExprId a = pool.integer_big((*c)[2]);
  const ExprId b = pool.integer_big((*c)[1]);
  return std::tuple{a, b, pool.integer_big((*c)[0])};
}

std::optional<std::int64_t> algebraic::small_integer_value(ExprId e, const ExprPool& pool) {
  return exp_case::eval_small_integer(e, pool, 8);
}

bool algebraic::is_free_of(ExprId e, ExprId var, const ExprPool& pool) {
  return expr::is_free_of_plain(pool, e, var);
}

// The remainder of q² on division by p, which must not be zero. With p = x² − 2 and q = x + 1, q²
// = x² + 2x + 1 leaves 2x + 3.
QList genus_zero::square_rem(const QList& p, const QList& q) {
  return poly_rde::trim(rational_rde::divrem(poly_rde::mul(q, q), p).second);
}

// Computes c0 + (c1·a)·q. With c0 = 1, q = x, c1 = 1/2 and a = 4 the result is 1 + 2x. A zero
// factor adds the empty list, which avoids scaling q to a list of zeros.
QList genus_zero::const_plus_multiple(const BigRat& c0, const QList& q, const BigRat& c1,
                                      std::int64_t a) {
  const BigRat k = c1 * BigRat(BigInt(a));
  return poly_rde::add({c0}, k.is_zero() ? QList{} : dense::scale(q, k));
}

}  // namespace vortanix
