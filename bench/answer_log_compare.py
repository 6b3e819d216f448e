#!/usr/bin/env python3
"""Compare two outputs of bench/integrate_answer_log.py as expressions.

The pool orders the operands of + and * by the order their nodes were
created, so a change that creates the same nodes in another order inside a
call prints the same answer with its operands in another order. This script
tells such lines apart from real changes: every printed expression of an
answer (the value, and each step's before and after) is parsed from both
logs into one fresh pool and compared with ==; everything else (the call
lines, the rest of the JSON, error and verdict texts, the parallel Risch
lines) must be equal byte for byte.

    VORTANIX_BUILD_DIR=build/dev python3 bench/answer_log_compare.py old.log new.log

Prints the number of entries, how many are byte-identical, how many differ
in print only, and every entry that differs otherwise; exits 1 if any does.
"""

import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.environ.get("VORTANIX_BUILD_DIR",
                                               os.path.join(HERE, "..", "build", "dev")), "python"))

import vortanix as vx  # noqa: E402

POOL = vx.ExprPool()
SYMBOLS = {}

_TOKEN = re.compile(r"\s*(?:(\d+)/(\d+)|(\d+\.\d*(?:e[-+]?\d+)?)|(\d+)|([A-Za-z_$][A-Za-z_0-9$]*)|(.))")


class Unparsed(Exception):
    pass


def _tokens(text):
    out = []
    pos = 0
    while pos < len(text):
        m = _TOKEN.match(text, pos)
        if m is None or m.end() == pos:
            break
        pos = m.end()
        if m.group(1):
            out.append(("rat", int(m.group(1)), int(m.group(2))))
        elif m.group(3):
            raise Unparsed(text)
        elif m.group(4):
            out.append(("int", int(m.group(4))))
        elif m.group(5):
            out.append(("name", m.group(5)))
        elif m.group(6).strip():
            out.append(("op", m.group(6)))
    return out


class _Parser:
    def __init__(self, text):
        self.t = _tokens(text)
        self.i = 0

    def peek(self):
        return self.t[self.i] if self.i < len(self.t) else ("end",)

    def take(self, op=None):
        tok = self.peek()
        if op is not None and tok != ("op", op):
            raise Unparsed(op)
        self.i += 1
        return tok

    def expr(self):
        terms = [self.product()]
        while self.peek() == ("op", "+"):
            self.take()
            terms.append(self.product())
        return terms[0] if len(terms) == 1 else POOL.add(terms)

    def product(self):
        fs = [self.power()]
        while self.peek() == ("op", "*"):
            self.take()
            fs.append(self.power())
        return fs[0] if len(fs) == 1 else POOL.mul(fs)

    def arg(self):
        # A bound variable and its body ("r . body", as RootSum prints).
        e = self.expr()
        if self.peek() == ("op", "."):
            self.take()
            return POOL.func("$lambda", [e, self.expr()])
        return e

    def power(self):
        base = self.atom()
        if self.peek() == ("op", "^"):
            self.take()
            return base ** self.power()
        return base

    def number(self, sign):
        tok = self.take()
        if tok[0] == "int":
            return POOL.integer(sign * tok[1])
        if tok[0] == "rat":
            return POOL.rational(sign * tok[1], tok[2])
        raise Unparsed(str(tok))

    def atom(self):
        tok = self.peek()
        if tok == ("op", "("):
            self.take()
            e = self.expr()
            self.take(")")
            return e
        if tok == ("op", "-"):
            self.take()
            return self.number(-1)
        if tok[0] in ("int", "rat"):
            return self.number(1)
        if tok[0] == "name":
            self.take()
            name = tok[1]
            if self.peek() == ("op", "("):
                self.take()
                args = [self.arg()]
                while self.peek() == ("op", ","):
                    self.take()
                    args.append(self.arg())
                self.take(")")
                return POOL.func(name, args)
            if name not in SYMBOLS:
                SYMBOLS[name] = POOL.symbol(name)
            return SYMBOLS[name]
        raise Unparsed(str(tok))


def parse(text):
    p = _Parser(text)
    e = p.expr()
    if p.peek() != ("end",):
        raise Unparsed(text)
    return e


def same_expr(a, b):
    if a == b:
        return True
    try:
        return bool(parse(a) == parse(b))
    except (Unparsed, RecursionError):
        return False


def same_answer(a, b):
    """Two 'OK <json>' bodies: equal but for the printed order of operands."""
    da, db = json.loads(a), json.loads(b)
    ea = [da.pop("value")]
    eb = [db.pop("value")]
    sa, sb = da.pop("steps"), db.pop("steps")
    if da != db or len(sa) != len(sb):
        return False
    for x, y in zip(sa, sb):
        ea += [x.pop("before"), x.pop("after")]
        eb += [y.pop("before"), y.pop("after")]
        if x != y:
            return False
    return all(same_expr(p, q) for p, q in zip(ea, eb))


def entries(path):
    out, cur = [], None
    with open(path, encoding="utf-8") as fh:
        for line in fh:
            if line.startswith("["):
                cur = [line, ""]
                out.append(cur)
            else:
                cur[1] += line
    return out


def main():
    old, new = entries(sys.argv[1]), entries(sys.argv[2])
    if len(old) != len(new):
        print(f"entry counts differ: {len(old)} vs {len(new)}")
        return 1
    same = order = 0
    bad = []
    for (ha, ba), (hb, bb) in zip(old, new):
        if ha == hb and ba == bb:
            same += 1
        elif (ha == hb and ba.startswith("  OK ") and bb.startswith("  OK ")
              and same_answer(ba[5:], bb[5:])):
            order += 1
        else:
            bad.append((ha, ba, bb))
    print(f"{len(old)} entries: {same} byte-identical, {order} differ in print only, "
          f"{len(bad)} differ")
    for h, a, b in bad:
        print(f"--- {h.rstrip()}\n  old:{a.rstrip()[:1500]}\n  new:{b.rstrip()[:1500]}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
