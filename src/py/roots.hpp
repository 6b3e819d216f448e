#pragma once
// The RootInterval class, for bindings that return isolating intervals.
#include <Python.h>

namespace vortanix::py {

// The class object (borrowed), created on first use; nullptr with an
// exception set when it cannot be made.
PyObject* interval_type();

}  // namespace vortanix::py
