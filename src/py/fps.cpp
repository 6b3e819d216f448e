// The Fps class: lazy formal power series over Q. Coefficients cross as int
// or fractions.Fraction; a series stays on the thread that made it.
//
// Coefficient work runs without the interpreter lock, so request_cancel()
// from another thread reaches it. The memos need no lock of their own: every
// series of one graph was made on one thread (fps_of admits operands of the
// calling thread only, and Fps::coeff refuses any other), so the thread
// running the call is the only one that reads or grows them; other threads
// can at most drop their references, which fps_dealloc leaves untouched.
#include "core/calculus/fps.hpp"

#include <fmt/format.h>

#include <expected>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/calculus/walk_tests.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/pool.hpp"
#include "py/bind/boxed.hpp"
#include "py/bind/kit.hpp"
#include "py/convert.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

constexpr std::uint64_t kMaxCount = 1'048'576;

TypeCell g_fps_type;
PyObject* fps_type();

// The refusal of a count past kMaxCount.
std::optional<ValueErrorText> size_refusal(std::uint64_t value, std::string_view label) {
  if (value <= kMaxCount) return std::nullopt;
  return ValueErrorText{fmt::format("{} must be at most {} (got {})", label, kMaxCount, value)};
}

void check_size(std::uint64_t value, std::string_view label) {
  if (auto refused = size_refusal(value, label)) throw_error(PyExc_ValueError, refused->message);
}

const Fps& fps_of(PyObject* o, std::string_view param) {
  if (!PyObject_TypeCheck(o, reinterpret_cast<PyTypeObject*>(fps_type())))
    throw_error(PyExc_TypeError, fmt::format("{} must be an Fps, got {}", param, py_type_name(o)));
  const Fps& f = payload<Fps>(o);
  if (f.creator() != std::this_thread::get_id())
    internal_fault("Fps is unsendable: this series was sent to another thread than its creator's");
  return f;
}

Ref wrap(Fps f) { return new_boxed(fps_type(), std::move(f)); }

// Runs `work` without the interpreter lock, unless it only reads memoised
// coefficients (`lookup`): a short read is not worth two lock hand-overs.
// Errors cross back as values and are raised once the lock is held again.
template <class F>
auto engine(bool lookup, F&& work) {
  if (lookup) return std::forward<F>(work)();
  return run_without_gil(std::forward<F>(work));
}

// Lists longer than this are copied without the lock even when memoised.
constexpr std::uint64_t kShortList = 256;

template <class T>
T or_value_error(std::expected<T, FpsError>&& r) {
  if (!r) throw_error(PyExc_ValueError, r.error().message());
  return std::move(*r);
}

// int, (p, q), or an object with integer numerator and denominator; a float
// is refused rather than read approximately.
BigRat rational_arg(PyObject* o) {
  auto integer = [](PyObject* v, const char* what) -> BigInt {
    if (!PyLong_Check(v)) {
      Ref text(PyObject_Str(v));
      const char* s = text ? PyUnicode_AsUTF8AndSize(text.get(), nullptr) : nullptr;
      PyErr_Clear();
      throw_error(PyExc_TypeError, fmt::format("invalid {}: {}", what, s ? s : "?"));
    }
    return unwrap(py_to_integer(v));
  };
  BigInt num, den(1);
  if (PyLong_Check(o)) {
    num = integer(o, "numerator");
  } else if (PyTuple_Check(o) && PyTuple_Size(o) == 2) {
    num = integer(PyTuple_GetItem(o, 0), "numerator");
    den = integer(PyTuple_GetItem(o, 1), "denominator");
  } else if (PyObject_HasAttrString(o, "numerator") && PyObject_HasAttrString(o, "denominator")) {
    Ref n(PyObject_GetAttrString(o, "numerator")), d(PyObject_GetAttrString(o, "denominator"));
    if (!n || !d) throw ErrorSet{};
    num = integer(n.get(), "numerator");
    den = integer(d.get(), "denominator");
  } else {
    integer(o, "numerator");
  }
  if (den.is_zero()) throw_error(PyExc_ZeroDivisionError, "Fps coefficient denominator is zero");
  return BigRat(num, den);
}

std::vector<BigRat> rationals(PyObject* iterable) {
  Ref it(PyObject_GetIter(iterable));
  if (!it) throw ErrorSet{};
  std::vector<BigRat> out;
  while (Ref item{PyIter_Next(it.get())}) out.push_back(rational_arg(item.get()));
  if (PyErr_Occurred()) throw ErrorSet{};
  return out;
}

Ref to_py(const BigRat& q) { return unwrap(rational_to_py(q)); }

// --- static constructors

Ref fps_zero() { return wrap(Fps::zero()); }
Ref fps_x() { return wrap(Fps::x()); }
Ref fps_constant(PyObject* c) { return wrap(Fps::constant(rational_arg(c))); }
Ref fps_from_poly(PyObject* coeffs) { return wrap(Fps::from_poly(rationals(coeffs))); }
Ref fps_from_rational(PyObject* num, PyObject* den) {
  return wrap(or_value_error(Fps::from_rational(rationals(num), rationals(den))));
}
std::expected<NewBoxed<fps_type, Fps>, ValueErrorText> fps_from_expr(CheckedExpr expr,
                                                                      VarExpr var,
                                                                      std::uint32_t order) {
  if (auto refused = size_refusal(order, "Fps order")) return std::unexpected(std::move(*refused));
  if (auto name = calc::reserved_symbol(expr.pool, expr.id))
    return std::unexpected(ValueErrorText{fmt::format(
        "the symbol name \"{}\" is reserved for the series engine; rename that symbol", *name)});
  auto f = Fps::from_expr(expr.pool, expr.id, var.id, order);
  if (!f) return std::unexpected(ValueErrorText{f.error().message()});
  return NewBoxed<fps_type, Fps>{std::move(*f)};
}
Ref fps_exp() { return wrap(Fps::exp()); }
Ref fps_sin() { return wrap(Fps::sin()); }
Ref fps_cos() { return wrap(Fps::cos()); }
Ref fps_log1p() { return wrap(Fps::log1p()); }
Ref fps_atan() { return wrap(Fps::atan()); }
Ref fps_binomial(PyObject* alpha) { return wrap(Fps::binomial(rational_arg(alpha))); }

// --- methods

Ref fps_coeff(PyObject* self, std::uint64_t n) {
  check_size(n, "Fps coefficient index");
  const Fps& f = fps_of(self, "self");
  return to_py(or_value_error(engine(n < f.computed(), [&] { return f.coeff(n); })));
}
Ref fps_coeffs(PyObject* self, std::uint64_t n) {
  check_size(n, "Fps coefficient count");
  const Fps& f = fps_of(self, "self");
  auto cs = or_value_error(
      engine(n <= f.computed() && n <= kShortList, [&] { return f.coeffs(n); }));
  Ref list(PyList_New(static_cast<Py_ssize_t>(cs.size())));
  if (!list) throw ErrorSet{};
  // A million coefficients take a second or more to become Python numbers.
  for (std::size_t i = 0; i < cs.size(); ++i) {
    if (i % 1024 == 1023) budget::poll();
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), to_py(cs[i]).release());
  }
  return list;
}
Expr fps_to_expr(PyObject* self, VarExpr var, std::uint32_t order) {
  check_size(order, "Fps order");
  const Fps& f = fps_of(self, "self");
  return var.with_id(
      or_value_error(run_without_gil([&] { return f.to_expr(var.pool, var.id, order); })));
}
Ref fps_add(PyObject* self, PyObject* other) {
  return wrap(fps_of(self, "self").add(fps_of(other, "other")));
}
Ref fps_sub(PyObject* self, PyObject* other) {
  return wrap(fps_of(self, "self").sub(fps_of(other, "other")));
}
Ref fps_mul(PyObject* self, PyObject* other) {
  return wrap(fps_of(self, "self").mul(fps_of(other, "other")));
}
Ref fps_scale(PyObject* self, PyObject* c) {
  return wrap(fps_of(self, "self").scale(rational_arg(c)));
}
// The checks of these four read the leading coefficients of an operand,
// which may be long to make.
Ref fps_div(PyObject* self, PyObject* other) {
  const Fps& f = fps_of(self, "self");
  const Fps& g = fps_of(other, "other");
  return wrap(or_value_error(engine(g.computed() >= 1, [&] { return f.div(g); })));
}
Ref fps_inverse(PyObject* self) {
  const Fps& f = fps_of(self, "self");
  return wrap(or_value_error(engine(f.computed() >= 1, [&] { return f.inverse(); })));
}
Ref fps_compose(PyObject* self, PyObject* g) {
  const Fps& f = fps_of(self, "self");
  const Fps& inner = fps_of(g, "g");
  return wrap(or_value_error(engine(inner.computed() >= 1, [&] { return f.compose(inner); })));
}
Ref fps_revert(PyObject* self) {
  const Fps& f = fps_of(self, "self");
  return wrap(or_value_error(engine(f.computed() >= 2, [&] { return f.revert(); })));
}
Ref fps_derivative(PyObject* self) { return wrap(fps_of(self, "self").derivative()); }
Ref fps_integral(PyObject* self) { return wrap(fps_of(self, "self").integral()); }

PyObject* fps_repr(PyObject*) {
  return guarded<PyObject*>(nullptr, [&] { return new_str("Fps(...)").release(); });
}

// A series dropped on another thread is left allocated: its handles are not
// safe to release there. (The garbage collector drops it on whichever thread
// collects a cycle holding it.) The report names no object: the hook would
// hold this one, whose count is already zero, and its release would come
// back here without end.
void fps_dealloc(PyObject* self) {
  if (payload<Fps>(self).creator() != std::this_thread::get_id()) {
    PyErr_SetString(PyExc_RuntimeError,
                    "Fps is unsendable: dropped on another thread than its creator's");
    PyErr_WriteUnraisable(nullptr);
    return;
  }
  boxed_dealloc<Fps>(self);
}

PyObject* make_fps_type() {
  constexpr std::string_view C = "Fps";
  // The class text lives in the module's documentation table.
  ClassSpec cls(C, "", "", sizeof(Boxed<Fps>));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&fps_dealloc))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&fps_repr))
      .slot(Py_tp_str, reinterpret_cast<void*>(&fps_repr));
  cls.methods({
      static_method<fps_zero>(C, "zero()", "The zero series."),
      static_method<fps_x>(C, "x()", "The series `x`."),
      static_method<fps_constant>(C, "constant(c)", "The constant series `c`."),
      static_method<fps_from_poly>(
          C, "from_poly(coeffs)",
          "Series from explicit ascending rational coefficients of a polynomial."),
      static_method<fps_from_rational>(
          C, "from_rational(num, den)",
          "Series of `p(x)/q(x)` from ascending coefficient lists `num` / `den`\n"
          "(requires `den[0] != 0`)."),
      static_method<fps_from_expr, Gil::release>(
          C, "from_expr(expr, var, order=32)",
          "Snapshot the series of `expr` in `var` about `0` to `order` coefficients.\n"
          "Coefficients of index `>= order` raise ValueError (see the class note)."),
      static_method<fps_exp>(C, "exp_series()", "`exp(x) = \u2211 x\u207f/n!`."),
      static_method<fps_sin>(C, "sin_series()",
                             "`sin(x) = \u2211 (\u22121)\u1d4f x^{2k+1}/(2k+1)!`."),
      static_method<fps_cos>(C, "cos_series()", "`cos(x) = \u2211 (\u22121)\u1d4f x^{2k}/(2k)!`."),
      static_method<fps_log1p>(C, "log1p_series()",
                               "`log(1+x) = \u2211_{n\u22651} (\u22121)^{n+1} x\u207f/n`."),
      static_method<fps_atan>(C, "atan_series()",
                              "`atan(x) = \u2211_{k\u22650} (\u22121)\u1d4f x^{2k+1}/(2k+1)`."),
      static_method<fps_binomial>(
          C, "binomial_series(alpha)",
          "Binomial series `(1+x)^\u03b1 = \u2211 C(\u03b1,n) x\u207f` for rational `\u03b1`."),
      method<fps_coeff>(C, "coeff($self, n)",
                        "The `n`-th coefficient `a\u2099` as a Python `int` / `Fraction`."),
      method<fps_coeffs>(C, "coeffs($self, n)",
                         "The first `n` coefficients `[a\u2080, \u2026, a_{n-1}]`."),
      method<fps_to_expr>(C, "to_expr($self, var, order)",
                          "Truncate to a symbolic `Expr` of degree `< order` in `var` (with an\n"
                          "`O(var\u1d52\u02b3\u1d48\u1d49\u02b3)` tail)."),
      method<fps_add>(C, "add($self, other)", "Sum `self + other`."),
      method<fps_sub>(C, "sub($self, other)", "Difference `self - other`."),
      method<fps_mul>(C, "mul($self, other)", "Cauchy product `self * other`."),
      method<fps_scale>(C, "scale($self, c)", "Scale every coefficient by the rational `c`."),
      method<fps_div>(C, "div($self, other)",
                      "Quotient `self / other` (requires `other(0) != 0`)."),
      method<fps_inverse>(C, "inverse($self)",
                          "Multiplicative inverse `1/self` (requires `self(0) != 0`)."),
      method<fps_compose>(C, "compose($self, g)",
                          "Composition `self \u2218 g` (requires `g(0) = 0`)."),
      method<fps_revert>(C, "revert($self)",
                         "Compositional inverse (reversion) of `self` (requires `self(0) = 0`,\n"
                         "`self'(0) != 0`)."),
      method<fps_derivative>(C, "derivative($self)", "Formal derivative."),
      method<fps_integral>(C, "integral($self)", "Formal integral (zero constant term)."),
  });
  return cls.create();
}
PyObject* fps_type() { return g_fps_type.get(make_fps_type); }
const Registrar kFpsClass{"Fps", &fps_type};

}  // namespace
}  // namespace vortanix::py
