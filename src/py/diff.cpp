// The differentiation functions: each checks the depth of its input, makes
// one engine call with the interpreter lock held, and wraps the result. Every
// Expr argument must come from the first one's pool (PoolError otherwise):
// an id of another pool would name an unrelated node, or none.
#include "core/diff/diff.hpp"

#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"
#include "py/bind/kit.hpp"
#include "py/derived.hpp"
#include "py/errors.hpp"
#include "py/matrix.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

template <class E>
[[noreturn]] void raise_and_throw(const E& e) {
  raise_error(e);
  throw ErrorSet{};
}

void depth_check(const ExprPool& pool, ExprId id) {
  if (auto ok = pool.check_depth(id); !ok) raise_and_throw(ok.error());
}

Ref derived_with_variable(const Expr& var, std::expected<Derivation, DiffOpError>&& d) {
  if (!d) raise_and_throw(d.error());
  return new_derived_result(var.pool_obj, derived_from_core(std::move(*d), var.id));
}

Ref py_diff(Expr expr, Expr var) {
  depth_check(expr.pool, expr.id);
  return derived_with_variable(var, diff::diff(expr.id, var.id, expr.pool));
}

Ref py_diff_forward(Expr expr, Expr var) {
  depth_check(expr.pool, expr.id);
  return derived_with_variable(var, diff::diff_forward(expr.id, var.id, expr.pool));
}

std::vector<ExprId> ids_of(const std::vector<Expr>& items) {
  std::vector<ExprId> ids;
  ids.reserve(items.size());
  for (const Expr& e : items) ids.push_back(e.id);
  return ids;
}

std::vector<Expr> py_grad(Expr expr, std::vector<Expr> vars) {
  depth_check(expr.pool, expr.id);
  const std::vector<ExprId> var_ids = ids_of(vars);
  auto partials = diff::grad(expr.id, var_ids, expr.pool);
  if (!partials) raise_and_throw(partials.error());
  std::vector<Expr> out;
  out.reserve(partials->size());
  for (ExprId id : *partials) out.push_back(expr.with_id(id));
  return out;
}

Ref py_jacobian(std::vector<Expr> f_vec, std::vector<Expr> x_vec) {
  if (f_vec.empty() || x_vec.empty())
    throw_error(PyExc_ValueError, "f_vec and x_vec must be non-empty");
  const ExprPool& pool = f_vec.front().pool;
  const std::vector<ExprId> fs = ids_of(f_vec);
  if (auto ok = pool.check_depth_all(fs); !ok) raise_and_throw(ok.error());
  auto m = diff::jacobian(fs, ids_of(x_vec), pool);
  if (!m) {
    // A budget stop stays a budget error; a differentiation failure is the
    // bare message.
    if (m.error().is<diff_op_error::Budget>()) raise_and_throw(m.error());
    throw_error(PyExc_ValueError, m.error().message());
  }
  return new_matrix(f_vec.front().pool_obj, m->rows, m->cols, std::move(m->entries));
}

constexpr const char* kGradDoc =
    "`vortanix.grad(expr, vars)` \u2014 compute all partial derivatives at once.\n\n"
    "Returns a list of `Expr` objects `[\u2202expr/\u2202vars[0], \u2202expr/\u2202vars[1], "
    "\u2026]`.\nReverse-mode (adjoint) accumulation costs O(DAG size) whatever the number of "
    "variables,\nagainst O(#vars \u00d7 DAG size) for repeated `diff`.";
constexpr const char* kJacobianDoc =
    "`vortanix.jacobian(f_vec, x_vec)` \u2014 compute the Jacobian matrix.";

const Registrar kDiff{function<py_diff>("diff(expr, var)", "")};
const Registrar kDiffForward{function<py_diff_forward>("diff_forward(expr, var)", "")};
const Registrar kGrad{function<py_grad>("grad(expr, vars)", kGradDoc)};
const Registrar kJacobian{function<py_jacobian>("jacobian(f_vec, x_vec)", kJacobianDoc)};

}  // namespace

}  // namespace vortanix::py
