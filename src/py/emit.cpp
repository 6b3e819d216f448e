// emit_c, emit_c_expr, emit_c_vec and to_stablehlo: how variables and names
// are accepted and checked; the text is core/jit's (and core/poly's Horner
// form). Every name goes into the text unchanged, so each must be a C
// identifier that is no C keyword.
#include "core/jit/emit.hpp"

#include <Python.h>
#include <fmt/format.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/jit/kernel.hpp"
#include "core/poly/horner.hpp"
#include "py/bind/kit.hpp"
#include "py/errors.hpp"
#include "py/expr.hpp"
#include "py/registry.hpp"

namespace vortanix::py {
namespace {

// Declared early for require_identifier. It only builds the text, so py_to_stablehlo can use it
// without the lock, where nothing may be raised.
std::string identifier_refusal(std::string_view param, std::string_view name);

void require_identifier(std::string_view param, std::string_view name) {
  if (!jit::is_c_identifier(name)) throw_error(PyExc_ValueError, identifier_refusal(param, name));
}

// Pools are compared by object identity, not content. Expression ids are looked up in a pool, so
// an id from another one could name an unrelated expression.
void require_same_pool(const Expr& expr, PyObject* item) {
  if (expr_pool_object(item) != expr.pool_obj) {
    raise_pool_mismatch();
    throw ErrorSet{};
  }
}

// The items of a non-str sequence, or nothing for any other object.
std::optional<std::vector<Ref>> items_of(PyObject* o) {
  // A str passes PySequence_Check too and would fall apart into characters, hence the explicit
  // exclusion. Sets, dicts and generators are no sequences here and give nothing.
  if (PyUnicode_Check(o) || !PySequence_Check(o)) return std::nullopt;
  const Py_ssize_t n = PySequence_Size(o);
  // A failing __len__ has set its own exception, which is passed on and not replaced by the
  // caller's TypeError.
  if (n < 0) throw ErrorSet{};
  std::vector<Ref> out;
  for (Py_ssize_t i = 0; i < n; ++i) {
    // Each item is a new reference, owned by its Ref. Fetching can run Python code; if the
    // sequence shrinks meanwhile, the resulting IndexError ends the loop through the null test.
    out.emplace_back(PySequence_GetItem(o, i));
    if (!out.back()) throw ErrorSet{};
  }
  return out;
}

// True for an empty list, so a caller that needs at least one item must check the size itself.
bool all_exprs(const std::vector<Ref>& items) {
  for (const Ref& r : items)
    if (!is_expr(r.get())) return false;
  return true;
}

// One Expr, or a sequence of them; `what` is the TypeError otherwise.
std::vector<Ref> read_vars(PyObject* vars, std::string_view what) {
  if (is_expr(vars)) return {Ref::borrow(vars)};
  auto items = items_of(vars);
  // Testing items first matters, since dereferencing an empty optional is undefined.
  if (!items || !all_exprs(*items)) throw_error(PyExc_TypeError, what);
  return std::move(*items);
}

// Keeps the order of vars and any repeats: positions must line up with the names later, and
// repeats are left for the input check to refuse.
std::vector<ExprId> ids_of(const Expr& expr, const std::vector<Ref>& vars) {
  std::vector<ExprId> ids;
  for (const Ref& v : vars) {
    require_same_pool(expr, v.get());
    ids.push_back(expr_id(v.get()));
  }
  return ids;
}

// The C emitters' inputs may be compound (named by var_names), but each is
// listed once; to_stablehlo's are symbols, each listed once. A free symbol
// missing from the inputs is each emitter's own failure (an error, or the
// empty text). The check walks the whole expression, so it runs without the
// interpreter lock.
std::optional<jit::InputFault> input_fault(const Expr& expr, std::span<const ExprId> roots,
                                           std::span<const ExprId> ids, bool allow_non_symbols) {
  // The C emitters pass true for allow_non_symbols and accept inputs such as x + 1; to_stablehlo
  // passes false.
  auto f = jit::check_inputs(roots, ids, expr.pool, allow_non_symbols);
  if (f && f->kind == jit::InputFault::Kind::Missing) return std::nullopt;
  return f;
}

// A refused input list, raised once the lock is back (a coded ValueError).
struct InputRefusal {
  jit::InputFault fault;
};

// Sets the Python exception but throws nothing itself, so a caller inside C++ code must follow it
// with ErrorSet, as require_fitting_inputs does.
PyObject* raise_error(const InputRefusal& e) {
  return raise_coded(PyExc_ValueError, e.fault.code(), e.fault.message(), e.fault.remediation());
}

void require_fitting_inputs(const Expr& expr, std::span<const ExprId> roots,
                            std::span<const ExprId> ids, bool allow_non_symbols) {
  // The lambda returns the fault as a value, so the exception is raised only after the lock has
  // been taken again. Capturing by reference works because the call finishes before this function
  // goes on.
  if (auto f = run_without_gil([&] { return input_fault(expr, roots, ids, allow_non_symbols); })) {
    raise_error(InputRefusal{std::move(*f)});
    throw ErrorSet{};
  }
}

std::string identifier_refusal(std::string_view param, std::string_view name) {
  return fmt::format("{} must be a C identifier that is not a C keyword (got '{}')", param, name);
}

std::string text_of(PyObject* s) {
  Py_ssize_t n = 0;
  // The buffer belongs to the str object, so the text is copied out. Null means the str has no
  // UTF-8 form, as with a lone surrogate.
  const char* t = PyUnicode_AsUTF8AndSize(s, &n);
  if (t == nullptr) throw ErrorSet{};
  // Passing the length keeps text after an embedded NUL, so the identifier check sees the whole
  // name and not just the part before it.
  return {t, static_cast<std::size_t>(n)};
}

// The C parameter names: given (a str or a sequence of str), or the symbols'
// own names ("v" for a variable that is no symbol).
std::vector<std::string> read_names(const Expr& expr, const std::vector<ExprId>& ids,
                                    PyObject* var_names) {
  std::vector<std::string> names;
  // Leaving var_names out and passing None mean the same.
  if (var_names == nullptr || var_names == Py_None) {
    for (ExprId id : ids) {
      const auto s = expr.pool.symbol_view(id);
      names.emplace_back(s ? std::string(s->name) : "v");
      // Checked here, ahead of the common check below, so that the message blames vars and points
      // to var_names, which the caller did not pass. The fallback "v" needs no test.
      if (s && !jit::is_c_identifier(s->name))
        throw_error(PyExc_ValueError,
                    fmt::format("vars: the symbol name '{}' is not a C identifier (or is a C "
                                "keyword); pass var_names",
                                s->name));
    }
  } else if (PyUnicode_Check(var_names)) {
    // A str counts as one name, not as a sequence of letters: "xy" names a single variable xy.
    names.push_back(text_of(var_names));
  } else {
    auto items = items_of(var_names);
    if (!items) throw_error(PyExc_TypeError, "var_names must be a str or list of str");
    for (const Ref& r : *items) {
      if (!PyUnicode_Check(r.get()))
        throw_error(PyExc_TypeError, "var_names must be a str or list of str");
      names.push_back(text_of(r.get()));
    }
  }
  // Names and ids are paired by position. Two vars with var_names="a" give sizes 2 and 1 and a
  // ValueError; names derived from the symbols always match in number.
  if (names.size() != ids.size())
    throw_error(PyExc_ValueError,
                fmt::format("vars and var_names must have the same length (got {} and {})",
                            ids.size(), names.size()));
  for (const auto& n : names) require_identifier("var_names", n);
  return names;
}

// Works for any error type with a message(). It raises a Python exception, so it must be called
// with the lock held, outside the run_without_gil lambdas.
template <class E>
std::string text_or_value_error(std::expected<std::string, E>&& r) {
  if (!r) throw_error(PyExc_ValueError, r.error().message());
  return std::move(*r);
}

// Accepts exactly one variable, bare or in a sequence. Unlike the other emitters, it does its work
// with the lock held throughout.
std::string py_emit_c(Expr expr, PyObject* var, std::string var_name, std::string fn_name) {
  constexpr const char* kNotVar =
      "var must be an Expr (the polynomial variable), or a one-element list/tuple containing "
      "one, e.g. emit_c(expr, x) or emit_c(expr, [x])";
  Ref v;
  if (is_expr(var)) {
    v = Ref::borrow(var);
  } else {
    auto items = items_of(var);
    if (!items || !all_exprs(*items)) throw_error(PyExc_TypeError, kNotVar);
    // An empty sequence gets past all_exprs and is caught here as length 0; [x, y] is refused as
    // length 2. After this test front() is valid.
    if (items->size() != 1)
      throw_error(PyExc_TypeError,
                  fmt::format("var must be a single Expr (or a one-element list/tuple); got a "
                              "sequence of length {}. emit_c only supports univariate "
                              "polynomials.",
                              items->size()));
    v = std::move(items->front());
  }
  require_same_pool(expr, v.get());
  require_depth(expr.pool, expr.id);
  require_identifier("var_name", var_name);
  require_identifier("fn_name", fn_name);
  return text_or_value_error(
      horner::emit_c_poly(expr.id, expr_id(v.get()), expr.pool, var_name, fn_name));
}

// The order decides which error a caller sees first: bad vars, then depth, then unfit inputs, then
// names. Depth is tested before the input check because that check walks the whole expression.
std::string py_emit_c_expr(Expr expr, PyObject* vars, PyObject* var_names, std::string fn_name) {
  const auto ids = ids_of(expr, read_vars(vars, "vars must be an Expr or a list of Expr"));
  require_depth(expr.pool, expr.id);
  // The input check takes a span of roots, so the single expression is wrapped in a one-element
  // array.
  const ExprId root[] = {expr.id};
  require_fitting_inputs(expr, root, ids, true);
  const auto names = read_names(expr, ids, var_names);
  require_identifier("fn_name", fn_name);
  // The result comes back as a value and is turned into text or a ValueError only once the lock is
  // held again.
  return text_or_value_error(
      run_without_gil([&] { return jit::emit_c_expr(expr.pool, expr.id, ids, names, fn_name); }));
}

std::string py_emit_c_vec(std::vector<Expr> exprs, PyObject* vars, PyObject* var_names,
                          std::string fn_name) {
  // Must stay ahead of front(), which is undefined on an empty vector.
  if (exprs.empty()) throw_error(PyExc_ValueError, "emit_c_vec requires at least one expression");
  const Expr& first = exprs.front();
  const auto roots = expr_ids(exprs);
  // Depth is tested for each root, since one shallow expression says nothing about the next.
  for (ExprId r : roots) require_depth(first.pool, r);
  const auto ids = ids_of(first, read_vars(vars, "vars must be an Expr or a list of Expr"));
  // All roots are checked against one input list, because the generated function has a single
  // parameter list for its outputs.
  require_fitting_inputs(first, roots, ids, true);
  const auto names = read_names(first, ids, var_names);
  require_identifier("fn_name", fn_name);
  return text_or_value_error(
      run_without_gil([&] { return jit::emit_c_vec(first.pool, roots, ids, names, fn_name); }));
}

// Run without the interpreter lock: its refusals are raised once it is back.
std::expected<std::string, std::variant<ValueErrorText, InputRefusal>> py_to_stablehlo(
    CheckedExpr expr, std::vector<Expr> inputs, std::string fn_name) {
  // require_identifier would raise a Python exception, which is not allowed without the lock, so
  // the same text is returned as an error value.
  if (!jit::is_c_identifier(fn_name))
    return std::unexpected(ValueErrorText{identifier_refusal("fn_name", fn_name)});
  const auto ids = expr_ids(inputs);
  const ExprId root[] = {expr.id};
  // Two kinds of refusal share the variant: plain text for the name, and a fault with code and
  // remediation for the inputs.
  if (auto f = input_fault(expr, root, ids, false)) return std::unexpected(InputRefusal{*f});
  return jit::to_stablehlo(expr.pool, expr.id, ids, fn_name);
}

// Registered without Gil::release, like the other two C emitters: they take raw Python objects and
// raise exceptions directly, so they must start with the lock held.
const Registrar kEmitC{function<py_emit_c>(
    "emit_c(expr, var, var_name='x', fn_name='eval_poly')",
    "C source of a function evaluating the integer polynomial expr in var, in Horner form.\n"
    "\n"
    "Returns a `str`. Raises `ValueError` when expr is not a polynomial in var with integer\n"
    "coefficients or a name is not a C identifier, `TypeError` when var is not an `Expr` (or a\n"
    "one-element list of one), `PoolError` for a mix of pools and `DepthLimitError` for an\n"
    "expression nested too deep.\n"
    "\n"
    ">>> print(vx.emit_c(x**2 + 3*x + 1, x))\n"
    "double eval_poly(double x) {\n"
    "    return 1.0 + x * (3.0 + x * (1.0));\n"
    "}")};
const Registrar kEmitCExpr{function<py_emit_c_expr>(
    "emit_c_expr(expr, vars, var_names=None, fn_name='f')",
    "C source of a double function of vars computing expr with <math.h>.\n"
    "\n"
    "Returns a `str`. Raises `ValueError` for a name that is not a C identifier, a symbol\n"
    "missing from `vars` or an expression without a <math.h> equivalent, `TypeError` for\n"
    "`vars` that are not `Expr`, `PoolError` for a mix of pools and `DepthLimitError` for an\n"
    "expression nested too deep.\n"
    "\n"
    ">>> print(vx.emit_c_expr(vx.sin(x) * y, [x, y]))\n"
    "double f(double x, double y) {\n"
    "    return (y * sin(x));\n"
    "}")};
const Registrar kEmitCVec{function<py_emit_c_vec>(
    "emit_c_vec(exprs, vars, var_names=None, fn_name='eval_vec')",
    "C source of a void function of vars writing each of exprs into out[i].\n"
    "\n"
    "Returns a `str`. Raises `ValueError` for a name that is not a C identifier, a symbol\n"
    "missing from `vars` or an expression without a <math.h> equivalent, `TypeError` for\n"
    "`vars` that are not `Expr`, `PoolError` for a mix of pools and `DepthLimitError` for an\n"
    "expression nested too deep.\n"
    "\n"
    ">>> print(vx.emit_c_vec([x + y, x * y], [x, y]))\n"
    "void eval_vec(double x, double y, double *out) {\n"
    "    out[0] = (x + y);\n"
    "    out[1] = (x * y);\n"
    "}")};
// Here the whole body runs without the lock, which works because the arguments arrive already
// converted and errors leave as values.
const Registrar kToStablehlo{function<py_to_stablehlo, Gil::release>(
    "to_stablehlo(expr, inputs, fn_name='vortanix_fn')",
    "Complete MLIR text module.\n"
    "\n"
    "One function of scalar `tensor<f64>` arguments, one per input, returning the value of\n"
    "`expr` as a `tensor<f64>`, as a `str`; the empty string when the expression cannot be\n"
    "lowered (a symbol that is not among the inputs included). Raises `ValueError` when\n"
    "`fn_name` is not an identifier, `TypeError` for inputs that are not `Expr`, `PoolError`\n"
    "for a mix of pools and `DepthLimitError` for an expression nested too deep.\n"
    "\n"
    ">>> vx.to_stablehlo(x * y, [x])\n"
    "''\n"
    ">>> print(vx.to_stablehlo(x * y, [x, y]))\n"
    "module {\n"
    "  func.func @vortanix_fn(%arg0: tensor<f64>, %arg1: tensor<f64>) -> tensor<f64> {\n"
    "    %v0 = stablehlo.multiply %arg0, %arg1 : tensor<f64>\n"
    "    return %v0 : tensor<f64>\n"
    "  }\n"
    "}")};

}  // namespace
}  // namespace vortanix::py
