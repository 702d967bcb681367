# A thin layer over CMake + Ninja. `make run` and `make test` do all set-up themselves.
BUILD ?= build
SAN_BUILD ?= build-sanitize
CXX := $(shell command -v clang++-14 || command -v clang++)
CC := $(shell command -v clang-14 || command -v clang)
CMAKE_FLAGS ?= -G Ninja -DCMAKE_CXX_COMPILER=$(CXX) -DCMAKE_C_COMPILER=$(CC)

.PHONY: deps build run test test-fast test-sanitize clean

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)

run: build
	@$(BUILD)/bin/kelp run $(BUILD)/lib/libbrindle.so --seed default --track default

# The whole suite: the normal build, then the same tests under AddressSanitizer + UBSan.
test: test-fast test-sanitize

test-fast: build
	@cd $(BUILD) && ctest --output-on-failure -j$$(nproc)

test-sanitize: deps
	@cmake -S . -B $(SAN_BUILD) $(CMAKE_FLAGS) -DKELP_SANITIZE=address,undefined >/dev/null
	@cmake --build $(SAN_BUILD)
	@cd $(SAN_BUILD) && ctest --output-on-failure -j$$(nproc) -LE no-sanitize

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
