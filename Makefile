# Sequences bootstrap, the CMake workflow presets and the final wineserver shutdown.
BUILD_DIR := $(CURDIR)/build
WINE_ENV := WINEPREFIX=$(BUILD_DIR)/wineprefix WINEARCH=win32

.PHONY: all bootstrap build test demo clean

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	cmake --workflow --preset build

test: bootstrap
	@rc=0; cmake --workflow --preset test || rc=$$?; \
	 $(WINE_ENV) wineserver -k >/dev/null 2>&1 || true; exit $$rc

demo: bootstrap
	@rc=0; cmake --workflow --preset build && \
	 scripts/wine-run $(BUILD_DIR)/bin/qvr-agent.exe $(BUILD_DIR)/demo-output || rc=$$?; \
	 $(WINE_ENV) wineserver -k >/dev/null 2>&1 || true; exit $$rc

clean:
	rm -rf $(BUILD_DIR)
