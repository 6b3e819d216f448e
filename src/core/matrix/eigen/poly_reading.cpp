/*
 * Reads degrees and coefficients off expression trees by recursion, without expanding them.
 * Subtrees free of the variable count as constants, products add the degrees of their factors, and
 * a power counts only when its base is the variable itself. Coefficient collection splits sums
 * into terms, reads each term as one monomial and adds its coefficient to the slot of its degree.
 */
#include "core/matrix/eigen/poly_reading.hpp"

#include <span>

#include "core/kernel/pool.hpp"
#include "core/kernel/visit.hpp"

namespace vortanix::eigen {
namespace {

constexpr std::uint64_t kMaxDegree = (std::uint64_t{1} << 63) - 1;

// The exponent of var^k for an Integer k in 0 .. 2^63 - 1.
std::optional<std::uint64_t> power_of_var(ExprId e, ExprId var, const ExprPool& pool) {
  // The base must be the variable itself, so (x + 1)² is refused, as are negative, fractional and
  // symbolic exponents.
  const auto p = pool.as_pow(e);
  if (!p || p->first != var) return std::nullopt;
  const BigInt* k = pool.integer_view(p->second);
  if (k == nullptr || k->sign() < 0 || !k->fits_i64()) return std::nullopt;
  return static_cast<std::uint64_t>(k->to_i64());
}

std::optional<std::uint64_t> checked_sum(std::uint64_t a, std::uint64_t b) {
  // Testing a first keeps kMaxDegree − a from wrapping, and the second test then bounds the sum
  // without computing it.
  if (a > kMaxDegree || b > kMaxDegree - a) return std::nullopt;
  return a + b;
}

// Recognises number nodes only; an expression that merely equals zero gives false.
bool is_zero_number(ExprId e, const ExprPool& pool) {
  if (const BigInt* n = pool.integer_view(e)) return n->is_zero();
  if (const BigRat* q = pool.rational_view(e)) return q->is_zero();
  return false;
}

}  // namespace

// Exponents are searched as well as bases, so 2^x is not free of x.
bool free_of(ExprId e, ExprId var, const ExprPool& pool) {
  if (e == var) return false;
  const auto all_free = [&](std::span<const ExprId> ops) {
    for (ExprId c : ops)
      if (!free_of(c, var, pool)) return false;
    return true;
  };
  return visit(
      pool, e, [&](const view::Add& a) { return all_free(a.terms); },
      [&](const view::Mul& m) { return all_free(m.factors); },
      [&](const view::Pow& p) { return free_of(p.base, var, pool) && free_of(p.exp, var, pool); },
      [&](const view::Func& f) { return all_free(f.args); }, [](const auto&) { return true; });
}

// The degree follows the structure: in a·x·x² it is 0 + 1 + 2 = 3. Sums take the maximum over
// their terms without cancelling any, so the result is an upper bound on the true degree.
std::optional<std::uint64_t> degree_in(ExprId e, ExprId var, const ExprPool& pool) {
  if (e == var) return 1;
  if (free_of(e, var, pool)) return 0;
  if (const auto terms = pool.as_add(e)) {
    std::uint64_t best = 0;
    for (ExprId t : *terms) {
      const auto d = degree_in(t, var, pool);
      if (!d) return std::nullopt;
      best = std::max(best, *d);
    }
    return best;
  }
  if (const auto factors = pool.as_mul(e)) {
    std::uint64_t total = 0;
    for (ExprId f : *factors) {
      const auto d = degree_in(f, var, pool);
      if (!d) return std::nullopt;
      const auto s = checked_sum(total, *d);
      if (!s) return std::nullopt;
      total = *s;
    }
    return total;
  }
  return power_of_var(e, var, pool);
}

std::optional<std::pair<std::uint64_t, ExprId>> monomial_in(ExprId e, ExprId var,
                                                            const ExprPool& pool) {
  if (e == var) return std::pair{std::uint64_t{1}, pool.integer(1)};
  if (free_of(e, var, pool)) return std::pair{std::uint64_t{0}, e};
  // Every factor must itself be a monomial. x·(x + 1) therefore has degree 2 in degree_in but is
  // refused here, because its sum is not multiplied out.
  if (const auto factors = pool.as_mul(e)) {
    std::uint64_t total = 0;
    std::vector<ExprId> coefficients;
    for (ExprId f : *factors) {
      const auto m = monomial_in(f, var, pool);
      if (!m) return std::nullopt;
      const auto s = checked_sum(total, m->first);
      if (!s) return std::nullopt;
      total = *s;
      coefficients.push_back(m->second);
    }
    if (coefficients.empty()) return std::pair{total, pool.integer(1)};
    // A single coefficient is returned as it stands, without wrapping it in a product.
    if (coefficients.size() == 1) return std::pair{total, coefficients[0]};
    return std::pair{total, pool.mul(std::move(coefficients))};
  }
  if (const auto k = power_of_var(e, var, pool)) return std::pair{*k, pool.integer(1)};
  return std::nullopt;
}

// The caller sizes the list and fills it beforehand, since new terms are added to what the slots
// hold. When false is returned, earlier terms may already have been written, so the list is no
// longer usable.
bool collect_coefficients(ExprId e, ExprId var, std::vector<ExprId>& coefficients,
                          const ExprPool& pool) {
  if (const auto terms = pool.as_add(e)) {
    for (ExprId t : *terms)
      if (!collect_coefficients(t, var, coefficients, pool)) return false;
    return true;
  }
  const auto m = monomial_in(e, var, pool);
  // The list length sets the highest degree accepted: four slots take degrees 0 to 3.
  if (!m || m->first >= coefficients.size()) return false;
  ExprId& slot = coefficients[m->first];
  // A slot still holding the number 0 is replaced, so a lone coefficient does not end up inside a
  // sum with zero; later ones are added unsimplified.
  slot = is_zero_number(slot, pool) ? m->second : pool.add({slot, m->second});
  return true;
}

}  // namespace vortanix::eigen
