# Thin wrappers: the real work is in scripts/ and CMake.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: deps build run test bench package web clean

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/native/quillmark-reader

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Measures the page in the application's own web view (on an Xvfb display of its
# own) and in headless Chromium, with and without the service object; prints one
# table and writes bench/results.json. Only what the benchmark runs is built.
# BENCH_ARGS goes to bench/run.js, e.g. BENCH_ARGS="--sizes 1,10 --runs 3", or
# BENCH_ARGS=--bad-input for the archives far beyond real ones instead.
bench: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quillmark-reader quillmark-bench-host quillmark-bench-minimal quillmark-bench-search
	node bench/run.js --build $(BUILD_DIR) $(BENCH_ARGS)

# Each libFuzzer target for FUZZ_SECONDS, in a clang build of its own.
.PHONY: fuzz
fuzz: deps
	JOBS=$(JOBS) scripts/run-fuzz --build-dir $(BUILD_DIR)/fuzz --seconds $(FUZZ_SECONDS)

# The Debian package of the build, in $(BUILD_DIR). Its time stamps are the
# last commit's date, so the same commit packs to the same bytes.
package: build
	if [ -z "$${SOURCE_DATE_EPOCH:-}" ] && epoch=$$(git log -1 --format=%ct 2>/dev/null); then \
	  export SOURCE_DATE_EPOCH=$$epoch; fi; \
	cd $(BUILD_DIR) && cpack

# The portable edition: the built page (its typeset renderer joined in) as one
# file with its images inlined, for any browser ($(BUILD_DIR)/quillmark-reader.html).
# `make build` writes both too.
web: deps
	scripts/build-page src/index.html $(BUILD_DIR)/page
	scripts/build-web $(BUILD_DIR)/page/index.html $(BUILD_DIR)/quillmark-reader.html

clean:
	rm -rf $(BUILD_DIR)
