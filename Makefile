# The two commands of a fresh machine: `make demo` and `make test`.
JOBS ?= 2
RELEASE := build/release
TESTING := build/test

.PHONY: deps release test demo run bench clean

deps:
	./scripts/install-deps.sh

release: deps
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DQUILLON_TESTS=OFF
	cmake --build $(RELEASE) -j $(JOBS)

# Tests build with AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors.
test: deps
	cmake -S . -B $(TESTING) -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON -DQUILLON_WERROR=ON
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

clean:
	rm -rf build
