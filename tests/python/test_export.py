import shutil
import subprocess

import pytest

import vortanix as vx

SOLVERS = [s for s in ("z3", "cvc5") if shutil.which(s)]


def solve(solver, script):
    """Runs one solver on a script; returns its first answer line."""
    args = [solver, "-in"] if solver == "z3" else [solver, "--lang=smt2"]
    out = subprocess.run(args, input=script, capture_output=True, text=True, timeout=60)
    assert "error" not in out.stdout.lower() + out.stderr.lower(), (solver, script, out)
    return out.stdout.splitlines()[0].strip()


def accepted(script):
    """Asserts that every installed solver reads the script without an error;
    returns the script. A script without (check-sat) is read without its
    (get-model), which would ask for a model nothing computed."""
    if "(check-sat)" not in script:
        script = script.replace("(get-model)\n", "")
    for solver in SOLVERS:
        args = [solver, "-in"] if solver == "z3" else [solver, "--lang=smt2"]
        out = subprocess.run(args, input=script, capture_output=True, text=True, timeout=60)
        assert out.returncode == 0 and "error" not in (out.stdout + out.stderr).lower(), \
            (solver, script, out)
    return script


def smt(formula, *args, **kwargs):
    """to_smtlib, with the script checked by the solvers."""
    script = vx.to_smtlib(formula, *args, **kwargs)
    accepted(script)
    return script


def claims(pool):
    x = pool.symbol("x")
    n = pool.symbol("n", "integer")
    y = pool.symbol("y", "positive")
    half = pool.rational(1, 2)
    return [
        # (formula, expected answer, logic)
        (pool.gt(x + 1, pool.integer(2)), "sat", "QF_LRA"),
        (pool.lt(x * x, pool.integer(0)), "unsat", "QF_NRA"),
        (pool.pred_and([pool.lt(n, half), pool.gt(n, pool.integer(0))]), "unsat", "QF_LIRA"),
        (pool.pred_and([pool.le(n, pool.integer(3)), pool.ge(n, pool.integer(3))]), "sat", "QF_LIA"),
        (pool.lt(y, pool.integer(0)), "unsat", "QF_LRA"),
        (pool.pred_ne(pool.func("abs", [x]), pool.func("abs", [-x])), "unsat", "QF_LRA"),
        (pool.forall(x, pool.ge(x * x, pool.integer(0))), "sat", "NRA"),
        (pool.exists(x, pool.pred_eq(x + 1, pool.integer(3))), "sat", "LRA"),
        (pool.pred_and([pool.pred_eq(x ** -2, pool.integer(2)), pool.pred_eq(x, pool.integer(1))]),
         "unsat", "QF_NRA"),
        (pool.pred_eq(pool.symbol("a b") + pool.symbol("let"), pool.integer(1)), "sat", "QF_LRA"),
    ]


@pytest.mark.skipif(not SOLVERS, reason="no SMT solver installed")
def test_documents_read_by_both_solvers_with_the_right_answer(pool):
    for formula, expected, logic in claims(pool):
        script = vx.to_smtlib(formula, get_model=False)  # no model after unsat
        assert f"(set-logic {logic})" in script, script
        for solver in SOLVERS:
            assert solve(solver, script) == expected, (solver, script)


def test_document_layout(pool):
    x = pool.symbol("x")
    y = pool.symbol("y", "positive")
    script = smt(pool.forall(x, pool.gt(x * x + y, pool.integer(0))))
    lines = script.splitlines()
    assert lines[5] in ("(assert (forall ((x Real)) (> (+ y (* x x)) 0)))",
                        "(assert (forall ((x Real)) (> (+ (* x x) y) 0)))")
    assert lines[:5] + lines[6:] == [
        "; vortanix SMT-LIB 2 export",
        "(set-logic NRA)",
        "(set-option :produce-models true)",
        "(declare-fun y () Real)",
        "(assert (> y 0))",
        "(check-sat)",
        "(get-model)",
    ]
    no_check = smt(pool.gt(x, pool.integer(0)), check_sat=False)
    assert "(check-sat)" not in no_check and no_check.endswith("(get-model)\n")
    bare = smt(pool.gt(x, pool.integer(0)), get_model=False)
    assert "produce-models" not in bare and "(get-model)" not in bare


def test_big_numbers_are_exact(pool):
    x = pool.symbol("x")
    big = pool.integer(2**70)
    script = smt(pool.pred_eq(big * x, pool.integer(-(2**80))))
    assert f"(* {2**70} x)" in script or f"(* x {2**70})" in script
    assert f"(- {2**80})" in script


@pytest.mark.parametrize("name", ["a|b", "back\\slash", "x|) (assert false) (|", "a\0b", "\x01",
                                  "del\x7f", "line\nbreak", "cr\r"])
def test_unquotable_symbols_are_refused(pool, name):
    s = pool.symbol(name)
    with pytest.raises(vx.VortanixError) as e:
        vx.to_smtlib(pool.gt(s, pool.integer(0)))
    assert e.value.code == "E-SMT-002"
    assert "cannot quote" in str(e.value)


# Names that are SMT-LIB words or theory symbols (quoted or not, |and| is and),
# solver-internal names, a name already carrying the prefix, and names that
# only need quoting.
CLASHING = ["+", "-", "*", "/", "<", "<=", ">", ">=", "=", "=>", "^", "not", "and", "or", "xor",
            "ite", "distinct", "abs", "true", "false", "reset", "as", "_", "!", "let", "exists",
            "par", "assert", "check-sat", "Int", "Real", "Bool", "div", "mod", "to_real", "is_int",
            "select", "store", "Array", "exp", "sin", "sqrt", "pi", "str.len", "re.all", "bvadd",
            "fp.add", "RNE", "concat", "tuple", "int.pow2", "real.pi", "@a", ".a", "vx_and", "vx_"]
PLAIN = ["x", "lets", "a b", "π", "∀x", "😀", "a\tb", "x.y", "", "é" * 3]


@pytest.mark.skipif(not SOLVERS, reason="no SMT solver installed")
@pytest.mark.parametrize("logic", ["auto", "QF_LRA", "NRA", "AUFLIRA", "ALL"])
def test_clashing_names_are_renamed_and_read_by_both_solvers(pool, logic):
    names = CLASHING + PLAIN
    # Distinct values: two names that met in one symbol would make this unsat
    # (or a redeclaration).
    syms = [pool.symbol(n) for n in names]
    f = pool.pred_and([pool.pred_eq(s, pool.integer(i)) for i, s in enumerate(syms)])
    script = smt(f, logic)
    for solver in SOLVERS:
        assert solve(solver, script) == "sat", (solver, script)
    lines = script.splitlines()
    assert lines[1] == "; symbols named like SMT-LIB words carry the prefix vx_"
    declared = [l for l in lines if l.startswith("(declare-fun ")]
    assert len(declared) == len(names)
    for n in CLASHING:
        text = "vx_" + n
        assert f"(declare-fun {text} () Real)" in declared or \
            f"(declare-fun |{text}| () Real)" in declared, (n, declared)
    for n in PLAIN:
        assert f"(declare-fun {n} () Real)" in declared or \
            f"(declare-fun |{n}| () Real)" in declared, (n, declared)


@pytest.mark.skipif(not SOLVERS, reason="no SMT solver installed")
def test_renamed_integer_and_bound_names(pool):
    n = pool.symbol("mod", "integer")
    k = pool.symbol("div", "positive")
    b = pool.symbol("exists")
    cases = [
        (pool.pred_and([pool.gt(n * n, k), pool.lt(n, pool.integer(0))]), "QF_NIRA", "sat"),
        (pool.pred_eq(n + n, pool.integer(1)), "QF_LIA", "unsat"),
        (pool.forall(b, pool.ge(b * b, pool.integer(0))), "NRA", "sat"),
        (pool.exists(b, pool.pred_and([pool.gt(b, k), pool.lt(b, pool.integer(0))])), "LRA",
         "unsat"),
    ]
    for formula, logic, expected in cases:
        script = smt(formula, get_model=False)
        assert f"(set-logic {logic})" in script, script
        assert "vx_" in script and "(mod" not in script and "(exists ((exists" not in script
        for solver in SOLVERS:
            assert solve(solver, script) == expected, (solver, script)
    # Without a renamed name there is no comment about renaming.
    assert "prefix" not in smt(pool.gt(pool.symbol("x"), pool.integer(0)))


def test_errors_carry_code_message_and_remediation(pool):
    x = pool.symbol("x")
    with pytest.raises(vx.VortanixError) as e:
        vx.to_smtlib(pool.gt(pool.func("sin", [x]), pool.integer(0)))
    assert e.value.code == "E-SMT-002"
    assert str(e.value).startswith("[E-SMT-002] to_smtlib: unsupported function: sin/1\n"
                                   "Remediation: only `abs`")
    cases = [
        (pool.gt(x ** 129, pool.integer(0)), "unsupported power: |129| exceeds the expansion limit"),
        (pool.gt(x ** x, pool.integer(0)), "exponent must be an integer literal, got a symbol"),
        (pool.gt(pool.float(0.5), x), "unsupported expression: float literal"),
        (x + 1, "not a formula: expression is not a predicate or quantified formula"),
        (pool.gt(pool.symbol("z", "complex"), x), "unsupported domain: symbol \"z\" is Complex"),
        (pool.pred_and([pool.gt(pool.symbol("x", "positive"), x)]), "occurs with domains Positive and Real"),
        (pool.pred_and([pool.forall(x, pool.gt(x, pool.integer(0))), pool.gt(x, pool.integer(1))]),
         "occurs both quantifier-bound and free"),
    ]
    for formula, words in cases:
        with pytest.raises(vx.VortanixError) as e:
            vx.to_smtlib(formula)
        assert words in str(e.value), (words, str(e.value))
        assert e.value.remediation is not None


def test_logic_argument(pool):
    n = pool.symbol("n", "integer")
    f = pool.gt(n, pool.integer(0))
    assert "(set-logic QF_NIRA)" in smt(f, "QF_NIRA")
    for logic, words in [("QF_LRA", 'has Int-sorted symbols but "QF_LRA" has no Int sort'),
                         ("qf_lia", '"qf_lia" is not one of ["QF_LIA", "QF_NIA"'),
                         ("AUTO", '"AUTO" is not one of')]:
        with pytest.raises(vx.VortanixError) as e:
            vx.to_smtlib(f, logic)
        assert words in str(e.value)
        assert e.value.remediation.startswith('pass logic="auto" (the default)')


def test_argument_types(pool):
    f = pool.gt(pool.symbol("x"), pool.integer(0))
    with pytest.raises(TypeError, match="check_sat"):
        vx.to_smtlib(f, check_sat=1)
    with pytest.raises(TypeError, match="formula"):
        vx.to_smtlib("x > 0")
    np = pytest.importorskip("numpy")
    assert "(check-sat)" not in smt(f, check_sat=np.bool_(False))


def test_too_deep_formula_raises_depth_error(pool):
    e = pool.symbol("x")
    for _ in range(2100):
        e = pool.func("sin", [e])
    with pytest.raises(vx.DepthLimitError):
        vx.to_smtlib(pool.gt(e, pool.integer(0)))
    with pytest.raises(vx.DepthLimitError):
        vx.to_lean(e)


def test_to_lean_refuses_other_types():
    for arg in (1, "x", None):
        with pytest.raises(TypeError, match=r"to_lean\(\) expects an Expr or DerivedResult"):
            vx.to_lean(arg)


def test_to_lean_of_expressions(pool):
    x = pool.symbol("x")
    assert vx.to_lean(x) == ""  # nothing to simplify
    text = vx.to_lean(x + 0)
    assert text.startswith("import Mathlib.Tactic\n")
    assert "-- Step 1: add_zero\nexample : ((x : ℝ) + (0 : ℝ)) = (x : ℝ) :=\n  by simp [add_zero]" in text
    for name in ["sorry_x", "x) : False := by\n  trivial --", "evil»"]:
        assert vx.to_lean(pool.symbol(name) + 0) == ""
    quoted = vx.to_lean(pool.symbol("a b") + 0)
    assert "(«a b» : ℝ)" in quoted


@pytest.mark.parametrize("name", ["true", "Real", "Float", "assert", "e", "I", "exp", "vx_e"])
def test_to_lean_renames_names_of_lean_constants(pool, name):
    # Lean is not run here: the test checks that the name never appears bare
    # or in «» (which Lean reads as the same constant), on both roads.
    s = pool.symbol(name)
    for text in (vx.to_lean(s + 0), vx.diff(s**3, s).certificate):
        assert f"(vx_{name} : ℝ)" in text, text
        for bare in (f"({name} : ℝ)", f"«{name}»", f"fun ({name} ", f" {name} =", f"({name})"):
            assert bare not in text, (bare, text)


def test_to_lean_of_derived_results(pool):
    x = pool.symbol("x")
    # A result's text is its certificate, chosen the same way.
    for dr in (vx.simplify(x + 0), vx.diff(x**3, x)):
        assert dr.certificate and vx.to_lean(dr) == dr.certificate
    # An empty log: no certificate, but to_lean writes the step chain without steps.
    empty = vx.simplify(x)
    assert empty.steps == [] and empty.certificate is None
    text = vx.to_lean(empty)
    assert "-- No rewrite steps recorded." in text and "sorry" not in text
    # A name that would change the claim gives no text on this road either.
    assert vx.to_lean(vx.simplify(pool.symbol("sorry_x") + 0)) == ""
