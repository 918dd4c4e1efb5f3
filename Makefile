# Set-up, build and tests in one place; see README.md.
BUILD ?= build
WINDOWS_BUILD ?= build-windows
WERROR ?= OFF
JOBS ?= 2
CMAKE_FLAGS ?=
FUZZ_BUILD ?= build-fuzz
FUZZ_SANITIZERS ?= address,undefined
FUZZ_SECONDS ?= 60
FAULT_BUILD ?= build-fault

.PHONY: deps configure build demo test test-sanitize windows test-windows packages test-packages fuzz fuzz-smoke test-faults clean

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DONDRELL_WERROR=$(WERROR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

# The program alone: no unit tests, tools or fuzz replays.
demo: configure
	cmake --build $(BUILD) -j$(JOBS) --target ondrell
	$(abspath $(BUILD))/ondrell l samples/demo.pak
	$(abspath $(BUILD))/ondrell t samples/demo.pak

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

# The whole suite once more, built with the address and undefined-behaviour
# sanitizers; any finding fails the run.
test-sanitize:
	$(MAKE) test BUILD=build-sanitize CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Debug -DONDRELL_SANITIZE=ON $(CMAKE_FLAGS)"

# The Windows program, $(WINDOWS_BUILD)/ondrell.exe: cross-compiled with
# MinGW-w64 and linked statically, it needs no DLL beside it.
# libdeflate and ISA-L are built first from Debian's source packages (no
# MinGW package of either exists), at the versions the Linux build uses.
windows:
	@scripts/install-deps.sh g++-mingw-w64-x86-64 libz-mingw-w64-dev nasm
	JOBS=$(JOBS) scripts/build-libdeflate-mingw.sh $(WINDOWS_BUILD)/libdeflate
	JOBS=$(JOBS) scripts/build-isal-mingw.sh $(WINDOWS_BUILD)/isal
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DONDRELL_WERROR=$(WERROR) \
	  -DLIBDEFLATE_INCLUDE_DIR=$(abspath $(WINDOWS_BUILD))/libdeflate/include -DLIBDEFLATE_LIBRARY=$(abspath $(WINDOWS_BUILD))/libdeflate/lib/libdeflate.a \
	  -DISAL_INCLUDE_DIR=$(abspath $(WINDOWS_BUILD))/isal/include -DISAL_LIBRARY=$(abspath $(WINDOWS_BUILD))/isal/lib/libisal.a
	cmake --build $(WINDOWS_BUILD) -j$(JOBS)

# The command-line suite against ondrell.exe under Wine, and the cases that
# compare it with the Linux build (code pages, archives both ways).
test-windows: build windows
	@scripts/install-deps.sh wine64
	scripts/test-windows.sh $(BUILD) $(WINDOWS_BUILD) $(JOBS)

# The Debian package from the Linux build and the Windows zip from a MinGW-w64
# cross build: $(BUILD)/packages/ondrell_*.deb, $(WINDOWS_BUILD)/packages/ondrell-*-win64.zip.
packages: build windows
	rm -rf $(BUILD)/packages $(WINDOWS_BUILD)/packages
	cd $(BUILD) && cpack -G DEB
	cd $(WINDOWS_BUILD) && cpack -G ZIP

# Installs the .deb into a scratch root and runs it, and has lintian find no
# error or warning in it; checks the zip's contents and runs its program under
# Wine (in the prefix of test-windows).
test-packages: packages
	@scripts/install-deps.sh wine64 lintian
	tests/packaging/check_deb.sh $(BUILD)/packages/ondrell_*.deb samples/demo.pak
	lintian --fail-on error,warning $(BUILD)/packages/ondrell_*.deb
	WINEPREFIX=$(abspath $(WINDOWS_BUILD))/wine \
	  tests/packaging/check_zip.sh $(WINDOWS_BUILD)/packages/ondrell-*-win64.zip samples/demo.pak

# The fuzz targets (clang 14, libFuzzer, FUZZ_SANITIZERS), each run for
# FUZZ_SECONDS on its corpus by fuzz/run.sh; a finding fails. fuzz-smoke is
# the CI's run of about a minute per target.
fuzz:
	@scripts/install-deps.sh clang-14 libclang-rt-14-dev
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DONDRELL_FUZZ=ON -DONDRELL_FUZZ_SANITIZERS=$(FUZZ_SANITIZERS) -DONDRELL_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz_reader fuzz_command_line fuzz_stream
	fuzz/run.sh $(FUZZ_BUILD) reader $(FUZZ_SECONDS)
	fuzz/run.sh $(FUZZ_BUILD) command_line $(FUZZ_SECONDS)
	fuzz/run.sh $(FUZZ_BUILD) stream $(FUZZ_SECONDS)

fuzz-smoke:
	$(MAKE) fuzz FUZZ_SECONDS=60

# Every file operation of representative updates and extractions failed in
# turn, and updates killed at each of them: a test build (never shipped)
# with the sanitizers.
test-faults: deps
	cmake -S . -B $(FAULT_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDRELL_SANITIZE=ON \
	  -DONDRELL_FAULT_INJECTION=ON -DONDRELL_WERROR=$(WERROR)
	cmake --build $(FAULT_BUILD) -j$(JOBS) --target ondrell
	ctest --test-dir $(FAULT_BUILD) --output-on-failure -R '^robustness\.'

clean:
	rm -rf build build-sanitize $(WINDOWS_BUILD)
