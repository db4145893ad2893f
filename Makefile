# The two commands of the README. Both set up a fresh machine on their own.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: run test deps configure build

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
