// Real algebra: Routh–Hurwitz tables. The bindings convert and delegate.
#include <utility>

#include "core/logic/formula.hpp"
#include "core/real/routh.hpp"
#include "py/bind/kit.hpp"
#include "py/expr.hpp"
#include "py/registry.hpp"

namespace vortanix::py {
namespace {

Ref py_routh_hurwitz(Expr poly, Expr var) {
  auto t = routh::routh_hurwitz(poly.id, var.id, poly.pool);
  if (!t) raise_and_throw(t.error());
  Ref column = check(PyList_New(static_cast<Py_ssize_t>(t->first_column.size())));
  for (std::size_t i = 0; i < t->first_column.size(); ++i)
    PyList_SetItem(column.get(), static_cast<Py_ssize_t>(i),
                   check(wrap_expr(poly.pool_obj, t->first_column[i])).release());
  Ref condition = check(wrap_expr(poly.pool_obj, formula_to_expr(t->condition, poly.pool)));
  Ref degree = check(PyLong_FromUnsignedLong(t->degree));
  Ref dict = check(PyDict_New());
  if (PyDict_SetItemString(dict.get(), "degree", degree.get()) < 0 ||
      PyDict_SetItemString(dict.get(), "first_column", column.get()) < 0 ||
      PyDict_SetItemString(dict.get(), "condition", condition.get()) < 0)
    throw ErrorSet{};
  return dict;
}

const Registrar kRouthHurwitz{function<py_routh_hurwitz>(
    "routh_hurwitz(poly, var)",
    "The Routh\u2013Hurwitz table of a characteristic polynomial in `var` whose\n"
    "coefficients may hold parameters: a dict with \"degree\", \"first_column\" (the\n"
    "entries, numerators over the parameters) and \"condition\", the predicate under\n"
    "which every root lies in the open left half-plane: the first column keeps the\n"
    "leading coefficient's sign (either sign when that coefficient is symbolic).")};

}  // namespace
}  // namespace vortanix::py
