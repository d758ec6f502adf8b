# Each target first installs the Debian packages it needs (scripts/bootstrap): `make run` only
# what building and running need, `make package` also dpkg-dev, `make test` also the test tools.
RELEASE_DIR := build/release
ASAN_DIR := build/asan
PACKAGE_DIR := build/package
JOBS ?= $(shell nproc)

.PHONY: run test package bootstrap build

bootstrap:
	bash scripts/bootstrap

# The program alone: no tests or benchmarks are configured, so their libraries are not needed.
build: bootstrap
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DPICTAVO_TESTS=OFF -DPICTAVO_BENCH=OFF
	cmake --build $(RELEASE_DIR) -j$(JOBS) --target pictavo pictavo-cli

run: build
	$(RELEASE_DIR)/app/pictavo

# The Debian package, in build/package/ (pictavo_VERSION_ARCH.deb).
package:
	bash scripts/bootstrap --package
	cmake -S . -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=Release -DPICTAVO_TESTS=OFF -DPICTAVO_BENCH=OFF
	cmake --build $(PACKAGE_DIR) -j$(JOBS) --target package

# The whole suite in a Release build, then again with AddressSanitizer and
# UndefinedBehaviorSanitizer.
test:
	bash scripts/bootstrap --test
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DPICTAVO_TESTS=ON -DPICTAVO_BENCH=ON
	cmake --build $(RELEASE_DIR) -j$(JOBS)
	cd $(RELEASE_DIR) && ctest --output-on-failure -j$(JOBS)
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPICTAVO_SANITIZE=ON -DPICTAVO_BENCH=OFF
	cmake --build $(ASAN_DIR) -j$(JOBS)
	cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j$(JOBS)
