// Reverse mode: one topological order of the expression's nodes, then one
// backward sweep that passes each node's adjoint on to its children.
#include <unordered_map>
#include <unordered_set>

#include "core/diff/diff.hpp"
#include "core/diff/product_bound.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"
#include "core/primitive/registry.hpp"

namespace vortanix::diff {
namespace {

using namespace diff_op_error;

// What the sweep passes adjoints through: the operands of sums, products,
// powers and functions, and the values of a piecewise expression (not its
// conditions).
void push_children(ExprId id, const ExprPool& pool, std::vector<ExprId>& out) {
  // Piecewise nodes are handled apart so that their conditions stay out of the order, since no
  // adjoint flows into a condition.
  if (const auto pw = pool.piecewise_view(id)) {
    for (const auto& [cond, value] : pw->branches) out.push_back(value);
    out.push_back(pw->default_value);
    return;
  }
  for (ExprId c : pool.operands(id)) out.push_back(c);
}

// Every node reachable from `root`, each after all of its children.
std::vector<ExprId> topological_order(ExprId root, const ExprPool& pool) {
  std::vector<ExprId> order;
  // The memo serves only as a visited mark, so its value is a dummy. A subexpression shared by
  // several parents is listed once, which lets its contributions gather before it is processed.
  walk::Memo<char> listed;
  walk::post_order(
      root, listed, [] {},
      [&pool](ExprId id, std::vector<ExprId>& kids) { push_children(id, pool, kids); },
      [&order](ExprId id) {
        order.push_back(id);
        return char{};
      });
  return order;
}

// Holds the adjoints gathered so far, the derivative of the root by each node reached. propagate
// must be called on a node only after all its parents have been handled, because it passes on the
// adjoint it is given and later additions would be lost.
class Sweep {
 public:
  Sweep(std::span<const ExprId> vars, const ExprPool& pool) : vars_(vars), pool_(pool) {}

  std::expected<void, DiffOpError> propagate(ExprId id, ExprId a);
  // An empty result means nothing has contributed to the node, which grad treats as derivative 0.
  std::optional<ExprId> adjoint(ExprId id) const {
    const auto it = adjoints_.find(id);
    if (it == adjoints_.end()) return std::nullopt;
    return it->second;
  }
  // A node used in several places receives one contribution per use, and these add up. For sin(x)
  // + x, x collects cos(x) from one term and 1 from the other.
  void accumulate(ExprId node, ExprId contribution) {
    auto [it, fresh] = adjoints_.try_emplace(node, contribution);
    if (!fresh) it->second = pool_.add({it->second, contribution});
  }

 private:
  std::expected<void, DiffOpError> function(ExprId a, const view::Func& f);
  std::expected<void, DiffOpError> root_sum(ExprId a, const view::RootSum& rs);

  std::span<const ExprId> vars_;
  const ExprPool& pool_;
  std::unordered_map<ExprId, ExprId> adjoints_;
};

// Passes a·f'(u) to the argument. The common one-argument functions are handled directly;
// everything else, including functions of several arguments, goes to the registry.
std::expected<void, DiffOpError> Sweep::function(ExprId a, const view::Func& f) {
  const ExprPool& p = pool_;
  if (f.args.size() == 1) {
    const ExprId u = f.args[0];
    const std::string_view name = f.head.name();
    const auto minus_one = p.integer(-1);
    // Stays empty when no name below matches, and that is what sends the call on to the registry.
    std::optional<ExprId> c;
    if (name == "sin") c = p.mul({a, p.func(fn::cos(), {u})});
    if (name == "cos") c = p.mul({a, p.mul({minus_one, p.func(fn::sin(), {u})})});
    if (name == "exp") c = p.mul({a, p.func(fn::exp(), {u})});
    if (name == "log") c = p.mul({a, p.pow(u, minus_one)});
    if (name == "tan") c = p.mul({a, p.pow(p.func(fn::cos(), {u}), p.integer(-2))});
    if (name == "sqrt")
      c = p.mul({a, p.pow(p.mul({p.integer(2), p.func(fn::sqrt(), {u})}), minus_one)});
    if (name == "atan")
      c = p.mul({a, p.pow(p.add({p.integer(1), p.pow(u, p.integer(2))}), minus_one)});
    if (c) {
      accumulate(u, *c);
      return {};
    }
  }
  const auto entries = plain_default_registry().diff_reverse(f.head.name(), f.args, a, p);
  if (!entries) return std::unexpected(DiffOpError(UnknownFunction{std::string(f.head.name())}));
  // Entry i belongs to argument i. The double bound guards against a rule returning more or fewer
  // entries than there are arguments.
  for (std::size_t i = 0; i < entries->size() && i < f.args.size(); ++i)
    accumulate(f.args[i], (*entries)[i]);
  return {};
}

// A root sum's body takes a different value at each root, so its adjoint
// cannot be passed into the body: each variable receives a·Σ ∂body/∂x directly.
std::expected<void, DiffOpError> Sweep::root_sum(ExprId a, const view::RootSum& rs) {
  // All variables are checked before any contribution is made. A variable equal to the bound one
  // is skipped, since inside the sum that name means the root and not the outer variable.
  for (ExprId x : vars_) {
    if (x == rs.var) continue;
    if (pool_.occurs(rs.poly, x)) return std::unexpected(DiffOpError(RootSumDependsOnVariable{}));
  }
  std::unordered_set<ExprId> seen;
  for (ExprId x : vars_) {
    // vars may list a variable twice; without this check its adjoint would receive the same
    // contribution twice and come out doubled.
    if (x == rs.var || !seen.insert(x).second) continue;
    // The body is differentiated forward, with one separate pass for each distinct variable, so a
    // root sum costs more as vars grows.
    auto body = diff_unsimplified(rs.body, x, pool_);
    if (!body) return std::unexpected(std::move(body.error()));
    accumulate(x, pool_.mul({a, pool_.root_sum(rs.poly, rs.var, body->value)}));
  }
  return {};
}

// Takes the finished adjoint a of a node and adds a·∂node/∂child to each child it depends on.
// Leaves and the kinds not handled pass nothing on.
std::expected<void, DiffOpError> Sweep::propagate(ExprId id, ExprId a) {
  const ExprPool& p = pool_;
  using Result = std::expected<void, DiffOpError>;
  return visit(
      p, id,
      [&](const view::Add& s) -> Result {
        // A repeated term is visited once per occurrence, so x + x gives x the contribution a
        // twice.
        for (ExprId t : s.terms) accumulate(t, a);
        return {};
      },
      [&](const view::Mul& m) -> Result {
        const auto factors = m.factors;
        if (auto ok = check_quadratic_size(factors.size()); !ok) return ok;
        // Each factor receives a times the product of the others. In x·x·y, x gets a·(x·y) at both
        // of its positions, which sums to 2·a·x·y. Building n products of n − 1 factors is the
        // quadratic growth checked above.
        for (std::size_t i = 0; i < factors.size(); ++i) {
          std::vector<ExprId> others;
          for (std::size_t j = 0; j < factors.size(); ++j)
            if (j != i) others.push_back(factors[j]);
          // One remaining factor is used as it is, and none gives 1, so no product node of fewer
          // than two factors is built here.
          const ExprId w = others.empty()       ? p.integer(1)
                           : others.size() == 1 ? others[0]
                                                : p.mul(std::move(others));
          accumulate(factors[i], p.mul({a, w}));
        }
        return {};
      },
      [&](const view::Pow& pw) -> Result {
        const auto n = p.as_rational(pw.exp);
        if (!n) return std::unexpected(DiffOpError(NonIntegerExponent{}));
        // For x^3 the base receives a·3·x². The exponent gets no adjoint, being a rational
        // constant.
        accumulate(pw.base, p.mul({a, pw.exp, p.pow(pw.base, p.number(*n - BigRat(BigInt(1))))}));
        return {};
      },
      [&](const view::Func& f) { return function(a, f); },
      [&](const view::Piecewise& pw) -> Result {
        // Each value counts where its condition is the first that holds.
        const ExprId zero = p.integer(0);
        // Builds a piecewise that equals a where branch `which` is chosen and 0 elsewhere. Keeping
        // all conditions in order preserves the first-match rule: with two branches, gated(1) is 0
        // under the first condition, a under the second and 0 otherwise. An index equal to the
        // branch count selects the default value.
        auto gated = [&](std::size_t which) {
          std::vector<node::Branch> b;
          for (std::size_t j = 0; j < pw.branches.size(); ++j)
            b.emplace_back(pw.branches[j].first, j == which ? a : zero);
          return p.piecewise(std::move(b), which == pw.branches.size() ? a : zero);
        };
        for (std::size_t i = 0; i < pw.branches.size(); ++i)
          accumulate(pw.branches[i].second, gated(i));
        accumulate(pw.default_value, gated(pw.branches.size()));
        return {};
      },
      [&](const view::RootSum& rs) { return root_sum(a, rs); },
      [](const auto&) -> Result { return {}; });  // symbols, numbers, relations, quantifiers, O
}

}  // namespace

// Orders the nodes, seeds the root and sweeps backwards once, so the partial derivatives by all
// variables come from the same pass. Results are returned in the order of vars, and a repeated
// variable simply gets the same entry again.
std::expected<std::vector<ExprId>, DiffOpError> grad(ExprId expr, std::span<const ExprId> vars,
                                                     const ExprPool& pool) {
  install_argument_derivative();
  if (vars.empty()) return std::vector<ExprId>{};
  const std::vector<ExprId> order = topological_order(expr, pool);
  Sweep sweep(vars, pool);
  // The derivative of the root by itself is 1; every other adjoint grows from this seed.
  sweep.accumulate(expr, pool.integer(1));
  // Reversing the children-first order puts each node after all its parents, so its adjoint is
  // complete when it is passed on. A root sum may still add to a symbol whose turn has gone by,
  // which does no harm because symbols pass nothing on.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const auto a = sweep.adjoint(*it);
    if (!a) continue;
    if (auto ok = sweep.propagate(*it, *a); !ok) return std::unexpected(std::move(ok.error()));
  }
  std::vector<ExprId> out;
  out.reserve(vars.size());
  // A variable that received no contribution does not affect the expression, so its partial
  // derivative is 0.
  for (ExprId x : vars) out.push_back(sweep.adjoint(x).value_or(pool.integer(0)));
  return out;
}

// Runs a separate diff per entry instead of reusing grad's sweep, so the work grows with rows
// times columns and the entries come back simplified. With no functions or no variables the matrix
// has no entries but keeps both dimensions.
std::expected<ExprMatrix, DiffOpError> jacobian(std::span<const ExprId> functions,
                                                std::span<const ExprId> variables,
                                                const ExprPool& pool) {
  ExprMatrix m{functions.size(), variables.size(), {}};
  m.entries.reserve(functions.size() * variables.size());
  for (ExprId f : functions)
    for (ExprId x : variables) {
      auto d = diff(f, x, pool);
      if (!d) return std::unexpected(std::move(d.error()));
      m.entries.push_back(d->value);
    }
  return m;
}

}  // namespace vortanix::diff
