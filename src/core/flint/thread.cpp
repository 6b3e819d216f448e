#include "core/flint/thread.hpp"

#include <flint/flint.h>

namespace vortanix::flint {

void release_thread_memory() { flint_cleanup(); }

}  // namespace vortanix::flint
