// Expressions to MultiPoly and back, and the free-symbol walk.
#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "core/budget/budget.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"
#include "core/poly/mpoly.hpp"

namespace vortanix {
namespace {

using Result = std::expected<TermMap, PolyExprError>;

// Turns expression trees into term maps and writes term maps back as sums of products. Conversion
// recurses from the root by node kind, combines the children's maps with the multipoly term
// operations, and hands the first error straight up. Each conversion has its own memo, so nothing
// carries over between calls. A power at the root takes a separate path that raises a converted
// base in one step. The way back interns one product per term, and the symbol walk collects
// variable lists without converting anything.
class Converter {
 public:
  Converter(std::span<const ExprId> vars, const ExprPool& pool) : vars_(vars), pool_(pool) {}

  // The root's result is not kept, so a large expansion is never copied.
  Result convert_root(ExprId id) { return dispatch(id); }

 private:
  // A shared subexpression is converted once; only compound nodes are kept.
  Result convert(ExprId id) {
    // The hit is returned as a copy, because the entry may be needed again and callers move from
    // what they receive.
    if (auto it = memo_.find(id); it != memo_.end()) return it->second;
    Result r = dispatch(id);
    // Errors need no entry, since every caller gives up on the first one. A compound that cancels
    // to zero is not stored either, so it is expanded again at its next occurrence.
    if (r && !r->empty() && is_compound(id)) memo_.emplace(id, *r);
    return r;
  }

  Result dispatch(ExprId id) {
    auto refuse = [](const auto&) -> Result {
      return std::unexpected(poly_expr_error::UnsupportedFunction{"piecewise_or_predicate"});
    };
    return visit(
        pool_, id, [&](const view::Symbol& s) { return symbol(id, s.name); },
        [](const view::Integer& i) { return integer(i.value); },
        [](const view::Rational& r) -> Result {
          // A rational is accepted only when its value is whole; 1/2 ends the conversion, even
          // where a later factor 2 would have cleared it.
          if (!r.value.is_integer())
            return std::unexpected(poly_expr_error::NonIntegerCoefficient{});
          return integer(r.value.num());
        },
        [](const view::Float&) -> Result {
          return std::unexpected(poly_expr_error::NonIntegerCoefficient{});
        },
        [&](const view::Add& a) { return add(a.terms); },
        [&](const view::Mul& m) { return mul(m.factors); },
        [&](const view::Pow& p) { return pow(p.base, p.exp); },
        [](const view::Func& f) -> Result {
          return std::unexpected(poly_expr_error::UnsupportedFunction{std::string(f.head.name())});
        },
        [&](const view::Piecewise& v) { return refuse(v); },
        [&](const view::Predicate& v) { return refuse(v); },
        [&](const view::Forall& v) { return refuse(v); },
        [&](const view::Exists& v) { return refuse(v); },
        [&](const view::BigO& v) { return refuse(v); },
        [&](const view::RootSum& v) { return refuse(v); });
  }

  bool is_compound(ExprId id) const {
    const NodeKind k = pool_.kind(id);
    return k == NodeKind::Add || k == NodeKind::Mul || k == NodeKind::Pow;
  }

  Result symbol(ExprId id, std::string_view name) {
    // The position in the caller's list becomes the variable's index, so the order of that list
    // decides the term order.
    const auto it = std::ranges::find(vars_, id);
    if (it == vars_.end())
      return std::unexpected(poly_expr_error::UnexpectedSymbol{std::string(name)});
    const auto i = static_cast<std::size_t>(it - vars_.begin());
    // The vector stops at the variable itself, which keeps it free of trailing zeros: index 2
    // gives {0, 0, 1}, index 0 gives {1}.
    ExpVec e(i + 1, 0);
    e[i] = 1;
    return TermMap{{std::move(e), BigInt(1)}};
  }
  static Result integer(const BigInt& n) {
    // Zero must be the empty map, as a stored term never has a zero coefficient.
    if (n.is_zero()) return TermMap{};
    return TermMap{{ExpVec{}, n}};
  }
  Result add(std::span<const ExprId> terms) {
    TermMap acc;
    for (ExprId t : terms) {
      auto m = convert(t);
      if (!m) return m;
      multipoly::merge_terms(acc, std::move(*m));
    }
    return acc;
  }
  Result mul(std::span<const ExprId> factors) {
    // Starting from the constant 1 makes an empty product 1. A zero factor empties the accumulator
    // but does not end the loop, so a later factor that cannot be converted still reports its
    // error.
    TermMap acc{{ExpVec{}, BigInt(1)}};
    for (ExprId f : factors) {
      auto t = convert(f);
      if (!t) return t;
      auto p = multipoly::mul_terms(acc, *t);
      if (!p) return p;
      acc = std::move(*p);
    }
    return acc;
  }
  Result pow(ExprId base_id, ExprId exp) {
    // The exponent is checked before the base is converted, so a bad exponent costs no expansion
    // and its error wins over one from the base. 2^32 is the first exponent refused as too large.
    const BigInt* n = pool_.integer_view(exp);
    if (n == nullptr) return std::unexpected(poly_expr_error::NonConstantExponent{});
    if (n->sign() < 0) return std::unexpected(poly_expr_error::NegativeExponent{});
    if (!n->fits_u32()) return std::unexpected(poly_expr_error::ExponentTooLarge{});
    auto base = convert(base_id);
    if (!base) return base;
    return multipoly::pow_terms(*base, static_cast<std::uint32_t>(mpz_get_ui(n->raw())));
  }

  // Not owned: the caller's list must outlive the converter.
  std::span<const ExprId> vars_;
  const ExprPool& pool_;
  // Entries hold exponent vectors indexed by vars_, so they are valid for this one list only.
  std::unordered_map<ExprId, TermMap> memo_;
};

}  // namespace

std::expected<TermMap, PolyExprError> MultiPoly::from_expr(ExprId expr,
                                                           std::span<const ExprId> vars,
                                                           const ExprPool& pool) {
  // The conversion recurses once per nesting level, so the depth is checked before it starts; a
  // tree too deep is a fault, not a PolyExprError.
  if (auto depth = pool.check_depth(expr); !depth) internal_fault(depth.error().message());
  return Converter(vars, pool).convert_root(expr);
}

std::expected<MultiPoly, PolyExprError> MultiPoly::from_symbolic(ExprId expr,
                                                                 std::vector<ExprId> vars,
                                                                 const ExprPool& pool) {
  // A power at the root keeps FLINT's form: its terms are never copied into
  // the map unless they are read.
  if (pool.kind(expr) == NodeKind::Pow) {
    if (auto depth = pool.check_depth(expr); !depth) internal_fault(depth.error().message());
    const auto [base_id, exp] = *pool.as_pow(expr);
    const BigInt* n = pool.integer_view(exp);
    // An exponent that fails here is not reported at this point: control falls through to
    // from_expr, which gives the matching error.
    if (n != nullptr && n->sign() >= 0 && n->fits_u32()) {
      // The base is converted while vars is still intact; the list is moved into the result only
      // afterwards.
      auto base = from_expr(base_id, vars, pool);
      if (!base) return std::unexpected(base.error());
      return MultiPoly::pow(MultiPoly{std::move(vars), std::move(*base)},
                            static_cast<std::uint32_t>(mpz_get_ui(n->raw())));
    }
  }
  auto terms = from_expr(expr, vars, pool);
  if (!terms) return std::unexpected(terms.error());
  return MultiPoly{std::move(vars), std::move(*terms)};
}

ExprId MultiPoly::to_expr(const ExprPool& pool) const {
  // Powers of a variable and small coefficients recur across the terms (the
  // multinomial coefficients of an expanded power many times over): each
  // distinct one is interned once.
  std::vector<std::unordered_map<std::uint32_t, ExprId>> powers(vars.size());
  std::unordered_map<std::int64_t, ExprId> small;
  const auto coefficient = [&](const BigInt& c) {
    // Coefficients beyond 64 bits have no key in the small table and are interned at each
    // occurrence.
    if (!c.fits_i64()) return pool.integer_big(c);
    auto [it, fresh] = small.try_emplace(c.to_i64(), ExprId{});
    if (fresh) it->second = pool.integer_i64(c.to_i64());
    return it->second;
  };
  const auto power = [&](std::size_t j, std::uint32_t k) {
    // A first power is the variable itself, with no Pow node around it.
    if (k == 1) return vars[j];
    auto [it, fresh] = powers[j].try_emplace(k, ExprId{});
    if (fresh) it->second = pool.pow(vars[j], pool.integer_i64(k));
    return it->second;
  };
  std::vector<ExprId> sum;
  sum.reserve(term_count());
  // A product of sums has as many terms as its expansion: the budget is
  // polled as they are interned.
  std::size_t written = 0;
  std::vector<ExprId> factors;
  for (const auto& [e, c] : terms()) {
    if (++written % walk::kPollEvery == 0) budget::poll();
    factors.clear();
    // A coefficient of 1 is left out, while -1 stays as a factor. 3x0^2x1 gives the factors 3,
    // x0^2, x1; the constant term 1 gives none, which the empty case below turns into the integer
    // 1.
    if (!(c == 1L)) factors.push_back(coefficient(c));
    for (std::size_t j = 0; j < e.size() && j < vars.size(); ++j)
      if (e[j] != 0) factors.push_back(power(j, e[j]));
    if (factors.empty())
      sum.push_back(pool.integer(1));
    else if (factors.size() == 1)
      sum.push_back(factors.front());
    else
      sum.push_back(pool.mul(factors));
  }
  // The zero polynomial has no terms and becomes the integer 0; a single term is returned bare,
  // without a sum around it.
  if (sum.empty()) return pool.integer(0);
  if (sum.size() == 1) return sum.front();
  return pool.add(std::move(sum));
}

namespace multipoly {

void free_symbols_into(ExprId expr, const ExprPool& pool, std::set<ExprId>& out) {
  walk::Memo<bool> seen;
  walk::post_order(
      expr, seen, [] {},
      [&](ExprId id, std::vector<ExprId>& kids) {
        if (pool.kind(id) != NodeKind::Symbol)
          expr::append_all_children(pool, id, kids);  // bound variables too
      },
      [&](ExprId id) {
        if (pool.kind(id) == NodeKind::Symbol) out.insert(id);
        return true;
      });
}

std::vector<ExprId> sorted_free_symbols(ExprId expr, const ExprPool& pool) {
  std::set<ExprId> s;
  free_symbols_into(expr, pool, s);
  // The set yields ascending ids without duplicates, so the order follows the pool's ids and not
  // the symbol names.
  return {s.begin(), s.end()};
}

std::expected<ExprId, PolyExprError> normalize_expr(ExprId expr, std::vector<ExprId> vars,
                                                    const ExprPool& pool) {
  auto p = MultiPoly::from_symbolic(expr, std::move(vars), pool);
  if (!p) return std::unexpected(p.error());
  return p->to_expr(pool);
}

}  // namespace multipoly
}  // namespace vortanix
