#pragma once
// K[x] over a number field is the dense layer's (core/poly/dense/kpoly.hpp).
#include "core/poly/dense/kpoly.hpp"
