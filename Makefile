# make test: install what is missing, configure, build, run every test.
# Warnings are errors when CI is set (CI=true in continuous integration).

BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
BUILD_TYPE ?= RelWithDebInfo
WERROR := $(if $(CI),ON,OFF)

.PHONY: all deps configure build test check-sanitize clean

all: build

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVANTOR4_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD_DIR)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure

# The address/undefined and the thread sanitizer builds, each with every test.
check-sanitize: deps
	cmake -S . -B $(SANITIZE_DIR)-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTOR4_WERROR=$(WERROR) -DVANTOR4_SANITIZE=address,undefined
	cmake --build $(SANITIZE_DIR)-asan
	ctest --test-dir $(SANITIZE_DIR)-asan --output-on-failure
	cmake -S . -B $(SANITIZE_DIR)-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTOR4_WERROR=$(WERROR) -DVANTOR4_SANITIZE=thread
	cmake --build $(SANITIZE_DIR)-tsan
	ctest --test-dir $(SANITIZE_DIR)-tsan --output-on-failure

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)-asan $(SANITIZE_DIR)-tsan
