# The two commands of the README. Both set up a fresh machine on their own.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: run test test-asan deps configure build

run: build
	bash scripts/run.sh $(BUILD_DIR)

test: build
	bash scripts/test.sh $(BUILD_DIR) $(JOBS)

deps:
	bash scripts/install-deps.sh

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then cmake -S . -B $(BUILD_DIR) -G Ninja; fi

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The suite under AddressSanitizer and UndefinedBehaviorSanitizer, in a build folder of its own.
ASAN_BUILD_DIR ?= build-asan
test-asan: deps
	bash scripts/test-asan.sh $(ASAN_BUILD_DIR) $(JOBS) $(CTEST_ARGS)
