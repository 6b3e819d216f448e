/*
 * Computes the residue of a rational function of x over Q at a point with rational real and
 * imaginary parts, and returns it as an expression. The input becomes a pair of coefficient lists,
 * through the machine-integer converter or, failing that, a general conversion guarded by a degree
 * bound. Common factors are cancelled before the pole order is measured, since a removable
 * singularity would otherwise count as a pole. The Laurent coefficient is then extracted over the
 * Gaussian rationals and turned back into an expression. Failures come back as ResidueError
 * values, whose table rows and messages are also defined here.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <expected>
#include <span>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/integrate/rational/residue/residue.hpp"
#include "core/integrate/exact/poly_rde.hpp"
#include "core/integrate/exact/ratfn.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"
#include "core/poly/cancel.hpp"

namespace vortanix {

namespace {
constexpr ErrorRow kResidue[] = {
    {"E-RESIDUE-001", "input must be a rational function of the variable over ℚ"},
    {"E-RESIDUE-002", "denominator must be non-zero"},
    {"E-RESIDUE-003",
     "pole order exceeds supported bound; essential singularities are out of scope"},
    {"E-RESIDUE-004", "division by zero during Laurent coefficient extraction"},
};
}  // namespace

std::span<const ErrorRow> ErrorTraits<ResidueError>::rows() {
  return table_of<ResidueError>(kResidue);
}
VX_TABLE_MEMBERS(ResidueError)

std::string ResidueError::message() const {
  switch (kind) {
    case Kind::NotRational:
      return "residue: not a rational function of the variable";
    case Kind::ZeroDenominator:
      return "residue: zero denominator";
    case Kind::PoleOrderTooHigh:
      return fmt::format("residue: pole order {} too high", order);
    case Kind::DivisionByZero:
      return "residue: division by zero during extraction";
  }
  // Reached only if kind holds a value outside the cases above.
  return "residue: unknown failure";
}

namespace residue {

namespace {
// Largest degree the general conversion accepts. degree_bound saturates at kMaxDegree + 1, which
// therefore means "too large" and not an exact bound.
constexpr std::uint64_t kMaxDegree = 1u << 16;
}

ExprId gauss_to_expr(const GaussRational& z, const ExprPool& pool) {
  std::vector<ExprId> terms;
  if (!z.re.is_zero()) terms.push_back(pool.number(z.re));
  if (!z.im.is_zero()) {
    const ExprId I = pool.symbol("I", Domain::Complex, true);
    if (z.im == BigRat(BigInt(1)))
      terms.push_back(I);
    else if (z.im == BigRat(BigInt(-1)))
      terms.push_back(pool.mul({pool.integer(-1), I}));
    else
      terms.push_back(pool.mul({pool.number(z.im), I}));
  }
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

namespace {

// A bound on the degree in x of the numerator and denominator of e, when e is
// built from x, numbers, sums, products and integer powers only.
std::optional<std::uint64_t> degree_bound(ExprId e, ExprId x, const ExprPool& pool) {
  struct Outside {};
  using Step = std::expected<void, Outside>;
  using Degree = std::expected<std::uint64_t, Outside>;
  const auto outside = std::unexpected(Outside{});
  walk::Memo<std::uint64_t> memo;
  auto expand = [&](ExprId id, std::vector<ExprId>& kids) -> Step {
    if (walk::append_sum_or_product_operands(pool, id, kids)) return {};
    return visit(
        pool, id,
        [&](const view::Symbol&) -> Step {
          if (id != x) return outside;
          return {};
        },
        [](const view::Integer&) -> Step { return {}; },
        [](const view::Rational&) -> Step { return {}; },
        [&](const view::Pow& p) -> Step {
          // Only the base is queued, because combine reads the exponent directly. Rejecting other
          // exponents here is what lets combine dereference its integer view without a null check.
          if (pool.integer_view(p.exp) == nullptr) return outside;
          kids.push_back(p.base);
          return {};
        },
        [&](const auto&) -> Step { return outside; });
  };
  // Degrees add for sums as well as products, since a common denominator can be the product of all
  // of them: 1/x + 1/(x + 1) has bound 2 and denominator x^2 + x. Capping at each step keeps the
  // running total from overflowing.
  auto sum = [&](std::span<const ExprId> xs) {
    std::uint64_t d = 0;
    for (ExprId c : xs) d = std::min<std::uint64_t>(d + memo.at(c), kMaxDegree + 1);
    return d;
  };
  auto combine = [&](ExprId id) -> Degree {
    return visit(
        pool, id, [](const view::Symbol&) -> Degree { return 1; },
        [&](const view::Add& a) -> Degree { return sum(a.terms); },
        [&](const view::Mul& m) -> Degree { return sum(m.factors); },
        [&](const view::Pow& p) -> Degree {
          const BigInt* n = pool.integer_view(p.exp);
          const std::uint64_t b = memo.at(p.base);
          // Tested before the exponent's size, so a constant base keeps degree 0 under any integer
          // exponent.
          if (b == 0) return 0;
          if (!n->fits_i64()) return kMaxDegree + 1;
          // |v| as unsigned: also right for the most negative value.
          const std::int64_t v = n->to_i64();
          const std::uint64_t mag = v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v)
                                          : static_cast<std::uint64_t>(v);
          // Bounding mag first keeps b * mag within 64 bits. A negative exponent swaps numerator
          // and denominator, and the bound covers both: (x^2 + 1)^-3 gives 2 * 3 = 6.
          if (mag > kMaxDegree) return kMaxDegree + 1;
          return std::min<std::uint64_t>(b * mag, kMaxDegree + 1);
        },
        [](const auto&) -> Degree { return 0; });  // numbers
  };
  auto d = walk::post_order(e, memo, [] {}, expand, combine);
  if (!d) return std::nullopt;
  return *d;
}

// Dense coefficients by power of x, the only variable: 3x^2 + 1 becomes [1, 0, 3], with the gaps
// filled by zeros. A polynomial without terms gives an empty list.
QList coefficients(const MultiPoly& p) {
  QList out;
  for (const auto& [k, c] : p.terms()) {
    const std::size_t d = k.empty() ? 0 : k[0];
    if (out.size() <= d) out.resize(d + 1);
    out[d] = BigRat(c);
  }
  return out;
}

// The quotient form of f, also where coefficients pass 64 bits (the
// integrator's converter keeps to machine integers).
std::optional<RatFn::Pair> as_quotient(ExprId f, ExprId x, const ExprPool& pool) {
  if (auto pair = RatFn::from_expr(f, x, pool)) return pair;
  auto bound = degree_bound(f, x, pool);
  // Checked before converting, because the coefficient lists are dense and their length follows
  // the degree, not the number of terms.
  if (!bound || *bound > kMaxDegree) return std::nullopt;
  const ExprId vars[] = {x};
  // A size refusal inside (steps left) declines; a spent budget goes on.
  auto r = budget::catch_refusal([&] { return cancel::to_rational_function(f, vars, pool); });
  if (!r || !*r) return std::nullopt;
  return RatFn::Pair{coefficients((*r)->numerator), coefficients((*r)->denominator)};
}

GaussPoly lift(const QList& p) {
  GaussPoly out;
  out.reserve(p.size());
  for (const BigRat& c : p) out.push_back(GaussRational{c, BigRat()});
  return gauss::normalize(std::move(out));
}
}  // namespace

std::expected<ExprId, ResidueError> rational_residue(ExprId f, ExprId x, GaussRational a,
                                                     const ExprPool& pool) {
  using K = ResidueError::Kind;
  auto pair = as_quotient(f, x, pool);
  if (!pair) return std::unexpected(ResidueError{K::NotRational});
  QList num = poly_rde::trim(std::move(pair->num));
  QList den = poly_rde::trim(std::move(pair->den));
  // Tested before the numerator, so 0/0 is an error and not a zero residue. Past both tests the
  // gcd is of two nonzero polynomials, so the divisions by g are defined.
  if (den.empty()) return std::unexpected(ResidueError{K::ZeroDenominator});
  if (num.empty()) return pool.integer(0);
  const QList g = rational_rde::gcd(num, den);
  num = rational_rde::quo(num, g);
  den = rational_rde::quo(den, g);
  // No pole at a after cancelling, hence residue 0: (x^2 - 1)/(x - 1) at 1 has become x + 1 over a
  // constant.
  if (!gauss::is_zero(gauss::eval_rational(den, a))) return pool.integer(0);
  const std::uint32_t m = gauss::root_multiplicity(den, a);
  if (m == 0) return pool.integer(0);
  if (m > kMaxPoleOrder) return std::unexpected(ResidueError{K::PoleOrderTooHigh, m});
  // The rational coefficients are lifted because a may be complex. For 1/(x^2 + 1) at i, m is 1
  // and the residue is 1/(2i) = -i/2, returned as (-1/2)·I.
  auto w = gauss::residue_at_pole(lift(num), lift(den), a, m);
  if (!w) return std::unexpected(ResidueError{K::DivisionByZero});
  return gauss_to_expr(*w, pool);
}

}  // namespace residue
}  // namespace vortanix
