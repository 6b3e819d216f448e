#pragma once
// FLINT keeps a cache of big integers per thread until flint_cleanup() hands
// it back: a helper thread that ran FLINT calls releases it before it ends.
#include <functional>

namespace vortanix::flint {

void release_thread_memory();

// Runs work() on a helper thread while the calling thread waits in slices of
// a few milliseconds and calls poll() between them, so that a stop (poll
// throws) leaves at once, however long the one FLINT call inside work takes.
// On a stop the helper is left to finish on its own and drop what it made:
// work must own everything it touches (copies or shared_ptrs captured by
// value, never references to the caller's data). The helper destroys work,
// and with it an abandoned result, before it hands back FLINT's memory of
// its thread. An exception of work is rethrown here. When no thread can be
// started, or kMaxAbandonedHelpers abandoned calls still hold their cores,
// work runs here; a stop that finds every abandoned place taken waits for
// its work to end before it leaves.
void run_abandonable(std::function<void()> work, const std::function<void()>& poll);

// At most this many abandoned calls run on at once, process-wide.
inline constexpr int kMaxAbandonedHelpers = 4;

// Abandoned calls of run_abandonable still running.
int abandoned_helpers();

}  // namespace vortanix::flint
