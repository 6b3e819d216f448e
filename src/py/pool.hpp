#pragma once
// The Python `ExprPool` object (owns one expression pool) and `Domain` (the
// Python face of a symbol's domain).
#include <Python.h>

#include <cstdint>
#include <memory>

namespace vortanix {
class ExprPool;
}

namespace vortanix::py {

// Layout of an `ExprPool` instance: the pool lives exactly as long as the
// object, and every `Expr` of it holds a reference to the object.
struct PoolObject {
  PyObject_HEAD
  // Built in place when the object is made, destroyed by its dealloc.
  std::unique_ptr<vortanix::ExprPool> pool;
};

// Type objects, created once on first use (borrowed references); nullptr with
// an exception set if the interpreter refuses the type.
PyObject* pool_type();
PyObject* domain_type();

bool is_pool(PyObject* o);
inline vortanix::ExprPool& pool_of(PyObject* pool_obj) {
  return *reinterpret_cast<PoolObject*>(pool_obj)->pool;
}

// A new `ExprPool` object that takes ownership of `pool`.
PyObject* new_pool_object(std::unique_ptr<vortanix::ExprPool> pool);

// `Domain` instances: the six class attributes are the only ones.
bool is_domain(PyObject* o);
// Domain code 0..5 (Real, Complex, Integer, Positive, NonNegative, NonZero)
// of a `Domain` instance; `o` must satisfy is_domain.
std::uint8_t domain_code(PyObject* o);
// The `Domain` class attribute for a code (new reference).
PyObject* domain_object(std::uint8_t code);

}  // namespace vortanix::py
