#pragma once
// Exact rational values of Python arguments, shared by the functions that
// take a point or a binding exactly (residue, evaluate).
#include <Python.h>

#include "core/kernel/number.hpp"
#include "py/convert.hpp"

namespace vortanix::py {

// A Python int of any size, or any object whose `numerator` and
// `denominator` are ints (fractions.Fraction); TypeError "cannot convert {type}
// to an exact rational" otherwise (floats included), ZeroDivisionError for a
// zero denominator.
Converted<BigRat> exact_binding_to_rational(PyObject* obj);

}  // namespace vortanix::py
