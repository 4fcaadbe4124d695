# Entry points for people and CI. `make demo` and `make check` install what they need.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_RUNS  ?= 2000
FUZZ_SEED  ?= 1
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX     ?= /usr/local
# Installs below $(DESTDIR)$(PREFIX): DESTDIR stages an installation for a package.
DESTDIR    ?=
# Warnings are errors in every build made here (the plain CMake build leaves them warnings).
WERROR     ?= ON
PACKAGES   := cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libssl-dev libzstd-dev pkg-config \
              pybind11-dev python3-dev python3-dask python3-distributed python3-pandas python3-pytest
BENCH_PACKAGES := gzip zstd xz-utils lz4
MAKEFLAGS  += --no-print-directory
FUZZ_PACKAGES := clang
FORMAT_PACKAGES := clang-format
# The C++ sources that follow .clang-format (Google style at 120 columns).
FORMAT_FILES = $(shell git ls-files '*.cpp' '*.hpp' '*.h')
# `make bench BENCH_ARGS=--quick` for a short run, BENCH_ARGS=--memory for the pipe test,
# BENCH_ARGS=--segments for short records against the segment size (bench/suite.cpp).
BENCH_ARGS ?=

.PHONY: all deps configure build demo check check-asan check-tsan install bench fuzz format format-check clean

all: build

# Installs the Debian packages that are missing (we run as root; sudo is used otherwise).
deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" -ne 0 ] && SUDO=sudo; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

# (Re)configures the build directory with the settings of this Makefile; quick when nothing
# changed.
configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_WERROR=$(WERROR) > /dev/null

build: configure
	cmake --build $(BUILD) -j$(JOBS)

# The demo and the installation need only the programs and their support files (and the
# installation the manual pages, the bash completion, the library and the Python package),
# not the tests.
demo: configure
	@cmake --build $(BUILD) -j$(JOBS) --target vesk4 veskcmd vesk_supportfiles
	@sh scripts/demo.sh $(BUILD)/bin

check: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

check-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DENABLE_ASAN=ON -DENABLE_UBSAN=ON -DVESK_WERROR=$(WERROR)
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$(JOBS)

# ThreadSanitizer over the tests that run workers (threads=): the handle's, the ordered
# batches', and the programs' round trips and interrupts; and the library's reader and
# writer shared by threads. The interrupts of large files at random points (two minutes
# each under ThreadSanitizer) run in the other builds only; the short interrupt tests stop
# threaded jobs the same way.
TSAN_TARGETS := parallel_test support_test cli_test api_thread_test
TSAN_TESTS := Threads|OrderedWork|InterruptTest.RemovesTheTemporaryFiles|ApiThreadTest
check-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENABLE_TSAN=ON -DVESK_WERROR=$(WERROR)
	cmake --build $(TSAN_BUILD) -j$(JOBS) --target $(TSAN_TARGETS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -j$(JOBS) -R '$(TSAN_TESTS)'

install: configure
	cmake --build $(BUILD) -j$(JOBS) --target vesk4 veskcmd vesk_supportfiles vesk_help_files vesk_library
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

bench: deps
	@for p in $(BENCH_PACKAGES); do dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || \
	  (apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$p); done
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_BENCH=ON -DVESK_WERROR=$(WERROR)
	cmake --build $(BUILD) -j$(JOBS)
	$(BUILD)/bench/vesk_suite $(BENCH_ARGS)

# libFuzzer programs built with clang, each run FUZZ_RUNS inputs on its corpus (a smoke
# test; fuzz/README.md shows the long runs).
fuzz: deps
	@for p in $(FUZZ_PACKAGES); do dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || \
	  (apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$p); done
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DENABLE_FUZZING=ON -DBUILD_TESTING=OFF -DVESK_WERROR=$(WERROR)
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target vesk_fuzz_targets
	@sh scripts/fuzz_smoke.sh $(FUZZ_BUILD) $(FUZZ_RUNS) $(FUZZ_SEED)

# `make format` lays the sources out as .clang-format says; `make format-check` (CI) only
# reports the lines that differ and fails if there are any.
format format-check:
	@for p in $(FORMAT_PACKAGES); do dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || \
	  (apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$p); done
	@if [ "$@" = format ]; then clang-format -i $(FORMAT_FILES); \
	  else clang-format --dry-run --Werror $(FORMAT_FILES) && echo "format-check: every file as .clang-format lays it out"; fi

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
