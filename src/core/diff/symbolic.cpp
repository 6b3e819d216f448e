// Symbolic differentiation with its rule trace, in one post-order walk: a
// node is expanded (the children it needs listed) on the first visit, or
// derived at once, and derived on the second, once every child it needs is
// in the memo, so the steps come out children first, in the order the rules
// name them.
#include <algorithm>
#include <unordered_map>

#include "core/diff/diff.hpp"
#include "core/diff/product_bound.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"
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
  // Either the derivative (the node is done) or the children to derive first.
  using Visit = std::expected<std::optional<ExprId>, DiffOpError>;
  Visit first_visit(ExprId id);
  std::expected<ExprId, DiffOpError> second_visit(ExprId id);
  std::optional<std::uint64_t> polynomial_degree(ExprId id);
  std::optional<ExprId> polynomial_derivative(ExprId id);
  void need(ExprId child) { pending_->push_back(child); }
  ExprId d(ExprId child) const { return memo_.at(child); }
  // The walk puts the derivative into the memo.
  ExprId done(ExprId id, ExprId derivative, const char* rule) {
    steps_.push_back(RewriteStep{{}, rule, id, derivative});
    return derivative;
  }
  std::expected<ExprId, DiffOpError> function(ExprId id, const view::Func& f);
  std::expected<ExprId, DiffOpError> product(ExprId id, std::span<const ExprId> factors);

  ExprId var_;
  const ExprPool& pool_;
  walk::Memo<ExprId> memo_;
  // A bound on the degree in var of each integer polynomial node, or none
  // for a node that is not one.
  std::unordered_map<ExprId, std::optional<std::uint64_t>> polynomial_;
  std::vector<RewriteStep> steps_;
  std::vector<ExprId>* pending_ = nullptr;  // the children the current first visit needs
  // Derived by the first visit: the walk takes it at once, as the node has
  // no children to wait for.
  std::optional<ExprId> at_once_;
};

std::expected<ExprId, DiffOpError> Walk::run(ExprId root) {
  return walk::post_order(
      root, memo_,
      []() -> std::expected<void, DiffOpError> {
        if (auto ok = budget::checkpoint(); !ok)
          return std::unexpected(DiffOpError(diff_op_error::Budget{ok.error()}));
        return {};
      },
      [this](ExprId id, std::vector<ExprId>& kids) -> std::expected<void, DiffOpError> {
        pending_ = &kids;
        auto v = first_visit(id);
        if (!v) return std::unexpected(std::move(v.error()));
        at_once_ = *v;
        return {};
      },
      [this](ExprId id) -> std::expected<ExprId, DiffOpError> {
        if (at_once_) return *std::exchange(at_once_, std::nullopt);
        return second_visit(id);
      });
}

// Integer-coefficient polynomial in var, decided structurally (the converter
// then builds it), with a bound on its degree: a cheap memoised gate, so a
// large non-polynomial input is not converted again at every level. The
// bound follows the DAG, not the tree, so a node shared by many parents is
// read once.
std::optional<std::uint64_t> Walk::polynomial_degree(ExprId id) {
  if (const auto it = polynomial_.find(id); it != polynomial_.end()) return it->second;
  static constexpr std::uint64_t kSaturated = std::uint64_t{1} << 62;
  const auto sat = [](std::uint64_t v) { return std::min(v, kSaturated); };
  const auto fold = [&](std::span<const ExprId> ops, bool product) -> std::optional<std::uint64_t> {
    std::uint64_t deg = 0;
    for (ExprId op : ops) {
      const auto d = polynomial_degree(op);
      if (!d) return std::nullopt;
      deg = product ? sat(deg + *d) : std::max(deg, *d);
    }
    return deg;
  };
  using D = std::optional<std::uint64_t>;
  const D deg = visit(
      pool_, id, [&](const view::Symbol&) -> D { return id == var_ ? 1 : 0; },
      [](const view::Integer&) -> D { return 0; },
      [](const view::Rational& q) -> D {
        if (q.value.is_integer()) return 0;
        return std::nullopt;
      },
      [&](const view::Add& a) { return fold(a.terms, false); },
      [&](const view::Mul& m) { return fold(m.factors, true); },
      [&](const view::Pow& pw) -> D {
        const BigInt* e = pool_.integer_view(pw.exp);
        if (e == nullptr || !e->fits_u32()) return std::nullopt;
        const auto b = polynomial_degree(pw.base);
        if (!b) return std::nullopt;
        const auto n = static_cast<std::uint64_t>(e->to_i64());
        return *b == 0 ? 0 : sat(n > kSaturated / *b ? kSaturated : *b * n);
      },
      [](const auto&) -> D { return std::nullopt; });
  polynomial_.emplace(id, deg);
  return deg;
}

// Expanding is what the polynomial route costs, and a polynomial written
// with shared subterms (e <- e*e + x) can have a degree exponential in its
// node count: past this degree the rules run on the DAG instead.
constexpr std::uint64_t kMaxExpandedDegree = 4096;

std::optional<ExprId> Walk::polynomial_derivative(ExprId id) {
  // The gate and the converter recurse; deeper nodes take the rules.
  if (pool_.depth(id) > kMaxDepth) return std::nullopt;
  const auto deg = polynomial_degree(id);
  if (!deg || *deg > kMaxExpandedDegree) return std::nullopt;
  auto p = UniPoly::from_symbolic(id, var_, pool_);
  if (!p) return std::nullopt;
  return UniPoly(p->poly.derivative(), var_).to_expr(pool_);
}

Walk::Visit Walk::first_visit(ExprId id) {
  // Symbols and numbers first, before the polynomial gate.
  const std::optional<ExprId> leaf = visit(
      pool_, id,
      [&](const view::Symbol&) -> std::optional<ExprId> {
        if (id == var_) return done(id, pool_.integer(1), "diff_identity");
        return done(id, pool_.integer(0), "diff_const");
      },
      [&](const view::Integer&) -> std::optional<ExprId> {
        return done(id, pool_.integer(0), "diff_const");
      },
      [&](const view::Rational&) -> std::optional<ExprId> {
        return done(id, pool_.integer(0), "diff_const");
      },
      [&](const view::Float&) -> std::optional<ExprId> {
        return done(id, pool_.integer(0), "diff_const");
      },
      [](const auto&) -> std::optional<ExprId> { return std::nullopt; });
  if (leaf) return leaf;
  if (const auto p = polynomial_derivative(id)) return done(id, *p, "diff_univariate_poly");
  const auto constant = [&](const auto&) -> Visit {
    return done(id, pool_.integer(0), "diff_const");
  };
  const auto need_all = [&](std::span<const ExprId> ops) -> Visit {
    for (ExprId c : ops) need(c);
    return std::nullopt;
  };
  return visit(
      pool_, id, [&](const view::Predicate& pr) { return constant(pr); },
      [&](const view::Forall& q) { return constant(q); },
      [&](const view::Exists& q) { return constant(q); },
      [&](const view::BigO& o) { return constant(o); },
      [&](const view::Add& a) { return need_all(a.terms); },
      [&](const view::Mul& m) { return need_all(m.factors); },
      [&](const view::Pow& pw) -> Visit {
        const auto n = pool_.as_rational(pw.exp);
        if (!n) return std::unexpected(DiffOpError(NonIntegerExponent{}));
        if (n->is_zero()) return done(id, pool_.integer(0), "power_rule_n0");
        need(pw.base);
        return std::nullopt;
      },
      [&](const view::Func& f) { return need_all(f.args); },
      [&](const view::Piecewise& pw) -> Visit {
        for (const auto& [cond, value] : pw.branches) need(value);
        need(pw.default_value);
        return std::nullopt;
      },
      [&](const view::RootSum& rs) -> Visit {
        // The bound variable is a dummy: the sum does not depend on it.
        if (rs.var == var_) return done(id, pool_.integer(0), "diff_const");
        if (pool_.occurs(rs.poly, var_))
          return std::unexpected(DiffOpError(RootSumDependsOnVariable{}));
        need(rs.body);
        return std::nullopt;
      },
      [](const auto&) -> Visit { internal_fault("diff: unexpected node kind"); });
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
  using Result = std::expected<ExprId, DiffOpError>;
  return visit(
      p, id,
      [&](const view::Add& a) -> Result {
        std::vector<ExprId> terms;
        for (ExprId t : a.terms) terms.push_back(d(t));
        return done(id, p.add(std::move(terms)), "sum_rule");
      },
      [&](const view::Mul& m) { return product(id, m.factors); },
      [&](const view::Pow& pw) -> Result {
        const BigRat n = *p.as_rational(pw.exp);
        if (n == BigRat(BigInt(1))) return done(id, d(pw.base), "power_rule_n1");
        const ExprId big_n = p.number(n);
        const ExprId m = p.number(n - BigRat(BigInt(1)));
        return done(id, p.mul({big_n, p.pow(pw.base, m), d(pw.base)}), "power_rule");
      },
      [&](const view::Func& f) { return function(id, f); },
      [&](const view::Piecewise& pw) -> Result {
        std::vector<node::Branch> branches;
        for (const auto& [cond, value] : pw.branches) branches.emplace_back(cond, d(value));
        return done(id, p.piecewise(std::move(branches), d(pw.default_value)), "diff_piecewise");
      },
      [&](const view::RootSum& rs) -> Result {
        return done(id, p.root_sum(rs.poly, rs.var, d(rs.body)), "diff_root_sum");
      },
      [](const auto&) -> Result { internal_fault("diff: unexpected node kind"); });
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
