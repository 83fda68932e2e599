# The two commands of the README. Everything else is CMake.
PRESET ?= default
BUILD_DIR := build/$(PRESET)
CMAKE_FLAGS := $(if $(CI),-DKESTRUM_WERROR=ON)
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test build deps bench clean

run: build
	./scripts/run $(BUILD_DIR)

test: build
	./scripts/test $(BUILD_DIR) $(JOBS)

build: deps
	cmake --preset $(PRESET) $(CMAKE_FLAGS)
	cmake --build --preset $(PRESET) -j $(JOBS)

deps:
	./scripts/install-deps

bench: build
	./scripts/install-deps --bench
	./scripts/bench $(BUILD_DIR)

clean:
	rm -rf build
