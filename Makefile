# Ruvarivedo: `make run` starts the application against the local sandbox service,
# `make test` runs every test. Both install what is missing first.
# `make test` and `make bench` build without debug information, which makes compiling and
# linking much cheaper; `make run` builds with it (RelWithDebInfo) in a folder of its own, so
# that switching between the two rebuilds nothing. `make build TYPE=RelWithDebInfo` for a debugger.
BUILD ?= build
TYPE ?= Release
JOBS ?= $(shell nproc)
STATE ?= $(HOME)/.local/state/ruvarivedo-sandbox
SANDBOX_PORT ?= 47900

.PHONY: all deps frontend build run test test-core test-frontend test-e2e bench bench-whole-list clean ts-types

all: build

deps:
	@scripts/install-deps

# The page is built by the build itself, with the service addresses the core gets (the CMake
# settings RUVARIVEDO_ISSUER_URL, RUVARIVEDO_API_URL and RUVARIVEDO_EDITOR_URL).
frontend: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(TYPE) -DRUVARIVEDO_TEST_HOOK=ON >/dev/null
	@ninja -C $(BUILD) page

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(TYPE) -DRUVARIVEDO_TEST_HOOK=ON >/dev/null
	@ninja -C $(BUILD) -j $(JOBS)

run: BUILD = build-debug
run: TYPE = RelWithDebInfo
run: build
	@scripts/run-app $(BUILD) $(STATE) $(SANDBOX_PORT)

test: build
	@scripts/run-tests $(BUILD)

bench: build
	@scripts/run-bench $(BUILD)

# Every line of the whole-list table (1M x 20) against its anchor in one run, about 15 minutes.
bench-whole-list: build
	@bench/whole_list.sh $(BUILD)

# Writes the page's types from the core's record tables (commit the result).
ts-types:
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUVARIVEDO_TEST_HOOK=ON >/dev/null
	@ninja -C $(BUILD) -j $(JOBS) ruvarivedo-ts-types
	@$(BUILD)/ruvarivedo-ts-types > frontend/src/bridge/generated.ts

clean:
	rm -rf $(BUILD) frontend/dist
