#pragma once
// The Python `RewriteRule`: a user rule's two sides, kept with the pool they
// were made in, so that a rule is never applied to another pool's nodes.
#include <Python.h>

#include <vector>

#include "py/bind/kit.hpp"

namespace vortanix::py {

struct UserRule {
  ExprId lhs;
  ExprId rhs;
};

// The `rules` argument of simplify_with: a sequence of RewriteRule (a str is
// refused), each of the call's pool (PoolError otherwise), in order.
struct UserRules {
  std::vector<UserRule> rules;
};

namespace kit {
template <>
struct From<UserRules> {
  static UserRules read(PyObject* o, std::string_view param, CallPools& pools);
};
}  // namespace kit

}  // namespace vortanix::py
