# The two commands of the contract: `make run` and `make test`. Both set up a fresh Debian 12
# machine first (packages, npm modules, build) and are safe to repeat.

BUILD_DIR ?= build
# Lets ccache reuse objects across checkouts in different folders, the debug builds (sanitizers)
# included: their debug info then names the folder that compiled first.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# Precompiled headers are cached only when ccache may skip the checks they would fail.
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release
UI_DIR := ui
SANITIZE ?= 1

.PHONY: all deps ui build run test test-cpp test-ui test-e2e bench fuzz tsan clean install package

# A half-written stamp or bundle must not pass for a finished one next time.
.DELETE_ON_ERROR:

all: build

deps:
	bash scripts/install-deps

# The interface as `build` needs it: the modules are installed again only when the lock file
# changed (npm writes node_modules/.package-lock.json on every install) and the bundle is built
# again only when a source changed, so an unchanged tree starts at once.
ifneq ($(wildcard $(UI_DIR)/package.json),)
UI_MODULES := $(UI_DIR)/node_modules/.package-lock.json
UI_BUNDLE := $(UI_DIR)/dist/index.html
# The page other devices open on the test port: its own bundle, built by the same script.
UI_DEVICE_BUNDLE := $(UI_DIR)/dist-device/index.html
# Folders too: a deleted or renamed file shows only in its folder's time.
UI_SOURCES := $(shell find $(UI_DIR)/src $(UI_DIR)/device $(UI_DIR)/public 2>/dev/null) \
  $(wildcard $(UI_DIR)/index.html $(UI_DIR)/package.json $(UI_DIR)/tsconfig*.json $(UI_DIR)/vite.config.* \
    $(UI_DIR)/vite.device.config.*)

$(UI_MODULES): $(UI_DIR)/package-lock.json | deps
	cd $(UI_DIR) && npm ci --no-audit --no-fund
	touch $@

$(UI_BUNDLE) $(UI_DEVICE_BUNDLE) &: $(UI_MODULES) $(UI_SOURCES)
	cd $(UI_DIR) && npm run build
	touch $(UI_BUNDLE) $(UI_DEVICE_BUNDLE)
endif

# Always a clean install and a full build of the interface, as on a fresh machine.
ui: deps
	@if [ -f $(UI_DIR)/package.json ]; then \
	  cd $(UI_DIR) && npm ci --no-audit --no-fund && npm run build; \
	fi

build: deps $(UI_BUNDLE) $(UI_DEVICE_BUNDLE)
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The desktop window when a display exists; otherwise it prints the address to open in a browser.
run: build
	./$(BUILD_DIR)/tavrolin

# Also runs the C++ tests again under AddressSanitizer and UndefinedBehaviorSanitizer (a second
# build in build-sanitize, made while the first tests run); `make test SANITIZE=0` leaves that
# pass out.
# A repeated run on an unchanged tree reuses the modules, the bundle and both builds.
test: build
	SANITIZE=$(SANITIZE) bash scripts/run-tests

bench: build
	bash bench/run-all

# `make install PREFIX=/usr DESTDIR=/tmp/stage` installs both programs, the desktop entry, icons,
# AppStream file and systemd unit; `make package` builds $(BUILD_DIR)/tavrolin_VERSION_ARCH.deb
# (terminal, browser face, server) and $(BUILD_DIR)/tavrolin-desktop_VERSION_ARCH.deb (the window).
PREFIX ?= /usr/local

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

package: build
	cd $(BUILD_DIR) && cpack -G DEB

fuzz: deps
	bash scripts/run-fuzz

# The backend's C++ tests under ThreadSanitizer (build-tsan); not part of `make test`.
tsan: deps
	bash scripts/run-tsan

clean:
	rm -rf $(BUILD_DIR) build-sanitize build-tsan $(UI_DIR)/dist $(UI_DIR)/dist-device
