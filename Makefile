# The two commands of a fresh machine: `make demo` and `make test`.
JOBS ?= 2
RELEASE := build/release
TESTING := build/test
FUZZING := build/fuzz
# Seconds each fuzz target runs in `make fuzz`.
FUZZ_SECONDS ?= 60

.PHONY: deps release test demo run bench fuzz clean

deps:
	./scripts/install-deps.sh

release: deps
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DQUILLON_TESTS=OFF
	cmake --build $(RELEASE) -j $(JOBS)

# Tests build with AddressSanitizer and UndefinedBehaviorSanitizer.
test: deps
	cmake -S . -B $(TESTING) -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON
	cmake --build $(TESTING) -j $(JOBS)
	ctest --test-dir $(TESTING) --output-on-failure -j $(JOBS)

demo: release
	./scripts/demo.sh $(RELEASE)

run: release
	$(RELEASE)/gui/quillon

bench: deps
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release
	cmake --build build/bench -j $(JOBS) --target quillon_bench
	build/bench/bench/quillon_bench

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
