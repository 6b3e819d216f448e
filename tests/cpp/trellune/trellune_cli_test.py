"""The trellune program as users run it: statuses, messages, the interactive
loop, and the files it writes beside its inputs (JSON read back with the json
module, DOT laid out by Graphviz)."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TRELLUNE = sys.argv.pop(1) if len(sys.argv) > 1 else "trellune"
BANNER = "[INFO ] Welcome to Trellune REPL! (build: 0.4.0_2026-09-02)"

PROG = """
(datatype Math (Num i64) (Add Math Math))
(let e (Add (Num 1) (Num 2)))
(extract e)
"""


def run(args, stdin="", cwd=None, env=None):
    return subprocess.run([TRELLUNE, *args], input=stdin.encode() if isinstance(stdin, str) else stdin,
                          capture_output=True, cwd=cwd, env=env, timeout=60)


class Repl(unittest.TestCase):
    def test_empty_input_ends_at_once(self):
        r = run([])
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout, b"")
        self.assertIn(BANNER, r.stderr.decode())

    def test_lines_run_when_complete_and_errors_do_not_stop_the_loop(self):
        text = ("(extract nothing)\n"
                "(datatype M (A) (B M))\n"
                "(let x (B\n"
                "  (A)))\r\n"
                "; a comment alone\n"
                "\n"
                "(extract x)")  # no final line break
        r = run([], text)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, b"(B (A))\n")
        self.assertIn("[ERROR]", r.stderr.decode())

    def test_stray_close_keeps_reading_to_the_end(self):
        r = run([], "(datatype M (A))\n)\n(let x (A))\n(extract x)\n")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout, b"")
        self.assertIn("unexpected `)`", r.stderr.decode())

    def test_invalid_utf8_input_is_a_failure(self):
        r = run([], b"(datatype M (A))\n\xff\xfe\n")
        self.assertEqual(r.returncode, 1)
        self.assertIn("[ERROR]", r.stderr.decode())


class Options(unittest.TestCase):
    def test_help_and_version(self):
        r = run(["--help"])
        self.assertEqual(r.returncode, 0)
        out = r.stdout.decode()
        for text in ["Usage: trellune", "--fact-directory", "FACT_DIRECTORY",
                     "Maximum number of function nodes to render in dot/svg output",
                     "Prevents trellune from printing messages"]:
            self.assertIn(text, out)
        r = run(["--version"])
        self.assertEqual((r.returncode, r.stdout.decode().strip()), (0, "0.4.0_2026-09-02"))

    def test_run_mode_is_exact(self):
        for bad in ["NONE", "non", "none ", "desugared"]:
            r = run(["--show", bad])
            self.assertEqual(r.returncode, 2, bad)
            self.assertIn("Unknown run mode: " + bad, r.stderr.decode())
        self.assertEqual(run(["--show", "desugared-trellune"]).returncode, 0)

    def test_unsigned_values(self):
        with tempfile.TemporaryDirectory() as d:
            prog = os.path.join(d, "p.x")
            with open(prog, "w") as f:
                f.write("")
            for ok in ["+7", "0", "18446744073709551615"]:
                self.assertEqual(run(["--max-functions", ok, prog]).returncode, 0, ok)
            for bad in ["", "+", "-5", "5a", "0x10", "18446744073709551616"]:
                self.assertEqual(run(["--serialize-n-inline-leaves=" + bad, prog]).returncode, 2, bad)

    def test_desugared_mode_prints_commands_unless_silenced(self):
        with tempfile.TemporaryDirectory() as d:
            prog = os.path.join(d, "p.x")
            with open(prog, "w") as f:
                f.write(PROG)
            r = run(["--show", "desugared-trellune", prog])
            self.assertEqual(r.returncode, 0, r.stderr)
            # Commands come back as program text; nothing is extracted.
            lines = r.stdout.decode().splitlines()
            self.assertEqual(lines[0], "(sort Math)")
            self.assertTrue(lines[-1].startswith("(extract "), lines)
            self.assertNotIn("(Add (Num 1) (Num 2))", lines)
            r = run(["--show", "desugared-trellune", "--no-messages", prog])
            self.assertEqual((r.returncode, r.stdout), (0, b""))


class Files(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(text.encode() if isinstance(text, str) else text)
        return path

    def test_outputs_and_errors_of_each_file(self):
        first = self.write("a.x", PROG)
        second = self.write("b.x", "(let f (Num 3))\n(extract f)\n(extract (Add f")
        r = run([first, second, first])
        self.assertEqual(r.returncode, 1)
        # The failing file prints nothing, the third never runs.
        self.assertEqual(r.stdout, b"(Add (Num 1) (Num 2))\n")
        errors = [l for l in r.stderr.decode().splitlines() if l.startswith("[ERROR] ")]
        self.assertEqual(len(errors), 1, r.stderr)
        self.assertIn("b.x", errors[0])

    def test_unreadable_inputs(self):
        bad = self.write("bad.x", b"(datatype M (A))\n\xc3\x28\n")
        for path in [bad, os.path.join(self.dir, "missing.x")]:
            r = run([path])
            self.assertEqual(r.returncode, 1)
            self.assertIn("Failed to read file " + path, r.stderr.decode())

    def test_files_share_one_engine_and_json_holds_both(self):
        first = self.write("one.x", "(datatype M (A) (B M))\n(A)\n")
        second = self.write("two.x", "(B (A))\n")
        r = run(["--to-json", first, second])
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(self.dir, "two.json")) as f:
            doc = json.load(f)
        self.assertEqual(list(doc), ["nodes", "root_eclasses", "class_data"])
        ops = sorted(n["op"] for n in doc["nodes"].values())
        self.assertEqual(ops, ["A", "B"])
        for node in doc["nodes"].values():
            self.assertEqual(list(node), ["op", "children", "eclass", "cost", "subsumed"])
            self.assertIn(node["eclass"], doc["class_data"])
            for child in node["children"]:
                self.assertIn(child, doc["nodes"])
        self.assertEqual({c["type"] for c in doc["class_data"].values()}, {"M"})

    def test_svg_json_and_split_names(self):
        prog = self.write("prog.x", PROG)
        r = run(["--to-svg", "--to-json", "--to-dot", prog])
        self.assertEqual(r.returncode, 0, r.stderr)
        for ext in ["svg", "json", "dot"]:
            self.assertTrue(os.path.exists(os.path.join(self.dir, "prog." + ext)), ext)
        with open(os.path.join(self.dir, "prog.svg")) as f:
            self.assertIn("<svg", f.read())
        # Graphviz reads the DOT text.
        dot = subprocess.run(["dot", "-Tsvg", os.path.join(self.dir, "prog.dot")],
                             capture_output=True)
        self.assertEqual(dot.returncode, 0, dot.stderr)
        r = run(["--to-svg", "--to-json", "--serialize-split-primitive-outputs", prog])
        self.assertEqual(r.returncode, 0, r.stderr)
        for name in ["prog-split.svg", "prog-split.json"]:
            self.assertTrue(os.path.exists(os.path.join(self.dir, name)), name)

    def test_split_bases_keep_apart(self):
        ab = self.write("a.b.x", "(datatype M (A))\n(A)\n")
        ac = self.write("a.c.x", "(datatype N (C))\n(C)\n")
        r = run(["--to-dot", "--serialize-split-primitive-outputs", ab])
        self.assertEqual(r.returncode, 0, r.stderr)
        r = run(["--to-dot", "--serialize-split-primitive-outputs", ac])
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(self.dir, "a.b-split.dot")) as f:
            self.assertIn('"function-0-A"', f.read())
        with open(os.path.join(self.dir, "a.c-split.dot")) as f:
            self.assertIn('"function-0-C"', f.read())
        r = run(["--to-dot", ab])
        self.assertTrue(os.path.exists(os.path.join(self.dir, "a.b.dot")))

    def test_outputs_never_overwrite_the_input(self):
        for flag, name in [("--to-dot", "prog.dot"), ("--to-json", "prog.json"),
                           ("--to-svg", "prog.svg")]:
            prog = self.write(name, PROG)
            r = run([flag, prog])
            self.assertEqual(r.returncode, 1, name)
            self.assertIn("input file", r.stderr.decode())
            self.assertEqual(r.stdout, b"")
            with open(prog) as f:
                self.assertEqual(f.read(), PROG)
        # Through another spelling of the same path as well.
        self.write("prog.dot", PROG)
        r = run(["--to-dot", "./prog.dot"], cwd=self.dir)
        self.assertEqual(r.returncode, 1)

    def test_drawings_honour_their_limits(self):
        text = "(datatype M (A) (B) (C))\n(A)\n(B)\n(C)\n"
        prog = self.write("lim.x", text)
        r = run(["--to-dot", "--to-json", "--max-functions", "1", prog])
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(self.dir, "lim.dot")) as f:
            dot = f.read()
        self.assertIn('"function-0-A"', dot)
        self.assertNotIn('"function-0-B"', dot)
        with open(os.path.join(self.dir, "lim.json")) as f:
            self.assertEqual(len(json.load(f)["nodes"]), 3)
        r = run(["--to-dot", "--max-calls-per-function", "0", prog])
        with open(os.path.join(self.dir, "lim.dot")) as f:
            self.assertNotIn("function-", f.read())

    def test_failing_layout_program_ends_the_run(self):
        prog = self.write("p.x", PROG)
        env = dict(os.environ, PATH=self.dir)  # no dot here
        r = run(["--to-svg", "--to-json", prog], env=env)
        self.assertEqual(r.returncode, 1)
        self.assertIn("dot", r.stderr.decode())
        self.assertFalse(os.path.exists(os.path.join(self.dir, "p.json")))


if __name__ == "__main__":
    unittest.main()
