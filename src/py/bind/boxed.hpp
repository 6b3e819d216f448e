#pragma once
// Classes whose instances own one C++ value: the instance layout, its payload,
// construction in place and destruction, and the getter slot of a body. For
// any binding that defines such a class; it pulls in no engine header.
//
//   struct Point { double x; };
//   double point_x(PyObject* self) { return payload<Point>(self).x; }
//   ... ClassSpec cls("Point", ..., sizeof(Boxed<Point>));
//   cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<Point>))
//      .getset({{"x", &getter<point_x>, nullptr, nullptr, nullptr}, ...});
#include <Python.h>

#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#include "py/bind/kit.hpp"

namespace vortanix::py {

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
  try {
    std::construct_at(&payload<std::remove_cvref_t<T>>(o.get()), std::forward<T>(value));
  } catch (...) {
    // No payload to destroy: free the bare instance instead of deallocating it.
    free_instance(o.release());
    throw;
  }
  return o;
}

// A constructor body's result: `value`, boxed in a new instance of `type`
// once the body is done. Plain data, so a constructor registered to run
// without the interpreter lock may return it.
template <class T>
struct Instance {
  PyTypeObject* type;
  T value;
};

namespace kit {
template <class T>
struct To<Instance<T>> {
  static Ref convert(Instance<T>&& i) {
    return new_boxed(reinterpret_cast<PyObject*>(i.type), std::move(i.value));
  }
};
}  // namespace kit

// A boxed receiver's value, for a method run without the interpreter lock:
// read from the object before the lock is released. The object itself is
// for the result's conversion only (the call holds it for its whole length).
template <class T>
struct Held {
  PyObject* obj;
  const T& value;
};

// A Held receiver whose value's `pool` (a Ref to an ExprPool object) is the
// call's pool: later arguments read in the call (a From<T> may ask
// CallPools::pool()) are of it, and an Expr of another pool is a PoolError.
template <class T>
struct HeldInPool : Held<T> {};

// A method or function body's result: `value`, boxed in a new instance of
// the class Type() once the lock is back (Type may make the class on first
// use, which needs the lock). Plain data, as Instance<T>.
template <PyObject* (*Type)(), class T>
struct NewBoxed {
  T value;
};

namespace kit {
template <class T>
struct Receiver<Held<T>> {
  static Held<T> read(PyObject* self, CallPools&) { return Held<T>{self, payload<T>(self)}; }
};
template <class T>
struct Receiver<HeldInPool<T>> {
  static HeldInPool<T> read(PyObject* self, CallPools& pools) {
    const T& value = payload<T>(self);
    pools.anchor(value.pool.get(), false);
    return HeldInPool<T>{{self, value}};
  }
};
template <PyObject* (*Type)(), class T>
struct To<NewBoxed<Type, T>> {
  static Ref convert(NewBoxed<Type, T>&& b) { return new_boxed(Type(), std::move(b.value)); }
};
}  // namespace kit

// The class of boxed T values that only the module makes: T's dealloc, no
// constructor and `repr`; the caller adds its other slots, getters and methods.
template <class T>
ClassSpec module_made_class(std::string_view name, PyObject* (*repr)(PyObject*)) {
  ClassSpec cls(name, "", "", sizeof(Boxed<T>));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<T>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_repr, reinterpret_cast<void*>(repr));
  return cls;
}

// The getter slot of a body `T get(PyObject* self)`, T any kit result type
// (Ref included).
template <auto F>
PyObject* getter(PyObject* self, void*) {
  using R = kit::Plain<decltype(F(self))>;
  return guarded<PyObject*>(nullptr, [&] { return kit::To<R>::convert(F(self)).release(); });
}

}  // namespace vortanix::py
