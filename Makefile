# Both targets first install any missing Debian packages (scripts/bootstrap).
RELEASE_DIR := build/release
ASAN_DIR := build/asan
JOBS ?= $(shell nproc)

.PHONY: run test bootstrap build

bootstrap:
	bash scripts/bootstrap

build: bootstrap
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_DIR) -j$(JOBS) --target pictavo pictavo-cli

run: build
	$(RELEASE_DIR)/app/pictavo

# The whole suite in a Release build, then again with AddressSanitizer and
# UndefinedBehaviorSanitizer.
test: bootstrap
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_DIR) -j$(JOBS)
	cd $(RELEASE_DIR) && ctest --output-on-failure -j$(JOBS)
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPICTAVO_SANITIZE=ON -DPICTAVO_BENCH=OFF
	cmake --build $(ASAN_DIR) -j$(JOBS)
	cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j$(JOBS)
