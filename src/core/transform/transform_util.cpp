/*
 * Reads and builds expression trees for the transform tables, comparing nodes by id and not by
 * mathematical value. The readers are structural: they look for x as a literal node and answer
 * nullopt when the shape does not fit. linear_term and monomial_coefficient rest on cofactor, and
 * affine_parts rests on linear_term. For an inverse, sum_of_partial_fraction_images splits the
 * image and has the caller's function convert the terms.
 */
#include "core/transform/transform_util.hpp"

#include <algorithm>
#include <limits>

#include "core/kernel/display.hpp"
#include "core/kernel/walk.hpp"
#include "core/poly/dense/partial_fractions.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::transform {

TransformError no_rule(std::string reason) {
  return {TransformError::Kind::NoRule, std::move(reason)};
}
TransformError cannot_invert(std::string reason) {
  return {TransformError::Kind::CannotInvert, std::move(reason)};
}

Result Builders::sum_of_partial_fraction_images(
    ExprId f, ExprId v, const std::function<Result(ExprId)>& image) const {
  auto parts = partial_fractions::apart(f, v, pool);
  if (!parts) return std::unexpected(cannot_invert("apart failed: " + parts.error().message()));
  std::vector<ExprId> images;
  // A result that is not a sum comes back as a one-element list, so a single pole takes the same
  // path.
  for (ExprId term : factor_list_add(*parts)) {
    auto r = image(term);
    if (!r) return r;
    images.push_back(*r);
  }
  return simp(from_list(images, true));
}

ExprId Builders::simp(ExprId e) const { return simplify::simplify(e, pool).value; }

std::string Builders::text(ExprId e) const { return plain_text(pool, e); }

ExprId Builders::from_list(const std::vector<ExprId>& items, bool sum) const {
  if (items.empty()) return sum ? zero : one;
  if (items.size() == 1) return items[0];
  return sum ? pool.add(items) : pool.mul(items);
}

std::vector<ExprId> Builders::factor_list(ExprId e) const {
  if (auto m = pool.as_mul(e)) return {m->begin(), m->end()};
  return {e};
}
std::vector<ExprId> Builders::factor_list_add(ExprId e) const {
  if (auto a = pool.as_add(e)) return {a->begin(), a->end()};
  return {e};
}

ExprId Builders::product_except(const std::vector<ExprId>& factors, std::size_t k) const {
  std::vector<ExprId> rest;
  for (std::size_t i = 0; i < factors.size(); ++i)
    if (i != k) rest.push_back(factors[i]);
  return from_list(rest, false);
}

std::pair<std::vector<ExprId>, std::vector<ExprId>> Builders::partition_terms(
    std::span<const ExprId> terms, ExprId x) const {
  std::pair<std::vector<ExprId>, std::vector<ExprId>> out;
  for (ExprId t : terms) (expr::is_free_of(pool, t, x) ? out.first : out.second).push_back(t);
  return out;
}

// The upper bound is 2^63 − 1; a larger, negative or non-integer value gives nullopt.
std::optional<std::uint64_t> Builders::small_nonneg_integer(ExprId e) const {
  auto n = pool.as_integer(e);
  if (!n || n->sign() < 0 || !n->fits_i64()) return std::nullopt;
  return static_cast<std::uint64_t>(n->to_i64());
}

std::optional<std::pair<ExprId, ExprId>> Builders::linear_term(ExprId e, ExprId x) const {
  if (expr::is_free_of(pool, e, x)) return std::pair{zero, e};
  // x is both the key and the forbidden variable: 3·x gives 3, while x·x fails because the second
  // x is not free of x.
  auto c = cofactor(e, x, x);
  if (!c) return std::nullopt;
  return std::pair{*c, zero};
}

std::optional<std::pair<ExprId, ExprId>> Builders::affine_parts(ExprId e, ExprId x) const {
  if (e == x) return std::pair{one, zero};
  if (expr::is_free_of(pool, e, x)) return std::pair{zero, e};
  if (auto a = pool.as_add(e)) {
    std::vector<ExprId> coeffs, offsets;
    for (ExprId t : *a) {
      if (expr::is_free_of(pool, t, x)) {
        offsets.push_back(t);
        continue;
      }
      auto l = linear_term(t, x);
      if (!l || l->second != zero) return std::nullopt;
      coeffs.push_back(l->first);
    }
    // 3·x + x + 5 gives the pair (3 + 1, 5). The sums are left unfolded, so a caller's comparison
    // with one or zero matches only parts that already have that form.
    return std::pair{from_list(coeffs, true), from_list(offsets, true)};
  }
  if (pool.kind(e) == NodeKind::Mul) {
    auto l = linear_term(e, x);
    if (l && l->second == zero) return l;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> Builders::monomial_degree(ExprId e, ExprId x) const {
  if (e == x) return 1;
  if (expr::is_free_of(pool, e, x)) return 0;
  if (auto p = pool.as_pow(e); p && p->first == x) return small_nonneg_integer(p->second);
  if (auto m = pool.as_mul(e)) {
    std::uint64_t d = 0;
    // Degrees of factors add: 3·x²·x gives 0 + 2 + 1 = 3. A factor such as sin(x) makes the whole
    // monomial fail.
    for (ExprId f : *m) {
      auto fd = monomial_degree(f, x);
      if (!fd) return std::nullopt;
      d += *fd;
    }
    return d;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> Builders::polynomial_degree(ExprId e, ExprId x) const {
  if (e == x) return 1;
  if (auto a = pool.as_add(e)) {
    std::uint64_t d = 0;
    for (ExprId t : *a) {
      auto td = monomial_degree(t, x);
      if (!td) return std::nullopt;
      // Terms are not checked for cancellation, so this is the degree as written.
      d = std::max(d, *td);
    }
    return d;
  }
  if (pool.kind(e) == NodeKind::Mul || pool.kind(e) == NodeKind::Pow) return monomial_degree(e, x);
  if (expr::is_free_of(pool, e, x)) return 0;
  return std::nullopt;
}

std::optional<Builders::PoleSplit> Builders::split_pole(ExprId term) const {
  PoleSplit out;
  for (ExprId f : factor_list(term)) {
    auto p = pool.as_pow(f);
    auto k = p ? pool.as_integer(p->second) : std::nullopt;
    // Positive powers and non-integer exponents stay in the numerator: 3·x·(x + 1)^(−2) splits
    // into num {3, x}, base x + 1 and order 2.
    if (!k || k->sign() >= 0) {
      out.num.push_back(f);
      continue;
    }
    const BigInt mag = -*k;
    if (!mag.fits_i64() || (out.base && *out.base != p->first)) return std::nullopt;
    // Two powers of one base multiply: their orders add.
    const auto add = static_cast<std::uint64_t>(mag.to_i64());
    // Written as a subtraction so that the test itself cannot wrap; order is at most the limit at
    // this point.
    if (add > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - out.order)
      return std::nullopt;
    out.base = p->first;
    out.order += add;
  }
  return out;
}

std::optional<ExprId> Builders::monomial_coefficient(ExprId e, ExprId x, std::uint64_t d) const {
  if (d > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  // A linear term holds x itself and not x^1, so the key for d = 1 is the bare x.
  const ExprId key = d == 1 ? x : pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(d)));
  return cofactor(e, key);
}

std::optional<ExprId> Builders::cofactor(ExprId e, ExprId key,
                                         std::optional<ExprId> free_of) const {
  if (e == key) return one;
  auto m = pool.as_mul(e);
  if (!m) return std::nullopt;
  std::vector<ExprId> rest;
  bool found = false;
  for (ExprId f : *m) {
    // Removes the first match only; a second equal factor stays in the cofactor unless free_of
    // rules it out.
    if (f == key && !found) {
      found = true;
      continue;
    }
    if (free_of && !expr::is_free_of(pool, f, *free_of)) return std::nullopt;
    rest.push_back(f);
  }
  if (!found) return std::nullopt;
  return from_list(rest, false);
}

}  // namespace vortanix::transform
