// Forward mode: a (value, tangent) pair per distinct node, on an explicit
// stack like the symbolic walk.
#include <unordered_map>
#include <utility>

#include "core/diff/diff.hpp"
#include "core/diff/product_bound.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::diff {
namespace {

using namespace diff_op_error;
using Dual = std::pair<ExprId, ExprId>;  // (primal, tangent)

class DualWalk {
 public:
  DualWalk(ExprId var, const ExprPool& pool) : var_(var), pool_(pool) {}

  std::expected<Dual, DiffOpError> run(ExprId root) {
    struct Frame {
      ExprId id;
      bool expanded;
    };
    std::vector<Frame> stack{{root, false}};
    while (!stack.empty()) {
      const Frame top = stack.back();
      if (memo_.contains(top.id)) {
        stack.pop_back();
        continue;
      }
      if (top.expanded) {
        stack.pop_back();
        auto r = combine(top.id);
        if (!r) return std::unexpected(r.error());
        memo_.emplace(top.id, *r);
        continue;
      }
      pending_.clear();
      auto leaf = expand(top.id);
      if (!leaf) return std::unexpected(leaf.error());
      if (*leaf) {
        memo_.emplace(top.id, **leaf);
        stack.pop_back();
        continue;
      }
      stack.back().expanded = true;
      for (auto it = pending_.rbegin(); it != pending_.rend(); ++it)
        if (!memo_.contains(*it)) stack.push_back({*it, false});
    }
    return memo_.at(root);
  }

 private:
  const Dual& of(ExprId id) const { return memo_.at(id); }

  // A pair at once, or the children to visit first.
  std::expected<std::optional<Dual>, DiffOpError> expand(ExprId id) {
    const ExprPool& p = pool_;
    switch (p.kind(id)) {
      case NodeKind::Symbol:
        return Dual{id, p.integer(id == var_ ? 1 : 0)};
      case NodeKind::Add:
      case NodeKind::Mul: {
        const IdList ops = p.operands(id);
        if (auto ok = check_quadratic_size(ops.size()); !ok) return std::unexpected(ok.error());
        for (ExprId o : ops) pending_.push_back(o);
        return std::nullopt;
      }
      case NodeKind::Pow: {
        const auto [base, exp] = *p.as_pow(id);
        if (!p.as_rational(exp)) return std::unexpected(DiffOpError(ForwardNonIntegerExponent{}));
        pending_.push_back(base);
        return std::nullopt;
      }
      case NodeKind::Func: {
        const auto f = *p.func_view(id);
        if (f.args.size() != 1)
          return std::unexpected(DiffOpError(ForwardUnknownFunction{std::string(f.head.name())}));
        pending_.push_back(f.args[0]);
        return std::nullopt;
      }
      case NodeKind::Piecewise: {
        const auto pw = *p.piecewise_view(id);
        for (const auto& [cond, value] : pw.branches) pending_.push_back(value);
        pending_.push_back(pw.default_value);
        return std::nullopt;
      }
      case NodeKind::RootSum: {
        const auto rs = *p.root_sum_view(id);
        if (rs.var == var_) return Dual{id, p.integer(0)};
        if (p.occurs(rs.poly, var_))
          return std::unexpected(DiffOpError(RootSumDependsOnVariable{}));
        pending_.push_back(rs.body);
        return std::nullopt;
      }
      default:  // numbers, relations, quantifiers, order terms
        return Dual{id, p.integer(0)};
    }
  }

  std::expected<Dual, DiffOpError> combine(ExprId id) {
    const ExprPool& p = pool_;
    switch (p.kind(id)) {
      case NodeKind::Add: {
        ExprId P = p.integer(0), T = p.integer(0);
        for (ExprId t : p.operands(id)) {
          const auto& [pv, tv] = of(t);
          P = p.add({P, pv});
          T = p.add({T, tv});
        }
        return Dual{P, T};
      }
      case NodeKind::Mul: {
        ExprId P = p.integer(1), T = p.integer(0);
        for (ExprId f : p.operands(id)) {
          const auto& [pv, tv] = of(f);
          T = p.add({p.mul({P, tv}), p.mul({pv, T})});
          P = p.mul({P, pv});
        }
        return Dual{P, T};
      }
      case NodeKind::Pow:
        return power(id);
      case NodeKind::Func:
        return function(*p.func_view(id));
      case NodeKind::Piecewise: {
        const auto pw = *p.piecewise_view(id);
        std::vector<node::Branch> primal, tangent;
        for (const auto& [cond, value] : pw.branches) {
          primal.emplace_back(cond, of(value).first);
          tangent.emplace_back(cond, of(value).second);
        }
        const auto& [dp, dt] = of(pw.default_value);
        return Dual{p.piecewise(std::move(primal), dp), p.piecewise(std::move(tangent), dt)};
      }
      case NodeKind::RootSum: {
        const auto rs = *p.root_sum_view(id);
        const auto& [bp, bt] = of(rs.body);
        return Dual{p.root_sum(rs.poly, rs.var, bp), p.root_sum(rs.poly, rs.var, bt)};
      }
      default:
        internal_fault("diff_forward: unexpected node kind");
    }
  }

  Dual power(ExprId id) const {
    const ExprPool& p = pool_;
    const auto [base, exp] = *p.as_pow(id);
    const auto& [pv, tv] = of(base);
    const BigRat n = *p.as_rational(exp);
    if (p.kind(exp) == NodeKind::Integer) {
      if (n == BigRat(BigInt(1))) return {pv, tv};
      if (n.is_zero()) return {p.integer(1), p.integer(0)};
    }
    const ExprId q = rational_node(n, p), r = rational_node(n - BigRat(BigInt(1)), p);
    return {p.pow(pv, q), p.mul({q, p.pow(pv, r), tv})};
  }

  std::expected<Dual, DiffOpError> function(const view::Func& f) const {
    const ExprPool& p = pool_;
    const auto& [u, t] = of(f.args[0]);
    const std::string_view name = f.head.name();
    const ExprId fu = p.func(f.head, {u});
    if (name == "sqrt")
      return Dual{fu, p.mul({t, p.pow(p.mul({p.integer(2), fu}), p.integer(-1))})};
    if (name == "atan")
      return Dual{fu,
                  p.mul({t, p.pow(p.add({p.integer(1), p.pow(u, p.integer(2))}), p.integer(-1))})};
    if (name == "sin") return Dual{fu, p.mul({p.func(fn::cos(), {u}), t})};
    if (name == "cos") return Dual{fu, p.mul({p.integer(-1), p.func(fn::sin(), {u}), t})};
    if (name == "exp") return Dual{fu, p.mul({fu, t})};
    if (name == "log") return Dual{fu, p.mul({t, p.pow(u, p.integer(-1))})};
    return std::unexpected(DiffOpError(ForwardUnknownFunction{std::string(name)}));
  }

  ExprId var_;
  const ExprPool& pool_;
  std::unordered_map<ExprId, Dual> memo_;
  std::vector<ExprId> pending_;
};

}  // namespace

std::expected<Derivation, DiffOpError> diff_forward(ExprId expr, ExprId var, const ExprPool& pool) {
  install_argument_derivative();
  DualWalk walk(var, pool);
  auto dual = walk.run(expr);
  if (!dual) return std::unexpected(std::move(dual.error()));
  Derivation simplified = simplify::simplify(dual->second, pool);
  Derivation out{simplified.value, {RewriteStep{{}, "diff_forward", expr, simplified.value}}};
  out.steps.insert(out.steps.end(), std::make_move_iterator(simplified.steps.begin()),
                   std::make_move_iterator(simplified.steps.end()));
  return out;
}

}  // namespace vortanix::diff
