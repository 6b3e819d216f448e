#pragma once
// TEMPORARY: the kit raises a body's std::expected error through
// raise_error(const E&). Until py/errors.hpp provides that generic form, these
// overloads forward the engine errors the binding meets today to their
// raisers. Delete this file (and its include in kit.hpp) once errors.hpp has it.
#include "py/errors.hpp"

namespace vortanix::py {

inline void raise_error(const DepthLimit& e) { raise_depth_error(e); }
inline void raise_error(const PoolFileError& e) { raise_pool_file_error(e); }

}  // namespace vortanix::py
