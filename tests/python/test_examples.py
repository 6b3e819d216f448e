"""The tour in examples/ runs as `make tour` runs it: each file in a fresh
interpreter, against the module under test. A result a reader is shown must
also be right, so the lines that state checkable facts are checked here."""
import os
import pathlib
import re
import subprocess
import sys

import pytest

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"

# Text each example must print: the checks a reader is told passed.
EXPECTED = {
    "11_integration.py": ["verification: numerically_checked", "E-INT-004", "by residue_theorem"],
    "12_series_limits.py": ["sin(x)/x   = 1 - ⅙·x² + 1/120·x⁴ - 1/5040·x⁶ + O(x⁸)", "E-LIMIT-003"],
    "13_sums.py": ["n=5, k=2: 0", "n=7, k=3: 0", "n=9, k=0: 0", "⅙·π²"],
    "14_solving.py": ["certified True", "check: 1"],
    "15_groebner.py": ["-y² + x³", "in the ideal: True", "in the ideal: False"],
    "16_odes.py": ["residual: 0", "u(1) = 0.3678794411"],
    "18_real_algebra.py": ["re-checked: True", "theorem vortanix_nonneg"],
}


def run(path):
    import vortanix

    env = dict(os.environ, PYTHONPATH=os.path.dirname(vortanix.__file__))
    return subprocess.run([sys.executable, str(path)], capture_output=True, text=True, env=env, timeout=300)


@pytest.mark.parametrize("name", sorted(p.name for p in EXAMPLES.glob("*.py")))
def test_example_runs(name):
    out = run(EXAMPLES / name)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip()
    for text in EXPECTED.get(name, []):
        assert text in out.stdout, f"{name} no longer prints {text!r}:\n{out.stdout}"


def test_compiled_values_match_numpy():
    out = run(EXAMPLES / "17_compiled.py")
    assert out.returncode == 0, out.stderr
    diff = float(re.search(r"largest difference from numpy over [\d,]+ points: (\S+)", out.stdout).group(1))
    assert diff < 1e-12


def test_readme_quick_start_runs(tmp_path):
    readme = (EXAMPLES.parent / "README.md").read_text(encoding="utf-8")
    code = re.search(r"```python\n(.*?)```", readme, re.S).group(1)
    script = tmp_path / "quick_start.py"
    script.write_text(code, encoding="utf-8")
    out = run(script)
    assert out.returncode == 0, out.stderr
    assert "numerically_checked" in out.stdout or "exactly_verified" in out.stdout
    assert "theorem vortanix_nonneg" in out.stdout
