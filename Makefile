# make run: build, then start the program.  make test: build, then every suite.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
WERROR := $(if $(CI),ON,OFF)

.PHONY: all deps configure build run test bench fuzz clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DOMBEL_WERROR=$(WERROR) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@if [ -x $(BUILD_DIR)/ombel-timezone ]; then exec $(BUILD_DIR)/ombel-timezone; \
	else echo "make run: the program ombel-timezone is not built yet"; fi

# The Linux suites, then the Windows build's suites under wine.
test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600
	@JOBS=$(JOBS) WERROR=$(WERROR) HOST_BUILD_DIR=$(BUILD_DIR) bash scripts/test-windows

bench: build
	@if [ -x bench/run ]; then bash bench/run $(BUILD_DIR); else echo "no benchmarks yet"; fi

fuzz:
	@if [ -x scripts/fuzz ]; then bash scripts/fuzz; else echo "no fuzz targets yet"; fi

clean:
	rm -rf $(BUILD_DIR) build-win
