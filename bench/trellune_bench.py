#!/usr/bin/env python3
"""Engine workloads against their peers, in one run, single-threaded.

Makes the random graphs (fixed seeds), runs the C++ bench binary on them and
times the same questions in SQLite (the interpreter's sqlite3) and DuckDB
(one thread; `bench/setup` installs it), then prints times and ratios:

  transitive closure, 2,000 nodes and 8,000 edges: the engine's rule program
    against SQLite's recursive CTE and hand-written seminaive loops;
  triangles, 100,000 edges: the rule's generic join against SQLite's and
    DuckDB's three-way joins;
  associativity and commutativity of a sum of 10 terms to saturation:
    e-nodes per second and peak memory.

Build first:
  cmake -B build/bench -DCMAKE_BUILD_TYPE=Release -DVORTANIX_BUILD_BENCH=ON \
        -DVORTANIX_BUILD_TESTS=OFF && cmake --build build/bench --target trellune_bench
"""
import argparse
import os
import random
import sqlite3
import subprocess
import sys
import tempfile
import time


def random_edges(nodes, count, seed):
    rng = random.Random(seed)
    seen = set()
    out = []
    while len(out) < count:
        a, b = rng.randrange(nodes), rng.randrange(nodes)
        if a != b and (a, b) not in seen:
            seen.add((a, b))
            out.append((a, b))
    return out


def write_edges(path, edges):
    with open(path, "w") as f:
        f.writelines(f"{a}\t{b}\n" for a, b in edges)


def run_bench(binary, *args):
    out = subprocess.run([binary, *args], check=True, capture_output=True, text=True).stdout
    values = {}
    for line in out.splitlines():
        key, value = line.split(None, 1)
        values[key] = value
    return values


def best_of(repeats, fn):
    """The fastest of several runs, and the answer (all runs must agree)."""
    times, answers = [], set()
    for _ in range(repeats):
        t0 = time.perf_counter()
        answers.add(fn())
        times.append(time.perf_counter() - t0)
    if len(answers) != 1:
        raise SystemExit(f"runs disagree: {answers}")
    return min(times), answers.pop()


def sqlite_db(edges):
    con = sqlite3.connect(":memory:")
    con.execute("CREATE TABLE edge(src INTEGER, dst INTEGER)")
    con.executemany("INSERT INTO edge VALUES (?, ?)", edges)
    con.execute("CREATE INDEX edge_src ON edge(src, dst)")
    con.execute("CREATE INDEX edge_dst ON edge(dst, src)")
    con.execute("ANALYZE")
    return con


CLOSURE_SQL = """
WITH RECURSIVE path(a, b) AS (
  SELECT src, dst FROM edge
  UNION
  SELECT path.a, edge.dst FROM path JOIN edge ON path.b = edge.src)
SELECT count(*) FROM path"""

TRIANGLE_SQL = """
SELECT count(*) FROM edge e1
  JOIN edge e2 ON e2.src = e1.dst
  JOIN edge e3 ON e3.src = e1.src AND e3.dst = e2.dst"""


def duckdb_triangles(edges, repeats):
    try:
        import duckdb
    except ImportError:
        return None
    con = duckdb.connect(":memory:")
    con.execute("SET threads = 1")
    con.execute("CREATE TABLE edge(src BIGINT, dst BIGINT)")
    with tempfile.NamedTemporaryFile("w", suffix=".csv", delete=False) as f:
        f.writelines(f"{a},{b}\n" for a, b in edges)
    try:
        con.execute(f"INSERT INTO edge SELECT * FROM read_csv('{f.name}', header = false, "
                    "columns = {'src': 'BIGINT', 'dst': 'BIGINT'})")
    finally:
        os.unlink(f.name)
    return best_of(repeats, lambda: con.execute(TRIANGLE_SQL).fetchone()[0])


def ratio_line(label, ours, theirs, target):
    r = theirs / ours if ours > 0 else float("inf")
    print(f"  {label}: {r:.2f}x faster ({target})")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build-dir", default="build/bench")
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--skip-sqlite-closure", action="store_true",
                    help="the recursive CTE takes the longest of all")
    args = ap.parse_args()
    binary = os.path.join(args.build_dir, "bench", "trellune_bench")
    if not os.path.exists(binary):
        raise SystemExit(f"{binary} is missing: build the trellune_bench target first")

    with tempfile.TemporaryDirectory() as tmp:
        # ------------------------------------------------ transitive closure
        tc_edges = random_edges(2000, 8000, seed=11)
        tc_file = os.path.join(tmp, "tc.tsv")
        write_edges(tc_file, tc_edges)
        runs = [run_bench(binary, "closure", tc_file) for _ in range(args.repeats)]
        best = min(runs, key=lambda r: float(r["closure_run"]))
        eng = float(best["closure_run"])
        flat = min(float(r["hand_flat"]) for r in runs)
        std = min(float(r["hand_std"]) for r in runs)
        paths = int(best["closure_paths"])
        for r in runs:
            if {int(r["closure_paths"]), int(r["hand_flat_paths"]), int(r["hand_std_paths"])} != {paths}:
                raise SystemExit(f"closure sizes disagree: {r}")
        print(f"transitive closure: 2000 nodes, {len(tc_edges)} edges, {paths} paths, "
              f"{best['closure_iterations']} iterations")
        print(f"  engine program: run {eng:.3f}s (load {float(best['closure_load']):.3f}s, "
              f"rule search {float(best['closure_search']):.3f}s)")
        print(f"  hand seminaive loop: flat hash set {flat:.3f}s, std::unordered_set {std:.3f}s")
        print(f"  engine / flat loop: {eng / flat:.2f}x (target: within 3x)")
        print(f"  engine / unordered_set loop: {eng / std:.2f}x (target: within 3x)")
        if not args.skip_sqlite_closure:
            con = sqlite_db(tc_edges)
            sq, sq_paths = best_of(1, lambda: con.execute(CLOSURE_SQL).fetchone()[0])
            if sq_paths != paths:
                raise SystemExit(f"SQLite finds {sq_paths} paths, the engine {paths}")
            print(f"  SQLite recursive CTE: {sq:.3f}s")
            ratio_line("engine against SQLite", eng, sq, "target: at least 3x")

        # ------------------------------------------------------- triangles
        tri_edges = random_edges(10000, 100000, seed=12)
        tri_file = os.path.join(tmp, "tri.tsv")
        write_edges(tri_file, tri_edges)
        runs = [run_bench(binary, "triangles", tri_file) for _ in range(args.repeats)]
        best = min(runs, key=lambda r: float(r["triangles_run"]))
        eng = float(best["triangles_run"])
        search = float(best["triangles_search"])
        count = int(best["triangles"])
        if any(int(r["triangles"]) != count for r in runs):
            raise SystemExit("triangle counts disagree between runs")
        con = sqlite_db(tri_edges)
        sq, sq_count = best_of(args.repeats, lambda: con.execute(TRIANGLE_SQL).fetchone()[0])
        if sq_count != count:
            raise SystemExit(f"SQLite counts {sq_count} triangles, the engine {count}")
        print(f"triangles: 10000 nodes, {len(tri_edges)} edges, {count} triangles")
        print(f"  engine rule: run {eng:.4f}s (generic-join search {search:.4f}s)")
        print(f"  SQLite three-way join: {sq:.4f}s")
        ratio_line("engine against SQLite", eng, sq, "target: faster")
        duck = duckdb_triangles(tri_edges, args.repeats)
        if duck is None:
            print("  DuckDB: not installed (run bench/setup)")
        else:
            dk, dk_count = duck
            if dk_count != count:
                raise SystemExit(f"DuckDB counts {dk_count} triangles, the engine {count}")
            print(f"  DuckDB (1 thread): {dk:.4f}s")
            print(f"  engine / DuckDB: {eng / dk:.2f}x (target: within 2x)")

        # -------------------------------------------------- AC saturation
        runs = [run_bench(binary, "ac", "10") for _ in range(args.repeats)]
        best = min(runs, key=lambda r: float(r["ac_run"]))
        t = float(best["ac_run"])
        nodes = int(best["ac_enodes"])
        print(f"AC saturation of a 10-term sum: {nodes} e-nodes ({best['ac_add_rows']} Add rows) "
              f"in {t:.3f}s, {best['ac_iterations']} iterations")
        print(f"  {nodes / t:,.0f} e-nodes per second; peak memory "
              f"{int(best['ac_maxrss_kb']) / 1024:.1f} MiB (maxrss)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
