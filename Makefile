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

# Without a window system to show it on, the program is not started; the line says how to
# try it on a virtual X server.
run: build
	@if [ -z "$${DISPLAY:-}" ] && [ -z "$${WAYLAND_DISPLAY:-}" ]; then \
		echo "make run: Pictavo needs a graphical session (X11 or Wayland; DISPLAY and WAYLAND_DISPLAY are unset); to try it under Xvfb, install the xvfb package and run: xvfb-run -a make run" >&2; \
		exit 1; \
	fi
	$(RELEASE_DIR)/app/pictavo

# The Debian package, in build/package/ (pictavo_VERSION_ARCH.deb).
package:
	bash scripts/bootstrap --package
	cmake -S . -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=Release -DPICTAVO_TESTS=OFF -DPICTAVO_BENCH=OFF
	cmake --build $(PACKAGE_DIR) -j$(JOBS) --target package

# The whole suite in a Release build, then again with AddressSanitizer and
# UndefinedBehaviorSanitizer: both passes always run, both summaries are printed at the end, and
# the exit status is non-zero when either failed.
test:
	bash scripts/bootstrap --test
	bash scripts/test-passes $(RELEASE_DIR) $(ASAN_DIR) $(JOBS)
