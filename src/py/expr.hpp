#pragma once
// The Python handle of one pooled expression: a strong reference to its
// ExprPool object and the node's id. Every binding returns expressions
// through wrap_expr.
#include <Python.h>

#include <cstdint>

namespace support {
class BigInt;
}
namespace vortanix {
class ExprPool;
using support::BigInt;
}

namespace vortanix::py {

class Ref;

// Layout of an `Expr` instance. Both fields are fixed at creation.
struct ExprObject {
  PyObject_HEAD
  PyObject* pool;    // strong reference to the owning `ExprPool` object
  std::uint32_t id;  // the node's ExprId in that pool
};

// The `Expr` type object, created once on first use (borrowed reference).
// Returns nullptr with an exception set if the interpreter refuses the type.
PyObject* expr_type();

// True when `o` is an `Expr` (the class cannot be subclassed).
bool is_expr(PyObject* o);

inline ExprObject* as_expr(PyObject* o) { return reinterpret_cast<ExprObject*>(o); }
inline std::uint32_t expr_id(PyObject* o) { return as_expr(o)->id; }
// The `ExprPool` object an `Expr` belongs to (borrowed).
inline PyObject* expr_pool_object(PyObject* o) { return as_expr(o)->pool; }

// A new `Expr` of `pool_obj` (an `ExprPool` object) naming `id`. Takes a new
// reference to the pool object. Allocation failure is an internal fault.
PyObject* wrap_expr(PyObject* pool_obj, std::uint32_t id);

// Text of the expression for str/repr, after the nesting-depth check.
// Raises DepthLimitError and throws ErrorSet when the expression is too deep.
Ref render_expr_checked(PyObject* pool_obj, std::uint32_t id);

// True for an Integer 0, a Rational with numerator 0 and a Float equal to
// zero of either sign (not NaN): the divisors that `/` refuses.
bool is_zero_number(const vortanix::ExprPool& pool, std::uint32_t id);

// The canonical Rational n/d (also when d divides n). The caller rejects a
// zero denominator first; one reaching here is the fault "division by zero".
std::uint32_t rational_to_expr(const vortanix::ExprPool& pool, const vortanix::BigInt& n,
                               const vortanix::BigInt& d);

class ClassSpec;
// Adds the arithmetic and comparison slots to the `Expr` type (operators.cpp).
void add_expr_operator_slots(ClassSpec& cls);

}  // namespace vortanix::py
