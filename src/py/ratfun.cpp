// RationalFunction, and the rational normal forms of expressions: cancel,
// together, poly_normal, apart and horner.
#include "core/poly/ratfun.hpp"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/poly/cancel.hpp"
#include "core/poly/horner.hpp"
#include "core/poly/dense/partial_fractions.hpp"
#include "py/errors.hpp"
#include "py/poly.hpp"
#include "py/pool.hpp"
#include "py/registry.hpp"

namespace vortanix::py {
namespace {

// ============================================================ RationalFunction

struct RatFunData {
  // Holds the quotient over a variable list of ids. The ids alone carry no names, which is why
  // printing depends on the pool beside it.
  RationalFunction value;
  Ref pool;  // an ExprPool object, or empty: variables then print x0, x1, ...
};

TypeCell g_ratfun_type;
PyObject* ratfun_type();

// Screens operands before rf is used on them, since Python may call an operator slot with an
// unrelated object on either side.
bool is_ratfun(PyObject* o) { return g_ratfun_type.holds(o); }
RatFunData& rf(PyObject* o) { return payload<RatFunData>(o); }

// The common exit of the constructor, from_symbolic and the operators. It takes over both
// arguments, and an empty pool is a legal value.
Ref new_ratfun(RationalFunction value, Ref pool) {
  return new_boxed(ratfun_type(), RatFunData{std::move(value), std::move(pool)});
}

// Lifts a polynomial in one variable to the multivariate form that RationalFunction::normalize
// takes. The variable list has the single entry p.var, so two polynomials with the same variable
// end up over equal lists.
MultiPoly as_multipoly(const UniPoly& p) {
  return MultiPoly::from_flint_univariate(p.poly, std::vector<ExprId>{p.var});
}

// A pair in two variables would be two polynomials over different variable
// lists, which no later operation accepts: refused at the door.
Ref ratfun_new(PyTypeObject*, UniPolyArg numer, UniPolyArg denom) {
  // Variables are compared by id, before any conversion takes place.
  if (numer.get().var != denom.get().var)
    throw_error(PyExc_ValueError,
                "RationalFunction: numerator and denominator must be polynomials in the same "
                "variable");
  // normalize cancels common factors, so x**2 - 1 over x - 1 is stored as x + 1 over 1. It can
  // also fail, and value_or_raise turns that error into a Python exception. The pool is left
  // empty, so an object made this way prints x0 for its variable.
  return new_ratfun(value_or_raise(RationalFunction::normalize(as_multipoly(numer.get()),
                                                               as_multipoly(denom.get()))),
                    Ref());
}

// Reads both expressions as polynomials in vars, whose order becomes the variable order of the
// result. The ids are looked up in numer's pool, so denom and vars must belong to it as well.
// Unlike the constructor, this keeps the pool, and str then shows the symbol names.
Ref ratfun_from_symbolic(CheckedExpr numer, CheckedExpr denom, std::vector<Expr> vars) {
  std::vector<ExprId> ids;
  ids.reserve(vars.size());
  for (const Expr& v : vars) ids.push_back(v.id);
  return new_ratfun(
      value_or_raise(RationalFunction::from_expr(numer.id, denom.id, ids, numer.pool)),
      Ref::borrow(numer.pool_obj));
}

Ref ratfun_is_zero(PyObject* self) {
  // The numerator alone decides: a quotient is zero exactly when its numerator is.
  return Ref::borrow(rf(self).value.numerator.is_zero() ? Py_True : Py_False);
}
// The pool goes along with the polynomial, so the MultiPoly has the same names available as the
// quotient, or none if the quotient has none.
Ref ratfun_numer(PyObject* self) { return new_multipoly(rf(self).value.numerator, rf(self).pool); }
Ref ratfun_denom(PyObject* self) {
  return new_multipoly(rf(self).value.denominator, rf(self).pool);
}

// Prints with symbol names when a pool is present and with positional names otherwise. As a slot
// called directly by Python, it runs inside guarded, which reports a C++ exception by returning
// nullptr.
PyObject* ratfun_str(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    const RatFunData& d = rf(self);
    return new_str(d.pool ? d.value.fmt_with_names(pool_of(d.pool.get())) : d.value.fmt())
        .release();
  });
}
PyObject* ratfun_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    // Uses the positional names even when a pool is present, so the repr of a quotient in x shows
    // x0 where its str shows x.
    return new_str(fmt::format("RationalFunction({})", rf(self).value.fmt())).release();
  });
}
PyObject* ratfun_negative(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    // Builds a new object and leaves the operand as it was; the result shares the operand's pool.
    return new_ratfun(RationalFunction::neg(rf(self).value), rf(self).pool).release();
  });
}

// Passed as a template argument, so that each operator becomes a separate function with the plain
// two-operand signature a number slot requires.
enum class RatOp { add, sub, mul, div };

template <RatOp Op>
PyObject* ratfun_binary(PyObject* left, PyObject* right) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    // Returning NotImplemented rather than raising lets Python try the other operand's own method
    // first; it raises TypeError itself if that one declines too. Integers and expressions are
    // therefore not converted to quotients here.
    if (!is_ratfun(left) || !is_ratfun(right)) Py_RETURN_NOTIMPLEMENTED;
    // The lambda is called on the spot. if constexpr keeps one branch per instantiation, and
    // value_or_raise turns an error from the chosen operation, such as a division that cannot be
    // carried out, into a Python exception.
    RationalFunction r = value_or_raise([&] {
      // Copies are taken because the operations below are given their arguments by move. Moving
      // out of the boxed values would empty objects that Python still holds, and in a + a both
      // names refer to the same one.
      RationalFunction a = rf(left).value;
      RationalFunction b = rf(right).value;
      if constexpr (Op == RatOp::add) {
        return RationalFunction::add(std::move(a), std::move(b));
      } else if constexpr (Op == RatOp::sub) {
        return RationalFunction::sub(std::move(a), std::move(b));
      } else if constexpr (Op == RatOp::mul) {
        return RationalFunction::mul(std::move(a), std::move(b));
      } else {
        return RationalFunction::div(std::move(a), std::move(b));
      }
    }());
    // The left pool wins if there is one, otherwise the right. A quotient built by the constructor
    // has no pool, so adding one from from_symbolic to it gives a result that still prints with
    // names. With neither present the result has none.
    Ref pool = rf(left).pool ? rf(left).pool : rf(right).pool;
    return new_ratfun(std::move(r), std::move(pool)).release();
  });
}

PyObject* make_ratfun_type() {
  constexpr std::string_view C = "RationalFunction";
  // Must outlive this function, because the type keeps pointing at its entries.
  static PyGetSetDef getset[] = {
      {"is_zero", &getter<ratfun_is_zero>, nullptr, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  ClassSpec cls(C, "(numer, denom)",
                "A quotient of two integer polynomials over one variable list, kept cancelled.",
                sizeof(Boxed<RatFunData>));
  // No in-place operators are listed, so a += b falls back to the addition slot and binds a to a
  // new object; other references to the old value are unaffected.
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<RatFunData>))
      .slot(Py_tp_new, constructor<ratfun_new>("RationalFunction(numer, denom)"))
      .slot(Py_tp_str, reinterpret_cast<void*>(&ratfun_str))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&ratfun_repr))
      .slot(Py_tp_getset, getset)
      .slot(Py_nb_negative, reinterpret_cast<void*>(&ratfun_negative))
      .slot(Py_nb_add, reinterpret_cast<void*>(&ratfun_binary<RatOp::add>))
      .slot(Py_nb_subtract, reinterpret_cast<void*>(&ratfun_binary<RatOp::sub>))
      .slot(Py_nb_multiply, reinterpret_cast<void*>(&ratfun_binary<RatOp::mul>))
      .slot(Py_nb_true_divide, reinterpret_cast<void*>(&ratfun_binary<RatOp::div>));
  // Registered without releasing the lock, since from_symbolic raises its error directly through
  // value_or_raise and numer and denom create Python objects.
  cls.methods({
      static_method<ratfun_from_symbolic>(
          C, "from_symbolic(numer, denom, vars)",
          "numer / denom over `vars`, cancelled; ConversionError when either is not a\n"
          "polynomial with integer coefficients in `vars`, or the denominator is zero."),
      method<ratfun_numer>(C, "numer($self)", "The numerator as a MultiPoly."),
      method<ratfun_denom>(C, "denom($self)", "The denominator as a MultiPoly."),
  });
  return cls.create();
}

PyObject* ratfun_type() { return g_ratfun_type.get(make_ratfun_type); }
const Registrar kRatFunClass{"RationalFunction", &ratfun_type};

// ============================================================ normal forms

std::vector<ExprId> ids_of(const std::vector<Expr>& vars) {
  // Keeps the order and any repeats of the input, so position i of the result belongs to position
  // i of vars. An empty list gives an empty list.
  std::vector<ExprId> ids;
  ids.reserve(vars.size());
  for (const Expr& v : vars) ids.push_back(v.id);
  return ids;
}

std::vector<ExprId> generators(const Expr& expr, const std::optional<std::vector<Expr>>& vars) {
  // Tests whether a list was given, not whether it has entries: an explicit empty list is used as
  // it stands. With vars omitted, (x**2 - 1)/(x - 1) gets the list [x] from its free symbols.
  if (vars) return ids_of(*vars);
  return multipoly::sorted_free_symbols(expr.id, expr.pool);
}

// cancel, together and poly_normal run without the interpreter lock; their
// errors are raised once it is back.
std::expected<Expr, PolyExprError> py_cancel(CheckedExpr expr,
                                             std::optional<std::vector<Expr>> vars) {
  // expr is passed a second time, next to the engine's result, to serve as the pattern for
  // wrapping the returned id in the same pool. An engine error is passed through as a value.
  return expr_or_error(expr, cancel::cancel(expr.id, generators(expr, vars), expr.pool));
}

std::expected<Expr, PolyExprError> py_together(CheckedExpr expr,
                                               std::optional<std::vector<Expr>> vars) {
  // Differs from py_cancel in the engine function alone; variables and errors are treated the same
  // way.
  return expr_or_error(expr, cancel::together(expr.id, generators(expr, vars), expr.pool));
}

std::expected<Expr, PolyExprError> py_poly_normal(CheckedExpr expr, std::vector<Expr> vars) {
  // The variables are a required argument here, so there is no fallback to the free symbols.
  return expr_or_error(expr, multipoly::normalize_expr(expr.id, ids_of(vars), expr.pool));
}

// apart and horner show an engine error as a plain ValueError, without code.
template <class E>
std::expected<Expr, ValueErrorText> plain(const Expr& like, std::expected<ExprId, E>&& r) {
  // Keeps the message text and drops the rest of the error. Any error type with a message() fits,
  // which lets two different engines share this function. The text is returned, not thrown,
  // because the lock is not held at this point.
  if (!r) return std::unexpected(ValueErrorText{r.error().message()});
  return like.with_id(*r);
}

std::expected<Expr, ValueErrorText> py_apart(CheckedExpr expr, VarExpr var) {
  // Splits a quotient into partial fractions in var: 1/(x**2 + x) equals 1/x - 1/(x + 1).
  return plain(expr, partial_fractions::apart(expr.id, var.id, expr.pool));
}

std::expected<Expr, ValueErrorText> py_horner(CheckedExpr expr, VarExpr var) {
  // Nests the powers of var: x**2 + 2*x + 1 becomes 1 + x*(2 + x*1), where the innermost factor 1
  // is the leading coefficient.
  return plain(expr, horner::horner_form(expr.id, var.id, expr.pool));
}

constexpr const char* kCancelDoc =
    "Cancel common polynomial factors in a rational expression.\n\n"
    "Combines an expression built from +, -, *, / and integer powers of polynomials in\n"
    "`vars` over a common denominator and divides numerator and denominator by their\n"
    "polynomial GCD. Any sub-expression that is not a polynomial in the variables (a\n"
    "function call such as sin(x), a symbol not listed, a base with a symbolic exponent)\n"
    "is an opaque generator. Omitted `vars` mean the free symbols of `expr`.\n\n"
    "Examples: cancel((x**2 - 1)/(x - 1), [x]) gives x + 1, and so does\n"
    "cancel((x**2 - 1)/(x - 1)); cancel(1/x + 1/(x + 1), [x]) gives\n"
    "(2*x + 1)/(x**2 + x); cancel(x/x) gives 1.\n\n"
    "Limitation: generators are matched structurally (sin(x) and sin(2*x/2) are\n"
    "distinct), and a base raised to a symbolic exponent is opaque as a whole.\n\n"
    "Returns the cancelled Expr, in the pool of expr. Raises ConversionError (E-POLY-...)\n"
    "when expr cannot be read as a quotient of polynomials (a zero denominator, for one) and\n"
    "PoolError for variables of another pool.\n"
    "\n"
    ">>> vx.cancel((x**2 - 1)/(x - 1), [x])\n"
    "(x + 1)";
constexpr const char* kTogetherDoc =
    "Combine a rational expression over a single common denominator.\n\n"
    "Behaves like `cancel` (the GCD of numerator and denominator is divided out by the\n"
    "rational-function constructor); a companion name for callers who mean \"put over a\n"
    "common denominator\". Omitted `vars` mean the free symbols of `expr`.\n\n"
    "Example: together(1/x + 1/(x + 1), [x]) gives (2*x + 1)/(x**2 + x).\n\n"
    "Returns the combined Expr, in the pool of expr. Raises ConversionError and PoolError as\n"
    "`cancel` does.\n"
    "\n"
    ">>> vx.together(1/x + 1/(x + 1), [x])\n"
    "((1 + (x * 2)) * (x + x^2)^-1)";
constexpr const char* kPolyNormalDoc =
    "Normalize a polynomial expression to canonical sum-of-products form.\n\n"
    "Converts `expr` to a MultiPoly over `vars` (expanding all products, collecting like\n"
    "terms) and back to an expression, with the result in sorted monomial order. Fails\n"
    "with a ValueError (ConversionError) when `expr` is not a polynomial in the\n"
    "variables.\n\n"
    "Example: poly_normal((x+1)*(x-1), [x]) gives x**2 - 1.\n\n"
    "Returns the normalised Expr, in the pool of expr. Raises ConversionError (E-POLY-...)\n"
    "for an expression that is not a polynomial in vars and PoolError for variables of\n"
    "another pool.\n"
    "\n"
    ">>> vx.poly_normal((x + 1)*(x - 1), [x])\n"
    "(-1 + x^2)";
constexpr const char* kHornerDoc =
    "Convert a polynomial expression to Horner form.\n\n"
    "`expr` must be a univariate polynomial in `var`; the result is a new Expr in\n"
    "Horner form a\u2080 + x*(a\u2081 + x*(\u2026)).\n\n"
    "Raises ValueError with the reason when expr is not a polynomial in var (a function\n"
    "call, another free symbol) and PoolError for a var of another pool.\n"
    "\n"
    ">>> vx.horner(x**2 + 2*x + 1, x)\n"
    "(1 + (x * (2 + (x * 1))))";

// The None default arrives as an empty optional, which is what sends generators to the free
// symbols.
const Registrar kCancel{function<py_cancel, Gil::release>("cancel(expr, vars=None)", kCancelDoc)};
const Registrar kTogether{function<py_together, Gil::release>("together(expr, vars=None)", kTogetherDoc)};
// vars has no default in this signature, in line with the plain vector that py_poly_normal takes.
const Registrar kPolyNormal{function<py_poly_normal, Gil::release>("poly_normal(expr, vars)", kPolyNormalDoc)};
const Registrar kApart{function<py_apart, Gil::release>("apart(expr, var)", "")};
const Registrar kHorner{function<py_horner, Gil::release>("horner(expr, var)", kHornerDoc)};

}  // namespace
}  // namespace vortanix::py
