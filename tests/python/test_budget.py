import math
import sys
import threading
import types

import pytest
import vortanix


@pytest.fixture(autouse=True)
def clean_state():
    """Every test starts and ends with no Python-pushed frame and no cancellation."""
    yield
    while True:
        try:
            vortanix.pop_budget()
        except RuntimeError:
            break
    vortanix.clear_cancel()


def in_thread(fn):
    """Runs fn on a new thread and returns its result (re-raising its exception)."""
    box = {}

    def run():
        try:
            box["value"] = fn()
        except BaseException as e:  # noqa: BLE001 - handed back to the caller
            box["error"] = e

    t = threading.Thread(target=run)
    t.start()
    t.join()
    if "error" in box:
        raise box["error"]
    return box.get("value")


def test_push_without_limits_activates_a_frame():
    assert not vortanix.is_budget_active()
    vortanix.push_budget()
    assert vortanix.is_budget_active()
    assert vortanix.budget_seed() is None
    vortanix.pop_budget()
    assert not vortanix.is_budget_active()


def test_seed_follows_the_innermost_frame():
    vortanix.push_budget(seed=7)
    assert vortanix.budget_seed() == 7
    vortanix.push_budget()
    assert vortanix.budget_seed() is None
    vortanix.pop_budget()
    assert vortanix.budget_seed() == 7
    vortanix.push_budget(max_steps=10, seed=2**64 - 1)
    assert vortanix.budget_seed() == 2**64 - 1


class Floaty:
    def __float__(self):
        return 12.5


class Indexy:
    def __index__(self):
        return 9


@pytest.mark.parametrize(
    "kwargs",
    [
        {"wall_ms": -0.0},
        {"wall_ms": 0},
        {"wall_ms": 1e300},  # limited to 100 years
        {"wall_ms": 5},
        {"wall_ms": Floaty()},
        {"max_steps": 0},
        {"max_steps": 2**64 - 1},
        {"max_steps": Indexy(), "seed": True},
        {"wall_ms": None, "max_steps": None, "seed": None},
    ],
)
def test_accepted_arguments_push_one_frame(kwargs):
    vortanix.push_budget(**kwargs)
    assert vortanix.is_budget_active()
    vortanix.pop_budget()
    assert not vortanix.is_budget_active()


@pytest.mark.parametrize(
    "kwargs, exc, message",
    [
        ({"wall_ms": -1}, ValueError, "wall_ms must be a finite, non-negative number of milliseconds"),
        ({"wall_ms": math.nan}, ValueError, "wall_ms must be a finite, non-negative number of milliseconds"),
        ({"wall_ms": math.inf}, ValueError, "wall_ms must be a finite, non-negative number of milliseconds"),
        ({"wall_ms": "10"}, TypeError, "argument 'wall_ms': "),
        ({"max_steps": -1}, OverflowError, ""),
        ({"max_steps": 2**64}, OverflowError, ""),
        ({"max_steps": 1.0}, TypeError, "argument 'max_steps': "),
        ({"seed": 1.5}, TypeError, "argument 'seed': "),
        ({"seed": -3}, OverflowError, ""),
        # the type of every argument is checked before wall_ms is validated
        ({"wall_ms": -1, "seed": "x"}, TypeError, "argument 'seed': "),
    ],
)
def test_refused_arguments_push_nothing(kwargs, exc, message):
    with pytest.raises(exc) as err:
        vortanix.push_budget(**kwargs)
    assert type(err.value) is exc
    assert str(err.value).startswith(message)
    assert not vortanix.is_budget_active()


def test_pop_refuses_more_than_python_pushed():
    vortanix.push_budget()
    vortanix.push_budget()
    vortanix.pop_budget()
    vortanix.pop_budget()
    with pytest.raises(RuntimeError) as err:
        vortanix.pop_budget()
    assert str(err.value) == "pop_budget() called with no active budget on this thread"
    assert not vortanix.is_budget_active()


def test_frames_belong_to_their_thread():
    vortanix.push_budget(seed=11)

    def other():
        seen = (vortanix.is_budget_active(), vortanix.budget_seed())
        with pytest.raises(RuntimeError):
            vortanix.pop_budget()  # the main thread's frame is not this thread's to pop
        vortanix.push_budget(seed=5)
        vortanix.push_budget(seed=6)
        return seen, vortanix.budget_seed()

    seen, inner_seed = in_thread(other)
    assert seen == (False, None)
    assert inner_seed == 6
    # The thread ended with two frames: they went with it, ours is untouched.
    assert vortanix.budget_seed() == 11
    vortanix.pop_budget()
    assert not vortanix.is_budget_active()


def test_a_thread_that_ends_with_frames_leaves_a_fresh_count_for_the_next():
    for _ in range(3):
        def work():
            vortanix.push_budget(max_steps=100)
            return vortanix.is_budget_active()

        assert in_thread(work) is True
        assert in_thread(vortanix.is_budget_active) is False
    with pytest.raises(RuntimeError):
        in_thread(vortanix.pop_budget)


def test_cancellation_is_process_wide():
    assert not vortanix.is_cancelled()
    in_thread(vortanix.request_cancel)
    assert vortanix.is_cancelled()
    assert in_thread(vortanix.is_cancelled) is True
    vortanix.request_cancel()  # a second request keeps it set
    vortanix.clear_cancel()
    assert not vortanix.is_cancelled()
    assert in_thread(vortanix.is_cancelled) is False


@pytest.fixture
def context_domain(monkeypatch):
    """A stand-in for the wrapping package's context layer reporting 'positive'."""
    layer = types.ModuleType("vortanix._context")
    layer.active_domain = lambda: "positive"
    monkeypatch.setitem(sys.modules, "vortanix._context", layer)


def test_note_context_counter_gates_the_context_domain(context_domain):
    # The counter is observable through ExprPool.symbol, which consults the
    # context layer only while the counter is non-zero.
    pool = vortanix.ExprPool()
    real, positive = pool.symbol("x", domain="real"), pool.symbol("x", domain="positive")
    assert pool.symbol("x") == real
    vortanix._note_context_push()
    vortanix._note_context_push()
    assert pool.symbol("x") == positive
    vortanix._note_context_pop()
    assert pool.symbol("x") == positive
    vortanix._note_context_pop()
    assert pool.symbol("x") == real
    # Unbalanced pops saturate at zero: one push afterwards opens a context again.
    for _ in range(3):
        assert vortanix._note_context_pop() is None
    assert pool.symbol("x") == real
    vortanix._note_context_push()
    assert pool.symbol("x") == positive
    vortanix._note_context_pop()
    assert pool.symbol("x") == real


DOCS = {
    "push_budget": "Push a [`vortanix_core::budget::Budget`] onto this thread's active-budget\n"
    "stack. Pair with [`py_pop_budget`]; `vortanix.context(budget=...)` calls\n"
    "both around its `with` block.",
    "_note_context_push": "Record that `vortanix._context` pushed a frame. See [`ACTIVE_CONTEXT_FRAMES`].",
    "_note_context_pop": "Record that `vortanix._context` popped a frame. Saturates at zero so an\n"
    "unbalanced pop cannot wrap the counter into a permanently non-zero state.",
    "pop_budget": "Pop the most recently pushed [`vortanix_core::budget::Budget`] from this\n"
    "thread's active-budget stack, dropping its guard.",
    "is_budget_active": "`True` if a [`vortanix_core::budget::Budget`] is active on this thread.",
    "budget_seed": "The seed of the innermost active budget on this thread, or `None`.",
    "request_cancel": "Request cancellation of the current cooperative operation(s), process-wide.",
    "clear_cancel": "Clear a previously requested cancellation.",
    "is_cancelled": "`True` if [`py_request_cancel`] was called and not yet cleared.",
}


def test_budget_functions_carry_their_docs_and_signatures():
    for name, doc in DOCS.items():
        fn = getattr(vortanix, name)
        assert fn.__doc__ == doc
        expected = "(wall_ms=None, max_steps=None, seed=None)" if name == "push_budget" else "()"
        assert fn.__text_signature__ == expected
        if name != "push_budget":
            with pytest.raises(TypeError):
                fn(1)
