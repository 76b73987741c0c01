# The two commands users and CI rely on: `make run` and `make test`.
.PHONY: run test test-arm64 deps bench fuzz clean

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
RUN_ARGS ?=

deps:
	@tools/install-deps

build/%/build.ninja: CMakeLists.txt CMakePresets.json
	cmake --preset $* >/dev/null

run: deps
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS) --target moonhost
	rm -rf build/dev/demo-data
	build/dev/app/moonhost run --persistent build/dev/demo-data $(RUN_ARGS)

test: deps
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)
	cd build/dev && ctest --output-on-failure -j $(JOBS)
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	cd build/tsan && ctest --output-on-failure -j $(JOBS) -L threads

# The dev preset's code cross-built for 64-bit Arm Linux, every test run under qemu-user.
test-arm64:
	@tools/install-deps arm64
	cmake --preset arm64 >/dev/null
	cmake --build --preset arm64 -j $(JOBS)
	cd build/arm64 && ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	tools/run-benches build/release

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) tools/run-fuzzers build/fuzz

clean:
	rm -rf build
