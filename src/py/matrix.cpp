// The Python Matrix: holding and reading entries (shape, get, to_list, repr).
#include "py/matrix.hpp"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "core/kernel/fault.hpp"
#include "core/kernel/pool.hpp"
#include "py/bind/kit.hpp"
#include "py/derived.hpp"
#include "py/expr.hpp"
#include "py/pool.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

struct MatrixData {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<ExprId> entries;  // row-major: (r, c) at r * cols + c
};

struct MatrixObject {
  PyObject_HEAD PyObject* pool;            // strong reference to the owning ExprPool object
  std::unique_ptr<const MatrixData> data;  // built in place by new_matrix
};

MatrixObject* as_matrix(PyObject* o) { return reinterpret_cast<MatrixObject*>(o); }
const MatrixData& data_of(PyObject* o) { return *as_matrix(o)->data; }

Ref row_list(PyObject* self, std::size_t r) {
  const MatrixData& m = data_of(self);
  Ref row = check(PyList_New(static_cast<Py_ssize_t>(m.cols)));
  for (std::size_t c = 0; c < m.cols; ++c) {
    PyList_SetItem(row.get(), static_cast<Py_ssize_t>(c),
                   wrap_expr(as_matrix(self)->pool, m.entries[r * m.cols + c]));
  }
  return row;
}

Ref matrix_to_list(PyObject* self) {
  const MatrixData& m = data_of(self);
  Ref rows = check(PyList_New(static_cast<Py_ssize_t>(m.rows)));
  for (std::size_t r = 0; r < m.rows; ++r)
    PyList_SetItem(rows.get(), static_cast<Py_ssize_t>(r), row_list(self, r).release());
  return rows;
}

Ref matrix_get(PyObject* self, std::uint64_t r, std::uint64_t c) {
  const MatrixData& m = data_of(self);
  if (r >= m.rows || c >= m.cols) {
    throw_error(
        PyExc_IndexError,
        fmt::format("matrix index ({}, {}) out of range for a {}x{} matrix", r, c, m.rows, m.cols));
  }
  return Ref(wrap_expr(as_matrix(self)->pool, m.entries[r * m.cols + c]));
}

Ref matrix_shape(PyObject* self) {
  const MatrixData& m = data_of(self);
  return check(
      Py_BuildValue("(nn)", static_cast<Py_ssize_t>(m.rows), static_cast<Py_ssize_t>(m.cols)));
}

// "[[1, x], [y, 2]]"; an entry too deep to render is written as such.
PyObject* matrix_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    const MatrixData& m = data_of(self);
    const ExprPool& pool = pool_of(as_matrix(self)->pool);
    std::string out = "[";
    for (std::size_t r = 0; r < m.rows; ++r) {
      if (r > 0) out += ", ";
      out += '[';
      for (std::size_t c = 0; c < m.cols; ++c) {
        if (c > 0) out += ", ";
        out += render_expr_guarded(pool, m.entries[r * m.cols + c]);
      }
      out += ']';
    }
    out += ']';
    return new_str(out).release();
  });
}

PyObject* get_rows(PyObject* self, void*) { return PyLong_FromSize_t(data_of(self).rows); }
PyObject* get_cols(PyObject* self, void*) { return PyLong_FromSize_t(data_of(self).cols); }

void matrix_dealloc(PyObject* self) {
  std::destroy_at(&as_matrix(self)->data);
  Py_XDECREF(as_matrix(self)->pool);
  free_instance(self);
}

TypeCell g_matrix_type;
allocfunc g_matrix_alloc = nullptr;

PyObject* make_matrix_type() {
  constexpr std::string_view C = "Matrix";
  ClassSpec cls(C, "", "A dense matrix of expressions of one ExprPool.", sizeof(MatrixObject));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&matrix_dealloc))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&matrix_repr));
  cls.methods({
      method<matrix_shape>(C, "shape($self)", "The tuple (rows, cols)."),
      method<matrix_get>(C, "get($self, r, c)", "The entry in row r, column c (from 0)."),
      method<matrix_to_list>(C, "to_list($self)",
                             "The entries as a list of rows, each a list of Expr."),
  });
  cls.getset({PyGetSetDef{"rows", &get_rows, nullptr, "The number of rows.", nullptr},
              PyGetSetDef{"cols", &get_cols, nullptr, "The number of columns.", nullptr}});
  Ref type(cls.create());
  if (!type) return nullptr;
  g_matrix_alloc = reinterpret_cast<allocfunc>(
      PyType_GetSlot(reinterpret_cast<PyTypeObject*>(type.get()), Py_tp_alloc));
  return type.release();
}

const Registrar kMatrixClass{"Matrix", &matrix_type};

}  // namespace

PyObject* matrix_type() { return g_matrix_type.get(make_matrix_type); }

Ref new_matrix(PyObject* pool_obj, std::size_t rows, std::size_t cols,
               std::vector<std::uint32_t> entries) {
  if (entries.size() != rows * cols) internal_fault("Matrix: entry count differs from its shape");
  auto owned = std::make_unique<const MatrixData>(MatrixData{rows, cols, std::move(entries)});
  PyObject* type = matrix_type();
  if (type == nullptr) throw ErrorSet{};
  Ref o(g_matrix_alloc(reinterpret_cast<PyTypeObject*>(type), 0));
  if (!o) throw ErrorSet{};
  Py_INCREF(pool_obj);
  as_matrix(o.get())->pool = pool_obj;
  std::construct_at(&as_matrix(o.get())->data, std::move(owned));
  return o;
}

}  // namespace vortanix::py
