#pragma once
// Exact rational values of Python arguments, shared by the functions that
// take a point or a binding exactly (residue, evaluate).
#include <Python.h>

#include "core/kernel/number.hpp"
#include "py/convert.hpp"

namespace vortanix::py {

// An int (any object with an index conversion, bool included) exactly, or
// an object whose `numerator` and `denominator` read as base-10 integers
// (fractions.Fraction). TypeError "exact bindings must be int or
// fractions.Fraction, got {type}" for a missing attribute (floats included),
// TypeError "exact bindings must be int or fractions.Fraction" for a text
// that is no integer, ValueError "exact binding denominator must be
// non-zero".
Converted<BigRat> exact_binding_to_rational(PyObject* obj);

}  // namespace vortanix::py
