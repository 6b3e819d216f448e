"""Time of `import vortanix` in a fresh interpreter (target: under 150 ms).

Usage: python3 bench/import_time.py [build_dir] [runs]
The build dir defaults to $VORTANIX_BUILD_DIR, else build/dev.
"""
import os
import statistics
import subprocess
import sys

TARGET_MS = 150.0
PROBE = (
    "import time; t = time.perf_counter(); import vortanix; "
    "print((time.perf_counter() - t) * 1000.0)"
)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = sys.argv[1] if len(sys.argv) > 1 else os.environ.get(
        "VORTANIX_BUILD_DIR", os.path.join(root, "build", "dev"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
    times = []
    for _ in range(runs + 1):
        out = subprocess.run([sys.executable, "-c", PROBE], env=env, check=True,
                             capture_output=True, text=True).stdout
        times.append(float(out))
    times = times[1:]  # the first run warms the disk cache
    med = statistics.median(times)
    print(f"import vortanix: min {min(times):.2f} ms, median {med:.2f} ms, "
          f"max {max(times):.2f} ms over {runs} runs (target < {TARGET_MS:.0f} ms)")
    return 0 if med < TARGET_MS else 1


if __name__ == "__main__":
    sys.exit(main())
