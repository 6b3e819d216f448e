import math
import shutil
import subprocess
import xml.etree.ElementTree as ET

import pytest

import vortanix as vx

SVG = "{http://www.w3.org/2000/svg}"


def nest(pool, depth):
    e = pool.symbol("x")
    for _ in range(depth):
        e = pool.func("sin", [e])
    return e


@pytest.fixture
def xy(pool):
    return pool.symbol("x"), pool.symbol("y")


class TestRenderings:
    def test_table(self, pool, xy):
        x, y = xy
        one = pool.integer(1)
        cases = [
            (x ** 2 / y + pool.rational(-3, 4), "\\frac{x^2}{y} - \\frac{3}{4}", "x²/y - ¾"),
            (pool.integer(2 ** 70) * x, "1180591620717411303424 x", "1180591620717411303424·x"),
            (x + pool.integer(10 ** 30), "x + " + "1" + "0" * 30, "x + " + "1" + "0" * 30),
            (pool.func("exp", [x + one]), "e^{x + 1}", "e^(x + 1)"),
            (pool.func("exp", [pool.integer(10)]), "e^{10}", "e¹⁰"),
            ((x + one) ** pool.rational(1, 2), "\\sqrt{\\left(x + 1\\right)}", "√(x + 1)"),
            (x ** pool.rational(1, 5), "\\sqrt[5]{x}", "⁵√x"),
            (pool.symbol("alpha12") * pool.symbol("Omega"), None, None),
            (pool.func("EllipticF", [x]), "\\operatorname{EllipticF}\\!\\left(x\\right)",
             "EllipticF(x)"),
            (pool.func("abs", []), "\\operatorname{abs}\\!\\left(\\right)", "abs()"),
            (pool.forall(x, pool.lt(x, y)), "\\forall x \\, . \\, x < y", "∀x.x < y"),
            (pool.pred_not(pool.lt(x, one)), "\\lnot x < 1", "¬x < 1"),
            (pool.big_o(x ** 3), "\\mathcal{O}\\!\\left(x^3\\right)", "O(x³)"),
        ]
        for expr, latex, uni in cases:
            if latex is not None:
                assert expr.display_latex() == latex
            if uni is not None:
                assert expr.display_unicode() == uni
        greek = pool.symbol("alpha12") * pool.symbol("Omega")
        assert greek.display_latex() in ("{\\alpha}_{12} \\Omega", "\\Omega {\\alpha}_{12}")
        assert greek.display_unicode() in ("alpha12·Ω", "Ω·alpha12")

    def test_methods_take_no_arguments(self, pool, xy):
        x, _ = xy
        with pytest.raises(TypeError):
            x.display_latex(1)
        assert x.display_latex.__text_signature__ == "($self)"
        assert x.display_unicode.__text_signature__ == "($self)"

    def test_depth_limit(self, pool):
        assert nest(pool, 2047).display_latex().count("\\sin") == 2047
        deep = nest(pool, 2048)
        for render in (deep.display_latex, deep.display_unicode, lambda: vx.plot_dot(deep)):
            with pytest.raises(vx.DepthLimitError) as info:
                render()
            assert info.value.code == "E-DEPTH-001"

    def test_printed_tree_too_large(self, pool, xy):
        # 60 levels of sharing: a tiny pool, a text of 2^60 pieces.
        e, _ = xy
        for _ in range(60):
            e = e * e + e
        for render in (e.display_latex, e.display_unicode):
            with pytest.raises(vx.DepthLimitError) as info:
                render()
            assert info.value.code == "E-DEPTH-001"
        # The graph has one line per distinct node and edge, whatever the sharing.
        assert len(vx.plot_dot(e)) < 100_000


def dot_accepts(text):
    run = subprocess.run(["dot", "-Tsvg"], input=text.encode(), capture_output=True, timeout=60)
    return run.returncode, run.stderr.decode()


@pytest.mark.skipif(shutil.which("dot") is None, reason="Graphviz is installed by scripts/install-deps")
class TestDot:
    def exprs(self, pool):
        x, y = pool.symbol("x"), pool.symbol("y")
        odd = pool.symbol('a"b\\c')
        return [
            x,
            x + 1,
            x ** x,
            pool.func("f\\\"", [odd, pool.float(-1.5), pool.rational(-3, 7)]),
            pool.pred_and([pool.lt(x, y), pool.pred_not(pool.pred_true()), pool.pred_false()]),
            pool.exists(x, pool.forall(y, pool.pred_eq(x, y))),
            pool.big_o(x ** pool.rational(1, 2)) * pool.integer(-(2 ** 80)),
            pool.symbol("x\ny") + pool.symbol("∞") + pool.symbol("back\\"),
            nest(pool, 2000),
        ]

    def test_graphviz_reads_every_graph(self, pool):
        for e in self.exprs(pool):
            code, err = dot_accepts(vx.plot_dot(e))
            assert code == 0, err

    def test_shape(self, pool):
        x = pool.symbol("x")
        head = 'digraph expr {\n  node [shape=box fontname="Courier" fontsize=10];\n'
        lines = vx.plot_dot(x).split("\n")
        assert vx.plot_dot(x).startswith(head) and vx.plot_dot(x).endswith("}\n")
        assert len(lines) == 5 and lines[2].endswith('[label="sym\\nx"];')
        s = vx.plot_dot(x + 1)
        assert s.count("[label=") == 3 and s.count(" -> ") == 2
        assert 'label="Add"' in s and 'label="int\\n1"' in s


def parse_svg(text):
    root = ET.fromstring(text)
    assert root.tag == SVG + "svg"
    kids = list(root)
    assert [k.tag for k in kids][:1] == [SVG + "rect"] and len(kids) == 2
    return root, kids[1]


def points(el):
    return [tuple(map(float, p.split(","))) for p in el.get("points").split(" ")]


class TestSvg:
    def test_defaults_and_document(self, pool, xy):
        x, _ = xy
        root, line = parse_svg(vx.plot_svg(x, x, 0, 1))
        assert (root.get("width"), root.get("height"), root.get("viewBox")) == ("640", "400", "0 0 640 400")
        assert line.tag == SVG + "polyline" and line.get("stroke") == "#1f77b4"
        pts = points(line)
        assert len(pts) == 300 and pts[0] == (10.0, 390.0) and pts[-1] == (630.0, 10.0)

    def test_points_against_an_independent_evaluation(self, pool, xy):
        x, _ = xy
        e = pool.func("sin", [x]) * pool.func("exp", [x * pool.rational(-1, 3)])
        lo, hi, n, w, h, pad = -2.0, 7.5, 57, 500, 300, 12
        _, line = parse_svg(vx.plot_svg(e, x, lo, hi, w, h, n, pad))
        xs = [(i * (hi - lo)) / (n - 1) + lo for i in range(n)]
        ys = [math.sin(t) * math.exp(-t / 3) for t in xs]
        lo_y, hi_y = min(ys), max(ys)
        want = [((t - lo) / (hi - lo) * (w - 2 * pad) + pad, (hi_y - v) / (hi_y - lo_y) * (h - 2 * pad) + pad)
                for t, v in zip(xs, ys)]
        got = points(line)
        assert len(got) == n
        for (gx, gy), (wx, wy) in zip(got, want):
            assert abs(gx - wx) <= 0.006 and abs(gy - wy) <= 0.006

    def test_holes_and_no_values(self, pool, xy):
        x, y = xy
        _, line = parse_svg(vx.plot_svg(pool.func("log", [x]), x, -1, 1, n_pts=5))
        assert len(points(line)) == 2  # log 0 is not finite either
        none = pool.func("sqrt", [pool.integer(-1) - x ** 2])
        for e in (none, x + y):
            root, text = parse_svg(vx.plot_svg(e, x, -1, 1))
            assert text.tag == SVG + "text" and text.text == "no finite values"
            assert (text.get("x"), text.get("y")) == ("320", "200")

    def test_empty_interval_gives_the_picture(self, pool, xy):
        x, _ = xy
        _, text = parse_svg(vx.plot_svg(x, x, 2, 2))
        assert text.text == "no finite values"
        _, text = parse_svg(vx.plot_svg(x, x, 0, float("inf")))
        assert text.tag == SVG + "text"

    def test_arguments(self, pool, xy):
        x, y = xy
        assert vx.plot_svg(x, x, 0, 1) == vx.plot_svg(x, x, 0.0, 1.0)
        assert vx.plot_svg(x, x, lo=0, hi=1, n_pts=0) == vx.plot_svg(x, x, 0, 1, n_pts=2)
        assert len(points(parse_svg(vx.plot_svg(x, x, 0, 1, n_pts=1))[1])) == 2
        big = vx.plot_svg(x, x, 0, 1, n_pts=10_000_000, width=10, height=10, padding=0)
        assert big.count(" ") > 10_000_000
        with pytest.raises(ValueError, match=r"^n_pts must be at most 10000000 \(got 10000001\)$"):
            vx.plot_svg(x, x, 0, 1, n_pts=10_000_001)
        for bad in ({"n_pts": -1}, {"width": -1}, {"padding": 2 ** 32}):
            with pytest.raises((OverflowError, TypeError, ValueError)):
                vx.plot_svg(x, x, 0, 1, **bad)
        with pytest.raises(TypeError):
            vx.plot_svg(x, "x", 0, 1)
        with pytest.raises(vx.PoolError):
            vx.plot_svg(x, vx.ExprPool().symbol("x"), 0, 1)
        with pytest.raises(vx.DepthLimitError):
            vx.plot_svg(nest(pool, 2048), x, 0, 1)
        assert vx.plot_svg.__text_signature__ == "(expr, var, lo, hi, width=640, height=400, n_pts=300, padding=10)"
        assert vx.plot_dot.__text_signature__ == "(expr)"

    def test_budget_stops_sampling(self, pool, xy):
        x, _ = xy
        vx.push_budget(max_steps=1)
        try:
            with pytest.raises(vx.BudgetExceededError):
                vx.plot_svg(x, x, 0, 1, n_pts=100_000)
        finally:
            vx.pop_budget()
