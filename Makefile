# make test: install what is missing, configure, build, run every test.
# Warnings are errors when CI is set (CI=true in continuous integration).

BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
BUILD_TYPE ?= RelWithDebInfo
WERROR := $(if $(CI),ON,OFF)

.PHONY: all deps configure build test run bench check-sanitize clean install package

all: build

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVANTOR4_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD_DIR)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure

# Installs under CMAKE_INSTALL_PREFIX (/usr/local unless configured otherwise);
# DESTDIR=DIR installs into a scratch root instead.
install: build
	cmake --install $(BUILD_DIR)

# The Debian package, build/vantor4_VERSION_ARCH.deb.
package: build
	cmake --build $(BUILD_DIR) --target package

# The program on a demonstration experiment, with the controller emulated
# inside it: only the programs are built, not the tests.
run: configure
	cmake --build $(BUILD_DIR) --target vantor4 vantor4-cli vantor4-emu
	$(BUILD_DIR)/cli/vantor4-cli build examples/demo.json $(BUILD_DIR)/demo.kdx
	$(BUILD_DIR)/app/vantor4 --device emulator $(BUILD_DIR)/demo.kdx

# The benchmarks print their figures.
bench: build
	$(BUILD_DIR)/bench/download_pacing
	$(BUILD_DIR)/bench/run_timing --runs 5
	$(BUILD_DIR)/bench/event_latency --runs 8
	QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/bench/gui_responsiveness
	xvfb-run -a bench/gui_start.sh $(BUILD_DIR)

# The address/undefined and the thread sanitizer builds, each with every test.
check-sanitize: deps
	cmake -S . -B $(SANITIZE_DIR)-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTOR4_WERROR=$(WERROR) -DVANTOR4_SANITIZE=address,undefined
	cmake --build $(SANITIZE_DIR)-asan
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan-system.supp ctest --test-dir $(SANITIZE_DIR)-asan --output-on-failure
	cmake -S . -B $(SANITIZE_DIR)-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTOR4_WERROR=$(WERROR) -DVANTOR4_SANITIZE=thread
	cmake --build $(SANITIZE_DIR)-tsan
	TSAN_OPTIONS=suppressions=$(CURDIR)/tests/tsan-qt.supp ctest --test-dir $(SANITIZE_DIR)-tsan --output-on-failure

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)-asan $(SANITIZE_DIR)-tsan build-fuzz

# The experiment-file reader under libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer, seeded with the files the tests build.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
.PHONY: fuzz
fuzz: deps
	CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR4_FUZZ=ON -DVANTOR4_SANITIZE=address,undefined
	cmake --build $(FUZZ_DIR) --target fuzz_experiment_reader vantor4_core_tests
	mkdir -p $(FUZZ_DIR)/seeds $(FUZZ_DIR)/corpus
	VANTOR4_FUZZ_SEEDS=$(FUZZ_DIR)/seeds $(FUZZ_DIR)/tests/vantor4_core_tests --gtest_filter='CodecTest.*:ExperimentFileTest.*' > /dev/null
	$(FUZZ_DIR)/fuzz/fuzz_experiment_reader -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $(FUZZ_DIR)/corpus $(FUZZ_DIR)/seeds
