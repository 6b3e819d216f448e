"""How often the exact eigen methods refuse on small random integer matrices, and whether
what they return is right.

100 seeded random integer matrices of sizes 2-4 with entries in [-3, 3]; for each one
eigenvects, jordan_form, matrix_exp, diagonalize and qr are called. A refusal is a raised
vortanix error other than "not diagonalizable" on a matrix mpmath also finds defective
(that answer is right, not a refusal). Every returned result is checked numerically with
mpmath at 40 digits: M·v = λ·v for the eigenvectors, M·P = P·J with P invertible for
jordan_form and diagonalize, exp(M) against mpmath's expm, Q·R = M with orthonormal
non-zero columns of Q and R upper triangular for qr. A wrong result is counted on its own
line and makes the script exit 1.

Run with VORTANIX_BUILD_DIR set (or vortanix installed):
    VORTANIX_BUILD_DIR=build/dev python3 bench/matrix_refusals.py [--seed N] [--count N] [-v]
"""
import argparse
import collections
import os
import random
import re
import sys
import time

import mpmath as mp

if os.environ.get("VORTANIX_BUILD_DIR"):
    sys.path.insert(0, os.path.join(os.environ["VORTANIX_BUILD_DIR"], "python"))

import vortanix as vx

mp.mp.dps = 40
TOL = mp.mpf(10) ** -25
OPS = ("eigenvects", "jordan_form", "matrix_exp", "diagonalize", "qr")
FUNCS = {"sqrt": mp.sqrt, "exp": mp.exp, "log": mp.log, "sin": mp.sin, "cos": mp.cos,
         "acos": mp.acos, "asin": mp.asin, "atan": mp.atan}


def num(e, memo):
    """The value of a constant expression by a walk over its nodes, each shared node once
    (the printed form of a closed-form root repeats its radicals exponentially often)."""
    if e in memo:
        return memo[e]
    node = e.node()
    kind = node[0]
    if kind == "integer":
        v = mp.mpf(int(node[1]))
    elif kind == "rational":
        v = mp.mpf(int(node[1])) / int(node[2])
    elif kind == "symbol":
        v = {"I": mp.mpc(0, 1), "pi": mp.pi}[node[1]]
    elif kind == "add":
        v = mp.fsum(num(t, memo) for t in node[1])
    elif kind == "mul":
        v = mp.mpf(1)
        for f in node[1]:
            v *= num(f, memo)
    elif kind == "pow":
        v = mp.power(num(node[1], memo), num(node[2], memo))
    elif kind == "func":
        v = FUNCS[node[1]](*[num(a, memo) for a in node[2]])
    else:
        raise ValueError(f"cannot evaluate {kind}")
    memo[e] = v
    return v


def nmat(m, memo):
    return mp.matrix([[num(e, memo) for e in row] for row in m.to_list()])


def small(a):
    return all(abs(a[i, j]) < TOL for i in range(a.rows) for j in range(a.cols))


def check_similarity(m, p, j, diagonal):
    if abs(mp.det(p)) < TOL or not small(m * p - p * j):
        return False
    n = j.rows
    for r in range(n):
        for c in range(n):
            if r == c:
                continue
            if diagonal or c != r + 1:
                if abs(j[r, c]) > TOL:
                    return False
    return True


def check(op, m, got):
    memo = {}
    if op == "eigenvects":
        total = 0
        for lam, mult, basis in got:
            lv = num(lam, memo)
            total += mult
            for v in basis:
                nv = nmat(v, memo)
                if mp.norm(nv) < TOL or not small(m * nv - lv * nv):
                    return False
        return total == m.rows
    if op in ("jordan_form", "diagonalize"):
        p, j = got
        return check_similarity(m, nmat(p, memo), nmat(j, memo), op == "diagonalize")
    if op == "matrix_exp":
        return small(nmat(got, memo) - mp.expm(m))
    if op == "qr":
        q, r = nmat(got[0], memo), nmat(got[1], memo)
        if not small(q * r - m):
            return False
        for i in range(r.rows):
            for k in range(i):
                if abs(r[i, k]) > TOL:
                    return False
        cols = [q[:, k] for k in range(q.cols) if mp.norm(q[:, k]) > TOL]
        for a in range(len(cols)):
            for b in range(len(cols)):
                d = sum(mp.conj(cols[a][i]) * cols[b][i] for i in range(q.rows))
                if abs(d - (1 if a == b else 0)) > TOL:
                    return False
        return True
    raise ValueError(op)


def defective(rows):
    """Whether mpmath sees fewer independent eigenvectors than the size (clustered values)."""
    a = mp.matrix(rows)
    _, vecs = mp.eig(a)
    return abs(mp.det(vecs)) < mp.mpf(10) ** -12


def random_matrices(seed, count):
    rng = random.Random(seed)
    for _ in range(count):
        n = rng.randint(2, 4)
        yield [[rng.randint(-3, 3) for _ in range(n)] for _ in range(n)]


def run(seed, count, wall_ms, verbose):
    pool = vx.ExprPool()
    refused = collections.Counter()
    wrong = collections.Counter()
    codes = collections.Counter()
    right = collections.Counter()
    by_size = collections.Counter()
    seconds = collections.Counter()
    for rows in random_matrices(seed, count):
        m = vx.Matrix([[pool.integer(v) for v in r] for r in rows])
        nm = mp.matrix(rows)
        for op in OPS:
            vx.push_budget(wall_ms=wall_ms)
            t0 = time.perf_counter()
            try:
                got = getattr(m, op)()
            except Exception as ex:  # every refusal is counted by its code
                text = str(ex)
                code = re.search(r"E-[A-Z]+-\d+", text)
                code = code.group(0) if code else type(ex).__name__
                if code == "E-EIGEN-005" and defective(rows):
                    right[op] += 1
                    continue
                refused[op] += 1
                codes[(op, code)] += 1
                by_size[len(rows)] += 1
                if verbose:
                    print(f"refused {op} {rows}: {text.splitlines()[0][:160]}")
                continue
            finally:
                seconds[op] += time.perf_counter() - t0
                vx.pop_budget()
            if check(op, nm, got):
                right[op] += 1
            else:
                wrong[op] += 1
                print(f"WRONG {op} {rows}")
    calls = count * len(OPS)
    print(f"seed {seed}: {count} matrices of sizes 2-4, entries in [-3, 3], {calls} calls")
    for op in OPS:
        print(f"  {op:12s} right {right[op]:3d}  refused {refused[op]:3d}  wrong {wrong[op]:3d}"
              f"  ({seconds[op]:.1f} s)")
    total = sum(refused.values())
    print(f"  refused {total} of {calls} calls ({100.0 * total / calls:.1f}%), "
          f"wrong {sum(wrong.values())}")
    print("  refusals by size: " + ", ".join(f"{n}x{n}: {by_size[n]}" for n in (2, 3, 4)))
    for (op, code), k in sorted(codes.items()):
        print(f"    {op} {code}: {k}")
    return sum(wrong.values()) == 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, default=20261216)
    ap.add_argument("--count", type=int, default=100)
    ap.add_argument("--wall-ms", type=int, default=30000)
    ap.add_argument("-v", "--verbose", action="store_true")
    args = ap.parse_args()
    sys.exit(0 if run(args.seed, args.count, args.wall_ms, args.verbose) else 1)


if __name__ == "__main__":
    main()
