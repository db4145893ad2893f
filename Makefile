# The two commands of the README. Both set up a fresh machine on their own.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: run test test-asan deps configure app build

# `make run` builds only the program (lapvane-app: the host, the plug-ins, the translations,
# the configuration and the decoder simulator), then starts it.
run: app
	bash scripts/run.sh $(BUILD_DIR)

# `make test` builds everything (tests and benchmarks too), then runs the suite.
test: build
	bash scripts/test.sh $(BUILD_DIR) $(JOBS)

deps:
	bash scripts/install-deps.sh

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then cmake -S . -B $(BUILD_DIR) -G Ninja; fi

app: configure
	@echo "Building the program (about 500 steps): from a fresh clone about 4-7 minutes on 8 idle cores, longer on a busy machine; ccache makes rebuilds quicker."
	cmake --build $(BUILD_DIR) --target lapvane-app -j $(JOBS)

build: configure
	@echo "Building everything (about 1,370 steps, tests and benchmarks included; about 9 minutes from a fresh clone on 8 cores), then the suite (about 4-6 minutes)."
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The suite under AddressSanitizer and UndefinedBehaviorSanitizer, in a build folder of its own.
ASAN_BUILD_DIR ?= build-asan
test-asan: deps
	bash scripts/test-asan.sh $(ASAN_BUILD_DIR) $(JOBS) $(CTEST_ARGS)
