/*
 * Rewrites an expression as one fraction of two polynomials. The walk in collect_generators first
 * gathers the subexpressions that must be treated as indeterminates, and appends them to the
 * caller's variables. Folder then recurses over the same expression, turning each node into a
 * RationalFunction over that list and combining sums, products and integer powers on the way up.
 * The list has to be complete and stay unchanged before folding starts, because exponent vectors
 * refer to generators by position. Failures travel back as PolyExprError values, and the results
 * become pool expressions again only at the end.
 */
#include "core/poly/cancel.hpp"

#include <algorithm>
#include <unordered_map>

#include "core/budget/budget.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"

namespace vortanix::cancel {
namespace {

using Rf = std::expected<RationalFunction, PolyExprError>;

bool contains(std::span<const ExprId> list, ExprId id) {
  return std::ranges::find(list, id) != list.end();
}

// Whether the collection walk stops at a node (an opaque generator), and the
// children it follows otherwise.
bool is_opaque(const ExprPool& pool, ExprId id, std::span<const ExprId> vars) {
  // Numbers, sums and products are looked into; a power only when its
  // exponent is an integer.
  return visit(
      pool, id, [&](const view::Symbol&) { return !contains(vars, id); },
      [](const view::Integer&) { return false; }, [](const view::Rational&) { return false; },
      [](const view::Float&) { return false; }, [](const view::Add&) { return false; },
      [](const view::Mul&) { return false; },
      [&](const view::Pow& p) { return pool.integer_view(p.exp) == nullptr; },
      [](const auto&) { return true; });
}

// Recursive evaluator for one generator list. It borrows both the list and the pool, so neither
// may go away while it is in use.
class Folder {
 public:
  Folder(std::span<const ExprId> gens, const ExprPool& pool) : gens_(gens), pool_(pool) {}

  Rf fold(ExprId e) {
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    Rf r = fold_node(e);
    // Shared subexpressions are folded once and copied out of the memo afterwards. Errors are not
    // stored: the first one ends the whole fold, so a failed node is not met again.
    if (r && pool_.kind(e) != NodeKind::Symbol) memo_.emplace(e, *r);
    return r;
  }

 private:
  std::vector<ExprId> gen_list() const { return {gens_.begin(), gens_.end()}; }

  Rf fold_node(ExprId e) {
    // The generator test must come before the structural cases: a power with a symbolic exponent
    // that was collected as a generator would otherwise reach the power case and fail.
    if (auto it = std::ranges::find(gens_, e); it != gens_.end()) {
      // The exponent vector ends at the generator's own position: the third generator gets {0, 0,
      // 1}, with later ones left out.
      ExpVec v(static_cast<std::size_t>(it - gens_.begin()) + 1, 0);
      v.back() = 1;
      return RationalFunction::normalize(MultiPoly{gen_list(), {{std::move(v), BigInt(1)}}},
                                         MultiPoly::constant_i64(gen_list(), 1));
    }
    // A fraction such as 3/4 becomes numerator 3 over denominator 4, which keeps polynomial
    // coefficients integral. Integers fall through to the last case.
    if (const BigRat* q = pool_.rational_view(e); q != nullptr && !q->is_integer())
      return RationalFunction::normalize(integer_poly(q->num(), gen_list()),
                                         integer_poly(q->den(), gen_list()));
    if (auto terms = pool_.as_add(e)) return fold_list(*terms, 0, RationalFunction::add);
    if (auto factors = pool_.as_mul(e)) return fold_list(*factors, 1, RationalFunction::mul);
    if (auto p = pool_.as_pow(e)) {
      const BigInt* n = pool_.integer_view(p->second);
      // An integer exponent outside the 64-bit range is refused with the same error as a
      // non-integer one.
      if (n == nullptr || !n->fits_i64())
        return std::unexpected(poly_expr_error::NonConstantExponent{});
      auto base = fold(p->first);
      if (!base) return base;
      return fraction_pow(std::move(*base), n->to_i64());
    }
    // Whatever is left, integers among it, must convert directly to a polynomial over the
    // generators; if it does not, the conversion's error is passed on.
    auto m = MultiPoly::from_symbolic(e, gen_list(), pool_);
    if (!m) return std::unexpected(m.error());
    return RationalFunction::normalize(std::move(*m), MultiPoly::constant_i64(gen_list(), 1));
  }

  // Folds from left to right, starting from the neutral element (0 for sums, 1 for products),
  // which is also the result for an empty list. The first operand or step that fails ends the
  // loop.
  template <class Op>
  Rf fold_list(std::span<const ExprId> ops, std::int64_t start, Op op) {
    RationalFunction acc = constant_fraction(start, gen_list());
    for (ExprId t : ops) {
      auto r = fold(t);
      if (!r) return r;
      auto next = op(std::move(acc), std::move(*r));
      if (!next) return next;
      acc = std::move(*next);
    }
    return acc;
  }

  std::span<const ExprId> gens_;
  const ExprPool& pool_;
  std::unordered_map<ExprId, RationalFunction> memo_;
};

}  // namespace

MultiPoly integer_poly(const BigInt& c, std::vector<ExprId> vars) {
  return MultiPoly::constant(std::move(vars), c);
}

RationalFunction constant_fraction(std::int64_t v, std::vector<ExprId> vars) {
  return RationalFunction::constant_i64(std::move(vars), v);
}

void collect_generators(ExprId expr, std::span<const ExprId> vars, const ExprPool& pool,
                        std::vector<ExprId>& gens) {
  // Generators are taken as the search first meets them, first operand first.
  walk::Memo<bool> seen;
  walk::post_order(
      expr, seen, [] {},
      [&](ExprId id, std::vector<ExprId>& kids) {
        if (is_opaque(pool, id, vars)) {
          // The caller may have put this id in the list already, for example as a non-symbol
          // variable, and a duplicate would give one quantity two positions.
          if (!contains(gens, id)) gens.push_back(id);
          return;
        }
        if (auto p = pool.as_pow(id)) {
          // Only the base is followed. The exponent is an integer here, and fold_node reads it
          // directly from the pool.
          kids.push_back(p->first);
        } else {
          const IdList ops = pool.operands(id);
          kids.insert(kids.end(), ops.begin(), ops.end());
        }
      },
      [](ExprId) { return true; });
}

std::expected<RationalFunction, PolyExprError> to_rational_function(ExprId expr,
                                                                    std::span<const ExprId> gens,
                                                                    const ExprPool& pool) {
  // Folder recurses once per nesting level, so the depth is checked before the first call; an
  // expression that is too deep is an internal fault, not a returned error.
  if (auto depth = pool.check_depth(expr); !depth) internal_fault(depth.error().message());
  return Folder(gens, pool).fold(expr);
}

std::expected<RationalFunction, PolyExprError> fraction_pow(RationalFunction base, std::int64_t n) {
  // Copied now because base is moved from below, while the list is still needed for the
  // accumulator.
  std::vector<ExprId> vars = base.numerator.vars;
  // Any base gives 1 here, zero included.
  if (n == 0) return constant_fraction(1, std::move(vars));
  // Negating after the conversion to unsigned keeps the smallest int64 value well defined: its
  // magnitude, 2^63, does not fit in the signed type.
  std::uint64_t k = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  if (n < 0) {
    if (base.numerator.is_zero()) return std::unexpected(poly_expr_error::ZeroDenominator{});
    auto inv = RationalFunction::normalize(std::move(base.denominator), std::move(base.numerator));
    if (!inv) return inv;
    base = std::move(*inv);
  }
  // Square and multiply, each product normalised; the normal form of the
  // power does not depend on the order of the products.
  RationalFunction acc = constant_fraction(1, vars);
  while (true) {
    budget::poll();
    // For k = 5 (binary 101), acc takes base, skips base^2, then takes base^4, giving base^5.
    if (k & 1u) {
      auto next = RationalFunction::mul(std::move(acc), base);
      if (!next) return next;
      acc = std::move(*next);
    }
    k >>= 1;
    // Leaving here avoids a final squaring whose result would not be used.
    if (k == 0) break;
    auto sq = RationalFunction::mul(base, base);
    if (!sq) return sq;
    base = std::move(*sq);
  }
  return acc;
}

std::expected<std::pair<ExprId, ExprId>, PolyExprError> to_fraction(ExprId expr,
                                                                    std::span<const ExprId> vars,
                                                                    const ExprPool& pool) {
  // The caller's variables come first, so they keep positions 0, 1, ... and discovered generators
  // follow.
  std::vector<ExprId> gens(vars.begin(), vars.end());
  collect_generators(expr, vars, pool, gens);
  auto r = to_rational_function(expr, gens, pool);
  if (!r) return std::unexpected(r.error());
  return std::pair{r->numerator.to_expr(pool), r->denominator.to_expr(pool)};
}

std::expected<ExprId, PolyExprError> cancel(ExprId expr, std::span<const ExprId> vars,
                                            const ExprPool& pool) {
  auto f = to_fraction(expr, vars, pool);
  if (!f) return std::unexpected(f.error());
  const auto [num, den] = *f;
  // A zero numerator gives a plain 0 whatever the denominator is, and a denominator of 1 is
  // dropped, so a polynomial result carries no power of -1.
  if (const BigInt* n = pool.integer_view(num); n != nullptr && n->is_zero())
    return pool.integer(0);
  if (const BigInt* d = pool.integer_view(den); d != nullptr && *d == 1L) return num;
  return pool.mul({num, pool.pow(den, pool.integer(-1))});
}

std::expected<ExprId, PolyExprError> together(ExprId expr, std::span<const ExprId> vars,
                                              const ExprPool& pool) {
  return cancel(expr, vars, pool);
}

}  // namespace vortanix::cancel
