// Real algebra: sentence decisions, CAD steps and Routh–Hurwitz tables. The
// bindings convert and delegate.
#include <expected>
#include <utility>
#include <vector>

#include "core/logic/formula.hpp"
#include "core/real/cad.hpp"
#include "core/real/routh.hpp"
#include "py/bind/boxed.hpp"
#include "py/bind/kit.hpp"
#include "py/expr.hpp"
#include "py/registry.hpp"
#include "py/roots.hpp"

namespace vortanix::py {

// Every binding here runs its engine call without the interpreter lock (kit's
// Gil::release); these results are made Python objects once it is back.
namespace {

// Carries a finished table from the engine call to its conversion. like is the input polynomial,
// kept for its pool: the table's entries are ids that can be wrapped only together with it.
struct Routh {
  Expr like;
  routh::RouthTable table;
};

// like is the decided formula. Its pool is needed to turn the symbol ids of a witness into names.
struct CadDecision {
  Expr like;
  cad::Decision decision;
};

// A type of its own so that the converter below is selected. Intervals contain no expression ids,
// so no pool has to travel with them.
struct CadCells {
  std::vector<RootInterval> intervals;
};

}  // namespace

namespace kit {
template <>
struct To<Routh> {
  static Ref convert(Routh&& r) {
    const routh::RouthTable& t = r.table;
    // PyList_New leaves the slots null, so the loop has to fill each one before the list is handed
    // out.
    Ref column = check(PyList_New(static_cast<Py_ssize_t>(t.first_column.size())));
    // PyList_SetItem takes over the reference it is given, hence the release() in the loop. The
    // dictionary calls further down take their own references, so there the Refs keep theirs.
    for (std::size_t i = 0; i < t.first_column.size(); ++i)
      PyList_SetItem(column.get(), static_cast<Py_ssize_t>(i),
                     check(wrap_expr(r.like.pool_obj, t.first_column[i])).release());
    // The condition is a logical formula in the engine and is turned into an expression here, so
    // that Python receives an Expr such as y > 0.
    Ref condition = check(wrap_expr(r.like.pool_obj, formula_to_expr(t.condition, r.like.pool)));
    Ref degree = check(PyLong_FromUnsignedLong(t.degree));
    Ref dict = check(PyDict_New());
    if (PyDict_SetItemString(dict.get(), "degree", degree.get()) < 0 ||
        PyDict_SetItemString(dict.get(), "first_column", column.get()) < 0 ||
        PyDict_SetItemString(dict.get(), "condition", condition.get()) < 0)
      throw ErrorSet{};
    return dict;
  }
};
template <>
struct To<CadDecision> {
  static Ref convert(CadDecision&& c) {
    const cad::Decision& d = c.decision;
    Ref truth = Ref::borrow(d.truth ? Py_True : Py_False);
    // None unless the engine supplies a witness, so the tuple has two entries in either case.
    Ref witness = Ref::borrow(Py_None);
    if (d.witness) {
      witness = check(PyDict_New());
      for (const auto& [id, value] : *d.witness) {
        // Looks up the name behind the id. An id that is not a symbol has none, and the conversion
        // stops with an error instead of inventing a key.
        const auto sym = c.like.pool.symbol_view(id);
        if (!sym)
          throw_error(PyExc_TypeError, "CAD witness uses non-symbol ExprId (internal error)");
        Ref key = new_str(sym->name);
        // Values go out as text, which keeps a fraction exact where a float would round it.
        Ref text = new_str(value.to_string());
        if (PyDict_SetItem(witness.get(), key.get(), text.get()) < 0) throw ErrorSet{};
      }
    }
    return check(PyTuple_Pack(2, truth.get(), witness.get()));
  }
};
template <>
struct To<CadCells> {
  static Ref convert(CadCells&& c) {
    PyObject* type = interval_type();
    // A null type means that creating it failed with the Python error already set, so nothing is
    // added to that error here.
    if (type == nullptr) throw ErrorSet{};
    Ref list = check(PyList_New(static_cast<Py_ssize_t>(c.intervals.size())));
    // The intervals are moved out one by one into boxed RootInterval objects, which is allowed
    // because this function receives the whole result as an expiring value.
    for (std::size_t i = 0; i < c.intervals.size(); ++i)
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i),
                     new_boxed(type, std::move(c.intervals[i])).release());
    return list;
  }
};
}  // namespace kit

namespace {

std::expected<Routh, CadOpError> py_routh_hurwitz(CheckedExpr poly, VarExpr var) {
  auto t = routh::routh_hurwitz(poly.id, var.id, poly.pool);
  if (!t) return std::unexpected(std::move(t.error()));
  // poly is stored beside the table so that the converter can find the pool.
  return Routh{poly, std::move(*t)};
}

std::expected<CadDecision, CadOpError> py_decide(CheckedExpr formula) {
  auto d = cad::decide(formula.id, formula.pool);
  if (!d) return std::unexpected(std::move(d.error()));
  return CadDecision{formula, std::move(*d)};
}

std::expected<std::vector<Expr>, CadOpError> py_cad_project(std::vector<Expr> polys,
                                                            Expr elim_var) {
  // The pool is taken from elim_var, which is present even when polys is empty. Eliminating y from
  // y**2 + c, with derivative 2*y, gives the resultant 4*c; for c = x**2 - 1 that is the -4 +
  // 4*x**2 of the documented example.
  auto r = cad::project(expr_ids(polys), elim_var.id, elim_var.pool);
  if (!r) return std::unexpected(std::move(r.error()));
  return exprs_like(elim_var, *r);
}

std::expected<CadCells, CadOpError> py_cad_lift(std::vector<Expr> polys, Expr main_var) {
  // As in py_cad_project, the variable supplies the pool, so an empty list of polynomials needs no
  // special case.
  auto r = cad::lift(expr_ids(polys), main_var.id, main_var.pool);
  if (!r) return std::unexpected(std::move(r.error()));
  return CadCells{std::move(*r)};
}

const Registrar kDecide{function<py_decide, Gil::release>(
    "decide(formula)",
    "Decides a closed sentence over the reals with at most two quantifiers over\n"
    "polynomial atoms: (truth, witness), the witness a dict of bound symbol name to\n"
    "rational text for a true existential sentence, else None. Raises CadError outside\n"
    "that fragment, and where the answer would hinge on an irrational root it cannot\n"
    "reach.\n\n"
    "A formula that is not an Expr raises TypeError.\n"
    "\n"
    ">>> vx.decide(pool.forall(x, pool.ge(x**2, pool.integer(0))))\n"
    "(True, None)")};
const Registrar kCadProject{function<py_cad_project, Gil::release>(
    "cad_project(polys, elim_var)",
    "Brown-style CAD projection polynomials after eliminating ``elim_var``.\n\n"
    "Returns a list of Expr in the remaining variables. Raises CadError (E-POLY-... or\n"
    "E-CAD-...) for an input that is not polynomial, and PoolError for arguments of\n"
    "different pools.\n"
    "\n"
    ">>> vx.cad_project([x**2 + y**2 - 1], y)\n"
    "[(-4 + (x^2 * 4))]")};
// The roots of x**2 - 2 are about -1.414 and 1.414, which is why the example shows one interval
// from -2 to -1 and one from 1 to 2.
const Registrar kCadLift{function<py_cad_lift, Gil::release>(
    "cad_lift(polys, main_var)",
    "Isolating intervals (RootInterval) of the distinct real roots of univariate\n"
    "integer polynomials in ``main_var``, ascending.\n\n"
    "Returns a list of RootInterval. Raises CadError (E-POLY-...) for a polynomial with\n"
    "another free symbol or a non-polynomial input, and PoolError for arguments of\n"
    "different pools.\n"
    "\n"
    ">>> vx.cad_lift([x**2 - 2], x)\n"
    "[RootInterval(-2, -1), RootInterval(1, 2)]")};
// In the example the rows start with 1, y and (y*1 - 1*0)/y = 1. The leading coefficient is the
// positive constant 1, so the condition reduces to y > 0.
const Registrar kRouthHurwitz{function<py_routh_hurwitz, Gil::release>(
    "routh_hurwitz(poly, var)",
    "The Routh\u2013Hurwitz table of a characteristic polynomial in `var` whose\n"
    "coefficients may hold parameters: a dict with \"degree\", \"first_column\" (the\n"
    "entries, numerators over the parameters) and \"condition\", the predicate under\n"
    "which every root lies in the open left half-plane: the first column keeps the\n"
    "leading coefficient's sign (either sign when that coefficient is symbolic).\n\n"
    "Raises CadError (E-CAD-001) when poly is not a polynomial in var, and PoolError for a\n"
    "var of another pool.\n"
    "\n"
    ">>> vx.routh_hurwitz(x**2 + y*x + 1, x)\n"
    "{'degree': 2, 'first_column': [1, y, 1], 'condition': (y > 0)}")};

}  // namespace
}  // namespace vortanix::py
