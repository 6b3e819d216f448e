// Expressions to MultiPoly and back, and the free-symbol walk.
#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/poly/mpoly.hpp"
#include "support/overload.hpp"

namespace vortanix {
namespace {

using Result = std::expected<TermMap, PolyExprError>;

class Converter {
 public:
  Converter(std::span<const ExprId> vars, const ExprPool& pool) : vars_(vars), pool_(pool) {}

  // The root's result is not kept, so a large expansion is never copied.
  Result convert_root(ExprId id) { return dispatch(id); }

 private:
  // A shared subexpression is converted once; only compound nodes are kept.
  Result convert(ExprId id) {
    if (auto it = memo_.find(id); it != memo_.end()) return it->second;
    Result r = dispatch(id);
    if (r && !r->empty() && is_compound(id)) memo_.emplace(id, *r);
    return r;
  }

  Result dispatch(ExprId id) {
    if (const auto sym = pool_.symbol_view(id)) return symbol(id, sym->name);
    return std::visit([&](const auto& n) { return this->node(n); }, pool_.get(id));
  }

  bool is_compound(ExprId id) const {
    const NodeKind k = pool_.kind(id);
    return k == NodeKind::Add || k == NodeKind::Mul || k == NodeKind::Pow;
  }

  Result symbol(ExprId id, std::string_view name) {
    const auto it = std::ranges::find(vars_, id);
    if (it == vars_.end())
      return std::unexpected(poly_expr_error::UnexpectedSymbol{std::string(name)});
    const auto i = static_cast<std::size_t>(it - vars_.begin());
    ExpVec e(i + 1, 0);
    e[i] = 1;
    return TermMap{{std::move(e), BigInt(1)}};
  }
  Result node(const node::Symbol&) { internal_fault("MultiPoly: symbol reached the node visitor"); }
  Result node(const node::Integer& n) {
    if (n.value.is_zero()) return TermMap{};
    return TermMap{{ExpVec{}, n.value}};
  }
  Result node(const node::Rational& r) {
    if (!r.value.is_integer()) return std::unexpected(poly_expr_error::NonIntegerCoefficient{});
    return node(node::Integer{r.value.num()});
  }
  Result node(const node::Float&) {
    return std::unexpected(poly_expr_error::NonIntegerCoefficient{});
  }
  Result node(const node::Add& a) {
    TermMap acc;
    for (ExprId t : a.terms) {
      auto m = convert(t);
      if (!m) return m;
      multipoly::merge_terms(acc, std::move(*m));
    }
    return acc;
  }
  Result node(const node::Mul& m) {
    TermMap acc{{ExpVec{}, BigInt(1)}};
    for (ExprId f : m.factors) {
      auto t = convert(f);
      if (!t) return t;
      auto p = multipoly::mul_terms(acc, *t);
      if (!p) return p;
      acc = std::move(*p);
    }
    return acc;
  }
  Result node(const node::Pow& p) {
    const BigInt* n = pool_.integer_view(p.exp);
    if (n == nullptr) return std::unexpected(poly_expr_error::NonConstantExponent{});
    if (n->sign() < 0) return std::unexpected(poly_expr_error::NegativeExponent{});
    if (!n->fits_u32()) return std::unexpected(poly_expr_error::ExponentTooLarge{});
    auto base = convert(p.base);
    if (!base) return base;
    return multipoly::pow_terms(*base, static_cast<std::uint32_t>(mpz_get_ui(n->raw())));
  }
  Result node(const node::Func& f) {
    return std::unexpected(poly_expr_error::UnsupportedFunction{std::string(f.head.name())});
  }
  template <class Other>
  Result node(const Other&) {
    return std::unexpected(poly_expr_error::UnsupportedFunction{"piecewise_or_predicate"});
  }

  std::span<const ExprId> vars_;
  const ExprPool& pool_;
  std::unordered_map<ExprId, TermMap> memo_;
};

// The children the free-symbol walk follows, bound variables included.
void push_children(const ExprPool& pool, ExprId id, std::vector<ExprId>& stack) {
  const auto push = [&](std::span<const ExprId> ids) {
    stack.insert(stack.end(), ids.begin(), ids.end());
  };
  std::visit(support::Overload{
                 [&](const node::Add& n) { push(n.terms); },
                 [&](const node::Mul& n) { push(n.factors); },
                 [&](const node::Pow& n) {
                   push({{n.base, n.exp}});
                 },
                 [&](const node::Func& n) { push(n.args); },
                 [&](const node::Predicate& n) { push(n.args); },
                 [&](const node::Piecewise& n) {
                   for (const auto& [c, v] : n.branches) push({{c, v}});
                   stack.push_back(n.default_value);
                 },
                 [&](const node::Forall& n) {
                   push({{n.var, n.body}});
                 },
                 [&](const node::Exists& n) {
                   push({{n.var, n.body}});
                 },
                 [&](const node::BigO& n) { stack.push_back(n.arg); },
                 [&](const node::RootSum& n) {
                   push({{n.poly, n.var, n.body}});
                 },
                 [](const auto&) {},
             },
             pool.get(id));
}

}  // namespace

std::expected<TermMap, PolyExprError> MultiPoly::from_expr(ExprId expr,
                                                           std::span<const ExprId> vars,
                                                           const ExprPool& pool) {
  if (auto depth = pool.check_depth(expr); !depth) internal_fault(depth.error().message());
  return Converter(vars, pool).convert_root(expr);
}

std::expected<MultiPoly, PolyExprError> MultiPoly::from_symbolic(ExprId expr,
                                                                 std::vector<ExprId> vars,
                                                                 const ExprPool& pool) {
  auto terms = from_expr(expr, vars, pool);
  if (!terms) return std::unexpected(terms.error());
  return MultiPoly{std::move(vars), std::move(*terms)};
}

ExprId MultiPoly::to_expr(const ExprPool& pool) const {
  std::vector<ExprId> sum;
  sum.reserve(terms.size());
  for (const auto& [e, c] : terms) {
    std::vector<ExprId> factors;
    if (!(c == 1L)) factors.push_back(pool.integer_big(c));
    for (std::size_t j = 0; j < e.size() && j < vars.size(); ++j) {
      if (e[j] == 0) continue;
      factors.push_back(e[j] == 1 ? vars[j] : pool.pow(vars[j], pool.integer_big(BigInt(e[j]))));
    }
    if (factors.empty())
      sum.push_back(pool.integer(1));
    else if (factors.size() == 1)
      sum.push_back(factors.front());
    else
      sum.push_back(pool.mul(std::move(factors)));
  }
  if (sum.empty()) return pool.integer(0);
  if (sum.size() == 1) return sum.front();
  return pool.add(std::move(sum));
}

namespace multipoly {

void free_symbols_into(ExprId expr, const ExprPool& pool, std::set<ExprId>& out) {
  std::unordered_set<ExprId> seen;
  std::vector<ExprId> stack{expr};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!seen.insert(id).second) continue;
    if (pool.kind(id) == NodeKind::Symbol)
      out.insert(id);
    else
      push_children(pool, id, stack);
  }
}

std::vector<ExprId> sorted_free_symbols(ExprId expr, const ExprPool& pool) {
  std::set<ExprId> s;
  free_symbols_into(expr, pool, s);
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
