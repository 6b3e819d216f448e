"""Budgets and cancellation: limits that long engine operations respect."""
import threading

import vortanix

# A budget frame holds a wall-clock limit, a step cap and a seed; frames nest
# per thread and the innermost one governs.
vortanix.push_budget(wall_ms=2000, max_steps=1_000_000, seed=42)
print("budget active:", vortanix.is_budget_active(), "seed:", vortanix.budget_seed())
vortanix.push_budget()
print("inner frame seed:", vortanix.budget_seed())
vortanix.pop_budget()
print("back to seed:", vortanix.budget_seed())
vortanix.pop_budget()

# Frames are per thread: another thread sees none of ours.
seen = []
t = threading.Thread(target=lambda: seen.append(vortanix.is_budget_active()))
t.start()
t.join()
print("other thread sees a budget:", seen[0])

# Cancellation is process-wide: any thread (a watchdog, say) may request it.
watchdog = threading.Thread(target=vortanix.request_cancel)
watchdog.start()
watchdog.join()
print("cancelled:", vortanix.is_cancelled())
vortanix.clear_cancel()
print("after clear:", vortanix.is_cancelled())

try:
    vortanix.pop_budget()
except RuntimeError as err:
    print("RuntimeError:", err)
