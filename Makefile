# The commands of the README. Everything else is CMake.
PRESET ?= default
BUILD_DIR := build/$(PRESET)
CMAKE_FLAGS := $(if $(CI),-DKESTRUM_WERROR=ON)
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test e2e build deps bench screenshot docs clean

run: build
	./scripts/run $(BUILD_DIR)

test: build
	./scripts/test $(BUILD_DIR) $(JOBS)

# The real agents end to end; downloads them into the build folder on its first run.
e2e: build
	./scripts/install-deps --e2e
	./scripts/e2e $(BUILD_DIR)

build: deps
	cmake --preset $(PRESET) $(CMAKE_FLAGS)
	cmake --build --preset $(PRESET) -j $(JOBS)

deps:
	./scripts/install-deps

bench: build
	./scripts/install-deps --bench
	./scripts/bench $(BUILD_DIR)

# The window's scenes as PNGs (SCREENSHOTS=folder, default $(BUILD_DIR)/screenshots).
screenshot: build
	KESTRUM_BUILD_DIR=$(BUILD_DIR) ./scripts/screenshot $(SCREENSHOTS)

# The README's picture of the window: the whole-window scene, written again when the window changes.
docs: build
	KESTRUM_BUILD_DIR=$(BUILD_DIR) ./scripts/screenshot $(BUILD_DIR)/docs-picture window
	mkdir -p docs
	cp $(BUILD_DIR)/docs-picture/window.png docs/window.png

clean:
	rm -rf build
