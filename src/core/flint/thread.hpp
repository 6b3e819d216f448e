#pragma once
// FLINT keeps a cache of big integers per thread until flint_cleanup() hands
// it back: a helper thread that ran FLINT calls releases it before it ends.
namespace vortanix::flint {

void release_thread_memory();

}  // namespace vortanix::flint
