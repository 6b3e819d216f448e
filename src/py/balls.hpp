#pragma once
// The Python ArbBall class, shared by the bindings that take or return balls.
#include <Python.h>

#include "core/validated/ball.hpp"
#include "py/bind/bind.hpp"

namespace vortanix::py {

// The type (borrowed), made on first use; nullptr with an exception set.
PyObject* arb_ball_type();
// An ArbBall or an instance of a subclass.
bool is_arb_ball(PyObject* o);
const ArbBall& arb_ball_of(PyObject* o);
Ref new_arb_ball(ArbBall ball);
// The ball of `o`, or TypeError "'{type}' object cannot be converted to 'ArbBall'".
const ArbBall& read_arb_ball(PyObject* o);

}  // namespace vortanix::py
