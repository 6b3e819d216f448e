import vortanix


def test_module_loads_from_the_stable_abi_build():
    assert vortanix.__file__.endswith("vortanix.abi3.so")
    assert vortanix.version() == "3.9.0"
