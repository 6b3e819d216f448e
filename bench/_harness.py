"""The loop and the report that the case-table fuzzers share: draw the cases
of a fixed seed, judge each with the fuzzer's own check for its area, print
every fault (and budget stop) as it comes, then one row per function and the
refusals by code. A case is (area, function, payload); a check gives
('ok' | 'refused' | 'skipped' | 'budget' | 'fault', detail)."""
import random
import sys
import time
import zlib

import mpmath


def run_case(checks, case, seed, dps, budget_error):
    """The verdict of one case, its random choices seeded by the case itself."""
    area, fn, payload = case
    mpmath.mp.dps = dps
    rng = random.Random(zlib.crc32(f"{seed} {fn} {payload}".encode()))
    try:
        return checks[area](fn, payload, rng)
    except budget_error as err:
        return "fault", f"budget stop outside the call: {err}"
    except (KeyError, NotImplementedError) as err:
        return "skipped", f"no input or answer form: {type(err).__name__} {err}"


def sample_from(draws, count, seed):
    """count cases from a fixed seed, each made by a draw chosen at random."""
    rng = random.Random(seed)
    return [rng.choice(draws)(rng) for _ in range(count)]


def describe(case):
    _, fn, payload = case
    return f"{fn}{tuple(payload)}"


def run(cases, judge, areas, count, seed, width):
    """Judge the cases and print the report; 1 when any fault was found."""
    tally = {}
    codes = {}
    t0 = time.time()
    for i, case in enumerate(cases):
        t1 = time.perf_counter()
        verdict, detail = judge(case)
        dt = time.perf_counter() - t1
        row = tally.setdefault((case[0], case[1]), {})
        row[verdict] = row.get(verdict, 0) + 1
        if verdict == "refused":
            codes[(case[1], detail)] = codes.get((case[1], detail), 0) + 1
        if verdict in ("fault", "budget"):
            print(f"[{verdict}] #{i} {describe(case)}: {detail}", flush=True)
        elif dt > 5:
            print(f"[slow {dt:.1f}s] #{i} {describe(case)}", flush=True)
    print(f"\n{count} inputs, seed {seed}, {time.time() - t0:.0f}s")
    total_faults = 0
    for area in areas:
        for k in sorted(k for k in tally if k[0] == area):
            row = tally[k]
            n = sum(row.values())
            total_faults += row.get("fault", 0)
            print(f"  {area:9s} {k[1]:{width}s} inputs {n:5d}  answers {row.get('ok', 0):5d}  "
                  f"refusals {row.get('refused', 0):4d}  skipped {row.get('skipped', 0):4d}  "
                  f"faults {row.get('fault', 0):4d}" +
                  (f"  budget stops {row['budget']}" if row.get("budget") else ""))
    print("  refusals by code: " + ", ".join(f"{f} {c} x{n}" for (f, c), n in sorted(codes.items())))
    return 1 if total_faults else 0


def main(argv, sample, run_case, areas, default_count, default_seed, width):
    """The command line `[count] [seed]` of a fuzzer: judge and report."""
    count = int(argv[1]) if len(argv) > 1 else default_count
    seed = int(argv[2]) if len(argv) > 2 else default_seed
    return run(sample(count, seed), lambda case: run_case(case, seed), areas, count, seed, width)


def entry_points(draws, checks, dps, budget_error, default_count, default_seed, width):
    """A case-table fuzzer's sample(count, seed), run_case(case, seed),
    describe(case) and main(), the names its fixed-seed test in tests/python
    reads."""
    def sample(count, seed):
        return sample_from(draws, count, seed)

    def judge(case, seed=0):
        return run_case(checks, case, seed, dps, budget_error)

    def entry():
        return main(sys.argv, sample, judge, checks, default_count, default_seed, width)

    return sample, judge, describe, entry
