"""The trellune program as users run it: statuses, messages, the interactive
loop, and the files it writes beside its inputs (JSON read back with the json
module, DOT laid out by Graphviz)."""
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import unittest

TRELLUNE = sys.argv.pop(1) if len(sys.argv) > 1 else "trellune"


def built_with_address_sanitizer():
    """AddressSanitizer reserves terabytes of shadow address space at start-up,
    so such a binary cannot run under a small address-space limit at all."""
    path = shutil.which(TRELLUNE) or TRELLUNE
    try:
        with open(path, "rb") as f:
            return b"__asan_init" in f.read()
    except OSError:
        return False
BANNER = "[INFO ] Welcome to Trellune REPL! (build: 0.4.0_2026-09-02)"

PROG = """
(datatype Math (Num i64) (Add Math Math))
(let e (Add (Num 1) (Num 2)))
(extract e)
"""


def run(args, stdin="", cwd=None, env=None, timeout=60, preexec_fn=None):
    return subprocess.run([TRELLUNE, *args], input=stdin.encode() if isinstance(stdin, str) else stdin,
                          capture_output=True, cwd=cwd, env=env, timeout=timeout,
                          preexec_fn=preexec_fn)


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


class ProgramErrors(unittest.TestCase):
    """Programs that reach no defined behaviour end the run with an error and
    status 1, never with an abort."""

    CASES = [
        ("(let v 1)\n(let v 2)\n", "Variable v was already defined"),
        ("(datatype M (A))\n(let A 1)\n", "Function already bound A"),
        ("(let i64 1)\n", "Sort i64 already declared."),
        ("(let + 1)\n", "Primitive + already declared."),
        ("(check (= x (+ x 1)))\n", "Unbound symbol x"),
        ("(check (= x (+ y 1)))\n", "Unbound symbol y"),
        ("(union 1 2)\n", "Cannot union unequal values of sort i64"),
        ("(rule ((= b b)) ((extract (+ b 1))))\n", "Unbound symbol b"),
        ("(let g 1)\n(relation g (i64))\n", "Function already bound g"),
        ("(let g 1)\n(sort g)\n", "Function already bound g"),
        ("(datatype M (A))\n(rewrite x (A))\n", "Unbound symbol x"),
        ("(datatype M (A))\n(rule ((= x y)) ((union x (A))))\n", "Unbound symbol x"),
    ]

    def test_each_ends_with_status_1_and_its_message(self):
        d = tempfile.mkdtemp()
        try:
            for text, words in self.CASES:
                prog = os.path.join(d, "p.tl")
                with open(prog, "w") as f:
                    f.write(text)
                r = run([prog], timeout=20)
                err = r.stderr.decode()
                self.assertEqual(r.returncode, 1, (text, err))
                self.assertIn("[ERROR]", err, text)
                self.assertIn(words, err, text)
        finally:
            shutil.rmtree(d)

    def test_a_deeply_nested_sort_argument_is_refused_briefly(self):
        # The refusal shows the argument's debug form, in which every level
        # repeats the text of the levels inside it: it is cut, not built whole.
        n = 4000
        r = run([], "(sort S " + "(Vec " * n + "i64" + ")" * n + ")\n", timeout=60)
        err = r.stderr.decode()
        self.assertIn("Vec sort must have sort as argument. Got [Call(", err)
        self.assertLess(len(err), 1 << 16)

    def test_equal_values_of_a_base_sort_union_without_change(self):
        r = run([], "(union 1 1)\n(extract (+ 1 1))\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, b"2\n")

    def test_a_refused_datatype_leaves_nothing_behind_in_the_loop(self):
        # Its first variant was checked before the second was refused: neither
        # may stay declared without a table, and the name is free again.
        text = ("(datatype M (B) (A Foo))\n(let c (B))\n(union c c)\n(run 1)\n"
                "(datatype M (B))\n(let c (B))\n(extract c)\n")
        r = run([], text)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, b"(B)\n")
        err = r.stderr.decode()
        self.assertIn("Undefined sort Foo", err)
        self.assertIn("Unbound function B", err)


class FuzzSample(unittest.TestCase):
    """A fixed sample of bench/fuzz_trellune.py's random programs: each ends
    with status 0, or 1 and an error message."""

    def test_fixed_seed_sample(self):
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                        "..", "bench"))
        import fuzz_trellune
        bad = []
        for i in range(150):
            text, rows, interactive = fuzz_trellune.make_case(7, i)
            verdict, detail = fuzz_trellune.run_case(TRELLUNE, text, rows, interactive)
            if verdict != "ok":
                bad.append((i, verdict, detail, text))
        self.assertEqual(bad, [])


class FactFiles(unittest.TestCase):
    """`input` and `output` under -F: only regular files, read a row at a time,
    appended to without following links or waiting on a FIFO."""

    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)
        return self.path(name)

    def run_prog(self, text, timeout=20, **kw):
        prog = self.write("prog.tl", text)
        return run(["-F", self.dir, prog], timeout=timeout, **kw)

    def test_rows_stream_in_with_crlf_and_no_final_break(self):
        # More rows than one batch, the last without a line break.
        rows = "".join(f"{i}\t{i * 3}\r\n" for i in range(10000)) + "-7\t8"
        self.write("rows.tsv", rows)
        r = self.run_prog('(function f (i64) i64 :no-merge)\n(input f "rows.tsv")\n'
                          "(print-size f)\n(check (= (f 9999) 29997))\n(check (= (f -7) 8))\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, b"10001\n")

    def test_columns_of_every_sort_and_constructors(self):
        self.write("r.tsv", "1\t2.5\thello world\n-3\t1e3\t  x y \n")
        self.write("p.tsv", "1\ta\n2\tb\n1\ta\n")
        self.write("g.tsv", "k\t7\n")
        r = self.run_prog('(relation r (i64 f64 String))\n(input r "r.tsv")\n'
                          '(check (r 1 2.5 "hello world"))\n(check (r -3 1000.0 "x y"))\n'
                          '(datatype M (P i64 String))\n(input P "p.tsv")\n(print-size P)\n'
                          '(function g (String) i64 :no-merge)\n(input g "g.tsv")\n'
                          '(check (= (g "k") 7))\n(print-size r)\n')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, b"2\n2\n")

    def test_bad_rows_are_errors(self):
        long_row = "x" * (1 << 20) + "y"
        for data, words in [(b"1\n\xff\xfe\n", "IO error"),
                            ("1\n" + long_row + "\n", "longer than 1048576 bytes"),
                            ("1\nnot a number\n", "to have type i64, but get type String"),
                            ("1\n2\t3\n", "[ERROR]"),
                            ("1\n2.5\n", "to have type i64, but get type f64")]:
            self.write("rows.tsv", data)
            r = self.run_prog('(relation r (i64))\n(input r "rows.tsv")\n')
            self.assertEqual(r.returncode, 1, words)
            self.assertIn(words, r.stderr.decode())

    def test_a_bad_row_anywhere_inserts_no_row(self):
        self.write("rows.tsv", "1\n2\nfoo\n")
        r = self.run_prog('(relation r (i64))\n(fail (input r "rows.tsv"))\n(print-size r)\n'
                          '(function f (i64) i64 :no-merge)\n(fail (input f "rows.tsv"))\n'
                          '(print-size f)\n')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, b"0\n0\n")

    def test_non_regular_inputs_are_refused_at_once(self):
        os.mkfifo(self.path("fifo"))  # nobody writes it: opening must not wait
        os.mkdir(self.path("dir"))
        for name in ["/dev/zero", self.path("fifo"), self.path("dir")]:
            r = self.run_prog(f'(relation r (i64))\n(input r "{name}")\n')
            self.assertEqual(r.returncode, 1, name)
            self.assertIn("not a regular file", r.stderr.decode(), name)

    @unittest.skipIf(built_with_address_sanitizer(),
                     "an address-space limit cannot apply under AddressSanitizer")
    def test_allocation_failure_is_an_io_error(self):
        # About 70 MB of table for 600000 rows, beyond the 48 MB of address space.
        rows = "".join(f"{i}\n" for i in range(600000))
        self.write("rows.tsv", rows)
        limit = 48 << 20

        def cap():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        r = self.run_prog('(relation r (i64))\n(input r "rows.tsv")\n', timeout=120,
                          preexec_fn=cap)
        self.assertEqual(r.returncode, 1, r.stderr[-2000:])
        err = r.stderr.decode()
        self.assertIn("IO error", err)
        self.assertIn("Cannot allocate memory", err)

    def test_output_appends_to_regular_files_only(self):
        prog = "(datatype M (A) (B M))\n(B (A))\n(output \"out.txt\" (A) (B (A)))\n"
        r = self.run_prog(prog)
        self.assertEqual(r.returncode, 0, r.stderr)
        r = self.run_prog(prog)
        with open(self.path("out.txt")) as f:
            self.assertEqual(f.read(), "(A)\n(B (A))\n" * 2)
        # A link at the name is not followed, its target is left alone.
        self.write("target.txt", "keep\n")
        os.symlink(self.path("target.txt"), self.path("link.txt"))
        os.mkfifo(self.path("fifo.txt"))
        for name, words in [("link.txt", "is a symbolic link"), ("fifo.txt", "not a regular file"),
                            ("/dev/null", "not a regular file")]:
            r = self.run_prog(f"(datatype M (A))\n(A)\n(output \"{name}\" (A))\n")
            self.assertEqual(r.returncode, 1, name)
            self.assertIn(words, r.stderr.decode(), name)
        with open(self.path("target.txt")) as f:
            self.assertEqual(f.read(), "keep\n")

    def test_output_of_terms_the_command_itself_adds(self):
        r = self.run_prog('(datatype E (N i64) (P E E))\n'
                          '(output "o.txt" (N 2) (P (N 2) (N 3)) (N 2))\n')
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.path("o.txt")) as f:
            self.assertEqual(f.read(), "(N 2)\n(P (N 2) (N 3))\n(N 2)\n")

    def test_names_resolve_against_the_fact_directory(self):
        self.write("rows.tsv", "5\n")
        other = tempfile.mkdtemp()
        try:
            with open(os.path.join(other, "abs.tsv"), "w") as f:
                f.write("6\n")
            r = self.run_prog('(relation r (i64))\n(input r "rows.tsv")\n'
                              f'(input r "{other}/abs.tsv")\n'
                              '(output "sub/../here.txt" (r 5))\n', cwd=other)
        finally:
            shutil.rmtree(other)
        # sub/ does not exist: the name is handed to the system as it is.
        self.assertEqual(r.returncode, 1)
        self.assertIn(os.path.join(self.dir, "sub/../here.txt"), r.stderr.decode())


class DerivedFiles(unittest.TestCase):
    """--to-json/--to-dot/--to-svg replace the file at the derived name whole."""

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.prog = os.path.join(self.dir, "prog.x")
        with open(self.prog, "w") as f:
            f.write(PROG)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_links_and_fifos_at_the_name_are_refused(self):
        victim = os.path.join(self.dir, "victim.txt")
        with open(victim, "w") as f:
            f.write("keep\n")
        for flag, ext in [("--to-json", "json"), ("--to-dot", "dot"), ("--to-svg", "svg")]:
            out = os.path.join(self.dir, "prog." + ext)
            os.symlink(victim, out)
            r = run([flag, self.prog], timeout=20)
            self.assertEqual(r.returncode, 1, flag)
            self.assertIn("is a symbolic link", r.stderr.decode())
            self.assertTrue(os.path.islink(out))
            os.unlink(out)
            os.mkfifo(out)
            r = run([flag, self.prog], timeout=20)
            self.assertEqual(r.returncode, 1, flag)
            self.assertIn("not a regular file", r.stderr.decode())
            os.unlink(out)
        with open(victim) as f:
            self.assertEqual(f.read(), "keep\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["prog.x", "victim.txt"])

    def test_a_regular_file_is_replaced_and_no_temporary_stays(self):
        out = os.path.join(self.dir, "prog.json")
        with open(out, "w") as f:
            f.write("old")
        os.chmod(out, 0o640)
        os.link(out, os.path.join(self.dir, "other-name"))
        r = run(["--to-json", "--to-dot", "--to-svg", self.prog])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.stat(out).st_mode & 0o777, 0o640)
        with open(out) as f:
            self.assertIn("nodes", json.load(f))
        # Renamed over, not written in place: the other link keeps the old text.
        with open(os.path.join(self.dir, "other-name")) as f:
            self.assertEqual(f.read(), "old")
        self.assertEqual(sorted(os.listdir(self.dir)),
                         ["other-name", "prog.dot", "prog.json", "prog.svg", "prog.x"])
        # A name near the length limit still has room for its temporary.
        long_prog = os.path.join(self.dir, "p" * 249 + ".x")
        shutil.copy(self.prog, long_prog)
        r = run(["--to-json", long_prog])
        self.assertEqual(r.returncode, 0, r.stderr)
        os.unlink(long_prog)
        os.unlink(os.path.join(self.dir, "p" * 249 + ".json"))
        # A failing layout program leaves neither the SVG nor its temporary.
        os.unlink(os.path.join(self.dir, "prog.svg"))
        r = run(["--to-svg", self.prog], env=dict(os.environ, PATH=self.dir))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(sorted(os.listdir(self.dir)),
                         ["other-name", "prog.dot", "prog.json", "prog.x"])


if __name__ == "__main__":
    unittest.main()
