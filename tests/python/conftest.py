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
