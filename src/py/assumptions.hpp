#pragma once
// The Python `Assumptions`: a pool-scoped context of predicates and the sign
// facts read off them, which authorise conditional rewrites.
#include <Python.h>

#include <vector>

#include "core/kernel/derivation.hpp"
#include "py/bind/kit.hpp"

namespace vortanix::py {

// An `Assumptions` argument: its facts, in stored order. Its pool joins the
// call's pool check (PoolError for a context of another pool).
struct AssumptionFacts {
  std::vector<SideCondition> facts;
};

namespace kit {
template <>
struct From<AssumptionFacts> {
  static AssumptionFacts read(PyObject* o, std::string_view param, CallPools& pools);
};
}  // namespace kit

}  // namespace vortanix::py
