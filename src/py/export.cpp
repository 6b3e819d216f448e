// Proof and formula export: Lean 4 certificates of simplifications and
// SMT-LIB 2 scripts of formulas.
#include <Python.h>

#include <string>
#include <string_view>

#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/walk_poll.hpp"
#include "core/lean/certificate.hpp"
#include "core/simplify/simplify.hpp"
#include "core/smt/document.hpp"
#include "py/bind/kit.hpp"
#include "py/derived.hpp"
#include "py/expr.hpp"
#include "py/pool.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

// The argument of to_lean: a DerivedResult's record, or an Expr; either is
// depth-checked as it is read.
struct LeanArg {
  // Points into the argument object and owns nothing, so it is valid as long as the call holds
  // that object.
  const DerivedRecord* record;  // null for an Expr
  const ExprPool& pool;
  ExprId id;
};

}  // namespace

template <>
struct kit::From<LeanArg> {
  // Reads Python objects and may raise, so it has to finish before py_to_lean starts without the
  // interpreter lock. A DerivedResult is tried first; what is neither kind gets the TypeError that
  // names both, before read_expr sees it.
  static LeanArg read(PyObject* arg, std::string_view param, CallPools& pools) {
    if (is_derived_result(arg)) {
      const DerivedRecord& r = derived_record(arg);
      // The pool comes from the result object itself; `pools` plays no part on this branch.
      const ExprPool& pool = pool_of(derived_pool_object(arg));
      require_depth(pool, r.derivation.value);
      // The id is filled in for completeness; py_to_lean reads it when record is null.
      return LeanArg{&r, pool, r.derivation.value};
    }
    if (!is_expr(arg)) throw_error(PyExc_TypeError, "to_lean() expects an Expr or DerivedResult");
    Expr e = kit::read_expr(arg, param, pools);
    require_depth(e.pool, e.id);
    return LeanArg{nullptr, e.pool, e.id};
  }
};

namespace {

// Run without the interpreter lock: a DerivedResult's record never changes
// once made, and the call holds the argument for its whole length.
std::string py_to_lean(LeanArg arg) {
  // Needs a name: a temporary would be destroyed at the end of this statement, before the work
  // below starts. Standing ahead of the branch, it covers both paths.
  walk::PollScope polled(&budget::poll_clock);
  // A DerivedResult already carries its derivation, so nothing is simplified a second time.
  if (arg.record != nullptr) return derived_lean_text(*arg.record, arg.pool);
  const Derivation d = simplify::simplify(arg.id, arg.pool);
  // Without rewrite steps there is nothing to certify, and the answer is the empty string, not a
  // file without examples.
  if (d.steps.empty()) return {};
  std::string text = lean::steps_to_lean_plain(d, arg.pool);
  // In Lean, `sorry` and `admit` close a goal without proving it, so a text containing either is
  // withheld whole.
  if (lean::contains_sorry_or_admit(text)) return {};
  return text;
}

// A failure travels back as a value, which keeps the raising of Python exceptions out of code that
// runs without the interpreter lock.
std::expected<std::string, SmtExportError> py_to_smtlib(CheckedExpr formula, std::string_view logic,
                                                        Flag check_sat, Flag get_model) {
  smtlib::SmtLibOptions options;
  // "auto" leaves options.logic at its default; another name, such as "QF_LRA", is copied as
  // given.
  if (logic != "auto") options.logic = std::string(logic);
  options.check_sat = check_sat.value;
  options.get_model = get_model.value;
  walk::PollScope polled(&budget::poll_clock);
  return smtlib::to_smtlib(formula.pool, formula.id, options);
}

// The default logic='auto' in the signature has to agree with the literal compared in
// py_to_smtlib; changed alone, it would be passed on as the name of a logic.
const Registrar kRegistrations[] = {
    Registrar{function<py_to_lean, Gil::release>(
        "to_lean(arg)",
        "A Lean 4 source file certifying the default simplification of an Expr, one `example`\n"
        "per rewrite step; the empty string when no sound certificate can be written.\n"
        "\n"
        "Accepts an `Expr` or a `DerivedResult`; returns a `str`. Raises `TypeError` for any "
        "other\n"
        "argument and `DepthLimitError` for an expression nested too deep.\n"
        "\n"
        ">>> print(vx.to_lean(x + 0))\n"
        "import Mathlib.Tactic\n"
        "...\n"
        "-- Step 1: add_zero\n"
        "example : ((x : ℝ) + (0 : ℝ)) = (x : ℝ) :=\n"
        "  by simp [add_zero]")},
    Registrar{function<py_to_smtlib, Gil::release>(
        "to_smtlib(formula, logic='auto', *, check_sat=True, get_model=True)",
        "The formula as a runnable SMT-LIB 2 script: declarations, domain assertions, the\n"
        "assertion and the commands. logic=\"auto\" picks the weakest logic that fits.\n"
        "\n"
        "Returns a `str`. Raises `VortanixError` (E-SMT-002 when `formula` is not a predicate or\n"
        "quantified formula, and the other E-SMT codes for what SMT-LIB cannot express).\n"
        "\n"
        ">>> print(vx.to_smtlib(pool.gt(x, pool.integer(1))))\n"
        "; vortanix SMT-LIB 2 export\n"
        "(set-logic QF_LRA)\n"
        "(set-option :produce-models true)\n"
        "(declare-fun x () Real)\n"
        "(assert (> x 1))\n"
        "(check-sat)\n"
        "(get-model)")},
};

}  // namespace

}  // namespace vortanix::py
