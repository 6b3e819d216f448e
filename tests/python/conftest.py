import os
import sys

import pytest

# Tests run against the in-tree build unless VORTANIX_BUILD_DIR points elsewhere.
_root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev"))
sys.path.insert(0, os.path.join(_build, "python"))


@pytest.fixture
def pool():
    """A fresh pool per test, so interned nodes never leak between tests."""
    import vortanix

    return vortanix.ExprPool()


@pytest.fixture
def node_count(tmp_path):
    """Number of nodes in a pool, read from the header of a saved file."""

    def count(pool):
        path = tmp_path / "count.pool"
        pool.save_to(str(path))
        return int.from_bytes(path.read_bytes()[12:20], "little")

    return count
