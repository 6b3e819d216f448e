// compile_expr, CompiledFn, CompileCache and jit_is_available: argument
// contracts, buffer handling and the lock policy of batch calls; compilation
// and evaluation belong to core/jit.
#include <Python.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/jit/batch.hpp"
#include "core/jit/kernel.hpp"
#include "py/bind/boxed.hpp"
#include "py/bind/kit.hpp"
#include "py/convert.hpp"
#include "py/errors.hpp"
#include "py/exceptions.hpp"
#include "py/expr.hpp"
#include "py/pool.hpp"
#include "py/registry.hpp"

namespace vortanix::py {
namespace {

using jit::KernelRef;

// The ids of `inputs` (a list), all of the expression's pool `pool_obj`: an
// id of another pool would name an unrelated node.
std::vector<ExprId> input_ids(PyObject* pool_obj, PyObject* inputs) {
  // Only a real list is accepted, so PyList_GetItem can be used below; a tuple gets the conversion
  // error.
  if (!PyList_Check(inputs)) throw_conversion_error("inputs", inputs, "PyList");
  const Py_ssize_t n = PyList_Size(inputs);
  std::vector<ExprId> ids;
  ids.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    // PyList_GetItem returns a borrowed reference, so borrow is used here and not the owning
    // constructor that the PySequence_GetItem results get further down.
    Ref item = Ref::borrow(PyList_GetItem(inputs, i));
    if (!item) throw ErrorSet{};
    if (!is_expr(item.get()))
      throw_error(PyExc_TypeError,
                  fmt::format("{} cannot be converted to 'Expr'", short_type_name(item.get())));
    // Pools are compared by object identity, after the type check, because expr_pool_object and
    // expr_id need an Expr. Two pools with equal contents still count as different.
    if (expr_pool_object(item.get()) != pool_obj) {
      raise_pool_mismatch();
      throw ErrorSet{};
    }
    ids.push_back(expr_id(item.get()));
  }
  return ids;
}

// A coded ValueError naming the input that does not fit the expression.
void require_fitting_inputs(const Expr& expr, std::span<const ExprId> ids) {
  const ExprId roots[] = {expr.id};
  // A set result is the fault and an empty one means the inputs fit. The check takes a list of
  // roots, hence the array of one.
  if (auto f = jit::check_inputs(roots, ids, expr.pool)) {
    raise_coded(PyExc_ValueError, f->code(), f->message(), f->remediation());
    throw ErrorSet{};
  }
}

// Takes the result by rvalue so the kernel reference is moved out. A compilation error becomes a
// RuntimeError carrying its message.
KernelRef unwrap_kernel(std::expected<KernelRef, jit::JitError>&& k) {
  if (!k) throw_error(PyExc_RuntimeError, k.error().message());
  return std::move(*k);
}

// ------------------------------------------------------------ CompiledFn

TypeCell g_fn_type;
// Declared ahead because new_compiled_fn needs the type object, while the function that builds it
// needs the methods defined further down.
PyObject* compiled_fn_type();

// A CompiledFn: its kernel and, while the kernel is the interpreter of an
// expression small enough that no code was generated for it, what it takes
// to generate that code later. The first batch of more than kNativeBatch
// points compiles it once and keeps it: one point at a time the interpreter
// costs nothing up front, and a batch pays the compile back within a few
// hundred points. Both back ends give the same values bit for bit. The pool
// object is held until then (an Expr keeps it alive too) and released after.
struct FnState {
  KernelRef kernel;
  Ref pool_obj;  // empty once native code was tried, or when it never will be
  // root and inputs are the arguments of the later native compile. inputs is filled only when
  // pool_obj is, and the ids mean nothing without that pool.
  ExprId root{};
  std::vector<ExprId> inputs;
};

// The test is strictly greater: a batch of 16 points stays on the interpreter and one of 17
// triggers the compile.
constexpr std::size_t kNativeBatch = 16;

FnState& state_of(PyObject* self) { return payload<FnState>(self); }
const jit::CompiledKernel& kernel_of(PyObject* self) { return *state_of(self).kernel; }

// The kernel a batch of n points runs on; called with the interpreter lock
// held, which orders the one-time compile against every other call.
KernelRef batch_kernel(PyObject* self, std::size_t n) {
  // Returns a reference of its own and not a plain C++ reference: the caller drops the interpreter
  // lock while evaluating, and another call may replace st.kernel meanwhile. The returned
  // KernelRef keeps the kernel in use alive.
  FnState& st = state_of(self);
  if (st.pool_obj && n > kNativeBatch) {
    const jit::CompileOptions native{jit::CompileMode::Auto, n};
    auto k = jit::compile(st.root, st.inputs, pool_of(st.pool_obj.get()), native);
    // A failed compile or a result that is not native is no error here: the interpreter kernel
    // stays in place and serves this batch too.
    if (k && (*k)->is_native()) st.kernel = std::move(*k);
    // Cleared whatever the outcome, which is what limits the object to one attempt. With pool_obj
    // empty the condition above is false for every later batch.
    st.pool_obj = Ref();
  }
  return st.kernel;
}

Ref new_compiled_fn(KernelRef k, const Expr& expr, std::span<const ExprId> ids) {
  // Starts with no pool and no inputs, the final state for a kernel that is already native. Only
  // an interpreter kernel gets the pool object and a copy of the ids, since batch_kernel may need
  // both long after the caller's span is gone.
  FnState st{std::move(k), Ref(), expr.id, {}};
  if (!st.kernel->is_native()) {
    st.pool_obj = Ref::borrow(expr.pool_obj);
    st.inputs.assign(ids.begin(), ids.end());
  }
  return new_boxed(compiled_fn_type(), std::move(st));
}

// The inputs of compile_expr, read after the expression (whose pool they
// must be of).
struct InputList {
  std::vector<ExprId> ids;
};

// The refusals of compile_expr's body, raised once the lock is back: an input
// that does not fit (a coded ValueError) and a failed compilation
// (RuntimeError).
struct InputRefusal {
  jit::InputFault fault;
};
// Refusals travel as plain C++ values because py_compile_expr runs without the interpreter lock
// and may not touch Python's error state. These overloads set the exception afterwards and return
// null, the C API's sign of failure.
PyObject* raise_error(const InputRefusal& e) {
  return raise_coded(PyExc_ValueError, e.fault.code(), e.fault.message(), e.fault.remediation());
}
struct CompileFailure {
  std::string message;
};
PyObject* raise_error(const CompileFailure& e) {
  Ref text(PyUnicode_FromStringAndSize(e.message.data(),
                                       static_cast<Py_ssize_t>(e.message.size())));
  // If the text could not be built, Python has already set an exception of its own, so returning
  // null is right in both cases.
  if (text) PyErr_SetObject(PyExc_RuntimeError, text.get());
  return nullptr;
}

// The compiled kernel, made a CompiledFn once the lock is back.
struct Compiled {
  KernelRef kernel;
  // expr and ids travel with the kernel because new_compiled_fn stores them when the kernel is an
  // interpreter. Building the Python object has to wait for the lock.
  Expr expr;
  std::vector<ExprId> ids;
};

}  // namespace

template <>
struct kit::From<InputList> {
  // pools.pool() supplies the pool that the ids are checked against, which is why the expression
  // has to be converted before this argument.
  static InputList read(PyObject* inputs, std::string_view, CallPools& pools) {
    return InputList{input_ids(pools.pool(), inputs)};
  }
};
template <>
struct kit::To<Compiled> {
  static Ref convert(Compiled&& c) { return new_compiled_fn(std::move(c.kernel), c.expr, c.ids); }
};

namespace {

// Runs without the interpreter lock.
std::expected<Compiled, std::variant<InputRefusal, CompileFailure>> py_compile_expr(
    CheckedExpr expr, InputList inputs) {
  const ExprId roots[] = {expr.id};
  // The fit is checked before compiling, so a missing input is reported as a coded ValueError and
  // not as a general compilation failure.
  if (auto f = jit::check_inputs(roots, inputs.ids, expr.pool))
    return std::unexpected(InputRefusal{std::move(*f)});
  auto k = jit::compile_expr(expr.id, inputs.ids, expr.pool);
  if (!k) return std::unexpected(CompileFailure{k.error().message()});
  return Compiled{std::move(*k), expr, std::move(inputs.ids)};
}

// Every item converted by the float conversion; a str is refused.
std::vector<double> read_doubles(PyObject* seq, std::string_view param) {
  // A str passes PySequence_Check, so it has to be refused by name; otherwise the error would
  // complain about its first character and not about the argument.
  if (PyUnicode_Check(seq) || !PySequence_Check(seq))
    throw_conversion_error(param, seq, "Sequence");
  const Py_ssize_t n = PySequence_Size(seq);
  // A negative size means that the object's own length method raised; that exception is already
  // set and is passed on unchanged.
  if (n < 0) throw ErrorSet{};
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref item(PySequence_GetItem(seq, i));
    if (!item) throw ErrorSet{};
    const double v = PyFloat_AsDouble(item.get());
    // PyFloat_AsDouble returns -1.0 on failure, but -1.0 is also an ordinary value. Only a pending
    // exception tells the two apart, so an item of -1.0 is kept.
    if (v == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      throw_conversion_error(param, item.get(), "f64");
    }
    out.push_back(v);
  }
  return out;
}

PyObject* fn_call(PyObject* self, PyObject* args, PyObject* kwargs) {
  // The interpreter calls this slot directly, so C++ exceptions must not leave it: guarded turns
  // them into a Python exception and the null result.
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    const jit::CompiledKernel& k = kernel_of(self);
    if (kwargs != nullptr && PyDict_Size(kwargs) > 0)
      throw_error(PyExc_TypeError, "CompiledFn() takes no keyword arguments");
    const Py_ssize_t nargs = PyTuple_Size(args);
    if (nargs != 1)
      throw_error(
          PyExc_TypeError,
          fmt::format("CompiledFn takes one argument: the {} input value(s) as a single sequence, "
                      "e.g. f([1.0, 2.0]) \u2014 got {} positional arguments. To evaluate over "
                      "arrays of points use f.call_batch_buffer(inputs, output), with one input "
                      "array per variable.",
                      k.n_inputs(), nargs));
    PyObject* arg = PyTuple_GetItem(args, 0);
    std::vector<double> point;
    // ok gathers two failures under one message: an argument that is no sequence, and an item that
    // is no number. An exception raised while fetching an item is passed on as it is.
    bool ok = !PyUnicode_Check(arg) && PySequence_Check(arg);
    if (ok) {
      const Py_ssize_t n = PySequence_Size(arg);
      for (Py_ssize_t i = 0; ok && i < n; ++i) {
        Ref item(PySequence_GetItem(arg, i));
        if (!item) throw ErrorSet{};
        const double v = PyFloat_AsDouble(item.get());
        if (v == -1.0 && PyErr_Occurred()) {
          PyErr_Clear();
          ok = false;
        }
        point.push_back(v);
      }
    }
    if (!ok)
      throw_error(PyExc_TypeError,
                  fmt::format("CompiledFn takes the {} input value(s) as a single sequence, e.g. "
                              "f([1.0, 2.0]); got {}. To evaluate over arrays of points use "
                              "f.call_batch_buffer(inputs, output).",
                              k.n_inputs(), py_type_name(arg)));
    // For a function of two inputs, f([1.0, 2.0, 3.0]) ends here with "expected 2 inputs, got 3".
    // The check must come before call_point, which takes one value per input.
    if (point.size() != k.n_inputs())
      throw_error(PyExc_ValueError,
                  fmt::format("expected {} inputs, got {}; CompiledFn evaluates one point per call "
                              "\u2014 the sequence holds one value per input variable, not one "
                              "point per element (use f.call_batch_buffer(inputs, output) for a batch)",
                              k.n_inputs(), point.size()));
    return PyFloat_FromDouble(jit::call_point(k, point));
  });
}

// Splits flat storage into one view per variable without copying. With 2 variables and 3 points,
// column 0 is elements 0 to 2 and column 1 is elements 3 to 5. The views own nothing, so flat must
// outlive them, and it must hold at least vars * points values.
std::vector<std::span<const double>> columns_of(std::span<const double> flat, std::size_t vars,
                                                std::size_t points) {
  std::vector<std::span<const double>> cols;
  for (std::size_t v = 0; v < vars; ++v) cols.push_back(flat.subspan(v * points, points));
  return cols;
}

template <bool Par>
std::vector<double> fn_batch_raw(PyObject* self, PyObject* inputs_flat, std::uint64_t n_vars,
                                 std::uint64_t n_points) {
  // All values are copied into C++ memory first, because the Python sequence cannot be read once
  // the lock is released.
  const std::vector<double> flat = read_doubles(inputs_flat, "inputs_flat");
  // Taken after read_doubles, whose item conversions can run Python code, and before the lock is
  // released, as batch_kernel requires. kref keeps the kernel alive for the whole evaluation.
  const KernelRef kref = batch_kernel(self, n_points);
  const jit::CompiledKernel& k = *kref;
  std::uint64_t total = 0;
  // The product is checked for overflow as well as for equality. With n_vars and n_points both
  // 2^32 it would wrap to 0 and match an empty list.
  if (__builtin_mul_overflow(n_vars, n_points, &total) || total != flat.size())
    throw_error(PyExc_ValueError, fmt::format("inputs_flat length {} != n_vars({}) * n_points({})",
                                              flat.size(), n_vars, n_points));
  if (n_vars != k.n_inputs())
    throw_error(PyExc_ValueError,
                fmt::format("expected {} variables, got {}", k.n_inputs(), n_vars));
  std::vector<double> out(n_points);
  const auto cols = columns_of(flat, n_vars, n_points);
  // Declared last, so it is destroyed first: the lock is held again before kref and the vectors go
  // away. Nothing below this line may touch a Python object.
  GilRelease unlocked;
  if constexpr (Par)
    jit::call_batch_par(k, cols, out);
  else
    jit::call_batch(k, cols, out);
  return out;
}

// A buffer view released on every path.
class View {
 public:
  // A default View holds nothing, which lets a vector be created at its final size. Copying is
  // deleted because two copies would release one buffer twice, so such a vector cannot grow
  // afterwards.
  View() = default;
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  ~View() {
    if (held_) PyBuffer_Release(&view_);
  }
  // False with the exception set when the object exports no such buffer.
  bool get(PyObject* o, int flags) {
    if (PyObject_GetBuffer(o, &view_, flags) != 0) return false;
    // Set only after success, so the destructor does not release a view that was never obtained. A
    // View is meant for one get; a second would overwrite the first without releasing it.
    held_ = true;
    return true;
  }
  Py_buffer& operator*() { return view_; }
  Py_buffer* operator->() { return &view_; }
  // Valid only after a successful get, since itemsize is 0 in a default view. A view of 80 bytes
  // with 8-byte items has 10 items.
  std::size_t items() const { return static_cast<std::size_t>(view_.len / view_.itemsize); }

  // The bytes the view spans, strides included.
  std::pair<const char*, const char*> extent() const {
    const char* lo = static_cast<const char*>(view_.buf);
    const char* hi = lo;
    // An empty view returns early: a dimension of length 0 would make shape - 1 negative and move
    // the bounds the wrong way.
    if (view_.len == 0) return {lo, lo};
    for (int d = 0; d < view_.ndim; ++d) {
      // The offset of the last element along this dimension. Four doubles with stride 16 give step
      // 48 and a range of 56 bytes from buf; with stride -8 the step is -24, so the range starts
      // 24 bytes before buf and ends 8 after it.
      const Py_ssize_t step = (view_.shape[d] - 1) * (view_.strides ? view_.strides[d] : 0);
      (step < 0 ? lo : hi) += step;
    }
    return {lo, hi + view_.itemsize};
  }

 private:
  Py_buffer view_{};
  bool held_ = false;
};

bool is_double_format(const char* f) {
  // In the buffer protocol a missing format means unsigned bytes, so it is not a float64 buffer
  // even when the item size is 8.
  if (f == nullptr) return false;
  // One prefix for native or little-endian order is skipped. "d" and "<d" pass, while ">d" fails
  // the comparison because its prefix stays, and so does "dd".
  if (*f == '@' || *f == '=' || *f == '<') ++f;
  return std::strcmp(f, "d") == 0;
}

void get_double_buffer(View& v, PyObject* o, std::string_view param) {
  // The order matters: itemsize and format are read only once get has succeeded. If the type is
  // then refused, the view is still held and its destructor releases it.
  if (!v.get(o, PyBUF_FORMAT | PyBUF_STRIDES) || v->itemsize != 8 || !is_double_format(v->format)) {
    // Drops whatever exception the exporter set, so the caller sees the same conversion error for
    // a missing buffer and for one of the wrong type.
    PyErr_Clear();
    throw_conversion_error(param, o, "a buffer of float64");
  }
}

std::string take_error_text() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  // PyErr_Fetch clears the error state and hands over the three references; the Refs take
  // ownership so that none leaks on the returns below.
  Ref t(type), v(value), b(tb);
  if (!v) return "";
  Ref s(PyObject_Str(v.get()));
  if (!s) {
    PyErr_Clear();
    return "";
  }
  // The characters belong to s. The return copies them into a std::string before s is destroyed.
  const char* text = PyUnicode_AsUTF8AndSize(s.get(), nullptr);
  return text != nullptr ? text : "";
}

template <bool Par>
void fn_batch_buffer(PyObject* self, PyObject* inputs, PyObject* output) {
  const jit::CompiledKernel& k0 = kernel_of(self);
  if (PyUnicode_Check(inputs) || !PySequence_Check(inputs))
    throw_conversion_error("inputs", inputs, "Sequence");
  const Py_ssize_t count = PySequence_Size(inputs);
  if (count < 0) throw ErrorSet{};
  std::vector<Ref> items;
  // Sized once and filled in place, because a View cannot be copied. It is declared after items,
  // so the buffers are released before the references to their objects.
  std::vector<View> views(static_cast<std::size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    items.emplace_back(PySequence_GetItem(inputs, i));
    if (!items.back()) throw ErrorSet{};
    get_double_buffer(views[i], items.back().get(), "inputs");
  }
  View out_view;
  get_double_buffer(out_view, output, "output");
  // The output alone decides the number of points; each input is compared with it below.
  const std::size_t n = out_view.items();
  if (static_cast<std::size_t>(count) != k0.n_inputs())
    throw_error(PyExc_ValueError,
                fmt::format("expected {} input array(s), got {}", k0.n_inputs(), count));
  // Runs once the argument objects have been converted and while the lock is still held. From here
  // on the kernel is used through k, since this call may just have replaced the stored one.
  const KernelRef kref = batch_kernel(self, n);
  const jit::CompiledKernel& k = *kref;
  const auto [out_lo, out_hi] = out_view.extent();
  // Neither array is cleared first: every element is written before it is
  // read. Cleared on one thread they would take the first touch of every page
  // away from the parallel copies.
  // Inputs are read where they are (every one is a C-contiguous run of n
  // doubles), except for the parallel call on several arrays, whose workers
  // read one buffer of adjacent columns.
  const bool in_place = !Par || views.size() == 1;
  const std::size_t flat_len = in_place ? 0 : k.n_inputs() * n;
  const auto flat_store = std::make_unique_for_overwrite<double[]>(flat_len);
  const std::span<double> flat(flat_store.get(), flat_len);
  std::vector<std::span<const double>> cols;
  for (std::size_t j = 0; j < views.size(); ++j) {
    View& v = views[j];
    if (v.items() != n)
      throw_error(PyExc_ValueError,
                  fmt::format("all input arrays must have length {}, got {}", n, v.items()));
    // Has to pass before buf is treated as a run of n doubles below. A strided slice such as
    // a[::2] is refused here, whereas the output may be strided.
    if (!PyBuffer_IsContiguous(&*v, 'C'))
      throw_error(PyExc_ValueError, "input arrays must be C-contiguous (use np.ascontiguousarray)");
    // The result is written back into `output`: an output sharing memory
    // with an input would be read and written in one call.
    const auto [lo, hi] = v.extent();
    // Both ranges are half-open, so arrays that merely touch are accepted. Interleaved slices of
    // one array are refused even if they share no element, because only the outer bounds are
    // compared. With no points nothing is read or written, so the test is skipped.
    if (n > 0 && lo < out_hi && out_lo < hi)
      throw_error(PyExc_ValueError, "output buffer overlaps an input buffer");
    if (in_place)
      cols.emplace_back(static_cast<const double*>(v->buf), n);
    else
      jit::copy_par({static_cast<const double*>(v->buf), n}, flat.subspan(j * n, n));
  }
  if (!in_place) cols = columns_of(flat, k.n_inputs(), n);
  // Results go to a temporary run of n doubles, since the output may be strided while the batch
  // calls fill a contiguous span.
  const auto out_store = std::make_unique_for_overwrite<double[]>(n);
  const std::span<double> out(out_store.get(), n);
  {
    // The inner block ends the release before the Python calls below. The input and output views
    // stay held throughout, so the exporters keep the memory in place while the workers read it.
    GilRelease unlocked;
    if constexpr (Par)
      jit::call_batch_par(k, cols, out);
    else
      jit::call_batch(k, cols, out);
  }
  View writable;
  // The first view of output did not ask for write access, so a read-only buffer is refused at
  // this point. take_error_text puts the exporter's reason into the ValueError.
  if (!writable.get(output, PyBUF_FORMAT | PyBUF_STRIDES | PyBUF_WRITABLE))
    throw_error(PyExc_ValueError,
                fmt::format("failed to write output buffer: {}", take_error_text()));
  // The parallel copy needs a contiguous target of exactly n doubles. Otherwise
  // PyBuffer_FromContiguous spreads the values through the strides in C order, so a 2 by 3 output
  // receives points 0 to 2 in its first row.
  if (Par && PyBuffer_IsContiguous(&*writable, 'C') &&
      static_cast<std::size_t>(writable->len) == n * sizeof(double))
    jit::copy_par(out, {static_cast<double*>(writable->buf), n});
  else if (PyBuffer_FromContiguous(&*writable, out.data(), writable->len, 'C') != 0)
    throw_error(PyExc_ValueError,
                fmt::format("failed to write output buffer: {}", take_error_text()));
}

std::uint64_t fn_n_inputs(PyObject* self) { return kernel_of(self).n_inputs(); }

PyObject* fn_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    return new_str(fmt::format("<CompiledFn n_inputs={}>", kernel_of(self).n_inputs())).release();
  });
}

PyObject* make_fn_type() {
  constexpr std::string_view C = "CompiledFn";
  ClassSpec cls(C, "", "", sizeof(Boxed<FnState>));
  // Static because the type object keeps pointing at this table after the function returns. The
  // row of nulls marks its end.
  static PyGetSetDef getset[] = {
      {"n_inputs", &getter<fn_n_inputs>, nullptr, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  // no_constructor fills the tp_new slot, so CompiledFn objects come from new_compiled_fn, which
  // is what guarantees them a kernel.
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<FnState>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_call, reinterpret_cast<void*>(&fn_call))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&fn_repr))
      .slot(Py_tp_getset, getset);
  cls.methods({
      method<fn_batch_raw<false>>(C, "call_batch_raw($self, inputs_flat, n_vars, n_points)",
                                  "Values at n_points points; inputs_flat holds variable v of "
                                  "point p at v * n_points + p."),
      method<fn_batch_raw<true>>(C, "call_batch_raw_par($self, inputs_flat, n_vars, n_points)",
                                 "As call_batch_raw, the points spread over worker threads."),
      method<fn_batch_buffer<false>>(C, "call_batch_buffer($self, inputs, output)",
                                     "Fills output (float64 buffer) from one float64 buffer per "
                                     "input, without the interpreter lock."),
      method<fn_batch_buffer<true>>(C, "call_batch_buffer_par($self, inputs, output)",
                                    "As call_batch_buffer, the points spread over worker threads."),
  });
  return cls.create();
}

PyObject* compiled_fn_type() { return g_fn_type.get(make_fn_type); }

// ------------------------------------------------------------ CompileCache

TypeCell g_cache_type;

jit::CompileCache& cache_of(PyObject* self) { return payload<jit::CompileCache>(self); }

Instance<jit::CompileCache> cache_new(PyTypeObject* type) { return {type, jit::CompileCache{}}; }

Ref cache_compile(PyObject* self, CheckedExpr expr, PyObject* inputs) {
  // The ids are read and checked before the cache is asked, so a refused request neither compiles
  // nor changes the counters. The kernel, fresh or cached, is then wrapped in a new CompiledFn
  // with its own FnState.
  const auto ids = input_ids(expr.pool_obj, inputs);
  require_fitting_inputs(expr, ids);
  return new_compiled_fn(unwrap_kernel(cache_of(self).compile(expr.id, ids, expr.pool)), expr,
                         ids);
}

bool cache_contains(PyObject* self, Expr expr, PyObject* inputs) {
  // Unlike compile, this does not check that the inputs fit the expression, it only looks the pair
  // up. An argument that is no list, an item that is no Expr or an input of another pool still
  // raises.
  const auto ids = input_ids(expr.pool_obj, inputs);
  return cache_of(self).contains(expr.id, ids, expr.pool);
}

void cache_clear(PyObject* self) { cache_of(self).clear(); }

std::uint64_t cache_len(PyObject* self) { return cache_of(self).len(); }
bool cache_is_empty(PyObject* self) { return cache_of(self).len() == 0; }

Ref cache_stats(PyObject* self) {
  const jit::CompileCache& c = cache_of(self);
  const double compiles = static_cast<double>(c.compiles());
  const double hits = static_cast<double>(c.hits());
  // Guards against 0/0 on a cache not used yet, which reports 0.0. After 1 compile and 3 hits the
  // rate is 3 / 4 = 0.75.
  const double rate = compiles + hits == 0.0 ? 0.0 : hits / (compiles + hits);
  Ref dict = check(PyDict_New());
  // Every value is stored as a float, the counts included, so a cache of three entries reports len
  // as 3.0.
  const std::pair<const char*, double> rows[] = {{"len", static_cast<double>(c.len())},
                                                 {"compiles", compiles},
                                                 {"hits", hits},
                                                 {"hit_rate", rate}};
  for (const auto& [key, value] : rows) {
    Ref v = check(PyFloat_FromDouble(value));
    // PyDict_SetItemString takes a reference of its own, so v can drop its reference at the end of
    // each round.
    if (PyDict_SetItemString(dict.get(), key, v.get()) < 0) throw ErrorSet{};
  }
  return dict;
}

PyObject* cache_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    const jit::CompileCache& c = cache_of(self);
    return new_str(fmt::format("<CompileCache len={} hits={} compiles={}>", c.len(), c.hits(),
                               c.compiles()))
        .release();
  });
}

constexpr const char* kCacheDoc =
    "Content-addressed cache of JIT-compiled functions.\n"
    "\n"
    "Keyed by the hash-consed expression id: the first ``compile`` of an\n"
    "expression with its inputs compiles, later calls with the same expression and\n"
    "inputs return the same :class:`CompiledFn` in constant time. ``stats()`` gives\n"
    "a dict with the keys ``'len'``, ``'compiles'``, ``'hits'`` and ``'hit_rate'``.";

PyObject* make_cache_type() {
  constexpr std::string_view C = "CompileCache";
  ClassSpec cls(C, "()", kCacheDoc, sizeof(Boxed<jit::CompileCache>));
  // Static for the same reason as the table of CompiledFn: the type refers to it for as long as it
  // exists.
  static PyGetSetDef getset[] = {
      {"len", &getter<cache_len>, nullptr, nullptr, nullptr},
      {"is_empty", &getter<cache_is_empty>, nullptr, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<jit::CompileCache>))
      .slot(Py_tp_new, constructor<cache_new>("CompileCache()"))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&cache_repr))
      .slot(Py_tp_getset, getset);
  cls.methods({
      method<cache_compile>(C, "compile($self, expr, inputs)",
                            "A CompiledFn for (expr, inputs), compiled on the first request."),
      method<cache_contains>(C, "contains($self, expr, inputs)",
                             "Whether (expr, inputs) has an entry; counters unchanged."),
      method<cache_clear>(C, "clear($self)", "Removes every entry; the counters stay."),
      method<cache_stats>(C, "stats($self)",
                          "A dict of floats: 'len', 'compiles', 'hits', 'hit_rate'."),
  });
  return cls.create();
}

PyObject* cache_type() { return g_cache_type.get(make_cache_type); }

bool py_jit_is_available() { return true; }

// With Gil::release the arguments are converted under the lock, the body runs without it, and the
// result or refusal becomes a Python object once the lock is back.
const Registrar kCompileExpr{function<py_compile_expr, Gil::release>(
    "compile_expr(expr, inputs)",
    "Compiles expr over the ordered input list into a CompiledFn (native code for large "
    "expressions, an interpreter otherwise).\n"
    "\n"
    "Returns a `CompiledFn`, called with one sequence of input values. Raises `ValueError`\n"
    "(E-JIT-001) when the expression uses a symbol not among the inputs, `RuntimeError` when\n"
    "compilation fails, `TypeError` unless `inputs` is a list of `Expr`\n"
    "and `PoolError` for a mix of pools.\n"
    "\n"
    ">>> f = vx.compile_expr(x**2 + y, [x, y])\n"
    ">>> f([3.0, 1.0])\n"
    "10.0")};
const Registrar kJitAvailable{
    function<py_jit_is_available>("jit_is_available()",
                                  "True: native compilation is built in.\n"
                                  "\n"
                                  "Returns a `bool`; never raises.\n"
                                  "\n"
                                  ">>> vx.jit_is_available()\n"
                                  "True")};
// The class registrars receive the address of the function that yields the type, not the type
// itself, so no Python type is created during static initialization.
const Registrar kFnClass{"CompiledFn", &compiled_fn_type};
const Registrar kCacheClass{"CompileCache", &cache_type};

}  // namespace
}  // namespace vortanix::py
