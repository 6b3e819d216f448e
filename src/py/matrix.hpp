#pragma once
// The Python `Matrix`: an immutable dense matrix of expressions of one pool.
// Engine results come in through new_matrix; Python builds one from rows and
// combines and decomposes it through the methods.
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "py/bind/bind.hpp"

namespace vortanix {
class Matrix;
}

namespace vortanix::py {

// The type object (borrowed), made on first use; nullptr with an exception set.
PyObject* matrix_type();
bool is_matrix(PyObject* o);
// The engine matrix and the ExprPool object (borrowed) of a Matrix object.
const Matrix& matrix_of(PyObject* o);
PyObject* matrix_pool_object(PyObject* o);

// A new Matrix of `pool_obj` (an ExprPool object) with `rows` x `cols`
// entries in row-major order; a size that disagrees is an internal fault.
Ref new_matrix(PyObject* pool_obj, std::size_t rows, std::size_t cols,
               std::vector<std::uint32_t> entries);
Ref new_matrix(PyObject* pool_obj, Matrix m);

// Methods that other files of the binding add to the class (eigen and
// normal-form methods live beside their own code). A static object of this
// type, defined at namespace scope, appends its table before the type is
// first made; the entries must live as long as the process (method<...>
// descriptions do).
class MatrixMethods {
 public:
  explicit MatrixMethods(std::vector<PyMethodDef> defs);
};

}  // namespace vortanix::py
