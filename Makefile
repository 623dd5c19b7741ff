# Ruvarivedo: `make run` starts the application against the local sandbox service,
# `make test` runs every test. Both install what is missing first.
# `make test` and `make bench` build without debug information, which makes compiling and
# linking much cheaper; `make run` builds with it (RelWithDebInfo) in a folder of its own, so
# that switching between the two rebuilds nothing. `make build TYPE=RelWithDebInfo` for a debugger.
# `make build` (and so `make test`) builds the application, the sandbox and the tests, never the
# benches: `make bench` builds those. `make run-build` is `make run` without starting anything.
# With CI=true (as CI services set it) every compiler warning is an error; a developer's build
# only prints them, so that a newer compiler's new warning does not stop work in progress.
BUILD ?= build
TYPE ?= Release
JOBS ?= $(shell nproc)
STATE ?= $(HOME)/.local/state/ruvarivedo-sandbox
SANDBOX_PORT ?= 47900
# Under CI a warning fails the build through scripts/build-without-warnings, not -Werror: the compile
# lines stay a developer's, so that switching CI=true on in a built checkout compiles nothing again,
# and a warning of a unit built before still fails it (each compile keeps its warnings beside its output).
ninja_build = $(if $(filter true 1 yes,$(CI)),scripts/build-without-warnings $(BUILD) $(JOBS),ninja -C $(BUILD) -j $(JOBS))
configure = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(TYPE) -DRUVARIVEDO_TEST_HOOK=ON \
  -DRUVARIVEDO_WERROR=OFF >/dev/null

.PHONY: all deps frontend build run run-build test bench bench-whole-list clean ts-types

all: build

deps:
	@scripts/install-deps

# The page is built by the build itself, with the service addresses the core gets (the CMake
# settings RUVARIVEDO_ISSUER_URL, RUVARIVEDO_API_URL and RUVARIVEDO_EDITOR_URL).
frontend: deps
	@$(configure)
	@ninja -C $(BUILD) page

build: deps
	@$(configure)
	@$(ninja_build)

# The application, its reader processes and the sandbox only (the `application` target).
run run-build: BUILD = build-debug
run run-build: TYPE = RelWithDebInfo
run-build: deps
	@$(configure)
	@$(ninja_build) application

run: run-build
	@scripts/run-app $(BUILD) $(STATE) $(SANDBOX_PORT)

test: build
	@scripts/run-tests $(BUILD)

bench: build
	@$(ninja_build) benches
	@scripts/run-bench $(BUILD)

# Every line of the whole-list table (1M x 20) against its anchor in one run, about 15 minutes.
bench-whole-list: build
	@$(ninja_build) benches
	@bench/whole_list.sh $(BUILD)

# Writes the page's types from the core's record tables (commit the result), built in the build
# folder's own type: what it compiles is what `make build` compiles next. The file is replaced only
# when its text changed, so that an unchanged one does not make the page be built again.
ts-types:
	@$(configure)
	@ninja -C $(BUILD) -j $(JOBS) ruvarivedo-ts-types
	@$(BUILD)/ruvarivedo-ts-types > $(BUILD)/generated.ts
	@cmake -E copy_if_different $(BUILD)/generated.ts frontend/src/bridge/generated.ts

clean:
	rm -rf $(BUILD) frontend/dist
