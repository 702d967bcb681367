# A thin layer over the CMake presets (CMakePresets.json). `make run` and `make test` do all
# set-up themselves. The build folders are the presets': build/, build-sanitize/, build-tsan/.
BUILD := build
SAN_BUILD := build-sanitize
TSAN_BUILD := build-tsan

.PHONY: help deps build run install test test-fast test-sanitize test-tsan fuzz clean format lint

help:
	@echo 'make run                 build the CLI and brindle, and run one metered call'
	@echo 'make build               build everything (build/)'
	@echo 'make install PREFIX=DIR  build what the install holds and install it into DIR (default $(PREFIX))'
	@echo 'make test                the whole suite: lint, the plain build, ASan + UBSan, TSan'
	@echo 'make test-fast           the plain build'"'"'s tests only'
	@echo 'make test-sanitize       the tests under AddressSanitizer + UndefinedBehaviorSanitizer'
	@echo 'make test-tsan           the concurrent-call tests under ThreadSanitizer'
	@echo 'make fuzz                a long fuzzing session (FUZZ_SECONDS per target, FUZZ_TARGETS)'
	@echo 'make format / make lint  rewrite / check the style; lint tidies the files changed since main'
	@echo 'make deps                install the Debian packages a fresh machine lacks'
	@echo 'make clean               remove the build folders'

deps:
	@scripts/install-deps.sh

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default

# One call of the metered plugin on a small instance that it solves at once: the instance, the
# all-false first report, the second report checked by the runner, fuel, signature and memory.
RUN_SEED ?= 0200000000000000000000000000000000000000000000000000000000000000
RUN_TRACK ?= variable_count=100,clauses_per_thousand_variables=450
# It builds only what it runs, the CLI and the plugin, and shows the build's output only if it fails.
run: deps
	@cmake --preset default >/dev/null
	@mkdir -p $(BUILD)
	@echo "building kelp and brindle (output in $(BUILD)/make-run.log)"
	@cmake --build --preset default --target kelp brindle >$(BUILD)/make-run.log 2>&1 || { cat $(BUILD)/make-run.log; exit 1; }
	@$(BUILD)/bin/kelp run $(BUILD)/lib/libbrindle.so --seed $(RUN_SEED) --track $(RUN_TRACK)

# The installed toolkit (docs/authoring.md): builds what the install holds, then installs it;
# a prefix that did not exist is only created once the install is complete. BUILD may name
# another configured build folder.
PREFIX ?= $(HOME)/opt/kelp
install: deps
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake --preset default >/dev/null
	@cmake --build $(BUILD) --target kelp_installable
	@scripts/install.sh $(BUILD) "$(PREFIX)"

# The whole suite: the normal build, the same tests (and bounded fuzz runs) under AddressSanitizer
# + UBSan, and the concurrent-call tests under ThreadSanitizer.
test: lint test-fast test-sanitize test-tsan

test-fast: build
	@cd $(BUILD) && ctest --output-on-failure -j$$(nproc)

test-sanitize: deps
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize
	@cd $(SAN_BUILD) && ctest --output-on-failure -j$$(nproc) -LE no-sanitize

# The concurrent-call tests under ThreadSanitizer (only those: the rest gains nothing from it).
test-tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan --target concurrency_test
	@cd $(TSAN_BUILD) && ctest --output-on-failure -R 'ConcurrencyTest'

# The tree's style and lint: `make format` rewrites every C++ file (.clang-format); `make lint`
# checks every file's format and tidies the files changed since main (.clang-tidy), or every
# file with LINT_FILES=all.
# CI checks a clean clone of main, where nothing is changed: there it tidies every file, when it
# has the cores for it (the whole tree costs about 20 CPU-minutes; on 2 cores that alone would
# take half of the suite's budget).
LINT_FILES ?= $(if $(CI),$(if $(shell [ $$(nproc) -ge 8 ] && echo yes),all,changed),changed)
LINT_JOBS ?= $(shell nproc)
format: deps
	@scripts/lint.py format --jobs $(LINT_JOBS)

lint: build
	@scripts/lint.py check --build $(BUILD) --jobs $(LINT_JOBS) $(if $(filter all,$(LINT_FILES)),--all)

# A long local fuzzing session: every fuzz target (or FUZZ_TARGETS) for FUZZ_SECONDS each, on all
# cores, keeping what it finds in fuzz-corpus/<target>/ and crash inputs in fuzz-artifacts/.
FUZZ_SECONDS ?= 3600
FUZZ_TARGETS ?= entry_point json text_forms dimacs_stream frames instance_wire profile sweep_lines
fuzz: deps
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@mkdir -p fuzz-artifacts
	@for t in $(FUZZ_TARGETS); do mkdir -p fuzz-corpus/$$t; \
	  $(SAN_BUILD)/bin/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -fork=$$(nproc) -timeout=10 \
	    -artifact_prefix=fuzz-artifacts/$$t- fuzz-corpus/$$t tests/fuzz/corpus/$$t || exit 1; done

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD)
