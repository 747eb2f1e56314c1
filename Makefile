# Sequences bootstrap, the CMake workflow presets and the final wineserver shutdown.
BUILD_DIR := $(CURDIR)/build
WINE_ENV := WINEPREFIX=$(BUILD_DIR)/wineprefix WINEARCH=win32
# The optimised, stripped configuration (demo and benchmarks), with its own
# build folder and Wine prefix.
RELEASE_DIR := $(CURDIR)/build-release
RELEASE_WINE_ENV := WINEPREFIX=$(RELEASE_DIR)/wineprefix WINEARCH=win32

.PHONY: all bootstrap build test soak sweep demo bench clean

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	cmake --workflow --preset build

# Ends by naming the tests the Wine wrapper ran again (Wine's stalls and exit
# faults, never a failure of ours), so they stay visible.
# The release preset first: one test runs the slot table over the optimised
# build.
test: bootstrap
	@rc=0; cmake --workflow --preset release >/dev/null && cmake --workflow --preset test || rc=$$?; \
	 python3 scripts/test-report $(BUILD_DIR); \
	 $(WINE_ENV) wineserver -k >/dev/null 2>&1 || true; exit $$rc

# The whole suite SOAK_RUNS times (default 10) under load, with the longer
# stress runs; prints every failure, time-out and run again, per run and in
# total. The release preset too, as for make test: one test runs the slot table
# over the optimised build.
soak: bootstrap
	@rc=0; cmake --workflow --preset release >/dev/null && cmake --workflow --preset build >/dev/null && \
	 scripts/soak || rc=$$?; \
	 $(WINE_ENV) wineserver -k >/dev/null 2>&1 || true; exit $$rc

# Every call of a session failed in turn (make test fails the first call of
# each kind only).
sweep: build
	@rc=0; QVR_SWEEP=all scripts/wine-run --build-dir=$(BUILD_DIR) $(BUILD_DIR)/bin/test_fault_sweep.exe || rc=$$?; \
	 $(WINE_ENV) wineserver -k >/dev/null 2>&1 || true; exit $$rc

demo: bootstrap
	@rc=0; cmake --workflow --preset release && \
	 scripts/wine-run --build-dir=$(RELEASE_DIR) $(RELEASE_DIR)/bin/qvr-agent.exe $(RELEASE_DIR)/demo-output || rc=$$?; \
	 $(RELEASE_WINE_ENV) wineserver -k >/dev/null 2>&1 || true; exit $$rc

bench: bootstrap
	@rc=0; cmake --workflow --preset release || exit $$?; \
	 for program in $(RELEASE_DIR)/bin/bench_*.exe; do \
	   scripts/wine-run --build-dir=$(RELEASE_DIR) $$program || rc=$$?; \
	 done; \
	 $(RELEASE_WINE_ENV) wineserver -k >/dev/null 2>&1 || true; exit $$rc

clean:
	rm -rf $(BUILD_DIR) $(RELEASE_DIR)
