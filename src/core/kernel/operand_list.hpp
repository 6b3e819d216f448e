#pragma once
// The operand list stored in a node: up to four ids inside the node, longer
// lists on the heap. Most nodes have two or three operands, so most cost no
// allocation of their own: the vector a constructor built is copied in and
// freed at once, and the thread's allocator cache hands its memory straight
// to the next node.
#include <cstdint>

#include "support/small_vec.hpp"

namespace vortanix {

using ExprId = std::uint32_t;
using OperandList = support::SmallVec<ExprId, 4>;

}  // namespace vortanix
