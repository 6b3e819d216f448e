// Arithmetic and comparison slots of `Expr`. Operators only build nodes through
// the pool's constructors: nothing is folded or simplified here.
#include <optional>
#include <string>

#include "core/kernel/pool.hpp"
#include "py/bind/bind.hpp"
#include "py/convert.hpp"
#include "py/errors.hpp"
#include "py/expr.hpp"
#include "py/pool.hpp"

namespace vortanix::py {

namespace {

using vortanix::ExprPool;

// The other operand in the pool of the `Expr` side (shared operand rules:
// ints exact, float-convertible objects as 53-bit Floats); nothing for other
// types. An `Expr` of another pool raises PoolError.
std::optional<ExprId> coerce(PyObject* pool_obj, PyObject* o) {
  return unwrap(operand_to_id(pool_obj, o));
}

}  // namespace

bool is_zero_number(const ExprPool& pool, ExprId id) {
  if (const BigInt* n = pool.integer_view(id)) return n->is_zero();
  if (const BigRat* q = pool.rational_view(id)) return q->is_zero();
  if (const BigFloat* f = pool.float_view(id)) return !f->is_nan() && f->is_zero();
  return false;
}

std::uint32_t rational_to_expr(const ExprPool& pool, const BigInt& n, const BigInt& d) {
  return pool.rational_big(n, d);
}

namespace {

enum class Op { Add, Sub, Mul, Div };

ExprId build(const ExprPool& pool, Op op, ExprId a, ExprId b) {
  switch (op) {
    case Op::Add: return pool.add({a, b});
    case Op::Sub: return pool.add({a, pool.mul({pool.integer(-1), b})});
    case Op::Mul: return pool.mul({a, b});
    case Op::Div:
      if (is_zero_number(pool, b)) throw_error(PyExc_ZeroDivisionError, "division by zero");
      return pool.mul({a, pool.pow(b, pool.integer(-1))});
  }
  internal_fault("invalid operator");
}

// One slot serves the forward and the reflected form.
template <Op op>
PyObject* binary(PyObject* left, PyObject* right) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    if (is_expr(left)) {
      PyObject* p = expr_pool_object(left);
      if (auto b = coerce(p, right)) return wrap_expr(p, build(pool_of(p), op, expr_id(left), *b));
    }
    if (is_expr(right)) {
      PyObject* p = expr_pool_object(right);
      if (auto a = coerce(p, left)) return wrap_expr(p, build(pool_of(p), op, *a, expr_id(right)));
    }
    Py_RETURN_NOTIMPLEMENTED;
  });
}

// No reflected power: the base must be an `Expr`. The modulus of the
// three-argument pow is ignored. Exponents convert like the other operands, so
// a large int stays exact.
PyObject* power(PyObject* base, PyObject* exp, PyObject*) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    if (!is_expr(base)) Py_RETURN_NOTIMPLEMENTED;
    PyObject* p = expr_pool_object(base);
    auto e = coerce(p, exp);
    if (!e) Py_RETURN_NOTIMPLEMENTED;
    return wrap_expr(p, pool_of(p).pow(expr_id(base), *e));
  });
}

// Equal exactly when both are `Expr` of the same pool object with the same id.
PyObject* richcompare(PyObject* self, PyObject* other, int op) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    switch (op) {
      case Py_EQ:
        if (!is_expr(self) || !is_expr(other)) Py_RETURN_NOTIMPLEMENTED;
        return PyBool_FromLong(expr_pool_object(self) == expr_pool_object(other) &&
                               expr_id(self) == expr_id(other));
      case Py_NE: {
        const int eq = PyObject_RichCompareBool(self, other, Py_EQ);
        if (eq < 0) throw ErrorSet{};
        return PyBool_FromLong(!eq);
      }
      case Py_LT:
      case Py_LE:
      case Py_GT:
      case Py_GE: Py_RETURN_NOTIMPLEMENTED;
      default: internal_fault("invalid compareop");
    }
  });
}

}  // namespace

void add_expr_operator_slots(ClassSpec& cls) {
  cls.slot(Py_nb_add, reinterpret_cast<void*>(&binary<Op::Add>))
      .slot(Py_nb_subtract, reinterpret_cast<void*>(&binary<Op::Sub>))
      .slot(Py_nb_multiply, reinterpret_cast<void*>(&binary<Op::Mul>))
      .slot(Py_nb_true_divide, reinterpret_cast<void*>(&binary<Op::Div>))
      .slot(Py_nb_power, reinterpret_cast<void*>(&power))
      .slot(Py_tp_richcompare, reinterpret_cast<void*>(&richcompare));
}

}  // namespace vortanix::py
