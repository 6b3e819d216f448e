#pragma once
// The tower Q(x)[y] ⊂ Q(x)(y) over QFrac: polynomials in a second variable y
// with rational-function coefficients, and reduced fractions of them. In the
// creative-telescoping code x is the recurrence variable and y the summation
// index. The dense layer's types: gcds run fraction-free on integer forms in
// Z[x][y] (IntPoly2).
#include "core/holonomic/int_poly.hpp"
#include "core/holonomic/qfield.hpp"
#include "core/poly/dense/qx.hpp"

namespace vortanix {

// A polynomial in y over Z[x], coefficient of y^i at position i, trimmed.
using IntPoly2 = dense::ZxyPoly;
using dense::IntegerForm;
// Q(x)[y]; shift moves x in every coefficient, shift_y moves y.
using QFracPoly = dense::QxFracPoly;
// num/den in Q(x)(y): coprime in y over Q(x), den monic in y; zero is []/[1].
using QFrac2 = dense::QxyFrac;

}  // namespace vortanix
