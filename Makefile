# Thin wrappers: the real work is in scripts/ and CMake.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build run test package clean

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/native/quillmark-reader

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The Debian package of the build, in $(BUILD_DIR).
package: build
	cd $(BUILD_DIR) && cpack

clean:
	rm -rf $(BUILD_DIR)
