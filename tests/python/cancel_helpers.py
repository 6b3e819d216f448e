"""Shared helper of the Gröbner and ideal tests: a long engine call leaves the
interpreter lock free while it works and stops on request_cancel()."""

import threading
import time

import vortanix as vx


def assert_releases_lock_and_stops_on_cancel(call, spin_seconds):
    """Runs `call()` on a worker thread, spins the main thread for
    `spin_seconds` (the worker must still be busy), cancels, and asserts the
    call ended with BudgetExceededError."""
    outcome = {}

    def work():
        try:
            call()
            outcome["result"] = "finished"
        except vx.BudgetExceededError as e:
            outcome["result"] = e

    vx.clear_cancel()
    worker = threading.Thread(target=work)
    worker.start()
    # The main thread keeps running while the engine works.
    ticks = 0
    deadline = time.monotonic() + spin_seconds
    while time.monotonic() < deadline:
        ticks += 1
    assert ticks > 0 and worker.is_alive()
    vx.request_cancel()
    worker.join(timeout=120)
    vx.clear_cancel()
    assert not worker.is_alive()
    assert isinstance(outcome.get("result"), vx.BudgetExceededError)
