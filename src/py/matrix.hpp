#pragma once
// The Python `Matrix`: a dense matrix of expressions of one pool, immutable.
// Engine results come in through new_matrix; Python reads the shape and the
// entries.
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "py/bind/bind.hpp"

namespace vortanix::py {

// The type object (borrowed), made on first use; nullptr with an exception set.
PyObject* matrix_type();

// A new Matrix of `pool_obj` (an ExprPool object) with `rows` x `cols`
// entries in row-major order; a size that disagrees is an internal fault.
Ref new_matrix(PyObject* pool_obj, std::size_t rows, std::size_t cols,
               std::vector<std::uint32_t> entries);

}  // namespace vortanix::py
