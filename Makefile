# The two commands of a fresh machine: `make demo` and `make test`.
JOBS ?= 2
# Tests at once: more than the cores, because the slowest tests (the programs
# on a real X server, the emulated loggers on pseudo-terminals) mostly wait out
# a logger's real pauses and leave the processor to the others.
TEST_JOBS ?= 4
RELEASE := build/release
TESTING := build/test
FUZZING := build/fuzz
# Seconds each fuzz target runs in `make fuzz`.
FUZZ_SECONDS ?= 60

PACKAGE := build/package
TIDY := build/tidy
TSAN := build/tsan

.PHONY: deps release test tsan demo demo-fleet run bench bench-window fuzz clean package package-check tidy format-check format

deps:
	./scripts/install-deps.sh

release: deps
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DQUILLON_TESTS=OFF
	cmake --build $(RELEASE) -j $(JOBS)

# Tests build with AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors.
test: deps
	$(MAKE) format-check
	cmake -S . -B $(TESTING) -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON -DQUILLON_WERROR=ON
	cmake --build $(TESTING) -j $(JOBS)
	ctest --test-dir $(TESTING) --output-on-failure -j $(TEST_JOBS)

# The engine, quillon-cli, the emulator and the tests that need no window,
# built with ThreadSanitizer (a tree of its own: it cannot share one with
# AddressSanitizer) and run. Any report of a race fails the test it came from.
# The fuzz replays run one thread each and stay with `make test`.
tsan: deps
	cmake -S . -B $(TSAN) -DCMAKE_BUILD_TYPE=Debug -DQUILLON_TSAN=ON -DQUILLON_WERROR=ON -DQUILLON_GUI=OFF
	cmake --build $(TSAN) -j $(JOBS) --target quillon_tests quillon-cli quillon-logger-sim
	TSAN_OPTIONS="second_deadlock_stack=1 $${TSAN_OPTIONS:-}" \
	  ctest --test-dir $(TSAN) --output-on-failure -j $(JOBS) -E '^fuzz_replay\.'

demo: release
	./scripts/demo.sh $(RELEASE)

# Several emulated loggers updated at once by one quillon-cli run.
demo-fleet: release
	./scripts/demo-fleet.sh $(RELEASE)

run: release
	$(RELEASE)/gui/quillon

bench: deps
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release
	cmake --build build/bench -j $(JOBS) --target quillon_bench
	build/bench/bench/quillon_bench

# Update all in the bench window, 16 emulated loggers against one, in real
# time (about a minute): wall times and the window's longest stand-still.
bench-window: deps
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release
	cmake --build build/bench -j $(JOBS) --target quillon_bench_window
	build/bench/bench/quillon_bench_window

# The Debian package, in build/package, built with Debian's hardening flags,
# stack clash and control-flow protection where the compiler has them, and
# Debian's optimisation level (CMake's Release flags would add -O3 after it).
# Its build date comes from SOURCE_DATE_EPOCH, else from the last commit, so
# the same sources give the same programs.
package: deps
	epoch=$${SOURCE_DATE_EPOCH:-$$(git log -1 --format=%ct 2>/dev/null)}; \
	if [ -n "$$epoch" ]; then export SOURCE_DATE_EPOCH=$$epoch; fi; \
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	cmake -S . -B $(PACKAGE) -DCMAKE_BUILD_TYPE=Release -DQUILLON_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
	  -DQUILLON_HARDENING=ON -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG -DCMAKE_ASM_FLAGS_RELEASE=-DNDEBUG \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" && \
	cmake --build $(PACKAGE) -j $(JOBS) && \
	cd $(PACKAGE) && cpack -G DEB

# Builds the package, then checks it and runs the programs it installs.
package-check: package
	./scripts/check-package.sh $(PACKAGE)

# clang-tidy with .clang-tidy on every source file of the tree (not the
# generated ones); fails on any finding.
tidy: deps
	./scripts/install-deps.sh clang-tidy
	cmake -S . -B $(TIDY) -DCMAKE_BUILD_TYPE=Debug -DQUILLON_TESTS=ON
	run-clang-tidy -p $(TIDY) -j $(JOBS) -quiet '^$(CURDIR)/(app|bench|cli|firmware|gui|identify|link|platform|resources|sim|tests|tools)/.*\.cpp$$'

# The code against .clang-format: lists what differs and fails when anything
# does; `make format` rewrites the files.
format-check:
	./scripts/install-deps.sh clang-format
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

format:
	./scripts/install-deps.sh clang-format
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# Every fuzz target of fuzz/ for FUZZ_SECONDS, built with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer. Findings go to
# $(FUZZING)/findings/<target>/.
fuzz:
	./scripts/install-deps.sh --fuzz
	cmake -S . -B $(FUZZING) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_ASM_COMPILER=clang -DQUILLON_FUZZ=ON -DQUILLON_TESTS=OFF -DQUILLON_GUI=OFF
	cmake --build $(FUZZING) -j $(JOBS) --target quillon_fuzz
	./scripts/fuzz.sh $(FUZZING) $(FUZZ_SECONDS)

clean:
	rm -rf build
