// Symbolic differentiation with its rule trace. The walk keeps an explicit
// stack: a node is expanded (its children pushed) on the first visit and
// derived on the second, once every child it needs is in the memo, so the
// steps come out children first, in the order the rules name them.
#include <unordered_map>

#include "core/diff/diff.hpp"
#include "core/diff/product_bound.hpp"
#include "core/poly/uni_poly.hpp"
#include "core/primitive/arg_derivative.hpp"
#include "core/primitive/registry.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::diff {
namespace {

using namespace diff_op_error;

class Walk {
 public:
  Walk(ExprId var, const ExprPool& pool) : var_(var), pool_(pool) {}

  std::expected<ExprId, DiffOpError> run(ExprId root);
  std::vector<RewriteStep>& steps() { return steps_; }

 private:
  struct Frame {
    ExprId id;
    bool expanded;
  };

  // Either the derivative (the node is done) or the children to derive first.
  using Visit = std::expected<std::optional<ExprId>, DiffOpError>;
  Visit first_visit(ExprId id);
  std::expected<ExprId, DiffOpError> second_visit(ExprId id);
  bool is_integer_polynomial(ExprId id);
  std::optional<ExprId> polynomial_derivative(ExprId id);
  void need(ExprId child) { pending_.push_back(child); }
  ExprId d(ExprId child) const { return memo_.at(child); }
  ExprId done(ExprId id, ExprId derivative, const char* rule) {
    steps_.push_back(RewriteStep{{}, rule, id, derivative});
    memo_.emplace(id, derivative);
    return derivative;
  }
  std::expected<ExprId, DiffOpError> function(ExprId id, const view::Func& f);
  std::expected<ExprId, DiffOpError> product(ExprId id, std::span<const ExprId> factors);

  ExprId var_;
  const ExprPool& pool_;
  std::unordered_map<ExprId, ExprId> memo_;
  std::unordered_map<ExprId, bool> polynomial_;
  std::vector<RewriteStep> steps_;
  std::vector<ExprId> pending_;  // children pushed by the current first visit
};

std::expected<ExprId, DiffOpError> Walk::run(ExprId root) {
  std::vector<Frame> stack{{root, false}};
  while (!stack.empty()) {
    const Frame top = stack.back();
    if (memo_.contains(top.id)) {
      stack.pop_back();
      continue;
    }
    if (top.expanded) {
      stack.pop_back();
      if (auto r = second_visit(top.id); !r) return std::unexpected(r.error());
      continue;
    }
    pending_.clear();
    auto v = first_visit(top.id);
    if (!v) return std::unexpected(v.error());
    if (*v) {  // derived at once
      stack.pop_back();
      continue;
    }
    stack.back().expanded = true;
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it)
      if (!memo_.contains(*it)) stack.push_back({*it, false});
  }
  return memo_.at(root);
}

// Integer-coefficient polynomial in var, decided structurally (the converter
// then builds it): a cheap memoised gate, so a large non-polynomial input is
// not converted again at every level.
bool Walk::is_integer_polynomial(ExprId id) {
  if (const auto it = polynomial_.find(id); it != polynomial_.end()) return it->second;
  const auto all_polynomial = [&](std::span<const ExprId> ops) {
    for (ExprId op : ops)
      if (!is_integer_polynomial(op)) return false;
    return true;
  };
  bool ok = false;
  switch (pool_.kind(id)) {
    case NodeKind::Symbol:
      ok = id == var_;
      break;
    case NodeKind::Integer:
      ok = true;
      break;
    case NodeKind::Rational:
      ok = pool_.rational_view(id)->is_integer();
      break;
    case NodeKind::Add:
      ok = all_polynomial(*pool_.as_add(id));
      break;
    case NodeKind::Mul:
      ok = all_polynomial(*pool_.as_mul(id));
      break;
    case NodeKind::Pow: {
      const auto [base, exp] = *pool_.as_pow(id);
      const BigInt* e = pool_.integer_view(exp);
      ok = e != nullptr && e->fits_u32() && is_integer_polynomial(base);
      break;
    }
    default:
      break;
  }
  polynomial_.emplace(id, ok);
  return ok;
}

std::optional<ExprId> Walk::polynomial_derivative(ExprId id) {
  // The gate and the converter recurse; deeper nodes take the rules.
  if (pool_.depth(id) > kMaxDepth || !is_integer_polynomial(id)) return std::nullopt;
  auto p = UniPoly::from_symbolic(id, var_, pool_);
  if (!p) return std::nullopt;
  return UniPoly(p->poly.derivative(), var_).to_expr(pool_);
}

Walk::Visit Walk::first_visit(ExprId id) {
  const NodeKind kind = pool_.kind(id);
  switch (kind) {
    case NodeKind::Symbol:
      if (id == var_) return done(id, pool_.integer(1), "diff_identity");
      return done(id, pool_.integer(0), "diff_const");
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Float:
      return done(id, pool_.integer(0), "diff_const");
    default:
      break;
  }
  if (const auto p = polynomial_derivative(id)) return done(id, *p, "diff_univariate_poly");
  switch (kind) {
    case NodeKind::Predicate:
    case NodeKind::Forall:
    case NodeKind::Exists:
    case NodeKind::BigO:
      return done(id, pool_.integer(0), "diff_const");
    case NodeKind::Add:
      for (ExprId t : pool_.operands(id)) need(t);
      return std::nullopt;
    case NodeKind::Mul:
      for (ExprId f : pool_.operands(id)) need(f);
      return std::nullopt;
    case NodeKind::Pow: {
      const auto [base, exp] = *pool_.as_pow(id);
      const auto n = pool_.as_rational(exp);
      if (!n) return std::unexpected(DiffOpError(NonIntegerExponent{}));
      if (n->is_zero()) return done(id, pool_.integer(0), "power_rule_n0");
      need(base);
      return std::nullopt;
    }
    case NodeKind::Func:
      for (ExprId a : pool_.operands(id)) need(a);
      return std::nullopt;
    case NodeKind::Piecewise: {
      const auto pw = *pool_.piecewise_view(id);
      for (const auto& [cond, value] : pw.branches) need(value);
      need(pw.default_value);
      return std::nullopt;
    }
    case NodeKind::RootSum: {
      const auto rs = *pool_.root_sum_view(id);
      // The bound variable is a dummy: the sum does not depend on it.
      if (rs.var == var_) return done(id, pool_.integer(0), "diff_const");
      if (pool_.occurs(rs.poly, var_))
        return std::unexpected(DiffOpError(RootSumDependsOnVariable{}));
      need(rs.body);
      return std::nullopt;
    }
    default:
      internal_fault("diff: unexpected node kind");
  }
}

std::expected<ExprId, DiffOpError> Walk::product(ExprId id, std::span<const ExprId> factors) {
  if (auto ok = check_quadratic_size(factors.size()); !ok) return std::unexpected(ok.error());
  std::vector<ExprId> terms;
  terms.reserve(factors.size());
  for (std::size_t i = 0; i < factors.size(); ++i) {
    const ExprId di = d(factors[i]);
    if (factors.size() == 1) {
      terms.push_back(di);
      continue;
    }
    if (factors.size() == 2) {
      terms.push_back(pool_.mul({di, factors[1 - i]}));
      continue;
    }
    std::vector<ExprId> others;
    others.reserve(factors.size() - 1);
    for (std::size_t j = 0; j < factors.size(); ++j)
      if (j != i) others.push_back(factors[j]);
    terms.push_back(pool_.mul({di, pool_.mul(std::move(others))}));
  }
  const ExprId r = terms.empty()       ? pool_.integer(0)
                   : terms.size() == 1 ? terms[0]
                                       : pool_.add(std::move(terms));
  return done(id, r, "product_rule");
}

std::expected<ExprId, DiffOpError> Walk::function(ExprId id, const view::Func& f) {
  const ExprPool& p = pool_;
  if (f.args.size() == 1) {
    const ExprId u = f.args[0], du = d(u);
    const std::string_view name = f.head.name();
    if (f.head == fn::sqrt())
      return done(id,
                  p.mul({p.pow(p.mul({p.integer(2), p.func(fn::sqrt(), {u})}), p.integer(-1)), du}),
                  "diff_sqrt");
    if (f.head == fn::sin()) return done(id, p.mul({p.func(fn::cos(), {u}), du}), "diff_sin");
    if (f.head == fn::cos())
      return done(id, p.mul({p.integer(-1), p.func(fn::sin(), {u}), du}), "diff_cos");
    if (f.head == fn::exp()) return done(id, p.mul({p.func(fn::exp(), {u}), du}), "diff_exp");
    if (f.head == fn::log()) return done(id, p.mul({p.pow(u, p.integer(-1)), du}), "diff_log");
    (void)name;
  }
  // The argument derivatives are at hand: the primitive's chain rule takes
  // them instead of differentiating its arguments again.
  std::vector<ExprId> ds;
  ds.reserve(f.args.size());
  for (ExprId a : f.args) ds.push_back(d(a));
  const PrimitiveFunction* impl = plain_default_registry().get(f.head.name());
  std::optional<ExprId> r;
  if (impl != nullptr) {
    r = impl->chain_rule(f.args, ds, p);
    if (!r) r = impl->diff_forward(f.args, var_, p);
  }
  if (!r) return std::unexpected(DiffOpError(UnknownFunction{std::string(f.head.name())}));
  return done(id, *r, "diff_primitive_registry");
}

std::expected<ExprId, DiffOpError> Walk::second_visit(ExprId id) {
  const ExprPool& p = pool_;
  switch (pool_.kind(id)) {
    case NodeKind::Add: {
      std::vector<ExprId> terms;
      for (ExprId t : p.operands(id)) terms.push_back(d(t));
      return done(id, p.add(std::move(terms)), "sum_rule");
    }
    case NodeKind::Mul:
      return product(id, *p.as_mul(id));
    case NodeKind::Pow: {
      const auto [base, exp] = *p.as_pow(id);
      const BigRat n = *p.as_rational(exp);
      if (n == BigRat(BigInt(1))) return done(id, d(base), "power_rule_n1");
      const ExprId big_n = p.number(n);
      const ExprId m = p.number(n - BigRat(BigInt(1)));
      return done(id, p.mul({big_n, p.pow(base, m), d(base)}), "power_rule");
    }
    case NodeKind::Func:
      return function(id, *p.func_view(id));
    case NodeKind::Piecewise: {
      const auto pw = *p.piecewise_view(id);
      std::vector<node::Branch> branches;
      for (const auto& [cond, value] : pw.branches) branches.emplace_back(cond, d(value));
      return done(id, p.piecewise(std::move(branches), d(pw.default_value)), "diff_piecewise");
    }
    case NodeKind::RootSum: {
      const auto rs = *p.root_sum_view(id);
      return done(id, p.root_sum(rs.poly, rs.var, d(rs.body)), "diff_root_sum");
    }
    default:
      internal_fault("diff: unexpected node kind");
  }
}

}  // namespace

std::expected<Derivation, DiffOpError> diff_unsimplified(ExprId expr, ExprId var,
                                                         const ExprPool& pool) {
  install_argument_derivative();
  Walk walk(var, pool);
  auto value = walk.run(expr);
  if (!value) return std::unexpected(std::move(value.error()));
  return Derivation{*value, std::move(walk.steps())};
}

std::expected<Derivation, DiffOpError> diff(ExprId expr, ExprId var, const ExprPool& pool) {
  auto raw = diff_unsimplified(expr, var, pool);
  if (!raw) return raw;
  Derivation simplified = simplify::simplify(raw->value, pool);
  raw->value = simplified.value;
  raw->steps.insert(raw->steps.end(), std::make_move_iterator(simplified.steps.begin()),
                    std::make_move_iterator(simplified.steps.end()));
  return raw;
}

namespace {

std::optional<ExprId> argument_derivative(ExprId expr, ExprId var, const ExprPool& pool) {
  auto r = diff(expr, var, pool);
  if (!r) return std::nullopt;
  return r->value;
}

}  // namespace

void install_argument_derivative() { primitive::set_argument_derivative(&argument_derivative); }

}  // namespace vortanix::diff
