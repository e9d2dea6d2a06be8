# Top-level entry points. Each one installs what is missing first (scripts/bootstrap.sh): `run`
# only what the program needs, the others what the tests and benchmarks need too.
BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_TYPE ?= RelWithDebInfo
RUN_ARGS   ?=

.PHONY: all bootstrap bootstrap-run configure configure-run build build-run run test bench asan tsan clean

all: build

bootstrap-run:
	@bash scripts/bootstrap.sh run

bootstrap:
	@bash scripts/bootstrap.sh test

# A new build folder for `run` leaves out the tests and benchmarks, so that neither GoogleTest nor
# Benchmark has to be installed; a folder configured before keeps its choice, so `run` after
# `test` neither reconfigures them away nor rebuilds the program.
configure-run: bootstrap-run
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(CMAKE_TYPE) \
	  $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DSELVANE_BUILD_TESTS=OFF -DSELVANE_BUILD_BENCHMARKS=OFF) >/dev/null

configure: bootstrap
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(CMAKE_TYPE) \
	  -DSELVANE_BUILD_TESTS=ON -DSELVANE_BUILD_BENCHMARKS=ON >/dev/null

# The program with what it loads at run time: the SoapySDR bridge library and the resources
# folder beside it.
build-run: configure-run
	@cmake --build $(BUILD) -j $(JOBS) --target selvane

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build-run
	./$(BUILD)/selvane $(RUN_ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

bench: build
	@mkdir -p $(BUILD)/bench
	./$(BUILD)/bench/selvane_bench --benchmark_out=$(BUILD)/bench/results.json --benchmark_out_format=json

# Unit tests under AddressSanitizer + UndefinedBehaviorSanitizer.
asan: bootstrap
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSELVANE_SANITIZE=address >/dev/null
	@cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS) -L unit

# Engine threading tests under ThreadSanitizer.
tsan: bootstrap
	@cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSELVANE_SANITIZE=thread >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -L threads

clean:
	rm -rf $(BUILD) build-asan build-tsan
