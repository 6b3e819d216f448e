#pragma once
// The Python polynomial classes shared by poly.cpp, ratfun.cpp and roots.cpp:
// objects that own one engine value (a UniPoly, a MultiPoly with an optional
// pool for printing names ...) and their kit argument types.
#include <Python.h>

#include <string_view>

#include "core/kernel/fault.hpp"
#include "core/poly/mpoly.hpp"
#include "core/poly/uni_poly.hpp"
#include "py/bind/boxed.hpp"
#include "py/bind/kit.hpp"

namespace vortanix::py {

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

}  // namespace vortanix::py
