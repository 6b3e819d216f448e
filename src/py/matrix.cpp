// The Python Matrix: construction from rows, reading, operators and the
// linear-algebra methods. Every member converts, calls one engine operation
// with the pool of self, and wraps the result.
#include "py/matrix.hpp"
#include "py/matrix_self.hpp"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>

#include "core/kernel/fault.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/matrix.hpp"
#include "py/bind/kit.hpp"
#include "py/convert.hpp"
#include "py/derived.hpp"
#include "py/expr.hpp"
#include "py/pool.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

// The memory comes from the type's allocator, which runs no C++ constructors. The data member is
// therefore constructed by hand in new_matrix and destroyed by hand in matrix_dealloc; a new C++
// member would need both steps too.
struct MatrixObject {
  PyObject_HEAD PyObject* pool;        // strong reference to the owning ExprPool object
  // The matrix is const and the pointer is not reassigned after construction, so a reference from
  // data_of stays good for as long as the Python object lives.
  std::unique_ptr<const Matrix> data;  // built in place by new_matrix
};

// The cast checks nothing. The caller must hold a method receiver or have asked is_matrix first.
MatrixObject* as_matrix(PyObject* o) { return reinterpret_cast<MatrixObject*>(o); }
const Matrix& data_of(PyObject* o) { return *as_matrix(o)->data; }
const ExprPool& pool_of_matrix(PyObject* o) { return pool_of(as_matrix(o)->pool); }

// A function-local static is built on first use, so a MatrixMethods object in another source file
// can append to it during static initialisation, whatever order the files are initialised in.
std::vector<PyMethodDef>& extra_methods() {
  static std::vector<PyMethodDef> defs;
  return defs;
}

// The result takes the pool of self, because the entry ids in m have a meaning only in the pool
// that the engine call was given.
Ref wrap(PyObject* self, Matrix m) { return new_matrix(as_matrix(self)->pool, std::move(m)); }

// PyList_New leaves the slots null and PyList_SetItem steals a reference, hence the release() on
// each wrapped matrix. If wrap throws halfway, the Ref frees the partly filled list.
Ref wrap_list(PyObject* self, std::vector<Matrix> ms) {
  Ref list = check(PyList_New(static_cast<Py_ssize_t>(ms.size())));
  for (std::size_t i = 0; i < ms.size(); ++i)
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), wrap(self, std::move(ms[i])).release());
  return list;
}

Ref row_list(PyObject* self, std::size_t r) {
  const Matrix& m = data_of(self);
  Ref row = check(PyList_New(static_cast<Py_ssize_t>(m.cols())));
  for (std::size_t c = 0; c < m.cols(); ++c)
    PyList_SetItem(row.get(), static_cast<Py_ssize_t>(c),
                   wrap_expr(as_matrix(self)->pool, m.at(r, c)));
  return row;
}

// ------------------------------------------------------------ conversions

// The pool of an Expr or DerivedResult, else null.
PyObject* pool_of_item(PyObject* o) {
  if (is_expr(o)) return expr_pool_object(o);
  if (is_derived_result(o)) return derived_pool_object(o);
  return nullptr;
}

// A scalar of `pool_obj`: Expr, DerivedResult, int, float; nothing for any
// other value. PoolError for an expression of another pool, DepthLimitError for
// one nested too deeply.
std::optional<ExprId> scalar_from_py(PyObject* pool_obj, PyObject* o) {
  // Expressions are recognised before numbers because they bring a pool with them. Pools are
  // compared by object identity.
  if (PyObject* p = pool_of_item(o)) {
    if (p != pool_obj) {
      raise_pool_mismatch();
      throw ErrorSet{};
    }
    // A DerivedResult contributes only its value here; the rest of its record does not enter the
    // matrix.
    const ExprId id = is_expr(o) ? expr_id(o) : derived_record(o).value();
    // The entry algorithms (inverse, eliminations) recurse over entries.
    require_depth(pool_of(pool_obj), id);
    return id;
  }
  const ExprPool& pool = pool_of(pool_obj);
  // PyLong_AsLongLong returns -1 both for the number -1 and for a failure, so the error indicator
  // decides: a Python -1 leaves it clear and is interned as an integer.
  const long long v = PyLong_AsLongLong(o);
  if (!(v == -1 && PyErr_Occurred())) return pool.integer_i64(v);
  PyErr_Clear();
  const double d = PyFloat_AsDouble(o);
  if (!(d == -1.0 && PyErr_Occurred())) return pool.float_(d, 53);
  PyErr_Clear();
  if (PyLong_Check(o)) return pool.integer_big(unwrap(py_to_integer(o)));
  // An empty result leaves the reaction to the caller: from_py_rows and matrix_scalar_mul raise
  // TypeError, while multiply_slot returns NotImplemented. No Python error may be pending at this
  // point, which is why the failed conversions clear theirs.
  return std::nullopt;
}

// The items of a list or tuple-like sequence; TypeError naming "rows" for a
// str or anything that is not a sequence.
std::vector<Ref> sequence_items(PyObject* o) {
  // str and bytes pass PySequence_Check, so they are named explicitly; otherwise a text would be
  // split into its characters and taken for a row.
  if (PyUnicode_Check(o) || PyBytes_Check(o) || !PySequence_Check(o))
    throw_conversion_error("rows", o, "sequence of sequences");
  const Py_ssize_t n = PySequence_Size(o);
  if (n < 0) throw ErrorSet{};
  std::vector<Ref> items;
  items.reserve(static_cast<std::size_t>(n));
  // Each item is held by a strong reference, so later Python code that alters the sequence cannot
  // free an entry still in use. A sequence that shrinks while being read ends in the error
  // PySequence_GetItem sets.
  for (Py_ssize_t i = 0; i < n; ++i) items.push_back(check(PySequence_GetItem(o, i)));
  return items;
}

// Works in two passes, since numbers cannot be interned before a pool is known. For [[1, x], [y,
// 2]] the first pass skips 1 and takes the pool of x; the second converts all four entries,
// interning 1 and 2 in that pool and refusing y if it belongs to another.
Ref from_py_rows(PyObject* rows_obj) {
  std::vector<std::vector<Ref>> rows;
  for (Ref& r : sequence_items(rows_obj)) rows.push_back(sequence_items(r.get()));
  // Only an input without rows stops here. [[]] has one row, gets past this test, and is refused
  // below because no entry supplies a pool.
  if (rows.empty()) throw_error(PyExc_ValueError, "Matrix must have at least one row");
  PyObject* pool_obj = nullptr;
  for (const auto& row : rows) {
    for (const Ref& item : row)
      if ((pool_obj = pool_of_item(item.get())) != nullptr) break;
    // The inner break leaves just the current row, so the search over rows needs its own exit.
    if (pool_obj != nullptr) break;
  }
  if (pool_obj == nullptr)
    throw_error(PyExc_TypeError,
                "Matrix.from_rows could not determine an ExprPool: at least one entry must be an "
                "Expr or DerivedResult (bare int/float entries are coerced into that pool, but "
                "the pool cannot be inferred from numbers alone)");
  std::vector<std::vector<ExprId>> ids;
  ids.reserve(rows.size());
  for (const auto& row : rows) {
    auto& out = ids.emplace_back();
    for (const Ref& item : row) {
      auto id = scalar_from_py(pool_obj, item.get());
      if (!id) throw_conversion_error("rows", item.get(), "Expr, DerivedResult, int or float");
      out.push_back(*id);
    }
  }
  // Row lengths are not compared in this function; a refusal by Matrix::from_rows is turned into
  // the Python exception by value_or_raise.
  return new_matrix(pool_obj, value_or_raise(Matrix::from_rows(std::move(ids))));
}

// ------------------------------------------------------------ members

Ref matrix_new(PyTypeObject*, PyObject* rows) { return from_py_rows(rows); }
Ref matrix_from_rows(PyObject* rows) { return from_py_rows(rows); }

Ref matrix_to_list(PyObject* self) {
  const Matrix& m = data_of(self);
  Ref rows = check(PyList_New(static_cast<Py_ssize_t>(m.rows())));
  for (std::size_t r = 0; r < m.rows(); ++r)
    PyList_SetItem(rows.get(), static_cast<Py_ssize_t>(r), row_list(self, r).release());
  return rows;
}

// The indices are unsigned, so upper bounds are the only ones to test, and there is no counting
// from the end as in Python lists. For a 2x2 matrix get(2, 0) fails on 2 >= 2.
Ref matrix_get(PyObject* self, std::uint64_t r, std::uint64_t c) {
  const Matrix& m = data_of(self);
  if (r >= m.rows() || c >= m.cols()) {
    throw_error(PyExc_IndexError,
                fmt::format("matrix index ({}, {}) out of range for a {}x{} matrix", r, c, m.rows(),
                            m.cols()));
  }
  return Ref(wrap_expr(as_matrix(self)->pool, m.at(r, c)));
}

// The n format reads a Py_ssize_t from the variable arguments, where the compiler converts nothing
// by itself, so the casts are required.
Ref matrix_shape(PyObject* self) {
  const Matrix& m = data_of(self);
  return check(
      Py_BuildValue("(nn)", static_cast<Py_ssize_t>(m.rows()), static_cast<Py_ssize_t>(m.cols())));
}

// The diagonal goes to the pool as one sum: [[a, b], [c, d]] gives add({a, d}). The square test
// comes first because the loop bounds i by the rows alone and also uses it as a column.
Ref matrix_trace(PyObject* self) {
  const Matrix& m = data_of(self);
  if (!m.is_square()) throw_error(PyExc_ValueError, "trace() requires a square matrix");
  std::vector<ExprId> diag;
  for (std::size_t i = 0; i < m.rows(); ++i) diag.push_back(m.at(i, i));
  return Ref(wrap_expr(as_matrix(self)->pool, pool_of_matrix(self).add(std::move(diag))));
}

// No pool is needed, as the transpose only rearranges existing ids.
Ref matrix_transpose(PyObject* self) { return wrap(self, data_of(self).transpose()); }
Ref matrix_simplify(PyObject* self) {
  return wrap(self, Matrix::simplify(data_of(self), pool_of_matrix(self)));
}

const Matrix& other_matrix(PyObject* other) {
  if (!is_matrix(other)) throw_conversion_error("other", other, "Matrix");
  return data_of(other);
}

// Both operands' entries must be of one pool.
void same_pool(PyObject* a, PyObject* b) {
  // This must run before an engine call on two matrices: ids of a foreign pool would be looked up
  // in the pool of the first operand and denote unrelated nodes.
  if (as_matrix(a)->pool != as_matrix(b)->pool) {
    raise_pool_mismatch();
    throw ErrorSet{};
  }
}

// The other operand of multiply, read after the receiver: a Matrix of its
// pool (TypeError, then PoolError).
struct OtherMatrix {
  // Refers to the matrix inside the Python argument and does not own it, so it must not outlive
  // the call.
  const Matrix& value;
};

}  // namespace

template <>
struct kit::From<OtherMatrix> {
  // The type test has to come first, because matrix_pool_object casts without checking. The pool
  // is then admitted against the one that Receiver<MatrixSelf> anchored for this call.
  static OtherMatrix read(PyObject* other, std::string_view, CallPools& pools) {
    const Matrix& b = other_matrix(other);
    pools.admit(matrix_pool_object(other));
    return OtherMatrix{b};
  }
};

namespace {

// The engine runs without the interpreter lock, so request_cancel() from
// another thread reaches it.
std::expected<MatrixMade<&wrap, Matrix>, MatrixOpError> matrix_multiply(MatrixSelf self,
                                                                        OtherMatrix other) {
  // Only C++ data is touched here. The product travels back in a MatrixMade, and wrap turns it
  // into a Python object after the lock is held again.
  auto r = Matrix::mul(self.value, other.value, self.pool);
  if (!r) return std::unexpected(r.error());
  return MatrixMade<&wrap, Matrix>{self.obj, std::move(*r)};
}

// Registered without Gil::release, so unlike matrix_multiply it takes raw Python objects, checks
// the pools itself and may build the result in place.
std::expected<Ref, MatrixOpError> matrix_hadamard(PyObject* self, PyObject* other) {
  const Matrix& b = other_matrix(other);
  same_pool(self, other);
  auto r = Matrix::hadamard(data_of(self), b, pool_of_matrix(self));
  if (!r) return std::unexpected(r.error());
  return wrap(self, std::move(*r));
}

Ref matrix_scalar_mul(PyObject* self, PyObject* other) {
  auto s = scalar_from_py(as_matrix(self)->pool, other);
  if (!s)
    throw_error(PyExc_TypeError,
                "scalar_mul expects a scalar (Expr, DerivedResult, int, or float)");
  return wrap(self, Matrix::scalar_mul(data_of(self), *s, pool_of_matrix(self)));
}

// Has the (self, value) form that matrix_op expects of its Make argument, which lets det return an
// expression where other methods return matrices.
Ref expr_of(PyObject* self, ExprId id) { return Ref(wrap_expr(as_matrix(self)->pool, id)); }

// The rank is a plain number with no tie to a pool, so it needs no MatrixMade to carry self along.
std::expected<std::size_t, LinAlgError> matrix_rank(MatrixSelf self) {
  return Matrix::rank(self.value, self.pool);
}

// A perm of [1, 0] says that row 0 of L·U is row 1 of the matrix and row 1 is row 0. PyTuple_Pack
// takes its own references, so the three local ones are dropped normally.
Ref lu_tuple(PyObject* self, LuFactors r) {
  Ref perm = check(PyList_New(static_cast<Py_ssize_t>(r.perm.size())));
  for (std::size_t i = 0; i < r.perm.size(); ++i)
    PyList_SetItem(perm.get(), static_cast<Py_ssize_t>(i),
                   check(PyLong_FromSize_t(r.perm[i])).release());
  Ref l = wrap(self, std::move(r.l));
  Ref u = wrap(self, std::move(r.u));
  return check(PyTuple_Pack(3, l.get(), u.get(), perm.get()));
}

// ------------------------------------------------------------ slots

// "[[1, x], [y, 2]]"; an entry too deep to render is written as such.
PyObject* matrix_repr(PyObject* self) {
  // The interpreter calls slots as C functions, through which no C++ exception may pass; guarded
  // ends it here, and the null result reports the Python error.
  return guarded<PyObject*>(nullptr, [&] {
    const Matrix& m = data_of(self);
    const ExprPool& pool = pool_of_matrix(self);
    std::string out = "[";
    for (std::size_t r = 0; r < m.rows(); ++r) {
      if (r > 0) out += ", ";
      out += '[';
      for (std::size_t c = 0; c < m.cols(); ++c) {
        if (c > 0) out += ", ";
        out += render_expr_guarded(pool, m.at(r, c));
      }
      out += ']';
    }
    out += ']';
    return new_str(out).release();
  });
}

PyObject* raise_op(const MatrixOpError& e) { return raise_error(e); }

enum class BinOp { Add, Sub, MatMul };

// One body serves +, - and @, with the operation fixed at compile time. It keeps the interpreter
// lock during the engine call, whereas the multiply method releases it.
template <BinOp Op>
PyObject* binary_slot(PyObject* a, PyObject* b) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    // Python may call a number slot with the Matrix on either side, so both operands are tested.
    // NotImplemented lets the other operand's type have its turn before Python raises TypeError.
    if (!is_matrix(a) || !is_matrix(b)) Py_RETURN_NOTIMPLEMENTED;
    same_pool(a, b);
    const ExprPool& pool = pool_of_matrix(a);
    auto r = Op == BinOp::Add   ? Matrix::add(data_of(a), data_of(b), pool)
             : Op == BinOp::Sub ? Matrix::sub(data_of(a), data_of(b), pool)
                                : Matrix::mul(data_of(a), data_of(b), pool);
    if (!r) return raise_op(r.error());
    return wrap(a, std::move(*r)).release();
  });
}

// Two matrices give the matrix product, a matrix and a scalar in either order give the scaled
// matrix. For 2 * M, a is 2 and b is M, so m becomes b and s becomes a.
PyObject* multiply_slot(PyObject* a, PyObject* b) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    if (is_matrix(a) && is_matrix(b)) return binary_slot<BinOp::MatMul>(a, b);
    PyObject* m = is_matrix(a) ? a : b;
    PyObject* s = is_matrix(a) ? b : a;
    if (!is_matrix(m)) Py_RETURN_NOTIMPLEMENTED;
    auto id = scalar_from_py(as_matrix(m)->pool, s);
    // A value that is no scalar yields NotImplemented, but an expression of another pool has
    // already raised inside scalar_from_py.
    if (!id) Py_RETURN_NOTIMPLEMENTED;
    return wrap(m, Matrix::scalar_mul(data_of(m), *id, pool_of_matrix(m))).release();
  });
}

PyObject* power_slot(PyObject* a, PyObject* n, PyObject* mod) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    // For a ** n Python passes None as the modulus; a real third argument of pow() is declined. In
    // 2 ** M the first operand is no Matrix, so that is declined as well.
    if (!is_matrix(a) || (mod != nullptr && mod != Py_None)) Py_RETURN_NOTIMPLEMENTED;
    const long long e = PyLong_AsLongLong(n);
    if (e == -1 && PyErr_Occurred()) {
      // The pending error must be cleared, because returning a value, even NotImplemented, with an
      // exception set makes the interpreter raise SystemError.
      PyErr_Clear();
      Py_RETURN_NOTIMPLEMENTED;
    }
    // A true -1 arrives here with no error pending and is refused like other negative exponents; 0
    // goes on to the engine.
    if (e < 0)
      throw_error(PyExc_TypeError,
                  "matrix power requires a non-negative integer exponent (matrix inverse for "
                  "negative powers is not supported via **; use .inverse())");
    auto r = Matrix::power(data_of(a), e, pool_of_matrix(a));
    if (!r) return raise_op(r.error());
    return wrap(a, std::move(*r)).release();
  });
}

PyObject* get_rows(PyObject* self, void*) { return PyLong_FromSize_t(data_of(self).rows()); }
PyObject* get_cols(PyObject* self, void*) { return PyLong_FromSize_t(data_of(self).cols()); }

// Undoes new_matrix: the members are released first and the memory last, since they live inside
// it.
void matrix_dealloc(PyObject* self) {
  std::destroy_at(&as_matrix(self)->data);
  Py_XDECREF(as_matrix(self)->pool);
  free_instance(self);
}

TypeCell g_matrix_type;
// Set by make_matrix_type. new_matrix calls it only after matrix_type() has succeeded.
allocfunc g_matrix_alloc = nullptr;

constexpr std::string_view C = "Matrix";

// The entries with Gil::release take a MatrixSelf and return C++ values; the others take the raw
// Python object and keep the lock. A method moved from one group to the other must change its
// signature accordingly.
std::vector<PyMethodDef> own_methods() {
  return {
      static_method<matrix_from_rows>(C, "from_rows(rows)",
                                      "The matrix of the given rows (sequences of Expr, "
                                      "DerivedResult, int or float; one pool)."),
      method<matrix_shape>(C, "shape($self)", "The tuple (rows, cols)."),
      method<matrix_get>(C, "get($self, r, c)", "The entry in row r, column c (from 0)."),
      method<matrix_to_list>(C, "to_list($self)",
                             "The entries as a list of rows, each a list of Expr."),
      method<matrix_trace>(C, "trace($self)", "The unsimplified sum of the diagonal."),
      method<matrix_transpose>(C, "transpose($self)", "The transpose."),
      method<matrix_simplify>(C, "simplify($self)", "Every entry simplified."),
      method<matrix_multiply, Gil::release>(C, "multiply($self, other)", "The matrix product self·other."),
      method<matrix_hadamard>(C, "hadamard($self, other)", "The entry-wise product."),
      method<matrix_scalar_mul>(C, "scalar_mul($self, other)", "Every entry times a scalar."),
      method<matrix_op<&Matrix::det, &expr_of>, Gil::release>(C, "det($self)", "The determinant."),
      method<matrix_op<&Matrix::inverse, &wrap>, Gil::release>(
          C, "inverse($self)",
          "The inverse; MatrixError when the matrix is singular or its determinant cannot be "
          "proved non-zero."),
      method<matrix_rank, Gil::release>(C, "rank($self)", "The rank."),
      method<matrix_op<&Matrix::rref_matrix, &wrap>, Gil::release>(C, "rref($self)",
                                                               "The reduced row echelon form."),
      method<matrix_op<&Matrix::lu, &lu_tuple>, Gil::release>(C, "lu($self)", "(L, U, perm): row i of L·U is row perm[i] of the matrix."),
      method<matrix_op<&Matrix::cholesky, &wrap>, Gil::release>(
          C, "cholesky($self)", "The lower triangular L with L·Lᵀ equal to the matrix."),
      method<matrix_op<&Matrix::nullspace, &wrap_list>, Gil::release>(C, "nullspace($self)",
                                              "A basis of the null space, as column vectors."),
      method<matrix_op<&Matrix::row_space, &wrap_list>, Gil::release>(C, "row_space($self)",
                                              "A basis of the row space, as row vectors."),
      method<matrix_op<&Matrix::column_space, &wrap_list>, Gil::release>(
          C, "column_space($self)", "A basis of the column space: columns of the matrix."),
  };
}

PyObject* make_matrix_type() {
  ClassSpec cls(C, "(rows)", "A dense matrix of expressions of one ExprPool.",
                sizeof(MatrixObject));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&matrix_dealloc))
      .slot(Py_tp_new, constructor<matrix_new>("Matrix(rows)"))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&matrix_repr))
      .slot(Py_nb_add, reinterpret_cast<void*>(&binary_slot<BinOp::Add>))
      .slot(Py_nb_subtract, reinterpret_cast<void*>(&binary_slot<BinOp::Sub>))
      .slot(Py_nb_matrix_multiply, reinterpret_cast<void*>(&binary_slot<BinOp::MatMul>))
      .slot(Py_nb_multiply, reinterpret_cast<void*>(&multiply_slot))
      .slot(Py_nb_power, reinterpret_cast<void*>(&power_slot));
  std::vector<PyMethodDef> defs = own_methods();
  // The table is read once, when the type is made, so methods appended after this point would not
  // reach the class.
  defs.insert(defs.end(), extra_methods().begin(), extra_methods().end());
  cls.methods(std::move(defs));
  cls.getset({PyGetSetDef{"rows", &get_rows, nullptr, "The number of rows.", nullptr},
              PyGetSetDef{"cols", &get_cols, nullptr, "The number of columns.", nullptr}});
  Ref type(cls.create());
  if (!type) return nullptr;
  g_matrix_alloc = reinterpret_cast<allocfunc>(
      PyType_GetSlot(reinterpret_cast<PyTypeObject*>(type.get()), Py_tp_alloc));
  return type.release();
}

// Passes the function and not its result, so this static object does not itself create the type
// while other files may still be adding methods.
const Registrar kMatrixClass{"Matrix", &matrix_type};

}  // namespace

MatrixMethods::MatrixMethods(std::vector<PyMethodDef> defs) {
  extra_methods().insert(extra_methods().end(), defs.begin(), defs.end());
}

PyObject* matrix_type() { return g_matrix_type.get(make_matrix_type); }

bool is_matrix(PyObject* o) {
  PyObject* type = matrix_type();
  if (type == nullptr) {
    // A yes-or-no answer has no way to report a failure to create the type, so the error is
    // dropped and the object counts as no Matrix.
    PyErr_Clear();
    return false;
  }
  return PyObject_TypeCheck(o, reinterpret_cast<PyTypeObject*>(type)) != 0;
}

const Matrix& matrix_of(PyObject* o) { return data_of(o); }
PyObject* matrix_pool_object(PyObject* o) { return as_matrix(o)->pool; }

// Whatever can throw comes before the object is complete: the matrix is moved to the heap first,
// then the type and memory are obtained. After the allocation check only non-throwing steps
// remain, so matrix_dealloc cannot meet a half-built object.
Ref new_matrix(PyObject* pool_obj, Matrix m) {
  auto owned = std::make_unique<const Matrix>(std::move(m));
  PyObject* type = matrix_type();
  if (type == nullptr) throw ErrorSet{};
  Ref o(g_matrix_alloc(reinterpret_cast<PyTypeObject*>(type), 0));
  if (!o) throw ErrorSet{};
  Py_INCREF(pool_obj);
  as_matrix(o.get())->pool = pool_obj;
  // construct_at starts the life of the unique_ptr in raw memory; a plain assignment would treat
  // those bytes as an existing pointer.
  std::construct_at(&as_matrix(o.get())->data, std::move(owned));
  return o;
}

Ref new_matrix(PyObject* pool_obj, std::size_t rows, std::size_t cols,
               std::vector<std::uint32_t> entries) {
  // Entries are counted against the shape before the engine matrix is built: 2 rows and 3 columns
  // need exactly 6.
  if (entries.size() != rows * cols) internal_fault("Matrix: entry count differs from its shape");
  return new_matrix(pool_obj, Matrix(rows, cols, std::move(entries)));
}

}  // namespace vortanix::py
