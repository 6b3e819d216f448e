#pragma once
// Texts of pool nodes inside the refusal messages of the term parsers.
#include <string>

#include "core/kernel/pool.hpp"

namespace vortanix::telescope_text {

// The plain-text display of an expression.
std::string text_of(const ExprPool& pool, ExprId e);
// The node's kind and its own fields (children as ids).
std::string node_debug(const ExprPool& pool, ExprId e);

}  // namespace vortanix::telescope_text
