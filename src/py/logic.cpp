// Logic formulas: the connective and quantifier constructors and the
// satisfiability test. The constructors only intern nodes; what a formula
// means is the business of whoever reads it.
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/logic/satisfiable.hpp"
#include "py/bind/kit.hpp"
#include "py/registry.hpp"

namespace vortanix::py {
namespace {

// The connectives and quantifiers build a node of their operands: a pool
// mismatch is the constructors' refusal.
Expr py_and(OperandExpr a, OperandExpr b) { return a.with_id(a.pool.pred_and({a.id, b.id})); }
// The result stays in the pool of the first operand, because with_id is called on a, and both ids
// are handed to that one pool.
Expr py_or(OperandExpr a, OperandExpr b) { return a.with_id(a.pool.pred_or({a.id, b.id})); }
Expr py_not(OperandExpr a) { return a.with_id(a.pool.pred_not(a.id)); }
// The bound variable comes first and supplies the pool in which the quantifier node is built; the
// id of the body is read in that same pool.
Expr py_forall(OperandExpr var, OperandExpr body) { return var.with_id(var.pool.forall(var.id, body.id)); }
Expr py_exists(OperandExpr var, OperandExpr body) { return var.with_id(var.pool.exists(var.id, body.id)); }

}  // namespace

// The answer found without the interpreter lock, made a Python value once it
// is back: False, None (unsupported), True or the witness dict.
namespace kit {
// The specialisation has to be declared before kSatisfiable below instantiates the binding for a
// SatAnswer result.
template <>
struct To<logic::SatAnswer> {
  static Ref convert(logic::SatAnswer&& a);
};
}  // namespace kit

Ref kit::To<logic::SatAnswer>::convert(logic::SatAnswer&& a) {
  switch (a.kind) {
    // False, None and True are existing interpreter singletons, so they go through Ref::borrow;
    // the dict below is a fresh object and goes through check instead.
    case logic::SatKind::Unsat:
      return Ref::borrow(Py_False);
    case logic::SatKind::Unsupported:
      return Ref::borrow(Py_None);
    // A witness leaves the switch rather than returning, since it still has two outcomes: True or
    // a dict.
    case logic::SatKind::Witness:
      break;
  }
  // This test must come before the dict is built: an empty dict is falsy in Python, so a
  // satisfiable formula with no constrained variable would read like False in an if.
  if (a.witness.empty()) return Ref::borrow(Py_True);
  Ref dict = check(PyDict_New());
  for (const auto& [name, value] : a.witness) {
    // PyDict_SetItemString takes its own reference, so v may drop its one at the end of each pass.
    Ref v = new_str(value);
    if (PyDict_SetItemString(dict.get(), name.c_str(), v.get()) < 0) throw ErrorSet{};
  }
  return dict;
}

namespace {

// The body runs without the interpreter lock, so it must not touch Python objects; it returns a
// plain C++ answer and leaves the Python value to To<SatAnswer>.
logic::SatAnswer py_satisfiable(CheckedExpr formula) {
  return logic::satisfiable(formula.pool, formula.id);
}

// Nothing reads this constant or its siblings later; constructing them at namespace scope is their
// whole use.
const Registrar kAnd{function<py_and>(
    "And(a, b)",
    "The conjunction of two predicates.\n"
    "\n"
    "Returns an `Expr`; raises `ValueError` when the operands come from different pools.\n"
    "\n"
    ">>> vx.And(pool.gt(x, pool.integer(0)), pool.lt(x, pool.integer(1)))\n"
    "((x > 0) ∧ (x < 1))")};
const Registrar kOr{function<py_or>(
    "Or(a, b)",
    "The disjunction of two predicates.\n"
    "\n"
    "Returns an `Expr`; raises `ValueError` when the operands come from different pools.\n"
    "\n"
    ">>> vx.Or(pool.gt(x, pool.integer(0)), pool.lt(x, pool.integer(-1)))\n"
    "((x > 0) ∨ (x < -1))")};
const Registrar kNot{function<py_not>(
    "Not(a)",
    "The negation of a predicate.\n"
    "\n"
    "Returns an `Expr`; raises `TypeError` for an argument that is not an expression.\n"
    "\n"
    ">>> vx.Not(pool.gt(x, pool.integer(0)))\n"
    "¬((x > 0))")};
const Registrar kForall{function<py_forall>(
    "Forall(var, body)",
    "The universal sentence: for all var, body.\n"
    "\n"
    "Returns an `Expr`; raises `ValueError` when the operands come from different pools.\n"
    "\n"
    ">>> vx.Forall(x, pool.ge(x**2, pool.integer(0)))\n"
    "∀ x . (x^2 ≥ 0)")};
const Registrar kExists{function<py_exists>(
    "Exists(var, body)",
    "The existential sentence: some var has body.\n"
    "\n"
    "Returns an `Expr`; raises `ValueError` when the operands come from different pools.\n"
    "\n"
    ">>> vx.Exists(x, pool.pred_eq(x**2, pool.integer(4)))\n"
    "∃ x . (x^2 = 4)")};
// In the first example x > 1 and x < 3 give a Witness with the one entry x, 2, which becomes {'x':
// '2'}; in the second the kind is Unsat, which becomes False.
const Registrar kSatisfiable{function<py_satisfiable, Gil::release>(
    "satisfiable(formula)",
    "Whether a Boolean combination of one-variable bounds (a symbol against a rational\n"
    "literal) can hold: False when it cannot, True when it holds with no variable\n"
    "constrained, a dict of symbol name to rational text for a witness, and None outside\n"
    "that fragment. Domains count: an Integer symbol gets an integer witness.\n"
    "\n"
    "Raises `DepthLimitError` for a formula nested too deep.\n"
    "\n"
    ">>> vx.satisfiable(vx.And(pool.gt(x, pool.integer(1)), pool.lt(x, pool.integer(3))))\n"
    "{'x': '2'}\n"
    ">>> vx.satisfiable(vx.And(pool.gt(x, pool.integer(3)), pool.lt(x, pool.integer(1))))\n"
    "False")};

}  // namespace
}  // namespace vortanix::py
