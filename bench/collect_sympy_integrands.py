"""Collects the parameter-free indefinite integrands of SymPy's own test suite.

Runs SymPy's integration test modules under pytest with `integrate`,
`Integral.doit`, `manualintegrate`, `risch_integrate`, `heurisch` and `ratint`
wrapped to record every indefinite call made directly from a test file (calls
the integrator makes internally are not the suite's integrands). An integrand
is kept when its only free symbol is the integration variable and it holds no
undefined function; the variable becomes a plain `x`, duplicates go by
`srepr`. Writes bench/sympy_suite_integrands.txt, one `test<TAB>srepr` a line,
so the bench itself needs no test run.

    python3 bench/collect_sympy_integrands.py [--timeout 30] [-n 2] [--calls FILE]
        [--modules integrals/tests ...] [--from-calls FILE ...]
"""
import argparse
import inspect
import json
import os
import signal
import subprocess
import sys
import tempfile

_here = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(_here, "sympy_suite_integrands.txt")
# The integration tests, then the other modules whose tests integrate.
MODULES = ["integrals/tests", "functions/special/tests/test_error_functions.py",
           "functions/elementary/tests/test_piecewise.py", "simplify/tests/test_simplify.py",
           "simplify/tests/test_trigsimp.py", "series/tests/test_formal.py",
           "core/tests/test_expr.py", "core/tests/test_evalf.py",
           "utilities/tests/test_wester.py", "holonomic/tests/test_holonomic.py"]

# ---- the pytest plugin half (imported by the pytest run through -p) ----

_record_path = os.environ.get("VX_COLLECT_OUT")
_current = ["?"]
_timeout = float(os.environ.get("VX_COLLECT_TIMEOUT", "30"))


def _from_test_file():
    frame = inspect.currentframe().f_back.f_back
    name = os.path.basename(frame.f_code.co_filename)
    return name.startswith("test_") and "/tests/" in frame.f_code.co_filename


def _record(f, var):
    import sympy
    try:
        f = sympy.sympify(f)
    except Exception:  # noqa: BLE001 - an argument the recorder cannot read
        return
    if not isinstance(var, sympy.Symbol):
        return
    with open(_record_path, "a") as out:
        out.write(json.dumps([_current[0], sympy.srepr(f), sympy.srepr(var)]) + "\n")


def _indefinite_var(args):
    """The variable of integrate(f, x) / integrate(f, (x,)); None otherwise."""
    import sympy
    if len(args) != 2:
        return None
    v = args[1]
    if isinstance(v, (tuple, sympy.Tuple)) and len(v) == 1:
        v = v[0]
    return v if isinstance(v, sympy.Symbol) else None


def _install():
    import sympy
    import sympy.integrals.integrals as ii
    import sympy.integrals.manualintegrate as mi
    import sympy.integrals.risch as ri
    import sympy.integrals.heurisch as he
    import sympy.integrals.rationaltools as rt

    def wrap_call(fn):
        def wrapper(*args, **kw):
            if _from_test_file():
                v = _indefinite_var(args)
                if v is not None:
                    _record(args[0], v)
            return fn(*args, **kw)
        wrapper.__wrapped__ = fn
        wrapper.__name__ = fn.__name__
        wrapper.__doc__ = fn.__doc__
        return wrapper

    doit = ii.Integral.doit

    def doit_wrapper(self, **hints):
        if _from_test_file() and len(self.limits) == 1 and len(self.limits[0]) == 1:
            _record(self.function, self.limits[0][0])
        return doit(self, **hints)

    ii.Integral.doit = doit_wrapper
    expr_integrate = sympy.Expr.integrate

    def method_wrapper(self, *args, **kw):
        if _from_test_file():
            v = _indefinite_var((self,) + args)
            if v is not None:
                _record(self, v)
        return expr_integrate(self, *args, **kw)

    sympy.Expr.integrate = method_wrapper
    wrapped = wrap_call(ii.integrate)
    ii.integrate = wrapped
    sympy.integrate = wrapped
    sympy.integrals.integrate = wrapped
    for mod, name in [(mi, "manualintegrate"), (ri, "risch_integrate"), (he, "heurisch"),
                      (rt, "ratint")]:
        w = wrap_call(getattr(mod, name))
        setattr(mod, name, w)
        if hasattr(sympy, name):
            setattr(sympy, name, w)
        if hasattr(sympy.integrals, name):
            setattr(sympy.integrals, name, w)


class _TestTimeout(Exception):
    pass


def pytest_configure(config):
    if _record_path:
        _install()


def pytest_runtest_call(item):
    _current[0] = item.nodeid


def _alarm(signum, frame):
    raise _TestTimeout("collector time-out")


def pytest_runtest_setup(item):
    _current[0] = item.nodeid
    signal.signal(signal.SIGALRM, _alarm)
    signal.setitimer(signal.ITIMER_REAL, _timeout)


def pytest_runtest_teardown(item):
    signal.setitimer(signal.ITIMER_REAL, 0)


# ---- the driver half ----

def namespace():
    """What srepr text names: SymPy's top level and the few classes it omits."""
    import sympy
    from sympy.functions.elementary.piecewise import ExprCondPair
    from sympy.functions.special.hyper import TupleArg
    ns = dict(vars(sympy))
    ns.update(ExprCondPair=ExprCondPair, TupleArg=TupleArg)
    return ns


def canonical(rows):
    """Parameter-free integrands with the variable renamed x, first test kept."""
    import sympy
    from sympy.core.function import AppliedUndef
    ns = namespace()
    x = sympy.Symbol("x")
    seen, out, stats = set(), [], {"calls": 0, "parameters": 0, "undefined": 0, "other": 0}
    for test, f_text, v_text in rows:
        stats["calls"] += 1
        try:
            f, v = sympy.sympify(eval(f_text, dict(ns))), eval(v_text, dict(ns))  # noqa: S307
        except Exception:  # noqa: BLE001 - a recorded value that does not rebuild
            stats["other"] += 1
            continue
        if f.free_symbols != {v}:
            stats["parameters"] += 1
            continue
        if f.atoms(AppliedUndef) or f.has(sympy.Integral) or not f.is_commutative:
            stats["undefined"] += 1
            continue
        f = f.xreplace({v: x})
        key = sympy.srepr(f)
        if key not in seen:
            seen.add(key)
            out.append((test, key))
    return out, stats


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--timeout", type=float, default=30.0)
    ap.add_argument("-n", default="2")
    ap.add_argument("--modules", nargs="*", default=MODULES)
    ap.add_argument("--calls", help="append the recorded calls to this file and keep it")
    ap.add_argument("--from-calls", nargs="*", default=[],
                    help="only canonicalise these recorded-call files, no test run")
    ap.add_argument("--keep-existing", action="store_true",
                    help="keep the integrands already in the data file (a test cut short "
                         "by the time-out on a loaded machine records fewer calls)")
    args = ap.parse_args()
    import sympy
    root = os.path.dirname(sympy.__file__)
    with tempfile.TemporaryDirectory() as tmp:
        files = list(args.from_calls)
        if not files:
            rec = args.calls or os.path.join(tmp, "calls.jsonl")
            env = dict(os.environ, VX_COLLECT_OUT=os.path.abspath(rec),
                       VX_COLLECT_TIMEOUT=str(args.timeout),
                       PYTHONPATH=_here + os.pathsep + os.environ.get("PYTHONPATH", ""))
            for module in args.modules:
                cmd = [sys.executable, "-m", "pytest", "-q", "-p", "collect_sympy_integrands",
                       "-p", "no:cacheprovider", "-n", args.n, "-o", "addopts=",
                       "--rootdir", root, os.path.join(root, module)]
                subprocess.run(cmd, env=env, cwd=tmp, check=False)
            files = [rec]
        rows = [json.loads(line) for f in files for line in open(f)]
    out, stats = canonical(rows)
    if args.keep_existing and os.path.exists(OUT):
        known = {key for _, key in out}
        old = [line.rstrip("\n").split("\t", 1) for line in open(OUT) if not line.startswith("#")]
        out = [(t, k) for t, k in old if k not in known] + out
        order = {m: i for i, m in enumerate(MODULES)}
        out.sort(key=lambda r: next((i for m, i in order.items() if r[0].startswith(m)), len(order)))
    with open(OUT, "w") as fh:
        fh.write("# SymPy %s test suite: parameter-free indefinite integrands, "
                 "test<TAB>srepr (variable renamed x)\n" % sympy.__version__)
        for test, key in out:
            fh.write("%s\t%s\n" % (test, key))
    print("%d recorded calls, %d with parameters, %d with undefined functions/"
          "integrals, %d unreadable; %d distinct parameter-free integrands -> %s"
          % (stats["calls"], stats["parameters"], stats["undefined"], stats["other"],
             len(out), OUT))


if __name__ == "__main__":
    main()
