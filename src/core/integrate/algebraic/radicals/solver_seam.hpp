#pragma once
// The seam through which a test hands the radical methods of one call other
// solvers of their differential equations. It lives in the call's state, so
// it reaches that call's nested integrals and its deep-stack segments, which
// work on the same Integrator, and no other call of the process.
#include "core/integrate/algebraic/radicals/exp_algebraic.hpp"
#include "core/integrate/algebraic/radicals/radical_ext.hpp"
#include "core/integrate/risch/integrator.hpp"

namespace vortanix::integrate {

// A null field keeps the method's own solver.
struct RadicalSolvers {
  exp_algebraic::RdeSolver rde = nullptr;
  radical_ext::TowerRdeSolver tower = nullptr;
};

// Installs its solvers on the call of `in` for its lifetime, in place of an
// outer scope's, and restores the previous ones on every exit.
class RadicalSolversScope {
 public:
  RadicalSolversScope(const Integrator& in, RadicalSolvers s) : solvers_(s), slot_(in, &solvers_) {}

 private:
  RadicalSolvers solvers_;  // before slot_, which points at it
  RadicalSolverSlotScope slot_;
};

}  // namespace vortanix::integrate
