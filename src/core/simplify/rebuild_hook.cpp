/*
 * Holds one process-wide function pointer, atomic so that threads can replace and read it
 * concurrently.
 */
#include "core/simplify/rebuild_hook.hpp"

#include <atomic>

namespace vortanix::rules {
namespace {
std::atomic<ColoredRebuildFn> g_rebuild{nullptr};
}

void set_colored_rebuild_for_tests(ColoredRebuildFn fn) { g_rebuild.store(fn); }
ColoredRebuildFn colored_rebuild_hook() { return g_rebuild.load(); }

}  // namespace vortanix::rules
