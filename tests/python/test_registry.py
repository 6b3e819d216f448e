import pytest

import vortanix as vx

FLAGS = ["simplify", "diff_forward", "diff_reverse", "numeric_f64", "numeric_ball",
         "lower_llvm", "lean_theorem", "taylor_model"]
COLUMNS = ["simplify", "diff_fwd", "diff_rev", "numeric_f64", "numeric_ball", "lower_llvm",
           "lean", "taylor_model"]
HEADER = ("| Primitive | " + " | ".join(COLUMNS) + " |", "|---|---|---|---|---|---|---|---|---|")


@pytest.fixture(scope="module")
def registry():
    return vx.PrimitiveRegistry()


def test_construction_and_repr(registry):
    assert repr(registry) == "PrimitiveRegistry(51 primitives)"
    other = vx.PrimitiveRegistry.default_registry()
    assert isinstance(other, vx.PrimitiveRegistry) and other is not registry
    assert other.coverage_report() == registry.coverage_report()
    with pytest.raises(TypeError):
        vx.PrimitiveRegistry(1)
    assert vx.PrimitiveRegistry.__text_signature__ == "()"
    assert vx.PrimitiveRegistry.__doc__ == "Python-visible wrapper around [`PrimitiveRegistry`]."


@pytest.mark.parametrize("name", ["sin", "EllipticPi", "heaviside", "Ei"])
def test_registered_names(registry, name):
    assert registry.is_registered(name)
    caps = registry.capabilities(name=name)
    assert set(caps) == set(FLAGS) and all(type(v) is bool for v in caps.values())
    assert caps["diff_forward"] is True


@pytest.mark.parametrize("name", ["SIN", "Sin", "sinx", "", "dirac_delta", "exp_integral_ei"])
def test_unregistered_names_have_no_capabilities(registry, name):
    # Python constructor names that differ from the interned names are unknown here.
    assert not registry.is_registered(name)
    assert registry.capabilities(name) == dict.fromkeys(FLAGS, False)


def test_name_must_be_a_string(registry):
    for call in (registry.capabilities, registry.is_registered):
        with pytest.raises(TypeError, match="argument 'name'"):
            call(3)


def test_coverage_report_rows(registry):
    rows = registry.coverage_report()
    names = [r["name"] for r in rows]
    assert len(rows) == 51
    assert names == sorted(names, key=lambda n: n.encode())
    for row in rows:
        assert set(row) == {"name", *FLAGS}
        assert row["lower_llvm"] is False
        assert {k: row[k] for k in FLAGS} == registry.capabilities(row["name"])
    by_name = {r["name"]: r for r in rows}
    assert by_name["sin"]["numeric_f64"] and by_name["gamma"]["numeric_f64"]
    assert by_name["trigamma"]["diff_forward"] and not by_name["abs"]["diff_forward"]


def test_coverage_markdown_agrees_with_the_report(registry):
    text = registry.coverage_report_markdown()
    assert not text.endswith("\n")
    lines = text.split("\n")
    assert tuple(lines[:2]) == HEADER
    rows = registry.coverage_report()
    assert len(lines) == 2 + len(rows)
    for line, row in zip(lines[2:], rows):
        marks = " | ".join("\u2713" if row[f] else "\u2717" for f in FLAGS)
        assert line == f"| {row['name']} | {marks} |"
    assert all(line.split(" | ")[6] == "\u2717" for line in lines[2:])


def test_capabilities_reflect_what_the_engine_does(registry, pool):
    # diff_forward / diff_reverse claims agree with what diff and grad accept.
    x = pool.symbol("x")
    for name in ("trigamma", "sin", "gamma"):
        caps = registry.capabilities(name)
        e = pool.func(name, [x])
        try:
            vx.grad(e, [x])
            reverse_ok = True
        except vx.DiffError:
            reverse_ok = False
        assert caps["diff_reverse"] is reverse_ok, name
