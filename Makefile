# The two entry points: `make tour` and `make test`. Both set everything up first.
# `make test` runs every suite once: the Python suite against the optimised
# module (the dev tree builds only what that suite loads) and the C++ suite
# under AddressSanitizer with UBSan (the asan tree). `make tsan` runs the
# threaded C++ tests under ThreadSanitizer; `make sanitize` runs both sanitizer
# builds. For quick rounds on one tree: `make build`, then `make test-cpp` and
# `make test-python`.
# UBSan's null and alignment checks are left out: they cost a fifth of the
# address tree's compile time, ASan itself reports a null dereference, and
# x86-64 loads unaligned scalars without fault.
PRESET ?= dev
BUILD := build/$(PRESET)
PYTHON ?= python3
JOBS ?= $(shell nproc)

.PHONY: deps configure build build-python test test-cpp test-python tour bench clean sanitize asan tsan

deps:
	bash scripts/install-deps

configure:
	cmake --preset $(PRESET) -DPython3_EXECUTABLE=$$($(PYTHON) -c 'import sys; print(sys.executable)')

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

build-python: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target python_suite

test-cpp:
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The Python tests spread over one worker per core when pytest-xdist is there.
XDIST = $(shell $(PYTHON) -c 'import xdist' 2>/dev/null && echo "-n $(JOBS)")

test-python:
	VORTANIX_BUILD_DIR=$(BUILD) $(PYTHON) -m pytest -q $(XDIST) tests/python

test: build-python
	$(MAKE) --no-print-directory test-python
	$(MAKE) --no-print-directory asan

tour: build-python
	@for f in examples/*.py; do echo "== $$f"; PYTHONPATH=$(BUILD)/python $(PYTHON) $$f || exit 1; done

asan: deps
	$(MAKE) --no-print-directory configure PRESET=asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

tsan: deps
	$(MAKE) --no-print-directory configure PRESET=tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

sanitize: asan tsan

clean:
	rm -rf build
