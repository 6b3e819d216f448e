"""Grammar-aware fuzzing of the trellune program: random programs of the rule
language (declarations, lets, rules, rewrites, runs, checks, unions, pushes and
pops, input and output, interactive mode), some mutated at the token level,
each run by the binary in a child process. A run passes when it ends with
status 0, or with status 1 and an error message; any other end (a signal, an
abort on an internal fault, a hang) is a finding, written with its program.

    python3 bench/fuzz_trellune.py TRELLUNE [--count N] [--seed S] [--jobs J]
                                   [--out DIR]

Not run by CI; tests/cpp/trellune/trellune_cli_test.py runs a fixed sample.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

PRIMS_I64 = ["+", "-", "*", "/", "%", "max", "min", "&", "|", "<<", ">>", "not-i64"]
PRIMS_CMP = ["<", ">", "<=", ">=", "!="]
WORDS = ["x", "y", "z", "a", "b", "v", "w", "old", "new", "e", "t", "rs", "S", "D", "f", "g",
         "r", "C0", "C1", "C2", "i64", "String", "Vec", "Set", "Map", "+", "__x", "$x"]


class Gen:
    """One random program; names it declares are remembered so that later
    commands mostly refer to something that exists."""

    def __init__(self, rng):
        self.rng = rng
        self.sorts = ["i64"]
        self.ctors = {}  # name -> (input sorts, output sort)
        self.funcs = {}  # name -> (input sorts, output sort, kind)
        self.globals = {}  # name -> sort
        self.rulesets = []
        self.used = []
        self.n = 0

    def fresh(self, prefix):
        """Mostly a new name; sometimes one taken already (by this program or
        by the engine), so that redeclarations are tried too."""
        self.n += 1
        k = self.rng.random()
        if k < 0.08 and self.used:
            return self.rng.choice(self.used)
        name = f"{prefix}{self.n}" if k < 0.92 else self.rng.choice(WORDS)
        self.used.append(name)
        return name

    def pick(self, xs, default):
        return self.rng.choice(xs) if xs else default

    # ------------------------------------------------------------ expressions

    def literal(self, sort):
        r = self.rng
        if sort == "i64" or r.random() < 0.05:
            return str(r.choice([0, 1, 2, -1, 7, 2**62, -(2**63), 2**63 - 1, r.randint(-50, 50)]))
        if sort == "f64":
            return r.choice(["0.0", "1.5", "-2.25", "1e300", "NaN", "inf"])
        if sort == "String":
            return r.choice(['"a"', '""', '"x y"'])
        if sort == "bool":
            return r.choice(["true", "false"])
        return "()"

    def expr(self, sort, depth, vars_):
        r = self.rng
        if depth <= 0 or r.random() < 0.3:
            here = [v for v, s in vars_.items() if s == sort or r.random() < 0.05]
            here += [g for g, s in self.globals.items() if s == sort]
            if here and r.random() < 0.6:
                return r.choice(here)
            if sort in ("i64", "f64", "String", "bool", "Unit") or r.random() < 0.1:
                return self.literal(sort)
        if depth <= -2:
            nullary = [c for c, (ins, out) in self.ctors.items() if out == sort and not ins]
            return f"({r.choice(nullary)})" if nullary else self.literal(sort)
        if sort == "i64" and r.random() < 0.4:
            op = r.choice(PRIMS_I64)
            n = 1 if op == "not-i64" else r.choice([2, 2, 2, 1, 3])
            return f"({op} {' '.join(self.expr('i64', depth - 1, vars_) for _ in range(n))})"
        cands = [c for c, (_, out) in self.ctors.items() if out == sort]
        cands += [f for f, (_, out, _) in self.funcs.items() if out == sort]
        if not cands or r.random() < 0.05:
            cands = list(self.ctors) + list(self.funcs) or ["C0"]
        head = r.choice(cands)
        ins = (self.ctors.get(head) or self.funcs.get(head) or ([], None))[0]
        if r.random() < 0.05:
            ins = ins + ["i64"]
        return f"({head}{''.join(' ' + self.expr(s, depth - 1, vars_) for s in ins)})"

    def pattern(self, sort, depth, vars_):
        """A query expression: binds fresh variables as it goes."""
        r = self.rng
        if depth <= 0 or r.random() < 0.35:
            if r.random() < 0.2:
                return self.literal(sort)
            v = r.choice(["x", "y", "z", "a", "b", "q"])
            vars_.setdefault(v, sort)
            return v
        cands = [c for c, (_, out) in self.ctors.items() if out == sort]
        cands += [f for f, (_, out, _) in self.funcs.items() if out == sort]
        if sort == "i64" and (not cands or r.random() < 0.3):
            return f"(+ {self.pattern('i64', depth - 1, vars_)} {self.pattern('i64', depth - 1, vars_)})"
        if not cands:
            v = r.choice(["x", "y"])
            vars_.setdefault(v, sort)
            return v
        head = r.choice(cands)
        ins = (self.ctors.get(head) or self.funcs.get(head))[0]
        return f"({head}{''.join(' ' + self.pattern(s, depth - 1, vars_) for s in ins)})"

    def facts(self, vars_):
        r = self.rng
        out = []
        for _ in range(r.choice([1, 1, 2, 3])):
            sort = self.pick(self.sorts, "i64")
            kind = r.random()
            if kind < 0.5:
                out.append(f"(= {self.pattern(sort, 2, vars_)} {self.pattern(sort, 2, vars_)})")
            elif kind < 0.7 and vars_:
                a, b = r.choice(list(vars_)), r.choice(list(vars_))
                out.append(f"({r.choice(PRIMS_CMP)} {a} {b})")
            else:
                out.append(self.pattern(sort, 2, vars_))
        return out

    # --------------------------------------------------------------- actions

    def action(self, vars_):
        r = self.rng
        sort = self.pick(self.sorts, "i64")
        k = r.random()
        if k < 0.2:
            return f"(union {self.expr(sort, 2, vars_)} {self.expr(sort, 2, vars_)})"
        if k < 0.35 and self.funcs:
            f = r.choice(list(self.funcs))
            ins, out, _ = self.funcs[f]
            args = "".join(" " + self.expr(s, 1, vars_) for s in ins)
            return f"(set ({f}{args}) {self.expr(out, 1, vars_)})"
        if k < 0.45 and (self.funcs or self.ctors):
            f = r.choice(list(self.funcs) + list(self.ctors))
            ins = (self.funcs.get(f) or self.ctors.get(f))[0]
            args = "".join(" " + self.expr(s, 1, vars_) for s in ins)
            return f"({r.choice(['delete', 'subsume'])} ({f}{args}))"
        if k < 0.55:
            name = self.fresh("l")
            return f"(let {name} {self.expr(sort, 2, vars_)})"
        if k < 0.65:
            n = r.choice(["", " 0", " 2", " -1"])
            return f"(extract {self.expr(sort, 2, vars_)}{n})"
        if k < 0.68:
            return '(panic "stop")'
        return self.expr(sort, 2, vars_)

    # -------------------------------------------------------------- commands

    def declaration(self):
        r = self.rng
        k = r.random()
        if k < 0.35:
            d = self.fresh("D")
            self.sorts.append(d)
            variants = []
            for _ in range(r.choice([1, 2, 3])):
                c = self.fresh("C")
                ins = [r.choice(self.sorts + ["i64", "String", "f64", "Nope"]) for _ in
                       range(r.choice([0, 0, 1, 2]))]
                self.ctors[c] = (ins, d)
                cost = r.choice(["", "", " :cost 3", " :cost -1"])
                variants.append(f"({c}{''.join(' ' + s for s in ins)}{cost})")
            return f"(datatype {d} {' '.join(variants)})"
        if k < 0.45:
            s = self.fresh("S")
            inner = r.choice(["", " (Vec i64)", " (Set " + self.pick(self.sorts, "i64") + ")",
                              " (Map i64 i64)", " (Vec (Vec i64))", " (Nope i64)"])
            if not inner:
                self.sorts.append(s)
            return f"(sort {s}{inner})"
        if k < 0.6:
            n = self.fresh("r")
            ins = [r.choice(self.sorts + ["i64"]) for _ in range(r.choice([1, 2]))]
            self.funcs[n] = (ins, "Unit", "relation")
            return f"(relation {n} ({' '.join(ins)}))"
        if k < 0.8:
            n = self.fresh("f")
            ins = [r.choice(self.sorts + ["i64"]) for _ in range(r.choice([0, 1, 2]))]
            out = r.choice(self.sorts + ["i64"])
            merge = r.choice([" :no-merge", " :merge (max old new)", " :merge (+ old new)",
                              " :merge new", " :merge q", ""])
            self.funcs[n] = (ins, out, "function")
            return f"(function {n} ({' '.join(ins)}) {out}{merge})"
        if k < 0.9:
            n = self.fresh("c")
            ins = [r.choice(self.sorts + ["i64"]) for _ in range(r.choice([0, 1]))]
            out = r.choice(self.sorts)
            self.ctors[n] = (ins, out)
            return f"(constructor {n} ({' '.join(ins)}) {out})"
        n = self.fresh("rs")
        self.rulesets.append(n)
        return f"(ruleset {n})"

    def rule(self):
        r = self.rng
        vars_ = {}
        rs = f" :ruleset {r.choice(self.rulesets)}" if self.rulesets and r.random() < 0.4 else ""
        k = r.random()
        if k < 0.5:
            body = self.facts(vars_)
            head = [self.action(dict(vars_)) for _ in range(r.choice([1, 2]))]
            return f"(rule ({' '.join(body)}) ({' '.join(head)}){rs})"
        sort = self.pick(self.sorts, "i64")
        lhs = self.pattern(sort, 2, vars_)
        rhs = self.expr(sort, 2, dict(vars_))
        when = f" :when ({' '.join(self.facts(vars_))})" if r.random() < 0.2 else ""
        form = "rewrite" if k < 0.85 else "birewrite"
        return f"({form} {lhs} {rhs}{when}{rs})"

    def command(self):
        r = self.rng
        k = r.random()
        if k < 0.25:
            return self.declaration()
        if k < 0.45:
            return self.rule()
        if k < 0.6:
            return self.action({})
        if k < 0.7:
            target = f"{r.choice(self.rulesets)} " if self.rulesets and r.random() < 0.5 else ""
            return r.choice([f"(run {target}{r.choice([0, 1, 3])})",
                             "(run-schedule (saturate (run)))",
                             f"(run-schedule (repeat {r.choice([1, 2])} (run)))",
                             f"(run {r.choice([1, 2])} :until ({' '.join(self.facts({}))}))"])
        if k < 0.78:
            return f"(check {' '.join(self.facts({}))})"
        if k < 0.82:
            return f"(fail {self.command()})"
        if k < 0.86:
            return r.choice(["(push)", "(pop)", "(push 2)", "(pop 2)"])
        if k < 0.9:
            names = list(self.funcs) + list(self.ctors)
            return r.choice([f"(print-function {self.pick(names, 'nope')} {r.choice([0, 3])})",
                             f"(print-size {self.pick(names, 'nope')})", "(print-size)",
                             "(print-stats)"])
        if k < 0.93:
            sort = self.pick(self.sorts, "i64")
            return f'(output "out.txt" {self.expr(sort, 2, {})})'
        if k < 0.96 and self.funcs:
            return f'(input {r.choice(list(self.funcs))} "rows.tsv")'
        if k < 0.98:
            return r.choice(["(set-option interactive_mode 1)", "(set-option interactive_mode 0)",
                             "(set-option nope 1)", "(set-option iteration_limit 2)"])
        sort = self.pick(self.sorts, "i64")
        return f"(simplify (run 1) {self.expr(sort, 2, {})})"

    def program(self):
        return "\n".join(self.command() for _ in range(self.rng.randint(1, 14))) + "\n"


def mutate(rng, text):
    """A few token-level edits: drop, duplicate, swap or replace a token."""
    toks = text.replace("(", " ( ").replace(")", " ) ").split()
    for _ in range(rng.choice([1, 1, 2, 3])):
        if not toks:
            break
        i = rng.randrange(len(toks))
        k = rng.random()
        if k < 0.3:
            del toks[i]
        elif k < 0.5:
            toks.insert(i, toks[i])
        elif k < 0.7:
            j = rng.randrange(len(toks))
            toks[i], toks[j] = toks[j], toks[i]
        else:
            toks[i] = rng.choice(WORDS + ["(", ")", "0", "-1"])
    return " ".join(toks) + "\n"


ROWS = ["1\n2\n", "1\tfoo\n", "3\t4\n5\t6\n", "\n\n", "7", "x\ty\tz\n", "9223372036854775808\n"]


def make_case(seed, i):
    rng = random.Random(seed * 1_000_003 + i)
    text = Gen(rng).program()
    if rng.random() < 0.3:
        text = mutate(rng, text)
    rows = rng.choice(ROWS)
    interactive = rng.random() < 0.15
    return text, rows, interactive


def run_case(trellune, text, rows, interactive, timeout=20):
    """(verdict, detail): verdict is "ok", "fault" or "hang"."""
    d = tempfile.mkdtemp(prefix="tlfuzz")
    try:
        with open(os.path.join(d, "rows.tsv"), "w") as f:
            f.write(rows)
        prog = os.path.join(d, "p.tl")
        with open(prog, "w") as f:
            f.write(text)
        args = [trellune, "-F", d] + ([] if interactive else [prog])
        try:
            r = subprocess.run(args, input=text.encode() if interactive else b"",
                               capture_output=True, timeout=timeout, cwd=d)
        except subprocess.TimeoutExpired:
            return "hang", ""
        err = r.stderr.decode(errors="replace")
        if r.returncode == 0 or (r.returncode == 1 and "[ERROR]" in err):
            if "terminate called" not in err:
                return "ok", ""
        return "fault", f"status {r.returncode}: {err[-600:]}"
    finally:
        shutil.rmtree(d, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("trellune")
    ap.add_argument("--count", type=int, default=20000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--out", default="fuzz_trellune_findings")
    a = ap.parse_args()
    findings = 0

    def one(i):
        text, rows, interactive = make_case(a.seed, i)
        return i, text, interactive, *run_case(a.trellune, text, rows, interactive)

    seen = set()
    with ThreadPoolExecutor(a.jobs) as pool:
        for i, text, interactive, verdict, detail in pool.map(one, range(a.count)):
            if verdict == "ok":
                continue
            findings += 1
            os.makedirs(a.out, exist_ok=True)
            with open(os.path.join(a.out, f"case_{a.seed}_{i}.tl"), "w") as f:
                f.write(text)
            key = detail.splitlines()[-1] if detail else verdict
            if key not in seen:
                seen.add(key)
                print(f"[{verdict}] seed {a.seed} case {i} (interactive={interactive}): {detail}",
                      flush=True)
    print(f"seed {a.seed}: {a.count} programs, {findings} findings, {len(seen)} distinct")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
