# Set-up, build and tests in one place; see README.md.
BUILD ?= build
WERROR ?= OFF
JOBS ?= 2
CMAKE_FLAGS ?=

.PHONY: deps build demo test test-sanitize clean

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DONDRELL_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

demo: build
	./$(BUILD)/ondrell l samples/demo.pak
	./$(BUILD)/ondrell t samples/demo.pak

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

# The whole suite once more, built with the address and undefined-behaviour
# sanitizers; any finding fails the run.
test-sanitize:
	$(MAKE) test BUILD=build-sanitize CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Debug -DONDRELL_SANITIZE=ON $(CMAKE_FLAGS)"

clean:
	rm -rf build build-sanitize
