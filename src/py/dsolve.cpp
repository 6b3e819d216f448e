// dsolve: conversion and delegation to core/ode/dsolve.
#include "core/ode/dsolve/dsolve.hpp"

#include <expected>
#include <utility>
#include <vector>

#include "py/bind/kit.hpp"
#include "py/expr.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

// PyList_New leaves the slots empty until the loop fills them by index, so the list must not reach
// other code earlier. If wrapping an expression throws midway, the Ref frees the partly filled
// list.
Ref expr_list(PyObject* pool_obj, std::span<const ExprId> ids) {
  Ref list = check(PyList_New(static_cast<Py_ssize_t>(ids.size())));
  // PyList_SetItem takes over the new reference, which is why the wrapped expression gets no Ref
  // of its own.
  for (std::size_t i = 0; i < ids.size(); ++i)
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), wrap_expr(pool_obj, ids[i]));
  return list;
}

// The solutions found without the interpreter lock, listed once it is back.
struct OdeSolutions {
  // A plain pointer, copied without touching the reference count, so it can be set while the
  // interpreter lock is released.
  PyObject* pool_obj;
  std::vector<OdeSolution> solutions;
};

}  // namespace

namespace kit {
template <>
struct To<OdeSolutions> {
  static Ref convert(OdeSolutions&& r) {
    Ref list = check(PyList_New(0));
    // An empty solution vector gives an empty list, not an error.
    for (const OdeSolution& s : r.solutions) {
      Ref dict = check(PyDict_New());
      Ref y_of_x(wrap_expr(r.pool_obj, s.y_of_x));
      Ref constants = expr_list(r.pool_obj, s.constants);
      Ref method = new_str(s.method);
      // Both calls take their own references, so the Refs may drop theirs at the end of each
      // round. The chain stops at the first failure, whose Python exception is already set;
      // ErrorSet only unwinds to it.
      if (PyDict_SetItemString(dict.get(), "y_of_x", y_of_x.get()) < 0 ||
          PyDict_SetItemString(dict.get(), "constants", constants.get()) < 0 ||
          PyDict_SetItemString(dict.get(), "method", method.get()) < 0 ||
          PyList_Append(list.get(), dict.get()) < 0)
        throw ErrorSet{};
    }
    return list;
  }
};
}  // namespace kit

namespace {

std::expected<OdeSolutions, ValueErrorText> py_dsolve(CheckedExpr equation, VarExpr x, VarExpr y,
                                                      std::vector<Expr> derivs) {
  // The order of derivs carries meaning: for y'' + y with [d1, d2], d1 is read as y' and d2 as
  // y''.
  DsolveInput in{expr_ids(derivs), x.id, y.id, equation.id};
  auto r = dsolve::dsolve(in, equation.pool);
  // No Python exception can be set without the lock, so the message travels back as a value.
  if (!r) return std::unexpected(ValueErrorText{r.error().message()});
  return OdeSolutions{equation.pool_obj, std::move(*r)};
}
const Registrar kDsolve{function<py_dsolve, Gil::release>(
    "dsolve(equation, x, y, derivs)",
    "`experimental.dsolve(equation, x, y, [y', y'', …])` — solve a scalar ODE.\n"
    "\n"
    "`equation` is read as `equation = 0` in terms of `x`, `y` and the derivative\n"
    "symbols `derivs` (derivs[0] is y', derivs[1] is y'', …; their number is the order).\n"
    "Returns a list of solution dictionaries with the keys `y_of_x` (the Expr for\n"
    "y(x)), `constants` (a list of Expr) and `method`. Every solution is checked\n"
    "against the equation before it is returned. Raises ValueError \"dsolve: …\" when\n"
    "no implemented method applies or a candidate fails its check.\n"
    "\n"
    "Also `PoolError` for a symbol of another pool and `DepthLimitError` for an equation\n"
    "nested too deep.\n"
    "\n"
    ">>> d1, d2 = pool.symbol(\"y1\"), pool.symbol(\"y2\")\n"
    ">>> [s[\"method\"] for s in vx.dsolve(d2 + y, x, y, [d1, d2])]\n"
    "['constant_coefficient']")};

}  // namespace
}  // namespace vortanix::py
