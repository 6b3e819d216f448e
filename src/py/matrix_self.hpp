#pragma once
// The receiver and results of Matrix methods whose engine call runs without
// the interpreter lock (Gil::release): the matrix is read before the lock is
// released, the engine's value is made into Python objects once it is back.
#include <Python.h>

#include <expected>
#include <utility>

#include "core/matrix/matrix.hpp"
#include "py/bind/kit.hpp"
#include "py/matrix.hpp"
#include "py/pool.hpp"

namespace vortanix::py {

// The Matrix receiving a method call, with its pool. A Matrix never changes
// once made and the call holds the object for its whole length, so the body
// may read both without the lock. The receiver's pool is the call's: a later
// argument of another pool is a PoolError.
struct MatrixSelf {
  PyObject* obj;
  const Matrix& value;
  const ExprPool& pool;
};

// An engine value of a method on `self`, made into a new reference by
// Make(self, value) once the lock is back.
template <auto Make, class T>
struct MatrixMade {
  PyObject* self;
  T value;
};

namespace kit {
template <>
struct Receiver<MatrixSelf> {
  static MatrixSelf read(PyObject* self, CallPools& pools) {
    PyObject* pool_obj = matrix_pool_object(self);
    pools.anchor(pool_obj, false);
    return MatrixSelf{self, matrix_of(self), pool_of(pool_obj)};
  }
};
template <auto Make, class T>
struct To<MatrixMade<Make, T>> {
  static Ref convert(MatrixMade<Make, T>&& r) { return Make(r.self, std::move(r.value)); }
};
}  // namespace kit

// The body of a method that calls Op(matrix, pool) (a std::expected) and has
// its value made by Make: register it with Gil::release.
template <auto Op, auto Make>
auto matrix_op(MatrixSelf self) {
  using R = decltype(Op(self.value, self.pool));
  using Out = std::expected<MatrixMade<Make, typename R::value_type>, typename R::error_type>;
  auto r = Op(self.value, self.pool);
  if (!r) return Out(std::unexpect, std::move(r.error()));
  return Out(MatrixMade<Make, typename R::value_type>{self.obj, std::move(*r)});
}

}  // namespace vortanix::py
