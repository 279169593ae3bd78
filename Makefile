# Two commands set up a fresh Debian machine: `make run` and `make test`.
BUILD_DIR ?= build
FUZZ_DIR ?= build-fuzz
BENCH_DIR ?= build-bench
SANITIZE_DIR ?= build-sanitize
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: deps configure build package run test check-sanitize fuzz bench windows-check windows-package clean

# Every group of packages; run, test and windows-check install only their own.
deps:
	@bash scripts/install-deps.sh

CONFIGURE = cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps
	@$(CONFIGURE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The Debian package (programs, manual pages, completion, desktop entry, polkit action, icon) in
# $(BUILD_DIR), built with only what building and packaging need: no tests.
package:
	@bash scripts/install-deps.sh package
	@$(CONFIGURE) -DTARNVIK_TESTS=OFF >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@cmake --build $(BUILD_DIR) --target package

# run builds the programs only, with only what they need; test adds the tests and their tools.
# Without a display tvdesktop says so (and that the command-line tool is tarnvik), and the
# programs are built all the same.
run:
	@bash scripts/install-deps.sh run
	@$(CONFIGURE) -DTARNVIK_TESTS=OFF >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@status=0; $(BUILD_DIR)/app/tvdesktop || status=$$?; \
	  if [ $$status -ne 0 ] && { [ $$status -ne 1 ] || [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; }; then exit $$status; fi

test:
	@bash scripts/install-deps.sh test
	@$(CONFIGURE) -DTARNVIK_TESTS=ON >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 900

# The tests and the command-line tool they run, built with AddressSanitizer and
# UndefinedBehaviorSanitizer; -O1 and line tables only (-g1) keep the build and the run short on
# two cores, and the stack traces still name files and lines. Any report ends the process with
# exit code 70, which no tarnvik command uses, and so fails its test: ASan and UBSan stop at the
# first error with a stack trace, LeakSanitizer reports leaks at exit.
SANITIZE_ENV = ASAN_OPTIONS=halt_on_error=1:exitcode=70:detect_leaks=1:strict_string_checks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1 \
    UBSAN_OPTIONS=halt_on_error=1:exitcode=70:print_stacktrace=1
check-sanitize:
	@bash scripts/install-deps.sh test
	@cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
	    -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DTARNVIK_SANITIZE=ON -DTARNVIK_DESKTOP=OFF >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@cd $(SANITIZE_DIR) && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS) --timeout 900

fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DTARNVIK_FUZZ=ON -DTARNVIK_TESTS=OFF -DTARNVIK_CLI=OFF -DTARNVIK_DESKTOP=OFF >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS)
	@bash scripts/run-fuzzers.sh $(FUZZ_DIR)/fuzz $(FUZZ_SECONDS)

bench: deps
	@cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNVIK_BENCH=ON \
	    -DTARNVIK_TESTS=OFF >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS)
	@bash scripts/run-benchmarks.sh $(BENCH_DIR)

# The engine, both programs and every test cross-built for Windows, the tests run under wine.
windows-check:
	@bash scripts/install-deps.sh windows
	@bash scripts/windows-check.sh

# The Windows programs as a folder, a zip and an installer, in build-windows/package.
windows-package:
	@bash scripts/install-deps.sh windows
	@bash scripts/windows-package.sh

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_DIR) $(BENCH_DIR) $(SANITIZE_DIR) build-windows
