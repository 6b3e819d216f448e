#pragma once
// The Python MultiPolyFp object as the modular tools see it: a boxed
// MultiPolyFp (py/bind/boxed.hpp) with the ExprPool object it came from, if
// any. The class itself is made by the sparse-interpolation bindings; the
// modular tools reach it through the registry only, so they build and work
// whether or not that class is part of the build.
#include <Python.h>

#include "core/modular/multipoly_fp.hpp"
#include "py/bind/boxed.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

struct MultiPolyFpData {
  MultiPolyFp poly;
  Ref pool;  // an ExprPool object, or empty
};

// The registered class (a borrowed reference), or nullptr with no exception
// set when this build has none.
inline PyObject* registered_multipoly_fp_type() {
  const Registration* r = find_registration("MultiPolyFp");
  return r != nullptr && r->type != nullptr ? r->type() : nullptr;
}

}  // namespace vortanix::py
