#pragma once
// The Python polynomial classes shared by poly.cpp, ratfun.cpp and roots.cpp:
// objects that own one engine value (a UniPoly, a MultiPoly with an optional
// pool for printing names ...), their kit argument types, and the conversion
// of the size-cap and cancellation stops of polynomial code into the module's
// BudgetExceededError.
#include <Python.h>

#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "core/kernel/fault.hpp"
#include "core/poly/mpoly.hpp"
#include "core/poly/uni_poly.hpp"
#include "py/bind/kit.hpp"

namespace vortanix::py {

// ------------------------------------------------------------ owned payloads

// An instance that owns one C++ value, built in place by new_boxed and
// destroyed by boxed_dealloc.
template <class T>
struct Boxed {
  PyObject_HEAD alignas(T) unsigned char storage[sizeof(T)];
};

template <class T>
T& payload(PyObject* o) {
  return *std::launder(reinterpret_cast<T*>(reinterpret_cast<Boxed<T>*>(o)->storage));
}

template <class T>
void boxed_dealloc(PyObject* self) {
  std::destroy_at(&payload<T>(self));
  free_instance(self);
}

// A new instance of `type` (a heap type whose basic size is sizeof(Boxed<T>))
// holding `value`. A refusal of the interpreter is the exception set.
template <class T>
Ref new_boxed(PyObject* type, T&& value) {
  if (type == nullptr) throw ErrorSet{};
  auto alloc = reinterpret_cast<allocfunc>(
      PyType_GetSlot(reinterpret_cast<PyTypeObject*>(type), Py_tp_alloc));
  Ref o(alloc(reinterpret_cast<PyTypeObject*>(type), 0));
  if (!o) throw ErrorSet{};
  std::construct_at(&payload<std::remove_cvref_t<T>>(o.get()), std::forward<T>(value));
  return o;
}

// ------------------------------------------------------------ the classes

struct UniPolyData {
  UniPoly poly;
};

// Variables print by name only through the pool, which the object keeps alive;
// an empty Ref prints them x0, x1, ...
struct MultiPolyData {
  MultiPoly poly;
  Ref pool;
};

PyObject* unipoly_type();
PyObject* multipoly_type();
bool is_unipoly(PyObject* o);
bool is_multipoly(PyObject* o);
inline const UniPoly& unipoly_of(PyObject* o) { return payload<UniPolyData>(o).poly; }
inline const MultiPolyData& multipoly_of(PyObject* o) { return payload<MultiPolyData>(o); }

Ref new_unipoly(UniPoly p);
// `pool` is an ExprPool object or empty.
Ref new_multipoly(MultiPoly p, Ref pool);

// A UniPoly argument: TypeError naming the parameter for anything else.
struct UniPolyArg {
  PyObject* obj;
  const UniPoly& get() const { return unipoly_of(obj); }
};
struct MultiPolyArg {
  PyObject* obj;
  const MultiPolyData& get() const { return multipoly_of(obj); }
};

namespace kit {
template <>
struct From<UniPolyArg> {
  static UniPolyArg read(PyObject* o, std::string_view param, CallPools&) {
    if (!is_unipoly(o)) throw_conversion_error(param, o, "UniPoly");
    return UniPolyArg{o};
  }
};
template <>
struct From<MultiPolyArg> {
  static MultiPolyArg read(PyObject* o, std::string_view param, CallPools&) {
    if (!is_multipoly(o)) throw_conversion_error(param, o, "MultiPoly");
    return MultiPolyArg{o};
  }
};
}  // namespace kit

// ------------------------------------------------------------ shared steps

// DepthLimitError (E-DEPTH-001) when `e` nests deeper than its pool allows:
// the polynomial conversions recurse over the expression.
void check_depth(const Expr& e);

// The getter slot of a body `Ref get(PyObject* self)`.
template <Ref (*F)(PyObject*)>
PyObject* getter(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] { return F(self).release(); });
}

}  // namespace vortanix::py
