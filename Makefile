# Top-level entry points. Each one installs what is missing first (scripts/bootstrap.sh).
BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_TYPE ?= RelWithDebInfo
RUN_ARGS   ?=

.PHONY: all bootstrap configure build run test bench asan tsan clean

all: build

bootstrap:
	@bash scripts/bootstrap.sh

configure: bootstrap
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(CMAKE_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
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
